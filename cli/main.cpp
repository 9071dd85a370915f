// SPDX-License-Identifier: LGPL-2.1-or-later

// quorvel: looks into MIME messages, mboxes and maildirs with the Quorvel
// library.

#include "batch.h"
#include "commands.h"
#include "common.h"
#include "input.h"
#include "logcapture.h"

#include <QStringList>
#include <QThread>

#include <cstdio>
#include <limits>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace QuorvelCli;

namespace
{

enum ExitCode { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

constexpr int MaxJobs = 1024;
// The largest message read by default: far above real mail (whose limits
// are tens of megabytes), far below what would take a machine's memory.
constexpr qint64 DefaultMaxSize = qint64(1) << 30;

// A size as --max-size takes it: bytes, or a number with K, M or G (powers
// of 1024); 0 for no limit. -1 for anything else.
qint64 parseSize(const QString &text)
{
    QString digits = text.trimmed();
    qint64 unit = 1;
    if (!digits.isEmpty()) {
        switch (digits.back().toUpper().unicode()) {
        case 'K':
            unit = qint64(1) << 10;
            break;
        case 'M':
            unit = qint64(1) << 20;
            break;
        case 'G':
            unit = qint64(1) << 30;
            break;
        default:
            break;
        }
        if (unit > 1) {
            digits.chop(1);
        }
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value < 0 || value > std::numeric_limits<qint64>::max() / unit) {
        return -1;
    }
    return value * unit;
}

QList<Command> allCommands()
{
    return { treeCommand(), headersCommand(), textCommand(), extractCommand(), jsonCommand(), roundtripCommand(),
        scanCommand(),
#ifdef QUORVEL_CLI_CRYPTO
        verifyCommand(), decryptCommand(),
#endif
#ifdef QUORVEL_CLI_DKIM
        dkimCommand(),
#endif
    };
}

QString inputsText()
{
    return QStringLiteral("Each FILE is a message file, \"-\" for standard input, an mbox (a file, or\n"
                          "standard input, that begins with a \"From \" line; it is split before every\n"
                          "line that begins with \"From \", and those lines are dropped; lines quoted\n"
                          "as \">From \" stay as they are; a \"From \" line with no message after it is\n"
                          "no message) or a maildir folder (the messages in its cur/ and new/\n"
                          "folders). Line ends may be LF or CRLF. An mbox file is mapped into\n"
                          "memory and read in place, standard input as a stream; memory stays\n"
                          "bounded by its largest message either way. Many messages are worked on\n"
                          "by several threads at once (--jobs); output comes in input order.\n"
                          "json and tree write as they go; with --jobs, a message's output past\n"
                          "4 MiB waits for its turn in an unnamed temporary file (TMPDIR).\n"
                          "Progress is shown on standard error when it is a terminal.\n"
                          "A message larger than --max-size (1G by default) is reported as too large\n"
                          "and the batch goes on; standard input and FIFOs are read no further than\n"
                          "that. Devices (/dev/zero ...) are refused.\n");
}

QString exitText()
{
    return QStringLiteral("Exit status: 0 when every message was processed, 1 when a message could not\n"
                          "be (the others are still processed), 2 for a usage error; text gives 3\n"
                          "when a message holds no text part and nothing else failed.\n");
}

// Qt's parser words its errors as sentences ("Unknown option 'frob'.");
// the tool's own errors are lower case, without a full stop, and name an
// option as it is typed.
QString parserError(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        return QStringLiteral("unknown option '%1%2'").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    QString text = parser.errorText();
    // "Missing value after '--part'." and the like.
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (!text.isEmpty()) {
        text[0] = text.at(0).toLower();
    }
    return text;
}

QString toolHelp()
{
    QString text = QStringLiteral("Usage: quorvel COMMAND [options] FILE...\n"
                                  "\n"
                                  "Looks into MIME messages (RFC 2822, MIME, news articles).\n"
                                  "\n"
                                  "Commands:\n");
    for (const Command &command : allCommands()) {
        text += QStringLiteral("  %1 %2\n").arg(command.name.leftJustified(10), command.summary);
    }
    text += QStringLiteral("\n") + inputsText() + QStringLiteral("\n") + exitText()
        + QStringLiteral("\n"
                         "Options:\n"
                         "  -h, --help     Show this help.\n"
                         "  -v, --version  Show the version.\n"
                         "\n"
                         "Run 'quorvel COMMAND --help' for the options of a command.\n");
    return text;
}

QString commandHelp(const Command &command, const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    // Qt's usage line names the program only; put the command in it.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, lineEnd, QStringLiteral("Usage: quorvel %1 [options] FILE...\n").arg(command.name));
    // What a FILE may be is said once, in the tool's help; the argument's
    // line points there.
    return text + QStringLiteral("\n") + exitText();
}

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &command, const QString &message)
{
    const QString prefix = command.isEmpty() ? QStringLiteral("quorvel") : QStringLiteral("quorvel ") + command;
    const QString hint = command.isEmpty() ? QStringLiteral("quorvel --help") : prefix + QStringLiteral(" --help");
    // The message may quote an argument: escaped, as every name is.
    print(stderr, QStringLiteral("%1: %2\nTry '%3'.\n").arg(prefix, QString::fromUtf8(printable(message)), hint));
    return ExitUsage;
}

int run(int argc, char **argv);

} // namespace

