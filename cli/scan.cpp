// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the scan command: one line per message (its number,
// date, sender, subject and size) in columns cut to the terminal's width,
// for a look over a whole mbox or maildir.

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include <QFileInfo>

#include <algorithm>
#include <memory>

#include <sys/ioctl.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

constexpr int NumberWidth = 5;
constexpr int DateWidth = 10; // 2024-05-14
constexpr int SenderWidth = 20;
constexpr int SizeWidth = 5; // 999K, 12.3M
// The least room the subject gets, however narrow the line.
constexpr int MinSubjectWidth = 10;

struct ScanOptions
{
    int width = 80; ///< columns of a line; 0 for no limit
    QByteArray fallbackCharset; ///< --fallback-charset; empty for the default
};

// text escaped as printable() writes it, as code points: what a column
// holds. (A wide character counts as one column here.)
QString escaped(const QString &text)
{
    return QString::fromUtf8(printable(text));
}

// text cut or padded to width code points; a cut text ends in an ellipsis
// (U+2026).
QString column(const QString &text, int width)
{
    qsizetype points = 0;
    qsizetype keep = 0; // where the last code point that fits before the ellipsis ends
    for (qsizetype i = 0; i < text.size();) {
        if (points == width - 1) {
            keep = i;
        }
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
        ++points;
    }
    if (points <= width) {
        return text + QString(width - points, QLatin1Char(' '));
    }
    return text.left(keep) + QChar(0x2026);
}

// The size for people: bytes below 1000, then K and M (1024-based), as ls -h.
QString humanSize(qint64 bytes)
{
    if (bytes < 1000) {
        return QString::number(bytes);
    }
    const double kib = double(bytes) / 1024.0;
    if (kib < 1000.0) {
        return kib < 10.0 ? QString::number(kib, 'f', 1) + QLatin1Char('K') : QString::number(qint64(kib + 0.5)) + QLatin1Char('K');
    }
    const double mib = kib / 1024.0;
    return mib < 10.0 ? QString::number(mib, 'f', 1) + QLatin1Char('M') : QString::number(qint64(mib + 0.5)) + QLatin1Char('M');
}

// The message's size as stored: an mbox message and standard input as
// read, a file by its size (a maildir file is read up to its head only).
qint64 storedSize(const RawMessage &raw)
{
    if (raw.offset >= 0 || raw.label == QLatin1String("-")) {
        return raw.bytes.size();
    }
    const QFileInfo info(raw.label);
    return info.isFile() ? info.size() : raw.bytes.size();
}

QString senderOf(Quorvel::Message *message)
{
    const Quorvel::Headers::From *from = message->from(false);
    if (!from) {
        return QString();
    }
    const QList<Quorvel::Types::Mailbox> mailboxes = from->mailboxes();
    if (mailboxes.isEmpty()) {
        // A value the class could not read, as it stands, rather than nothing.
        const QByteArray head = message->head();
        for (const QByteArrayView field : Quorvel::HeaderParsing::splitFields(head)) {
            if (field.size() > 5 && qstrnicmp(field.data(), "From:", 5) == 0) {
                return Quorvel::Headers::readableValue(from, field);
            }
        }
        return QString();
    }
    const Quorvel::Types::Mailbox &first = mailboxes.first();
    return first.hasName() ? first.name() : first.addrSpec().asPrettyString();
}

QString dateOf(Quorvel::Message *message)
{
    const Quorvel::Headers::Date *date = message->date(false);
    const QDateTime when = date ? date->dateTime() : QDateTime();
    // The date as the sender wrote it, in the sender's zone.
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The line of one message, without its number: the number comes in input
// order, on the writing thread.
QString lineOf(const RawMessage &raw, const ScanOptions &options)
{
    const auto message = parseHead(raw.bytes, options.fallbackCharset);
    const Quorvel::Headers::Subject *subject = message->subject(false);
    const QString subjectText = escaped(subject ? subject->asUnicodeString() : QString());
    const QString date = column(dateOf(message.get()), DateWidth);
    const QString size = humanSize(storedSize(raw)).rightJustified(SizeWidth);
    if (options.width <= 0) {
        return date + QLatin1Char(' ') + column(escaped(senderOf(message.get())), SenderWidth) + QLatin1Char(' ') + size
            + QLatin1Char(' ') + subjectText;
    }
    // On a narrow line the sender gives up room to the subject first; what
    // still does not fit is cut at the end of the line.
    const int others = NumberWidth + 1 + DateWidth + 1 + 1 + SizeWidth + 1;
    const int senderWidth = std::clamp(options.width - others - MinSubjectWidth, 6, SenderWidth);
    const int room = std::max(1, options.width - others - senderWidth);
    const QString sender = column(escaped(senderOf(message.get())), senderWidth);
    QString line = date + QLatin1Char(' ') + sender + QLatin1Char(' ') + size + QLatin1Char(' ') + column(subjectText, room);
    if (line.size() > options.width - NumberWidth - 1) {
        line = column(line, std::max(1, options.width - NumberWidth - 1));
    }
    // No blanks at the end of a line.
    while (line.endsWith(QLatin1Char(' '))) {
        line.chop(1);
    }
    return line;
}

MessageResult runScan(const RawMessage &raw, const ScanOptions &options, const std::shared_ptr<qint64> &count)
{
    MessageResult result;
    result.out = lineOf(raw, options).toUtf8();
    // Numbered on the one writing thread, in input order.
    result.finish = [count](MessageResult &finished) {
        ++*count;
        finished.out = QByteArray::number(*count).rightJustified(NumberWidth) + ' ' + finished.out + '\n';
    };
    return result;
}

// The width of the terminal on standard output; else COLUMNS, else 80.
int outputWidth()
{
    struct winsize size = {};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace

Command scanCommand()
{
    return Command {
        QStringLiteral("scan"),
        QStringLiteral("print one line per message: number, date, sender, subject"),
        QStringLiteral("Prints one line per message, in input order: its number (from 1, across\n"
                       "all inputs), the date of its Date field (yyyy-MM-dd, in the sender's\n"
                       "zone), the sender (the display name of the first From address, else\n"
                       "the address), the size as stored (bytes, then K and M) and the Subject,\n"
                       "decoded. Columns are cut to fit the width of the terminal (else of\n"
                       "COLUMNS, else 80 columns; --width N, 0 for no limit), a cut text ending\n"
                       "in an ellipsis. Control and formatting characters are written\n"
                       "as \\xHH or \\u{HHHH}. Only heads are parsed. A message that cannot be\n"
                       "read is reported on standard error and gets no number."),
        [](QCommandLineParser &parser) {
            parser.addOption(QCommandLineOption(QStringLiteral("width"),
                QStringLiteral("Cut lines to N columns (0: no limit; default: the terminal's)."), QStringLiteral("N")));
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &, MessageJob &job, QString &error) {
            ScanOptions options;
            options.width = outputWidth();
            if (!readFallbackCharsetOption(parser, options.fallbackCharset, error)) {
                return 2;
            }
            if (parser.isSet(QStringLiteral("width"))) {
                bool ok = false;
                options.width = parser.value(QStringLiteral("width")).toInt(&ok);
                if (!ok || options.width < 0) {
                    error = QStringLiteral("--width needs a number of columns (0 for no limit)");
                    return 2;
                }
            }
            auto count = std::make_shared<qint64>(0);
            job = [options, count](const RawMessage &raw) { return runScan(raw, options, count); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
