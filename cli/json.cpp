#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>

#include <vector>

namespace QuorvelCli
{

namespace
{

// Bytes as a JSON value without loss: a string when they are UTF-8 (and
// come back the same), else {"base64": "..."}.
QJsonValue bytesValue(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError() && text.toUtf8() == bytes) {
        return text;
    }
    return QJsonObject { { QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64()) } };
}

QJsonValue stringOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The parameters of a Content-Type or Content-Disposition field, read from
// its raw value (or, for a field the library added, from its own form).
QJsonObject parametersOf(const QByteArray &value)
{
    QJsonObject result;
    const qsizetype semicolon = value.indexOf(';');
    if (semicolon < 0) {
        return result;
    }
    QMap<QString, QString> parameters;
    const char *cursor = value.constData() + semicolon + 1;
    Quorvel::HeaderParsing::parseParameterList(cursor, value.constData() + value.size(), parameters);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        result.insert(it.key(), it.value());
    }
    return result;
}

QByteArray fieldValue(const QByteArray &field)
{
    const qsizetype colon = field.indexOf(':');
    return colon < 0 ? QByteArray() : field.mid(colon + 1);
}

QJsonObject describeNode(Quorvel::Content *node, const QString &address)
{
    QJsonObject object;
    object.insert(QStringLiteral("address"), address);

    const QList<QByteArray> raw = rawFields(node->head());
    const QList<Quorvel::Headers::Base *> headers = node->headers();
    QJsonArray headerArray;
    QByteArray contentTypeValue;
    QByteArray dispositionValue;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const Quorvel::Headers::Base *header = headers.at(i);
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), bytesValue(QByteArray(header->type())));
        const bool fromMessage = i < raw.size();
        entry.insert(QStringLiteral("raw"), fromMessage ? bytesValue(raw.at(i)) : QJsonValue(QJsonValue::Null));
        entry.insert(QStringLiteral("decoded"), header->asUnicodeString());
        headerArray.append(entry);
        const QByteArray value = fromMessage ? fieldValue(raw.at(i)) : header->as7BitString(false);
        if (header->is("Content-Type") && contentTypeValue.isNull()) {
            contentTypeValue = value.isNull() ? QByteArray("") : value;
        } else if (header->is("Content-Disposition") && dispositionValue.isNull()) {
            dispositionValue = value.isNull() ? QByteArray("") : value;
        }
    }
    object.insert(QStringLiteral("headers"), headerArray);

    const Quorvel::Headers::ContentType *type = node->contentType(false);
    const QByteArray mimeType = type ? type->mimeType() : QByteArray();
    object.insert(QStringLiteral("mimeType"), bytesValue(mimeType.isEmpty() ? QByteArray("text/plain") : mimeType));
    object.insert(QStringLiteral("parameters"), parametersOf(contentTypeValue));
    object.insert(QStringLiteral("transferEncoding"), stringOrNull(transferEncodingName(node)));
    object.insert(QStringLiteral("disposition"), stringOrNull(dispositionName(node)));
    if (!dispositionValue.isNull()) {
        object.insert(QStringLiteral("dispositionParameters"), parametersOf(dispositionValue));
    }
    object.insert(QStringLiteral("fileName"), stringOrNull(fileNameOf(node)));
    object.insert(QStringLiteral("bodySize"), double(node->body().size()));
    if (node->contents().isEmpty()) {
        object.insert(QStringLiteral("decodedSize"), double(node->decodedContent().size()));
        if (node->contentType(true)->isText()) {
            // Decoding last: decodedText() leaves the body held decoded.
            object.insert(QStringLiteral("text"), node->decodedText());
        }
    }
    return object;
}

QJsonObject treeToJson(Quorvel::Message *message)
{
    const QList<TreeNode> nodes = walkTree(message);
    std::vector<QJsonObject> objects;
    std::vector<std::vector<qsizetype>> children(size_t(nodes.size()));
    objects.reserve(size_t(nodes.size()));
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        objects.push_back(describeNode(nodes.at(i).node, nodes.at(i).address));
        if (nodes.at(i).parent >= 0) {
            children[size_t(nodes.at(i).parent)].push_back(i);
        }
    }
    // Children come after their parent in the walk, so going backwards
    // every node's parts are complete when it is put into its parent.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        if (!children[size_t(i)].empty()) {
            QJsonArray parts;
            for (qsizetype child : children[size_t(i)]) {
                parts.append(objects[size_t(child)]);
                objects[size_t(child)] = QJsonObject();
            }
            objects[size_t(i)].insert(QStringLiteral("parts"), parts);
        }
    }
    return objects.front();
}

MessageResult runJson(const RawMessage &raw, bool batch)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
    const QJsonObject document { { QStringLiteral("source"), raw.label },
        { QStringLiteral("message"), treeToJson(message.get()) } };
    result.out = QJsonDocument(document).toJson(batch ? QJsonDocument::Compact : QJsonDocument::Indented);
    if (!result.out.endsWith('\n')) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command jsonCommand()
{
    return Command {
        QStringLiteral("json"),
        QStringLiteral("print the whole tree of each message as JSON"),
        QStringLiteral("Prints each message as a JSON object {\"source\": INPUT, \"message\": NODE},\n"
                       "indented for a single message, one object a line (JSON Lines) for an mbox,\n"
                       "a maildir or several files. A NODE holds:\n"
                       "  address            \"\" for the message, then \"1\", \"1.2\", ...\n"
                       "  headers            [{name, raw, decoded}] in order: raw is the field as\n"
                       "                     it stands (folding included), null for a field the\n"
                       "                     library added; decoded is the decoded value\n"
                       "  mimeType, parameters (the Content-Type parameters, decoded)\n"
                       "  transferEncoding, disposition, dispositionParameters, fileName\n"
                       "  bodySize           the body in bytes as it stands (transfer-encoded)\n"
                       "  decodedSize        the body in bytes once decoded (leaf nodes)\n"
                       "  text               the decoded text (text parts)\n"
                       "  parts              the child nodes; a message/rfc822 node has its\n"
                       "                     message as its one part\n"
                       "Byte values (name, raw, mimeType) are JSON strings when the bytes are\n"
                       "UTF-8. Bytes that are not UTF-8 are given losslessly as an object\n"
                       "{\"base64\": \"...\"} holding the exact bytes in Base64 (RFC 4648)."),
        [](QCommandLineParser &) {},
        [](const QCommandLineParser &, const CommandContext &context, MessageJob &job, QString &) {
            const bool batch = context.batch;
            job = [batch](const RawMessage &raw) { return runJson(raw, batch); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
