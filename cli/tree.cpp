#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

namespace QuorvelCli
{

namespace
{

void appendSummaryField(QByteArray &out, const char *name, const Quorvel::Headers::Base *header)
{
    if (header && !header->isEmpty()) {
        out += name;
        out += ": ";
        out += printable(header->asUnicodeString());
        out += '\n';
    }
}

QByteArray describeNode(const TreeNode &entry)
{
    Quorvel::Content *node = entry.node;
    QByteArray line(2 * entry.depth, ' ');
    line += entry.address.isEmpty() ? QByteArray("root") : entry.address.toLatin1();
    const Quorvel::Headers::ContentType *type = node->contentType(false);
    const QByteArray mimeType = type ? type->mimeType() : QByteArray();
    line += ' ';
    line += mimeType.isEmpty() ? QByteArray("text/plain") : printableBytes(mimeType);
    if (type && type->hasParameter(QStringLiteral("charset"))) {
        line += " charset=" + printable(type->parameter(QStringLiteral("charset")));
    }
    const QString encoding = transferEncodingName(node);
    if (!encoding.isEmpty()) {
        line += " encoding=" + encoding.toLatin1();
    }
    const QString disposition = dispositionName(node);
    if (!disposition.isEmpty()) {
        line += " disposition=" + disposition.toLatin1();
    }
    const QString fileName = fileNameOf(node);
    if (!fileName.isEmpty()) {
        line += " filename=" + quoted(fileName);
    }
    const qsizetype parts = node->contents().size();
    if (parts > 0) {
        line += " parts=" + QByteArray::number(parts);
    } else {
        line += " size=" + QByteArray::number(node->body().size());
    }
    line += '\n';
    return line;
}

MessageResult runTree(const RawMessage &raw, bool batch)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    QByteArray summary;
    appendSummaryField(summary, "From", message->from(false));
    appendSummaryField(summary, "To", message->to(false));
    appendSummaryField(summary, "Subject", message->subject(false));
    appendSummaryField(summary, "Date", message->date(false));
    if (!summary.isEmpty()) {
        result.out += summary;
        result.out += '\n';
    }
    for (const TreeNode &entry : walkTree(message.get())) {
        result.out += describeNode(entry);
    }
    if (batch) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command treeCommand()
{
    return Command {
        QStringLiteral("tree"),
        QStringLiteral("print the MIME tree of each message"),
        QStringLiteral("Prints the From, To, Subject and Date of each message, decoded, then its\n"
                       "MIME tree, one node a line, indented by depth. A line holds the node's\n"
                       "address (\"root\" for the message itself, then 1, 1.2, ...), its MIME type,\n"
                       "and where present charset=, encoding= (transfer encoding), disposition=\n"
                       "and filename=; then parts=N for a container (a multipart node, or a\n"
                       "message/rfc822 node with its message as part 1) or size=N, the body size\n"
                       "in bytes as it stands in the message (transfer-encoded).\n"
                       "Control and formatting characters of the message are written as \\xHH or\n"
                       "\\u{HHHH}."),
        [](QCommandLineParser &) {},
        [](const QCommandLineParser &, const CommandContext &context, MessageJob &job, QString &) {
            const bool batch = context.batch;
            job = [batch](const RawMessage &raw) { return runTree(raw, batch); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
