// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains an example that composes a message with a text and an
// HTML body, an inline image and an attachment, and prints it as it would
// be sent, then the same as JSON.

#include <quorvel/builder.h>
#include <quorvel/content.h>
#include <quorvel/json.h>

#include <QFile>

int main(int argc, char **argv)
{
    Quorvel::MessageBuilder builder;
    builder.setFrom(QStringLiteral("Jörg Müller <joerg@example.org>"))
        .addTo(QStringLiteral("Ann <ann@example.org>"))
        .addCc(QStringLiteral("team@example.org"))
        .setSubject(QStringLiteral("Grüße aus Köln"))
        .setTextBody(QStringLiteral("Hallo Ann,\nanbei das Foto.\n"));

    const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                                  "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    const QByteArray cid = builder.addInlineImage(png, QByteArray(), QStringLiteral("dom.png"));
    builder.setHtmlBody(QStringLiteral("<p>Hallo Ann,<br><img src=\"cid:%1\"></p>").arg(QString::fromLatin1(cid)));
    builder.addAttachment("Datum;Ort\n2026-04-07;Köln\n", QStringLiteral("Übersicht.csv"));
    if (argc > 1 && !builder.addAttachmentFile(QString::fromLocal8Bit(argv[1]))) {
        return 2;
    }

    const auto message = builder.build();
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        return 1;
    }
    out.write(message->encodedContent(true));
    out.write("\n");
    out.write(Quorvel::toJson(message.get()));
    return 0;
}
