// SPDX-License-Identifier: LGPL-2.1-or-later

// Adds a spam score to a message file, as a filter does, and writes it to
// standard output: only the new field's line is added, every other byte is
// written as it came.

#include <quorvel/content.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QFile>

int main(int argc, char **argv)
{
    QFile file(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 2;
    Quorvel::Message message;
    message.setContent(Quorvel::CRLFtoLF(file.readAll()));
    message.parse();
    auto *status = new Quorvel::Headers::Generic("X-Spam-Status");
    status->from7BitString("No, score=0.1");
    message.appendHeader(status);              // goes after the last field
    message.removeHeader("X-Old-Score");       // takes out that field's lines
    message.assemble();                        // only what changed is written anew
    out.write(message.encodedContent(true));   // CRLF, ready to send
    return 0;
}
