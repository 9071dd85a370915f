// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_MAPPEDMBOX_H
#define QUORVEL_CLI_MAPPEDMBOX_H

// An mbox file mapped into memory, read in place by the threads that work
// on its ranges.

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace QuorvelCli
{

/// A regular file mapped read-only into memory as it was when opened.
/// Several threads search and copy it at once with no system call and no
/// copy through the kernel, and the bytes around the edge of two ranges are
/// not read twice. Should the file be cut short while it is mapped, its
/// lost pages read as zeros (instead of the signal that would end the
/// process) and shrank() tells it.
class MappedMbox
{
public:
    /// The file at path mapped whole; null when it cannot be (then it is read
    /// as before). size is the file's size when opened, at least one byte.
    static std::shared_ptr<const MappedMbox> map(const QByteArray &path, qint64 size);
    ~MappedMbox();
    MappedMbox(const MappedMbox &) = delete;
    MappedMbox &operator=(const MappedMbox &) = delete;

    const char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    /// Whether part of the file was found missing (it shrank while mapped).
    bool shrank() const;
    /// Drops the pages of [begin, end) from memory: they are read again from
    /// the file if they are needed once more.
    void release(qint64 begin, qint64 end) const;

private:
    MappedMbox(const char *data, qint64 size, int slot);

    const char *m_data;
    qint64 m_size;
    int m_slot;
};

} // namespace QuorvelCli

#endif
