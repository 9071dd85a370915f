// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the helpers that several subcommands share: parsing a
// message, walking its tree with addresses, and escaping untrusted text
// before it reaches a terminal.

#include "common.h"
#include "commands.h"
#include "input.h"

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>
#include <quorvel/walker.h>

#include <QByteArrayView>
#include <QChar>
#include <QStringDecoder>

#include <cstring>

#include <utility>

namespace QuorvelCli
{

std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &raw)
{
    auto message = std::make_unique<Quorvel::Message>();
    // Most stored mail has LF line ends: one memchr for a CR spares those
    // the conversion's search for CR LF, which Qt 6.4 runs byte by byte.
    const bool hasCR = std::memchr(raw.constData(), '\r', size_t(raw.size())) != nullptr;
    message->setContent(hasCR ? Quorvel::CRLFtoLF(raw) : raw);
    message->parse();
    return message;
}

std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &raw, const Quorvel::ParseOptions &options)
{
    auto message = std::make_unique<Quorvel::Message>();
    message->setContent(Quorvel::CRLFtoLF(raw));
    message->parse(options);
    return message;
}

std::unique_ptr<Quorvel::Message> parseHead(const QByteArray &raw)
{
    // Only the head is converted and read: the body is never looked at.
    const qsizetype end = headEnd(raw);
    auto message = std::make_unique<Quorvel::Message>();
    // setContent() keeps the head exactly as parseMessage() would (setHead()
    // would add a final LF).
    message->setContent(Quorvel::CRLFtoLF(end < 0 ? raw : QByteArray(raw.constData(), end)));
    // The fields found, each read when first asked for, without what
    // parse() does after looking at the body (splitting parts, finding
    // uuencoded files).
    Quorvel::ParseOptions options;
    options.setHeadOnly(true);
    message->parse(options);
    return message;
}

std::unique_ptr<Quorvel::Message> parseHead(const QByteArray &raw, const QByteArray &fallbackCharset)
{
    if (fallbackCharset.isEmpty()) {
        return parseHead(raw);
    }
    // The charset reaches the header classes through a parse with options:
    // the head is parsed so, with an empty body.
    const qsizetype end = headEnd(raw);
    Quorvel::ParseOptions options;
    options.setFallbackCharset(fallbackCharset);
    return parseMessage(end < 0 ? raw : QByteArray(raw.constData(), end), options);
}

QList<TreeNode> walkTree(Quorvel::Content *root)
{
    QList<TreeNode> result;
    // The position in result of the node open at each depth on the way down.
    QList<qsizetype> ancestors;
    for (Quorvel::ContentWalker walker(root); walker.next();) {
        const int depth = walker.depth();
        ancestors.resize(depth);
        result.append(TreeNode { walker.current(), walker.address(), depth, depth > 0 ? ancestors.last() : -1 });
        ancestors.append(result.size() - 1);
    }
    return result;
}

bool isNodeAddress(const QString &address)
{
    if (address.isEmpty()) {
        return true;
    }
    for (const QString &number : address.split(QLatin1Char('.'))) {
        bool ok = false;
        if (number.toInt(&ok) < 1 || !ok || number.startsWith(QLatin1Char('0'))) {
            return false;
        }
    }
    return true;
}

Quorvel::Content *nodeAt(Quorvel::Content *root, const QString &address)
{
    // Down the path one number at a time: only the nodes on it are visited.
    Quorvel::Content *node = root;
    if (address.isEmpty()) {
        return node;
    }
    for (const QString &number : address.split(QLatin1Char('.'))) {
        bool ok = false;
        const int index = number.toInt(&ok);
        const QList<Quorvel::Content *> children = node->contents();
        if (!ok || index < 1 || index > children.size()) {
            return nullptr;
        }
        node = children.at(index - 1);
    }
    return node;
}

bool isHiddenOrControl(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control: // C0 (NUL, ESC, LF ...), DEL and C1
    case QChar::Other_Format: // bidirectional overrides, zero-width characters
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

namespace
{

void appendHex(QByteArray &out, uint value, int width)
{
    out += QByteArray::number(value, 16).rightJustified(width, '0');
}

void appendEscaped(QByteArray &out, const QString &text, bool quoteSpecials, bool keepLines = false)
{
    for (char32_t c : text.toUcs4()) {
        // Printable ASCII, nearly all of any header, is written as it is.
        if (c >= 0x20 && c < 0x7F && !(quoteSpecials && (c == U'"' || c == U'\\'))) {
            out += char(c);
            continue;
        }
        if (keepLines && (c == U'\n' || c == U'\t')) {
            out += char(c);
        } else if (quoteSpecials && (c == U'"' || c == U'\\')) {
            out += '\\';
            out += char(c);
        } else if (c < 0x100 && isHiddenOrControl(c)) {
            out += "\\x";
            appendHex(out, uint(c), 2);
        } else if (isHiddenOrControl(c)) {
            out += "\\u{";
            appendHex(out, uint(c), 4);
            out += '}';
        } else {
            // UTF-8 by hand: no temporary string per character. toUcs4()
            // has made any lone surrogate U+FFFD.
            if (c < 0x80) {
                out += char(c);
                continue;
            }
            if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
            } else {
                if (c < 0x10000) {
                    out += char(0xE0 | (c >> 12));
                } else {
                    out += char(0xF0 | (c >> 18));
                    out += char(0x80 | ((c >> 12) & 0x3F));
                }
                out += char(0x80 | ((c >> 6) & 0x3F));
            }
            out += char(0x80 | (c & 0x3F));
        }
    }
}

} // namespace

