#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

namespace QuorvelCli
{

namespace
{

MessageResult runHeaders(const RawMessage &raw, bool batch, bool rawOutput)
{
    MessageResult result;
    const auto message = parseHead(raw.bytes);
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    if (rawOutput) {
        result.out += message->head();
    } else {
        // Only the fields of the message: parse() may have added a
        // Content-Type at the end of the list.
        const qsizetype fieldCount = rawFields(message->head()).size();
        const QList<Quorvel::Headers::Base *> headers = message->headers();
        for (qsizetype i = 0; i < headers.size() && i < fieldCount; ++i) {
            const Quorvel::Headers::Base *header = headers.at(i);
            result.out += printableBytes(QByteArray(header->type()));
            result.out += ": ";
            result.out += printable(header->asUnicodeString());
            result.out += '\n';
        }
    }
    if (batch) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command headersCommand()
{
    return Command {
        QStringLiteral("headers"),
        QStringLiteral("print the header fields of each message"),
        QStringLiteral("Prints every header field of the top-level message, one a line, in the\n"
                       "order of the message: the field name as the library knows it and the\n"
                       "value decoded (encoded words, addresses and dates as the header classes\n"
                       "show them). Control and formatting characters are written as \\xHH or\n"
                       "\\u{HHHH}. With --raw the head is written as it stands in the message,\n"
                       "folding included (line ends as LF)."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("raw"), QStringLiteral("Write the head as it stands, not decoded.")));
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &) {
            const bool batch = context.batch;
            const bool rawOutput = parser.isSet(QStringLiteral("raw"));
            job = [batch, rawOutput](const RawMessage &raw) { return runHeaders(raw, batch, rawOutput); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
