#include "common.h"
#include "input.h"

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>
#include <quorvel/walker.h>

#include <QByteArrayView>
#include <QChar>


namespace QuorvelCli
{

std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &raw)
{
    auto message = std::make_unique<Quorvel::Message>();
    message->setContent(Quorvel::CRLFtoLF(raw));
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
    QByteArray head;
    QByteArray body;
    Quorvel::HeaderParsing::extractHeaderAndBody(
        Quorvel::CRLFtoLF(end < 0 ? raw : QByteArray(raw.constData(), end)), head, body);
    auto message = std::make_unique<Quorvel::Message>();
    message->setHead(head);
    // The fields as parse() reads them, without what parse() does after
    // looking at the body (splitting parts, finding uuencoded files).
    QByteArrayView rest(head);
    while (std::unique_ptr<Quorvel::Headers::Base> header = Quorvel::HeaderParsing::parseNextHeader(rest)) {
        message->appendHeader(header.release());
    }
    return message;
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

QList<QByteArray> rawFields(const QByteArray &head)
{
    QList<QByteArray> fields;
    QByteArrayView rest(head);
    const char *const end = head.constData() + head.size();
    while (!rest.isEmpty()) {
        const char *begin = rest.data();
        if (!Quorvel::HeaderParsing::parseNextHeader(rest)) {
            break;
        }
        QByteArray field(begin, (rest.isEmpty() ? end : rest.data()) - begin);
        if (field.endsWith('\n')) {
            field.chop(1);
        }
        fields.append(field);
    }
    return fields;
}

namespace
{

bool needsEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void appendHex(QByteArray &out, uint value, int width)
{
    out += QByteArray::number(value, 16).rightJustified(width, '0');
}

void appendEscaped(QByteArray &out, const QString &text, bool quoteSpecials)
{
    for (char32_t c : text.toUcs4()) {
        if (quoteSpecials && (c == U'"' || c == U'\\')) {
            out += '\\';
            out += char(c);
        } else if (c < 0x100 && needsEscape(c)) {
            out += "\\x";
            appendHex(out, uint(c), 2);
        } else if (needsEscape(c)) {
            out += "\\u{";
            appendHex(out, uint(c), 4);
            out += '}';
        } else {
            out += QString::fromUcs4(&c, 1).toUtf8();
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
    if (const Quorvel::Headers::ContentType *type = node->contentType(false)) {
        return type->name();
    }
    return QString();
}

QByteArray batchHeading(const QString &label)
{
    return "==> " + printable(label) + " <==\n";
}

} // namespace QuorvelCli
