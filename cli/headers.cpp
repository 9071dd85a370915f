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
    bool bare = false; ///< -a: the addr-spec of each address alone
    bool valuesOnly = false; ///< --value: the decoded values alone
    bool labels = true; ///< the heading of each message in a batch
    QList<QByteArray> fields; ///< -h: the names to print; empty for every field
    QByteArray fallbackCharset; ///< --fallback-charset; empty for the default
};

// The whole name must match, whatever its case: "subject" selects "Subject", but "Sub" does not.
// An empty list selects every field, so a caller that means "none" must not pass one.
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
    // Only the first colon ends the name, so "Subject: Re: x" still gives "Subject". A line
    // without a colon is taken whole as the name.
    const qsizetype colon = field.indexOf(':');
    return (colon < 0 ? field : field.first(colon)).trimmed().toByteArray();
}

// A header of neither list class, or a null pointer, gives an empty list, so callers need no type
// check of their own.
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

// Tests the same two classes as mailboxesOf() and has to stay in step with it. A class added only
// there would be listed by --addr, while decodedValue() would still print it without the quoting
// of readableMailbox().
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

// A group's display name as it reads back: quoted when it holds a special.
QString readableGroupName(const QString &name)
{
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"");
    bool needsQuotes = false;
    for (const QChar c : name) {
        needsQuotes = needsQuotes || specials.contains(c);
    }
    if (!needsQuotes) {
        return name;
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The groups of an address list field as written: the header class keeps
// its mailboxes, group members included, in order; the field is read again
// for the groups they belong to. Empty when the field holds no group or the
// two readings do not agree.
QList<Quorvel::Types::Address> groupsOf(const Quorvel::Headers::Base *header, QByteArrayView field, qsizetype mailboxes)
{
    if (!dynamic_cast<const Quorvel::Headers::Generics::AddressList *>(header)) {
        return {};
    }
    const qsizetype colon = field.indexOf(':');
    if (colon < 0) {
        return {};
    }
    QList<Quorvel::Types::Address> addresses;
    const char *cursor = field.data() + colon + 1;
    Quorvel::HeaderParsing::parseAddressList(cursor, field.data() + field.size(), addresses);
    qsizetype members = 0;
    bool hasGroup = false;
    for (const Quorvel::Types::Address &address : std::as_const(addresses)) {
        members += address.members.size();
        hasGroup = hasGroup || !address.groupName.isEmpty();
    }
    return hasGroup && members == mailboxes ? addresses : QList<Quorvel::Types::Address>();
}

// The value to print; a value the header class could not read is printed
// as it stands, unfolded, rather than as nothing. An address list keeps its
// groups ("team: a@example.org, b@example.org;"), so that it reads back as
// the same list.
QString decodedValue(const Quorvel::Headers::Base *header, QByteArrayView field)
{
    if (!isAddressField(header)) {
        return Quorvel::Headers::readableValue(header, field);
    }
    const QList<Quorvel::Types::Mailbox> mailboxes = mailboxesOf(header);
    const QList<Quorvel::Types::Address> groups = groupsOf(header, field, mailboxes.size());
    QStringList parts;
    if (!groups.isEmpty()) {
        qsizetype next = 0;
        for (const Quorvel::Types::Address &address : groups) {
            QStringList members;
            for (qsizetype i = 0; i < address.members.size(); ++i) {
                members.append(readableMailbox(mailboxes.at(next++)));
            }
            if (address.groupName.isEmpty()) {
                parts.append(members);
            } else {
                const QString joined = members.join(QStringLiteral(", "));
                parts.append(readableGroupName(address.groupName) + QLatin1Char(':')
                    + (joined.isEmpty() ? QString() : QLatin1Char(' ') + joined) + QLatin1Char(';'));
            }
        }
        return parts.join(QStringLiteral(", "));
    }
    for (const Quorvel::Types::Mailbox &mailbox : mailboxes) {
        parts.append(readableMailbox(mailbox));
    }
    return parts.isEmpty() ? Quorvel::Headers::readableValue(header, field) : parts.join(QStringLiteral(", "));
}

MessageResult runHeaders(const RawMessage &raw, const HeadersOptions &options)
{
    MessageResult result;
    const auto message = parseHead(raw.bytes, options.fallbackCharset);
    const bool labelled = options.batch && options.labels;
    if (labelled) {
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
                if (!options.bare) {
                    result.out += printable(readableMailbox(mailbox)) + '\n';
                } else if (mailbox.hasAddress()) {
                    result.out += printable(mailbox.addrSpec().asPrettyString()) + '\n';
                }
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
            if (!options.valuesOnly) {
                result.out += printableBytes(QByteArray(header->type()));
                result.out += ": ";
            }
            result.out += printable(decodedValue(header, fieldLines.at(i)));
            result.out += '\n';
        }
    }
    if (labelled) {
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
                       "a line, group members included; with -a the bare addresses. --value\n"
                       "prints the decoded values alone, one a line, for scripts; --no-labels\n"
                       "leaves out the heading of each message in a batch. Only the head is\n"
                       "parsed: bodies are not read. Here -h names fields; --help shows this\n"
                       "help."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("raw"), QStringLiteral("Write the fields as they stand, not decoded.")));
            parser.addOption(QCommandLineOption({ QStringLiteral("h"), QStringLiteral("field") },
                QStringLiteral("Print only the fields NAME, ... (commas between several)."), QStringLiteral("NAME")));
            parser.addOption(QCommandLineOption(QStringLiteral("addr"),
                QStringLiteral("List the addresses of From, To and Cc (or the -h fields), one a line.")));
            parser.addOption(QCommandLineOption({ QStringLiteral("a"), QStringLiteral("bare") },
                QStringLiteral("With --addr (implied): the bare address, without the display name.")));
            parser.addOption(QCommandLineOption(QStringLiteral("value"),
                QStringLiteral("Print the decoded values only, one a line, without field names.")));
            parser.addOption(QCommandLineOption(QStringLiteral("no-labels"),
                QStringLiteral("In a batch, leave out the ==> LABEL <== line and the blank line.")));
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            HeadersOptions options;
            options.batch = context.batch;
            options.raw = parser.isSet(QStringLiteral("raw"));
            options.bare = parser.isSet(QStringLiteral("bare"));
            options.addresses = parser.isSet(QStringLiteral("addr")) || options.bare;
            options.valuesOnly = parser.isSet(QStringLiteral("value"));
            options.labels = !parser.isSet(QStringLiteral("no-labels"));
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
            if (options.valuesOnly && (options.raw || options.addresses)) {
                error = QStringLiteral("--value goes with neither --raw nor --addr");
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
