// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the making of safe file names from the names that
// messages give their attachments (control, bidi and path characters
// dropped, UTF-8 cut on a character boundary, unique within the folder) and
// the output folder that never lets a file escape it.

#include "filenames.h"

#include "common.h"
#include "tempfiles.h"

#include <QChar>
#include <QFile>
#include <QStringList>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

// An extension longer than this is not worth keeping when a name is cut.
constexpr qsizetype MaxKeptExtension = 32;
// After this many names taken, give up rather than probe forever.
constexpr qint64 MaxCounter = 1000000;

bool isDropped(char32_t c)
{
    return c == U'/' || c == U'\\' || isHiddenOrControl(c);
}

// Characters that look like '/', '\\' or '.' to a person, and to some file
// systems and archivers that fold them: they count as the ones they imitate.
char32_t plainLookAlike(char32_t c)
{
    switch (c) {
    case 0xFF0F: // FULLWIDTH SOLIDUS
    case 0x2215: // DIVISION SLASH
    case 0x2044: // FRACTION SLASH
    case 0x29F8: // BIG SOLIDUS
        return U'/';
    case 0xFF3C: // FULLWIDTH REVERSE SOLIDUS
    case 0x29F9: // BIG REVERSE SOLIDUS
        return U'\\';
    case 0xFF0E: // FULLWIDTH FULL STOP
    case 0x2024: // ONE DOT LEADER
    case 0xFE52: // SMALL FULL STOP
        return U'.';
    default:
        return c;
    }
}

// Whether name (before its first dot, blanks at the end ignored) is a device
// name of Windows, which opens the device there whatever the extension.
bool isWindowsDeviceName(const QString &name)
{
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' '))) {
        stem.chop(1);
    }
    stem = stem.toUpper();
    static const QStringList devices = { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                         QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
    if (devices.contains(stem)) {
        return true;
    }
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('0') && stem.at(3) <= QLatin1Char('9');
}

// Names that a case-insensitive or normalising file system takes for the
// same file have the same key.
QString collisionKey(const QByteArray &name)
{
    return QString::fromUtf8(name).normalized(QString::NormalizationForm_KC).toCaseFolded();
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts UTF-8 to at most max bytes, never inside a character.
QByteArray cutUtf8(const QByteArray &text, qsizetype max)
{
    if (text.size() <= max) {
        return text;
    }
    qsizetype cut = std::max<qsizetype>(max, 0);
    while (cut > 0 && isContinuationByte(text.at(cut))) {
        --cut;
    }
    return text.left(cut);
}

// Where the extension begins ('.' included); size when there is none. A
// leading dot does not start an extension.
qsizetype extensionStart(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || name.size() - dot > MaxKeptExtension) {
        return name.size();
    }
    return dot;
}

// Fits stem + suffix + extension into MaxFileNameBytes by cutting the stem.
QByteArray fitName(const QByteArray &name, const QByteArray &suffix)
{
    const qsizetype split = extensionStart(name);
    const QByteArray extension = name.mid(split);
    const QByteArray stem = name.left(split);
    const qsizetype room = MaxFileNameBytes - suffix.size() - extension.size();
    if (room <= 0) {
        return cutUtf8(name, MaxFileNameBytes - suffix.size()) + suffix;
    }
    return cutUtf8(stem, room) + suffix + extension;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray &data, int &error)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

} // namespace

QByteArray safeFileName(const QString &untrusted)
{
    // Directories go: only what follows the last separator is a name, so
    // "../../etc/passwd" gives "passwd" and "a/b\c" gives "c".
    QString name;
    for (char32_t c : untrusted.toUcs4()) {
        const char32_t plain = plainLookAlike(c);
        name += QString::fromUcs4(&plain, 1);
    }
    const qsizetype lastSeparator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (lastSeparator >= 0) {
        name = name.mid(lastSeparator + 1);
    }
    QString clean;
    for (char32_t c : name.toUcs4()) {
        if (!isDropped(c)) {
            clean += QString::fromUcs4(&c, 1);
        }
    }
    clean = clean.trimmed();
    bool onlyDots = true;
    for (QChar c : std::as_const(clean)) {
        if (c != QLatin1Char('.')) {
            onlyDots = false;
            break;
        }
    }
    if (onlyDots) {
        return QByteArray(); // also ".", ".." and the empty name
    }
    // A hidden file (".bashrc") or a device name must not come out of a
    // message by surprise.
    if (clean.startsWith(QLatin1Char('.')) || isWindowsDeviceName(clean)) {
        clean.prepend(QLatin1Char('_'));
    }
    QByteArray bytes = clean.toUtf8();
    if (bytes.size() > MaxFileNameBytes) {
        bytes = fitName(bytes, QByteArray());
    }
    return bytes;
}

QByteArray numberedFileName(const QByteArray &name, qint64 counter)
{
    return fitName(name, '-' + QByteArray::number(counter));
}

