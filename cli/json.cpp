// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the json subcommand, which describes the tree of each
// message as JSON; bytes that are not UTF-8 are given as Base64 so that
// nothing is lost.

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/json.h>

#include <memory>

namespace QuorvelCli
{

namespace
{

// Parses one message, picks the node to describe and returns a result that carries a writer
// instead of finished JSON. The command's last callback reads the options once and stores a job,
// which calls this function for each message it is given. Nothing is serialised here: the tree has
// to outlive this call, because result.stream walks it when it is handed a device. A part address
// that matches no node gives a failed result with an error line and no writer.
MessageResult runJson(const RawMessage &raw, bool batch, const QString &part, const QByteArray &fallbackCharset)
{
    MessageResult result;
    Quorvel::ParseOptions parseOptions;
    // The "warnings" entries that the command's help promises depend on diagnostics being gathered
    // while parsing.
    parseOptions.setCollectDiagnostics(true);
    parseOptions.setFallbackCharset(fallbackCharset);
    // Shared ownership matters: node below is a bare pointer into this tree, so the stream lambda
    // also captures message to keep the tree alive until the JSON is written.
    const std::shared_ptr<Quorvel::Message> message = parseMessage(raw.bytes, parseOptions);
    // Tests for null, not for empty: a null part selects the whole message, while an empty but
    // non-null string still goes through nodeAt().
    Quorvel::Content *node = part.isNull() ? message.get() : nodeAt(message.get(), part);
    if (!node) {
        result.failed = true;
        result.err = "quorvel: " + printable(raw.label) + ": no part " + printable(part) + '\n';
        return result;
    }
    Quorvel::JsonOptions options;
    options.setIncludeText(true);
    // A batch needs one object a line (JSON Lines), so indentation, which would spread an object
    // over several lines, is kept for a single message.
    options.setIndented(!batch);
    options.setSource(raw.label);
    // The offset is -1 for a message that has no place in an mbox.
    options.setMailboxOffset(raw.offset);
    // Written as the tree is walked: the document of a message of many parts
    // is many times its size.
    result.stream = [message, node, options](QIODevice &device) { return Quorvel::writeJson(node, &device, options); };
    return result;
}

} // namespace

Command jsonCommand()
{
    return Command {
        QStringLiteral("json"),
        QStringLiteral("print the whole tree of each message as JSON"),
        QStringLiteral("Prints each message as a JSON object {\"schema\": 1, \"message\": NODE,\n"
                       "\"source\": INPUT, \"mailboxOffset\": OFFSET}, indented for a single message,\n"
                       "one object a line (JSON Lines) for an mbox, a maildir or several files;\n"
                       "OFFSET is the message's byte offset in its mbox, null for other inputs.\n"
                       "Keys come in this order; docs/json-schema.md describes them all. A NODE holds:\n"
                       "  address            \"\" for the message, then \"1\", \"1.2\", ...\n"
                       "  mimeType, parameters (the Content-Type parameters, decoded)\n"
                       "  from, sender, replyTo, to, cc, bcc  [{name, address}] (message nodes)\n"
                       "  subject, date (ISO 8601), messageId, inReplyTo, references (message nodes)\n"
                       "  headers            [{name, raw, decoded}] in order: raw is the field as\n"
                       "                     it stands (folding included), null for a field the\n"
                       "                     library added; decoded is the decoded value\n"
                       "  transferEncoding, disposition, dispositionParameters, fileName, contentId\n"
                       "  bodySize           the body in bytes as it stands (transfer-encoded)\n"
                       "  decodedSize        the body in bytes once decoded (leaf nodes)\n"
                       "  text               the decoded text (text parts)\n"
                       "  warnings           [{code, offset, item}]: what was malformed in the node\n"
                       "  parts              the child nodes; a message/rfc822 node has its\n"
                       "                     message as its one part\n"
                       "Byte values (name, raw, mimeType ...) are JSON strings when the bytes are\n"
                       "UTF-8. Bytes that are not UTF-8 are given losslessly as an object\n"
                       "{\"base64\": \"...\"} holding the exact bytes in Base64 (RFC 4648).\n"
                       "With --part the NODE is the node at that address, and the addresses\n"
                       "within it count from it (it is \"\")."),
        [](QCommandLineParser &parser) {
            // The options registered here are the ones the next callback reads back, so the two
            // must change together.
            addPartOption(parser);
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            const bool batch = context.batch;
            QString part;
            QByteArray charset;
            // Stops at the first option that fails, so the charset is not read after a bad part;
            // job is then left unset and 2 is returned.
            if (!readPartOption(parser, part, error) || !readFallbackCharsetOption(parser, charset, error)) {
                return 2;
            }
            // Captures copies, since the job runs after this callback has returned and its locals
            // are gone.
            job = [batch, part, charset](const RawMessage &raw) { return runJson(raw, batch, part, charset); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
