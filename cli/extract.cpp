#include "commands.h"
#include "common.h"
#include "filenames.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QHash>

#include <memory>
#include <vector>

namespace QuorvelCli
{

namespace
{

struct PendingFile
{
    QByteArray name; ///< a safe name, not yet made unique in the folder
    QByteArray data;
};

MessageResult runExtract(const RawMessage &raw, const std::shared_ptr<OutputFolder> &folder)
{
    MessageResult result;
    std::vector<PendingFile> files;
    {
        const auto message = parseMessage(raw.bytes);
        QHash<Quorvel::Content *, QString> addresses;
        for (const TreeNode &entry : walkTree(message.get())) {
            addresses.insert(entry.node, entry.address);
        }
        for (Quorvel::Content *part : message->attachments()) {
            PendingFile file;
            file.name = safeFileName(fileNameOf(part));
            if (file.name.isEmpty()) {
                const Quorvel::Headers::ContentType *type = part->contentType(false);
                file.name = fallbackFileName(addresses.value(part), type ? type->mimeType() : QByteArray());
            }
            // An encapsulated message is saved as the message it is.
            file.data = part->bodyIsMessage() ? part->encodedBody() : part->decodedContent();
            files.push_back(std::move(file));
        }
    }
    // The files are made on the main thread, in input order, so that the
    // names given to clashing files do not depend on thread timing.
    const QString label = raw.label;
    auto pending = std::make_shared<std::vector<PendingFile>>(std::move(files));
    result.finish = [folder, pending, label](MessageResult &finished) {
        for (const PendingFile &file : *pending) {
            QByteArray used;
            QString error;
            if (folder->write(file.name, file.data, used, error)) {
                finished.out += printable(QString::fromUtf8(used)) + '\n';
            } else {
                finished.failed = true;
                finished.err += "quorvel: " + printable(label) + ": " + printable(error) + '\n';
            }
        }
        pending->clear();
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
                       "formatting characters written as \\xHH or \\u{HHHH}.\n"
                       "The names come from the message and are not trusted: only the part after\n"
                       "the last / or \\ is kept; control, formatting and separator characters\n"
                       "(NUL included) and white space at both ends are removed; a name of dots\n"
                       "only, or an empty one, is replaced by part-ADDRESS.EXT (as part-1.2.png);\n"
                       "a name is cut to 255 bytes at a character boundary, keeping its\n"
                       "extension. An existing file is never overwritten: -1, -2, ... is added\n"
                       "to the name. Files are created only inside the folder, which is made when\n"
                       "it does not exist; symbolic links in it are never followed, and a\n"
                       "symbolic link given as the folder is refused."),
        [](QCommandLineParser &parser) {
            parser.addOption(QCommandLineOption({ QStringLiteral("o"), QStringLiteral("output") },
                QStringLiteral("The folder to write the files into (required)."), QStringLiteral("DIR")));
        },
        [](const QCommandLineParser &parser, const CommandContext &, MessageJob &job, QString &error) {
            const QString path = parser.value(QStringLiteral("output"));
            if (path.isEmpty()) {
                error = QStringLiteral("extract needs the output folder: -o DIR");
                return 2;
            }
            auto folder = std::make_shared<OutputFolder>();
            if (!folder->open(path, error)) {
                return 1;
            }
            job = [folder](const RawMessage &raw) { return runExtract(raw, folder); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