QByteArray printable(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    appendEscaped(out, text, false);
    return out;
}

QByteArray printableText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    appendEscaped(out, text, false, true);
    return out;
}

namespace
{

// The length of the well-formed UTF-8 sequence at data[0] (of size bytes
// at most), with its code point in c; 0 when there is none there.
int utf8Sequence(const unsigned char *data, qsizetype size, char32_t &c)
{
    const unsigned char lead = data[0];
    int length;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (size < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((data[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (data[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

QByteArray printableRaw(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const auto *const data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = data[i];
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n') {
            out += char(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const int length = c >= 0x80 ? utf8Sequence(data + i, size - i, code) : 0;
        if (length == 0) {
            out += "\\x";
            appendHex(out, c, 2);
            ++i;
        } else if (isHiddenOrControl(code)) {
            // C1 controls as \xHH, as printable() writes them.
            out += code < 0x100 ? "\\x" : "\\u{";
            appendHex(out, uint(code), code < 0x100 ? 2 : 4);
            if (code >= 0x100) {
                out += '}';
            }
            i += length;
        } else {
            out.append(reinterpret_cast<const char *>(data + i), length);
            i += length;
        }
    }
    return out;
}

QByteArray printableBytes(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            appendHex(out, c, 2);
        }
    }
    return out;
}

QByteArray quoted(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    appendEscaped(out, text, true);
    out += '"';
    return out;
}

QString transferEncodingName(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(false);
    if (!cte) {
        return QString();
    }
    return Quorvel::nameForEncoding(cte->encoding());
}

QString dispositionName(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentDisposition *disposition = node->contentDisposition(false);
    if (!disposition) {
        return QString();
    }
    switch (disposition->disposition()) {
    case Quorvel::Headers::DispositionInline:
        return QStringLiteral("inline");
    case Quorvel::Headers::DispositionAttachment:
        return QStringLiteral("attachment");
    default:
        return QString();
    }
}

QString fileNameOf(Quorvel::Content *node)
{
    if (const Quorvel::Headers::ContentDisposition *disposition = node->contentDisposition(false)) {
        const QString name = disposition->filename();
        if (!name.isEmpty()) {
            return name;
        }
    }
    if (const Quorvel::Headers::ContentType *type = node->contentTypeView()) {
        return type->name();
    }
    return QString();
}

void addPartOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("part"),
        QStringLiteral("Work on the node at ADDR only, as tree numbers the nodes (root, 1, 1.2 ...)."),
        QStringLiteral("ADDR")));
}

bool readPartOption(const QCommandLineParser &parser, QString &address, QString &error)
{
    address = QString();
    if (!parser.isSet(QStringLiteral("part"))) {
        return true;
    }
    const QString value = parser.value(QStringLiteral("part"));
    // "root" and "" name the message itself, as tree prints it; the address
    // is then empty but not null (null stands for no --part).
    if (value.isEmpty() || value == QLatin1String("root")) {
        address = QStringLiteral("");
        return true;
    }
    if (!isNodeAddress(value)) {
        error = QStringLiteral("--part needs a node address such as root, 1 or 1.2, not '%1'").arg(value);
        return false;
    }
    address = value;
    return true;
}

void addFallbackCharsetOption(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("fallback-charset"),
        QStringLiteral("Read 8-bit text that names no charset and is not UTF-8 in CHARSET (default: ISO-8859-1)."),
        QStringLiteral("CHARSET")));
}

bool readFallbackCharsetOption(const QCommandLineParser &parser, QByteArray &charset, QString &error)
{
    charset = parser.value(QStringLiteral("fallback-charset")).toLatin1();
    if (parser.isSet(QStringLiteral("fallback-charset")) && !QStringDecoder(charset.constData()).isValid()) {
        error = QStringLiteral("unknown charset '%1' for --fallback-charset").arg(QString::fromLatin1(charset));
        return false;
    }
    return true;
}

namespace
{

// The length of the valid UTF-8 sequence at p (left bytes remain), or 0
// when none begins there: no overlong form, no surrogate, nothing above
// U+10FFFF.
qsizetype utf8Length(const unsigned char *p, qsizetype left)
{
    const auto continuation = [&](qsizetype i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    const unsigned char c = p[0];
    if (c < 0x80) {
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// bytes as text, each byte outside valid UTF-8 given to invalid().
template<typename Invalid>
QString decodeBytes(const QByteArray &bytes, Invalid invalid)
{
    QString text;
    text.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        qsizetype run = i;
        while (run < size && utf8Length(data + run, size - run) > 0) {
            run += utf8Length(data + run, size - run);
        }
        text += QString::fromUtf8(bytes.constData() + i, run - i);
        if (run < size) {
            invalid(text, data[run]);
            ++run;
        }
        i = run;
    }
    return text;
}

} // namespace

QString argumentText(const char *bytes)
{
    return decodeBytes(QByteArray(bytes), [](QString &text, unsigned char byte) { text += QChar(0xDC00 + byte); });
}

QByteArray argumentBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lone = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text.at(i - 1).isHighSurrogate());
        if (lone) {
            bytes += QStringView(text).mid(start, i - start).toUtf8();
            bytes += char(c - 0xDC00);
            start = i + 1;
        }
    }
    bytes += QStringView(text).mid(start).toUtf8();
    return bytes;
}

QString pathLabel(const QByteArray &path)
{
    return decodeBytes(path, [](QString &text, unsigned char byte) {
        text += QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0'));
    });
}

QByteArray batchHeading(const QString &label)
{
    return "==> " + printable(label) + " <==\n";
}

} // namespace QuorvelCli