QByteArray fallbackFileName(const QString &address, const QByteArray &mimeType)
{
    static const struct
    {
        const char *type;
        const char *extension;
    } known[] = {
        { "text/plain", "txt" },
        { "text/html", "html" },
        { "text/calendar", "ics" },
        { "text/csv", "csv" },
        { "image/jpeg", "jpg" },
        { "image/svg+xml", "svg" },
        { "message/rfc822", "eml" },
        { "application/octet-stream", "bin" },
        { "application/pgp-signature", "asc" },
        { "application/pkcs7-signature", "p7s" },
        { "application/x-pkcs7-signature", "p7s" },
        { "application/pkcs7-mime", "p7m" },
        { "application/x-pkcs7-mime", "p7m" },
        { "application/gzip", "gz" },
        { "application/x-gzip", "gz" },
        { "application/msword", "doc" },
    };
    const QByteArray type = mimeType.toLower();
    QByteArray extension;
    for (const auto &entry : known) {
        if (type == entry.type) {
            extension = entry.extension;
            break;
        }
    }
    if (extension.isEmpty()) {
        // A short alphanumeric subtype makes a good extension (png, pdf,
        // zip ...); anything else is left generic.
        const QByteArray subtype = type.mid(type.indexOf('/') + 1);
        bool usable = !subtype.isEmpty() && subtype.size() <= 8 && type.contains('/');
        for (char c : subtype) {
            usable = usable && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        }
        extension = usable ? subtype : QByteArray("bin");
    }
    return safeFileName(QStringLiteral("part-") + address + QLatin1Char('.') + QString::fromLatin1(extension));
}

OutputFolder::~OutputFolder()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool OutputFolder::open(const QString &path, QString &error)
{
    const QByteArray encoded = argumentBytes(path);
    if (::mkdir(encoded.constData(), 0777) != 0 && errno != EEXIST) {
        error = QStringLiteral("cannot make the folder '%1': %2").arg(path, errnoText(errno));
        return false;
    }
    // O_NOFOLLOW: a symbolic link given as the folder is refused, not followed.
    m_fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        error = QStringLiteral("cannot open the folder '%1': %2").arg(path, errnoText(errno));
        return false;
    }
    readExistingNames();
    return true;
}

void OutputFolder::readExistingNames()
{
    const int fd = ::dup(m_fd);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        // What a stopped run left behind under a temporary name is no
        // file of its own: no name is numbered around it.
        const QByteArray name(entry->d_name);
        if (!isTemporaryName(name)) {
            m_usedKeys.insert(collisionKey(name));
        }
    }
    ::closedir(dir);
}

bool OutputFolder::openSubfolder(const QByteArray &name, OutputFolder &sub, QByteArray &usedName, QString &error)
{
    qint64 counter = m_nextCounter.value(name, 0);
    for (;; ++counter) {
        usedName = counter == 0 ? name : numberedFileName(name, counter);
        if (m_usedKeys.contains(collisionKey(usedName))) {
            continue;
        }
        if (::mkdirat(m_fd, usedName.constData(), 0777) == 0) {
            break;
        }
        if (errno != EEXIST || counter >= MaxCounter) {
            error = QStringLiteral("cannot make the folder '%1': %2").arg(QString::fromUtf8(usedName), errnoText(errno));
            return false;
        }
    }
    m_nextCounter.insert(name, counter + 1);
    m_usedKeys.insert(collisionKey(usedName));
    // A folder just made by us: still opened without following a link, in
    // case something replaced it in between.
    sub.m_fd = ::openat(m_fd, usedName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub.m_fd < 0) {
        error = QStringLiteral("cannot open the folder '%1': %2").arg(QString::fromUtf8(usedName), errnoText(errno));
        return false;
    }
    return true;
}

bool OutputFolder::write(const QByteArray &name, const QByteArray &data, QByteArray &usedName, QString &error)
{
    // The file is written under a temporary name and gets its own name only
    // once it is whole: a run that is stopped (or killed) never leaves a
    // file cut short under a name that looks finished.
    QByteArray temporary;
    const int fd = createTemporary(m_fd, temporary);
    if (fd < 0) {
        error = QStringLiteral("cannot create a file for '%1': %2").arg(QString::fromUtf8(name), errnoText(errno));
        return false;
    }
    int writeError = 0;
    const bool written = writeAll(fd, data, writeError);
    if (::close(fd) != 0 && written) {
        writeError = errno;
    }
    if (!written || writeError != 0) {
        discardTemporary(m_fd, temporary);
        error = QStringLiteral("cannot write '%1': %2").arg(QString::fromUtf8(name), errnoText(writeError));
        return false;
    }
    qint64 counter = m_nextCounter.value(name, 0);
    for (;;) {
        usedName = counter == 0 ? name : numberedFileName(name, counter);
        if (m_usedKeys.contains(collisionKey(usedName)) && counter < MaxCounter) {
            ++counter; // taken in another case or normalisation
            continue;
        }
        // The rename never replaces an existing entry, a symbolic link (even
        // a dangling one) included, so nothing is overwritten and no link is
        // followed; the name holds no '/', so it stays in the folder.
        if (commitTemporary(m_fd, temporary, usedName)) {
            break;
        }
        if (errno != EEXIST || counter >= MaxCounter) {
            const int renameError = errno;
            discardTemporary(m_fd, temporary);
            error = QStringLiteral("cannot create '%1': %2").arg(QString::fromUtf8(usedName), errnoText(renameError));
            return false;
        }
        ++counter;
    }
    m_nextCounter.insert(name, counter + 1);
    m_usedKeys.insert(collisionKey(usedName));
    return true;
}

} // namespace QuorvelCli
