// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains MaildirLister and MaildirEntry: the message files of a
// maildir folder with the flags of their names.

#include <quorvel/mailboxes.h>

#include <QFile>
#include <QStringList>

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
        , encodedPath(QFile::encodeName(path))
    {
    }

    // Appends the message files of one sub-folder; false with error set
    // when it exists but cannot be read. exists tells whether it is there.
    bool listFolder(const char *sub, bool isNew, QList<MaildirEntry> &entries, bool &exists);

    QString path;
    QByteArray encodedPath; ///< what is opened: the path as the file system has it
    QString error;
    QList<QByteArray> encodedPaths; ///< of the entries of the last list(), in order
    QStringList warnings;
};

namespace
{

// What kind of thing a folder entry that is no file is, for a warning.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    return QStringLiteral("not a regular file");
}

} // namespace

bool MaildirListerPrivate::listFolder(const char *sub, bool isNew, QList<MaildirEntry> &entries, bool &exists)
{
    const QByteArray encoded = encodedPath + '/' + sub;
    const QString folder = QFile::decodeName(encoded);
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
    // The names as the file system gave them: a name that is not valid in
    // the local encoding does not come back from its QString.
    QList<QByteArray> names;
    QByteArray filePath = encoded + '/';
    const qsizetype prefixSize = filePath.size();
    errno = 0;
    while (const dirent *item = ::readdir(dir)) {
        // Dot files (and . and ..) are the mail program's own bookkeeping.
        if (item->d_name[0] == '.') {
            continue;
        }
        bool isFile = item->d_type == DT_REG;
        if (!isFile) {
            // Only here does the entry not tell, or tell something odd: ask,
            // following a link, and say what is left out.
            filePath.truncate(prefixSize);
            filePath += item->d_name;
            if (::stat(filePath.constData(), &st) != 0) {
                warnings.append(QStringLiteral("left out '%1': %2").arg(QFile::decodeName(filePath), errnoText(errno)));
            } else if (!S_ISREG(st.st_mode)) {
                warnings.append(QStringLiteral("left out '%1': %2").arg(QFile::decodeName(filePath), kindOf(st.st_mode)));
            } else {
                isFile = true;
            }
        }
        if (isFile) {
            names.append(QByteArray(item->d_name));
        }
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        error = QStringLiteral("cannot read the folder '%1': %2").arg(folder, errnoText(readError));
        return false;
    }
    // In name order (the order of the bytes, which for UTF-8 is the order
    // of the characters), so that a listing is the same whatever order the
    // file system keeps.
    std::sort(names.begin(), names.end());
    for (const QByteArray &bytes : std::as_const(names)) {
        MaildirEntry entry;
        const QString name = QFile::decodeName(bytes);
        entry.path = folder + QLatin1Char('/') + name;
        entry.isNew = isNew;
        splitName(name, entry);
        entries.append(std::move(entry));
        encodedPaths.append(encoded + '/' + bytes);
    }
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
    d->encodedPaths.clear();
    d->warnings.clear();
    struct stat st;
    if (::stat(d->encodedPath.constData(), &st) != 0) {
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
        d->encodedPaths.clear();
        return false;
    }
    if (!hasCur && !hasNew) {
        d->error = QStringLiteral("'%1' is a folder but not a maildir (it has no cur/ or new/)").arg(d->path);
        return false;
    }
    return true;
}

void MaildirLister::setEncodedPath(const QByteArray &path)
{
    d_ptr->encodedPath = path;
    d_ptr->path = QFile::decodeName(path);
}

QList<QByteArray> MaildirLister::encodedPaths() const
{
    return d_ptr->encodedPaths;
}

QStringList MaildirLister::warnings() const
{
    return d_ptr->warnings;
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
