// SPDX-License-Identifier: LGPL-2.1-or-later

// Parses a message file and prints its subject and its attachments.

#include <quorvel/content.h>
#include <quorvel/utils.h>

#include <QFile>
#include <QTextStream>

// Loads the whole file into memory, parses it, then reads the output from the parsed message.
int main(int argc, char **argv)
{
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    // Without an argument the file name is empty, so this fails too.
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QTextStream out(stdout);
    Quorvel::Message message;
    message.setContent(Quorvel::CRLFtoLF(file.readAll()));
    message.parse();
    out << "Subject: " << message.subject()->asUnicodeString() << '\n';
    // The size counts decoded bytes: a base64 body of TWFu gives 3, not 4.
    for (Quorvel::Content *part : message.attachments())
        out << "Attachment: " << part->contentDisposition()->filename() << " (" << part->contentType()->mimeType()
            << ", " << part->decodedContent().size() << " bytes)\n";
    return 0;
}
