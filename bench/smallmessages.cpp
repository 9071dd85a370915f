// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the generated sets of the benchmark for small messages
// and for messages of many fields or parts, and their writing as sets of
// files that the peers' harnesses read too.

#include "smallmessages.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace
{

// Builds three synthetic mail messages in memory and writes each to its own directory as a single
// file. Every message starts from one shared header block, to which a builder adds its content
// type, any extra fields and a body. The text depends only on the arguments, with no clock or
// random source, so repeated runs give the same bytes. Numbers are zero-padded to a minimum width,
// and one with more digits keeps them all.
QByteArray number(int n, int width)
{
    return QByteArray::number(n).rightJustified(width, '0');
}

// The head every generated message starts with.
QByteArray commonHead(int n)
{
    QByteArray head;
    head += "Return-Path: <alice@example.org>\n";
    head += "Received: from mail.example.org (mail.example.org [192.0.2.10])\n"
            "\tby mx.example.net (Postfix) with ESMTPS id 4F2A1C0" + number(n, 4) + "\n"
            "\tfor <bob@example.net>; Sat, 02 Jan 2027 10:15:" + number(n % 60, 2) + " +0000 (UTC)\n";
    head += "From: Alice Example <alice@example.org>\n";
    head += "To: Bob Example <bob@example.net>, \"Carol C.\" <carol@example.com>\n";
    head += "Cc: list@lists.example.org\n";
    head += "Subject: =?UTF-8?Q?Re:_Caf=C3=A9_on_Friday?=\n";
    // Names the same instant as the Received field: with n = 2, 11:15:02 +0100 is 10:15:02 UTC.
    // The modulo keeps the seconds within 0 to 59 for any n from 0 up.
    head += "Date: Sat, 02 Jan 2027 11:15:" + number(n % 60, 2) + " +0100\n";
    head += "Message-ID: <20270102101500." + number(n, 6) + "@mail.example.org>\n";
    head += "In-Reply-To: <20270101180000.000001@mail.example.net>\n";
    head += "References: <20270101170000.000000@mail.example.org>\n"
            " <20270101180000.000001@mail.example.net>\n";
    head += "MIME-Version: 1.0\n";
    return head;
}

QByteArray smallMessage()
{
    QByteArray m = commonHead(1);
    m += "Content-Type: text/plain; charset=utf-8; format=flowed\n";
    m += "Content-Transfer-Encoding: 8bit\n";
    m += "User-Agent: Example Mail 1.0\n";
    m += "\n";
    m += "Hi Bob,\n\n"
         "Friday works for me. Shall we meet at the caf\xC3\xA9 at ten? I will bring\n"
         "the notes from last week, and the figures Carol asked for.\n\n"
         "Alice\n\n"
         "On 01/01/2027 19:00, Bob Example wrote:\n"
         "> Are you free on Friday morning? We could go through the plan.\n"
         ">\n"
         "> Bob\n";
    return m;
}

QByteArray manyFieldsMessage(int fields)
{
    QByteArray m = commonHead(2);
    m += "Content-Type: text/plain; charset=us-ascii\n";
    int written = 13; // the fields above
    // Two counters: written decides when to stop, while i numbers the added fields from 0 and
    // picks their kind.
    for (int i = 0; written < fields; ++i, ++written) {
        if (i % 10 == 3) {
            // The tab after the line break folds the field, so both lines count as one.
            m += "Received: from relay" + number(i, 5) + ".example.net (relay.example.net [198.51.100.7])\n"
                 "\tby mx.example.net with SMTP id r" + number(i, 5) + "; Sat, 02 Jan 2027 10:15:00 +0000\n";
        } else if (i % 10 == 7) {
            m += "Comments: note " + number(i, 5) + " of the filters\n";
        } else {
            m += "X-Trace-" + number(i, 5) + ": hop " + number(i, 5) + " checked, no action taken\n";
        }
    }
    m += "\nA body of one line.\n";
    return m;
}

QByteArray manyPartsMessage(int parts)
{
    QByteArray m = commonHead(3);
    m += "Content-Type: multipart/mixed; boundary=\"=_part_boundary_0042\"\n";
    m += "\nThis is a multi-part message in MIME format.\n";
    for (int i = 0; i < parts; ++i) {
        // The line break before the dashes belongs to the delimiter, so each part's text keeps its
        // own final line end.
        m += "\n--=_part_boundary_0042\n"
             "Content-Type: text/plain; charset=us-ascii\n"
             "\n"
             "Part " + number(i, 5) + " of the message.\n";
    }
    m += "\n--=_part_boundary_0042--\n";
    return m;
}

} // namespace

QList<SmallSet> smallSets()
{
    return {
        { "small-1k", smallMessage() },
        { "fields-10k", manyFieldsMessage(10000) },
        { "parts-10k", manyPartsMessage(10000) },
    };
}

int writeSmallSets(const char *dir)
{
    for (const SmallSet &set : smallSets()) {
        const QString setDir = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(set.name);
        QFile file(setDir + QStringLiteral("/message.eml"));
        // The order matters: the directory must exist before the file can be opened. Opening
        // write-only truncates, so a rerun replaces the old message; a short write counts as
        // failure.
        if (!QDir().mkpath(setDir) || !file.open(QIODevice::WriteOnly) || file.write(set.message) != set.message.size()) {
            std::fprintf(stderr, "quorvel_bench: cannot write %s\n", qPrintable(file.fileName()));
            // Stops at the first failure; sets written earlier stay on disk.
            return 1;
        }
        std::printf("set %-10s 1 message %10lld bytes\n", set.name, static_cast<long long>(set.message.size()));
    }
    return 0;
}
