// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BENCH_SMALLMESSAGES_H
#define QUORVEL_BENCH_SMALLMESSAGES_H

// This file contains the generated sets of the benchmark that measure the
// cost of a message rather than of its bytes: one small message, one of
// many fields, one of many parts.

#include <QByteArray>
#include <QList>

struct SmallSet
{
    const char *name; // the set's directory name
    QByteArray message;
};

// The sets, each of one message (LF line ends):
//   small-1k    a reply of about 1 KB: Received, addresses, Message-ID,
//               References, an encoded Subject, a text/plain body
//   fields-10k  10,000 header fields: the usual ones, then unstructured
//               X- fields, every tenth one a Received or a Comments field
//   parts-10k   multipart/mixed of 10,000 text/plain parts of one line each
QList<SmallSet> smallSets();

// Writes each set as DIR/NAME/message.eml, the layout the peers' harnesses
// load (one directory of message files per set). Returns the exit status.
int writeSmallSets(const char *dir);

#endif
