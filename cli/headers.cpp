// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the headers command: the header fields of each
// message, decoded or as stored, all of them or those named with -h, and
// the addresses of the address fields one a line (--addr).

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include <QRegularExpression>

namespace QuorvelCli
{

namespace
{

struct HeadersOptions
{
    bool batch = false;
    bool raw = false;
    bool addresses = false;
    QList<QByteArray> fields; ///< -h: the names to print; empty for every field
    QByteArray fallbackCharset; ///< --fallback-charset; empty for the default
};

bool isWanted(const QByteArray &name, const QList<QByteArray> &fields)
{
    if (fields.isEmpty()) {
        return true;
    }
    for (const QByteArray &field : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The name of a raw field line ("Subject: x" gives "Subject").
QByteArray rawFieldName(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    return (colon < 0 ? field : field.first(colon)).trimmed().toByteArray();
}

QList<Quorvel::Types::Mailbox> mailboxesOf(const Quorvel::Headers::Base *header)
{
    if (const auto *list = dynamic_cast<const Quorvel::Headers::Generics::AddressList *>(header)) {
        return list->mailboxes();
    }
    if (const auto *list = dynamic_cast<const Quorvel::Headers::Generics::MailboxList *>(header)) {
        return list->mailboxes();
    }
    return {};
}

bool isAddressField(const Quorvel::Headers::Base *header)
{
    return dynamic_cast<const Quorvel::Headers::Generics::AddressList *>(header)
        || dynamic_cast<const Quorvel::Headers::Generics::MailboxList *>(header);
}

// A mailbox as it reads back: the display name quoted where it holds a
// special (a comma above all), so "Bob, Jr." <bob@example.org> stays one.
QString readableMailbox(const Quorvel::Types::Mailbox &mailbox)
{
    return mailbox.prettyAddress(Quorvel::Types::Mailbox::QuotingAsNeeded);
}

// The value to print; a value the header class could not read is printed
// as it stands, unfolded, rather than as nothing.
QString decodedValue(const Quorvel::Headers::Base *header, QByteArrayView field)
{
    if (!isAddressField(header)) {
        return Quorvel::Headers::readableValue(header, field);
    }
    QStringList parts;
    for (const Quorvel::Types::Mailbox &mailbox : mailboxesOf(header)) {
        parts.append(readableMailbox(mailbox));
    }
    return parts.isEmpty() ? Quorvel::Headers::readableValue(header, field) : parts.join(QStringLiteral(", "));
}

MessageResult runHeaders(const RawMessage &raw, const HeadersOptions &options)
{
    MessageResult result;
    const auto message = parseHead(raw.bytes, options.fallbackCharset);
    if (options.batch) {
        result.out += batchHeading(raw.label);
    }
    const QByteArray head = message->head();
    const QList<QByteArrayView> fieldLines = Quorvel::HeaderParsing::splitFields(head);
    // Only the fields of the message: parse() may have added a Content-Type
    // at the end of the list.
    const QList<Quorvel::Headers::Base *> headers = message->headers().mid(0, fieldLines.size());
    if (options.addresses) {
        static const QList<QByteArray> defaults = { "From", "To", "Cc" };
        const QList<QByteArray> &fields = options.fields.isEmpty() ? defaults : options.fields;
        for (const Quorvel::Headers::Base *header : headers) {
            if (!isWanted(header->type(), fields)) {
                continue;
            }
            for (const Quorvel::Types::Mailbox &mailbox : mailboxesOf(header)) {
                result.out += printable(readableMailbox(mailbox)) + '\n';
            }
        }
    } else if (options.raw && options.fields.isEmpty()) {
        result.out += printableRaw(head);
    } else if (options.raw) {
        for (const QByteArrayView field : fieldLines) {
            if (isWanted(rawFieldName(field), options.fields)) {
                result.out += printableRaw(field);
                result.out += '\n';
            }
        }
    } else {
        for (qsizetype i = 0; i < headers.size(); ++i) {
            const Quorvel::Headers::Base *header = headers.at(i);
            if (!isWanted(header->type(), options.fields)) {
                continue;
            }
            result.out += printableBytes(QByteArray(header->type()));
            result.out += ": ";
            result.out += printable(decodedValue(header, fieldLines.at(i)));
            result.out += '\n';
        }
    }
    if (options.batch) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command headersCommand()
{
    Command command {
        QStringLiteral("headers"),
        QStringLiteral("print the header fields of each message"),
        QStringLiteral("Prints every header field of the top-level message, one a line, in the\n"
                       "order of the message: the field name as the library knows it and the\n"
                       "value decoded (encoded words, addresses and dates as the header classes\n"
                       "show them; an address whose display name holds a special, such as a\n"
                       "comma, has the name quoted, so the list reads back as the same list;\n"
                       "a value the classes cannot read, as it stands, unfolded).\n"
                       "Control and formatting characters are written as \\xHH or \\u{HHHH}.\n"
                       "With -h only the named fields are printed (any case; several fields\n"
                       "with commas, or repeated -h). With --raw the fields are written as they\n"
                       "stand in the message, folding included (line ends as LF), but control\n"
                       "characters and bytes that are not UTF-8 escaped as well. With --addr\n"
                       "the addresses of From, To and Cc (or of the -h fields) are printed one\n"
                       "a line, group members included. Only the head is parsed: bodies are\n"
                       "not read. Here -h names fields; --help shows this help."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("raw"), QStringLiteral("Write the fields as they stand, not decoded.")));
            parser.addOption(QCommandLineOption({ QStringLiteral("h"), QStringLiteral("field") },
                QStringLiteral("Print only the fields NAME, ... (commas between several)."), QStringLiteral("NAME")));
            parser.addOption(QCommandLineOption(QStringLiteral("addr"),
                QStringLiteral("List the addresses of From, To and Cc (or the -h fields), one a line.")));
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            HeadersOptions options;
            options.batch = context.batch;
            options.raw = parser.isSet(QStringLiteral("raw"));
            options.addresses = parser.isSet(QStringLiteral("addr"));
            for (const QString &value : parser.values(QStringLiteral("field"))) {
                for (const QString &name : value.split(QRegularExpression(QStringLiteral("[,:]")), Qt::SkipEmptyParts)) {
                    options.fields.append(name.trimmed().toLatin1());
                }
            }
            if (parser.isSet(QStringLiteral("field")) && options.fields.isEmpty()) {
                error = QStringLiteral("-h needs field names, such as -h From,Subject");
                return 2;
            }
            if (!readFallbackCharsetOption(parser, options.fallbackCharset, error)) {
                return 2;
            }
            if (options.raw && options.addresses) {
                error = QStringLiteral("--raw and --addr do not go together");
                return 2;
            }
            job = [options](const RawMessage &raw) { return runHeaders(raw, options); };
            return 0;
        },
    };
    command.helpIsShortOption = false;
    return command;
}

} // namespace QuorvelCli
