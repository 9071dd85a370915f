// This file contains MaildirLister and MaildirEntry: the message files of a
// maildir folder with the flags of their names.
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <quorvel/mailboxes.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace Quorvel
{

namespace
{

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The unique name and flags of a maildir file name "unique:2,FLAGS". A name
// with another info part (":1,..." or none) keeps it in its unique name.
void splitName(const QString &name, MaildirEntry &entry)
{
    const qsizetype info = name.lastIndexOf(QLatin1String(":2,"));
    if (info < 0) {
        entry.uniqueName = name;
        return;
    }
    entry.uniqueName = name.left(info);
    entry.flags = name.mid(info + 3);
}

} // namespace

bool MaildirEntry::hasFlag(char flag) const
{
    return flags.contains(QLatin1Char(flag));
}

class MaildirListerPrivate
{
public:
    explicit MaildirListerPrivate(const QString &path)
        : path(path)
    {
    }

    // Appends the message files of one sub-folder; false with error set
    // when it exists but cannot be read. exists tells whether it is there.
    bool listFolder(const char *sub, bool isNew, QList<MaildirEntry> &entries, bool &exists);

    QString path;
    QString error;
};

bool MaildirListerPrivate::listFolder(const char *sub, bool isNew, QList<MaildirEntry> &entries, bool &exists)
{
    const QString folder = path + QLatin1Char('/') + QLatin1String(sub);
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat st;
    exists = ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!exists) {
        return true;
    }
    DIR *dir = ::opendir(encoded.constData());
    if (!dir) {
        error = QStringLiteral("cannot read the folder '%1': %2").arg(folder, errnoText(errno));
        return false;
    }
    QList<MaildirEntry> found;
    QByteArray filePath = encoded + '/';
    const qsizetype prefixSize = filePath.size();
    errno = 0;
    while (const dirent *item = ::readdir(dir)) {
        // Dot files (and . and ..) are the mail program's own bookkeeping.
        if (item->d_name[0] == '.') {
            continue;
        }
        bool isFile = item->d_type == DT_REG;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
            // Only here does the entry not tell: ask, following a link.
            filePath.truncate(prefixSize);
            filePath += item->d_name;
            isFile = ::stat(filePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (isFile) {
            MaildirEntry entry;
            const QString name = QFile::decodeName(item->d_name);
            entry.path = folder + QLatin1Char('/') + name;
            entry.isNew = isNew;
            splitName(name, entry);
            found.append(std::move(entry));
        }
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error = QStringLiteral("cannot read the folder '%1': %2").arg(folder, errnoText(readError));
        return false;
    }
    // In name order (the order of the file names' characters), so that a
    // listing is the same whatever order the file system keeps.
    std::sort(found.begin(), found.end(),
        [](const MaildirEntry &a, const MaildirEntry &b) { return a.path < b.path; });
    entries.append(std::move(found));
    return true;
}

MaildirLister::MaildirLister(const QString &path)
    : d_ptr(std::make_unique<MaildirListerPrivate>(path))
{
}

MaildirLister::~MaildirLister() = default;

bool MaildirLister::list(QList<MaildirEntry> &entries)
{
    MaildirListerPrivate *d = d_ptr.get();
    entries.clear();
    d->error.clear();
    struct stat st;
    if (::stat(QFile::encodeName(d->path).constData(), &st) != 0) {
        d->error = QStringLiteral("cannot open '%1': %2").arg(d->path, errnoText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        d->error = QStringLiteral("'%1' is not a folder").arg(d->path);
        return false;
    }
    bool hasCur = false;
    bool hasNew = false;
    if (!d->listFolder("cur", false, entries, hasCur) || !d->listFolder("new", true, entries, hasNew)) {
        entries.clear();
        return false;
    }
    if (!hasCur && !hasNew) {
        d->error = QStringLiteral("'%1' is a folder but not a maildir (it has no cur/ or new/)").arg(d->path);
        return false;
    }
    return true;
}

bool MaildirLister::hasError() const
{
    return !d_ptr->error.isEmpty();
}

QString MaildirLister::errorString() const
{
    return d_ptr->error;
}

} // namespace Quorvel
