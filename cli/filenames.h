// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_FILENAMES_H
#define QUORVEL_CLI_FILENAMES_H

// Safe file names from the untrusted names that messages give their
// attachments, and a folder that files are created in without ever leaving
// it.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

namespace QuorvelCli
{

/// The longest file name, in bytes, that is written (NAME_MAX of Linux).
constexpr qsizetype MaxFileNameBytes = 255;

/// A name for a file in one folder made from an untrusted name, as UTF-8:
/// only the part after the last '/' or '\' is kept; control, formatting and
/// separator characters (NUL included) are removed, and white space at both
/// ends; look-alikes of '/', '\' and '.' (fullwidth forms, division and
/// fraction slashes) count as those; a name made only of dots gives empty; a
/// name that begins with a dot or is a Windows device name (CON, nul.txt,
/// COM1 ...) gets "_" in front; a name longer than
/// MaxFileNameBytes is cut at a character boundary, keeping a short
/// extension. Empty when nothing usable is left.
QByteArray safeFileName(const QString &untrusted);

/// name with "-counter" before its extension, cut so that it still fits
/// MaxFileNameBytes.
QByteArray numberedFileName(const QByteArray &name, qint64 counter);

/// The name of an unnamed part: "part-" address and an extension from the
/// media type, as "part-1.2.png".
QByteArray fallbackFileName(const QString &address, const QByteArray &mimeType);

/// A folder, opened once, in which new files are created by name relative
/// to it: the folder is opened with O_DIRECTORY|O_NOFOLLOW; every file is
/// written under a temporary name made with openat(O_CREAT|O_EXCL|
/// O_NOFOLLOW) and renamed to its name, without replacing anything, once it
/// is whole; so no existing file is overwritten, no symbolic link is
/// followed, and no file is ever seen cut short under its name.
class OutputFolder
{
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    /// Opens path, making it first when it does not exist (one level).
    bool open(const QString &path, QString &error);
    /// Creates a new file for name (a safeFileName) holding data. When the
    /// name is taken, "-1", "-2" ... is added; a name counts as taken when an
    /// entry of the folder differs from it only in case or Unicode
    /// normalisation, so that nothing collides on file systems that fold
    /// them. Gives the name used.
    bool write(const QByteArray &name, const QByteArray &data, QByteArray &usedName, QString &error);
    /// Makes a new folder for name inside this one (numbered as write()
    /// numbers files) and opens it as sub. Gives the name used.
    bool openSubfolder(const QByteArray &name, OutputFolder &sub, QByteArray &usedName, QString &error);

private:
    void readExistingNames();

    int m_fd = -1;
    /// collisionKey() of every name in the folder, found or made.
    QSet<QString> m_usedKeys;
    /// The next counter to try per name, so that n files of one name cost
    /// O(n) attempts in all, not O(n^2).
    QHash<QByteArray, qint64> m_nextCounter;
};

} // namespace QuorvelCli

#endif
