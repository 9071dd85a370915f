// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the extract subcommand, which writes the attachments of
// each message into a folder under safe file names.

#include "commands.h"
#include "common.h"
#include "filenames.h"
#include "tempfiles.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

#include <unistd.h>

namespace QuorvelCli
{

namespace
{

struct PendingFile
{
    QByteArray name; ///< a safe name, not yet made unique in the folder
    QByteArray data;
};

struct ExtractOptions
{
    std::shared_ptr<OutputFolder> folder; ///< null with --stdout
    QString part; ///< --part, null when not given
    bool toStdout = false;
    bool batch = false;
    QByteArray fallbackCharset; ///< --fallback-charset; empty for the default
};

// Whether extract saves node: a leaf with a file name (Content-Disposition
// filename or Content-Type name) or an attachment disposition, wherever it
// sits; the part of an encapsulated message is listed by attachments().
bool isNamedLeaf(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentType *type = node->contentTypeView();
    if (!node->contents().isEmpty() || (type && type->isMultipart())) {
        return false;
    }
    return !fileNameOf(node).isEmpty() || dispositionName(node) == u"attachment";
}

PendingFile fileOf(Quorvel::Content *part, const QString &address)
{
    PendingFile file;
    file.name = safeFileName(fileNameOf(part));
    if (file.name.isEmpty()) {
        const Quorvel::Headers::ContentType *type = part->contentTypeView();
        file.name = fallbackFileName(address, type ? type->mimeType() : QByteArray());
    }
    // An encapsulated message is saved as the message it is.
    file.data = part->bodyIsMessage() ? part->encodedBody() : part->decodedContent();
    return file;
}

// The files of a message in tree order: every named leaf, every part that
// attachments() lists (encapsulated messages, uuencoded and yEnc files), and
// inside encapsulated messages the same again.
std::vector<PendingFile> filesOf(Quorvel::Content *root, const QString &rootAddress)
{
    const QList<TreeNode> nodes = walkTree(root);
    QSet<Quorvel::Content *> listed;
    for (const TreeNode &entry : nodes) {
        if (auto *message = dynamic_cast<Quorvel::Message *>(entry.node)) {
            for (Quorvel::Content *part : message->attachments()) {
                listed.insert(part);
            }
        }
    }
    std::vector<PendingFile> files;
    for (const TreeNode &entry : nodes) {
        if (listed.contains(entry.node) || isNamedLeaf(entry.node)) {
            QString address = entry.address;
            if (!rootAddress.isEmpty()) {
                address = address.isEmpty() ? rootAddress : rootAddress + QLatin1Char('.') + address;
            }
            files.push_back(fileOf(entry.node, address));
        }
    }
    return files;
}

// The name of the subfolder that holds one message's files in a batch.
QByteArray messageFolderName(const QString &label)
{
    QString name = label;
    if (name.startsWith(QLatin1String("-:"))) {
        name.replace(0, 1, QStringLiteral("stdin")); // an mbox on standard input
    }
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    QByteArray safe = safeFileName(name);
    return safe.isEmpty() ? QByteArrayLiteral("message") : safe;
}

MessageResult runExtract(const RawMessage &raw, const ExtractOptions &options)
{
    MessageResult result;
    std::vector<PendingFile> files;
    {
        Quorvel::ParseOptions parseOptions;
        parseOptions.setFallbackCharset(options.fallbackCharset);
        const auto message = parseMessage(raw.bytes, parseOptions);
        if (options.part.isNull()) {
            files = filesOf(message.get(), QString());
        } else {
            Quorvel::Content *node = nodeAt(message.get(), options.part);
            if (!node) {
                result.failed = true;
                result.err = "quorvel: " + printable(raw.label) + ": no part " + printable(options.part) + '\n';
                return result;
            }
            // A chosen part is saved as it is, named or not; the message
            // itself, when it has parts, as the whole message.
            if (options.part.isEmpty() && !node->contents().isEmpty()) {
                files.push_back(PendingFile { QByteArrayLiteral("message.eml"), message->encodedContent() });
            } else {
                files.push_back(fileOf(node, options.part.isEmpty() ? QStringLiteral("root") : options.part));
            }
        }
    }
    if (options.toStdout) {
        if (files.size() != 1) {
            result.failed = true;
            result.err = "quorvel: " + printable(raw.label) + ": -O writes one part, and the message has "
                + QByteArray::number(qulonglong(files.size())) + " files: choose one with --part\n";
            return result;
        }
        result.out = files.front().data;
        return result;
    }
    // The files are made on the main thread, in input order, so that the
    // names given to clashing files do not depend on thread timing.
    const QString label = raw.label;
    const bool batch = options.batch;
    auto folder = options.folder;
    auto pending = std::make_shared<std::vector<PendingFile>>(std::move(files));
    result.finish = [folder, pending, label, batch](MessageResult &finished) {
        std::shared_ptr<OutputFolder> target = folder;
        QByteArray prefix;
        if (batch && !pending->empty()) {
            // Each message of a batch gets a folder of its own, named after it.
            auto sub = std::make_shared<OutputFolder>();
            QString error;
            if (!folder->openSubfolder(messageFolderName(label), *sub, prefix, error)) {
                finished.failed = true;
                finished.err += "quorvel: " + printable(label) + ": " + printable(error) + '\n';
                return;
            }
            target = sub;
            prefix += '/';
            finished.out += batchHeading(label);
        }
        // Each name goes out as soon as its file is whole, so that the list
        // of a stopped run holds exactly the files that are complete.
        QByteArray listError;
        for (const PendingFile &file : *pending) {
            QByteArray used;
            QString error;
            if (target->write(file.name, file.data, used, error)) {
                finished.out += printable(QString::fromUtf8(prefix + used)) + '\n';
                if (listError.isEmpty() && !writeOutNow(finished.out)) {
                    listError = outputErrorText();
                }
                finished.out.clear();
            } else {
                finished.failed = true;
                finished.err += "quorvel: " + printable(label) + ": " + printable(error) + '\n';
            }
        }
        pending->clear();
        if (!listError.isEmpty()) {
            finished.failed = true;
            finished.err += listError;
        }
    };
    return result;
}

} // namespace

Command extractCommand()
{
    return Command {
        QStringLiteral("extract"),
        QStringLiteral("save the attachments of each message into a folder"),
        QStringLiteral("Writes every attachment of each message (parts with a file name or an\n"
                       "attachment disposition, encapsulated messages, and uuencoded and yEnc\n"
                       "files found in text parts) into the folder given with -o, decoded, and\n"
                       "prints the name of each file written, one a line, with control and\n"
                       "formatting characters written as \\xHH or \\u{HHHH}. Parts inside\n"
                       "encapsulated messages are saved too. In a batch (an mbox, a maildir,\n"
                       "several files) the files of each message go into a folder of their own,\n"
                       "named after the message (as inbox.mbox-3), and the list is headed by the\n"
                       "message. With --part only that node is saved, named or not; with -O it\n"
                       "is written to standard output instead (so is the one file of a message\n"
                       "that has just one), which must then be a file or a pipe, not a terminal.\n"
                       "--part root saves the whole message, as message.eml.\n"
                       "The names come from the message and are not trusted: only the part after\n"
                       "the last / or \\ is kept; control, formatting and separator characters\n"
                       "(NUL included) and white space at both ends are removed; look-alikes of\n"
                       "'/' and '.' (fullwidth, division and fraction slashes) count as those; a\n"
                       "name of dots only, or an empty one, is replaced by part-ADDRESS.EXT (as\n"
                       "part-1.2.png); a name that begins with a dot, or is a Windows device name\n"
                       "(CON, NUL.txt, com1 ...), gets a '_' in front; a name is cut to 255\n"
                       "bytes at a character boundary, keeping its extension. An existing file\n"
                       "is never overwritten: -1, -2, ... is added to the name, also when two\n"
                       "names differ only in case or Unicode\n"
                       "normalisation, so that nothing collides on file systems that fold them.\n"
                       "Files are created only inside the folder, which is made when it does\n"
                       "not exist; symbolic links in it are never followed, and a symbolic link\n"
                       "given as the folder is refused.\n"
                       "Each file is written under a temporary name (.quorvel-...) and renamed\n"
                       "once whole, and its name is printed then; SIGINT, SIGTERM and SIGHUP\n"
                       "remove the file being written and end with status 130, 143 or 129."),
        [](QCommandLineParser &parser) {
            parser.addOption(QCommandLineOption({ QStringLiteral("o"), QStringLiteral("output") },
                QStringLiteral("The folder to write the files into (required unless -O)."), QStringLiteral("DIR")));
            parser.addOption(QCommandLineOption({ QStringLiteral("O"), QStringLiteral("stdout") },
                QStringLiteral("Write the one part (see --part) to standard output.")));
            addPartOption(parser);
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            ExtractOptions options;
            options.batch = context.batch;
            options.toStdout = parser.isSet(QStringLiteral("stdout"));
            if (!readPartOption(parser, options.part, error)
                || !readFallbackCharsetOption(parser, options.fallbackCharset, error)) {
                return 2;
            }
            const QString path = parser.value(QStringLiteral("output"));
            if (options.toStdout) {
                if (!path.isEmpty()) {
                    error = QStringLiteral("extract takes -O or -o DIR, not both");
                    return 2;
                }
                if (context.batch) {
                    error = QStringLiteral("extract -O works on one message, not a batch");
                    return 2;
                }
                // Raw attachment bytes would drive the terminal (clear it,
                // set its title ...): they go to a file or a pipe only.
                if (::isatty(STDOUT_FILENO)) {
                    error = QStringLiteral("-O does not write to a terminal: redirect standard output to a file "
                                           "or a pipe (-O > FILE)");
                    return 1;
                }
            } else {
                if (path.isEmpty()) {
                    error = QStringLiteral("extract needs the output folder: -o DIR (or -O)");
                    return 2;
                }
                // A stop signal removes the file being written: set up before
                // the workers start, so that they never take the signal.
                handleStopSignals();
                options.folder = std::make_shared<OutputFolder>();
                if (!options.folder->open(path, error)) {
                    return 1;
                }
            }
            job = [options](const RawMessage &raw) { return runExtract(raw, options); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
