#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

namespace QuorvelCli
{

namespace
{

Quorvel::Content *findTextPart(Quorvel::Message *message, bool html)
{
    if (html) {
        return message->mainBodyPart(QByteArrayLiteral("text/html"));
    }
    if (Quorvel::Content *plain = message->mainBodyPart(QByteArrayLiteral("text/plain"))) {
        return plain;
    }
    // No text/plain where mainBodyPart looks: take the main part when it
    // is text of another kind (text/html alone, text/enriched ...).
    Quorvel::Content *main = message->mainBodyPart();
    if (main && main->contentType(true)->isText()) {
        return main;
    }
    return nullptr;
}

MessageResult runText(const RawMessage &raw, bool batch, bool html)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
    Quorvel::Content *part = findTextPart(message.get(), html);
    if (!part) {
        result.failed = true;
        result.err = "quorvel: " + printable(raw.label) + (html ? ": no HTML part\n" : ": no text part\n");
        return result;
    }
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    result.out += part->decodedText().toUtf8();
    if (!result.out.endsWith('\n')) {
        result.out += '\n';
    }
    if (batch) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command textCommand()
{
    return Command {
        QStringLiteral("text"),
        QStringLiteral("print the main text of each message"),
        QStringLiteral("Prints the main text of each message, decoded from its transfer encoding\n"
                       "and charset, as UTF-8: the text/plain part that the message shows first\n"
                       "(following multipart/mixed down its first parts, and choosing among the\n"
                       "parts of a multipart/alternative), else the main part when it is text.\n"
                       "With --html the text/html part is printed instead. A message without\n"
                       "such a part is reported on standard error and makes the exit status 1."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("html"), QStringLiteral("Print the text/html part instead.")));
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &) {
            const bool batch = context.batch;
            const bool html = parser.isSet(QStringLiteral("html"));
            job = [batch, html](const RawMessage &raw) { return runText(raw, batch, html); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