int main(int argc, char **argv)
{
    // Whatever runs out of memory outside the work on one message (which
    // reports it for that message) ends the tool with a word, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("quorvel: out of memory\n", stderr);
        return ExitFailure;
    }
}

namespace
{

int run(int argc, char **argv)
{
#ifdef __GLIBC__
    // The workers allocate and free blocks of a megabyte or more for every
    // part of an mbox they read. Above glibc's mmap threshold each one is a
    // fresh mapping whose pages fault in and whose unmapping stops every
    // thread; from the heap they are reused.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    // No QCoreApplication: the tool runs no event loop, and making one (its
    // event dispatcher, the logging rules it reads from disk, the locale it
    // sets) costs a millisecond at every start, a sixth of the time the tool
    // takes for one small message. Arguments are read as UTF-8, as Qt reads
    // them on Unix, but so that each gives its bytes back: a file name need
    // not be UTF-8.
    installLogHandler();
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        arguments.append(argumentText(argv[i]));
    }
    if (arguments.size() < 2) {
        return usageError(QString(), QStringLiteral("no command given"));
    }
    const QString first = arguments.at(1);
    if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help")) {
        print(stdout, toolHelp());
        return ExitSuccess;
    }
    if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
        if (arguments.size() > 2) {
            return usageError(QString(), QStringLiteral("%1 takes no arguments").arg(first));
        }
        print(stdout, QStringLiteral("quorvel " QUORVEL_VERSION "\n"));
        return ExitSuccess;
    }

    const QList<Command> commands = allCommands();
    const auto found = std::find_if(
        commands.cbegin(), commands.cend(), [&first](const Command &command) { return command.name == first; });
    if (found == commands.cend()) {
        return usageError(QString(), QStringLiteral("unknown command '%1'").arg(first));
    }
    const Command &command = *found;

    QCommandLineParser parser;
    parser.setApplicationDescription(command.description);
    const QCommandLineOption helpOption(command.helpIsShortOption
            ? QStringList { QStringLiteral("h"), QStringLiteral("help") }
            : QStringList { QStringLiteral("help") },
        QStringLiteral("Show the help of this command."));
    const QCommandLineOption jobsOption({ QStringLiteral("j"), QStringLiteral("jobs") },
        QStringLiteral("Work on N messages at once (default: the number of processors)."), QStringLiteral("N"));
    const QCommandLineOption maxSizeOption(QStringLiteral("max-size"),
        QStringLiteral("Read no message larger than SIZE bytes (K, M, G: powers of 1024; 0: no limit; default: 1G)."),
        QStringLiteral("SIZE"));
    parser.addOption(helpOption);
    parser.addOption(jobsOption);
    parser.addOption(maxSizeOption);
    command.addOptions(parser);
    parser.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("A message, \"-\" for standard input, an mbox or a maildir (see 'quorvel --help')."),
        QStringLiteral("FILE..."));

    QStringList commandArguments = arguments;
    commandArguments.removeAt(1);
    if (!parser.parse(commandArguments)) {
        return usageError(command.name, parserError(parser));
    }
    if (parser.isSet(helpOption)) {
        print(stdout, commandHelp(command, parser));
        return ExitSuccess;
    }

    int jobs = QThread::idealThreadCount();
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        jobs = parser.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1 || jobs > MaxJobs) {
            return usageError(command.name, QStringLiteral("--jobs needs a number from 1 to %1").arg(MaxJobs));
        }
    }
    qint64 maxSize = DefaultMaxSize;
    if (parser.isSet(maxSizeOption)) {
        maxSize = parseSize(parser.value(maxSizeOption));
        if (maxSize < 0) {
            return usageError(command.name, QStringLiteral("--max-size needs a size such as 50M or 1G, not '%1'")
                                                .arg(parser.value(maxSizeOption)));
        }
        if (maxSize == 0) {
            maxSize = -1;
        }
    }
    QList<QByteArray> inputs;
    for (const QString &input : parser.positionalArguments()) {
        inputs.append(argumentBytes(input));
    }
    if (inputs.isEmpty()) {
        return usageError(command.name, QStringLiteral("no input given (a FILE, or - for standard input)"));
    }

    MessageSource source(inputs);
    source.setMaxSize(maxSize);
    // What a maildir listing leaves out is told where the command reports
    // what it finds amiss.
    source.setWarnings(parser.optionNames().contains(QStringLiteral("warnings")));
    // headers parses heads only, so a maildir file is read up to its head.
    source.setHeadsOnly(command.name == QLatin1String("headers") || command.name == QLatin1String("scan"));
    // Several threads read an mbox file, each its own part.
    source.setJobs(jobs);
    CommandContext context;
    context.batch = source.isBatch();
    MessageJob job;
    QString error;
    if (const int code = command.makeJob(parser, context, job, error)) {
        if (code == ExitUsage) {
            return usageError(command.name, error);
        }
        print(stderr, QStringLiteral("quorvel %1: %2\n").arg(command.name, QString::fromUtf8(printable(error))));
        return code;
    }
    BatchOptions options;
    options.jobs = jobs;
    options.progress = true;
    options.totalBytes = source.totalBytes();
    return runBatch(source, job, options);
}

} // namespace
