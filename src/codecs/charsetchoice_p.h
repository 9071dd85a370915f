// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CHARSETCHOICE_P_H
#define QUORVEL_CHARSETCHOICE_P_H

// This file contains the choice of the charset that text is read in where
// its label lies in the usual way or names none: windows-1252 for
// ISO-8859-1 that holds C1 bytes, a detector's guess for unlabelled 8-bit
// text.

#include "diagnostics/parsecontext_p.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

namespace Quorvel
{

// Whether bytes hold any of 0x80 to 0x9F: C1 controls in ISO-8859-1, which
// text never means; windows-1252 puts the euro sign, curly quotes and
// dashes there.
bool hasC1Bytes(QByteArrayView bytes);

// Whether decoder reads ISO-8859-1 (under any of its names).
bool isLatin1Decoder(const QStringDecoder &decoder);
bool isLatin1Charset(QByteArrayView name);

// Text under a label Qt knows: the charset it is read in instead, when the
// label lies in the usual way (windows-1252 for ISO-8859-1 holding C1 bytes,
// with relabelling on), reported at where; null to keep the label.
QByteArray relabelledCharset(
    QByteArrayView label, const QStringDecoder &decoder, QByteArrayView bytes, const CharsetReading &reading,
    const char *where);

// 8-bit text that names no charset, US-ASCII or one Qt does not know, and
// is not valid UTF-8: the charset the detector guesses, when sure enough,
// else the fallback, windows-1252 for an ISO-8859-1 fallback that meets C1
// bytes (with relabelling on). Guesses and relabellings are reported at
// where, with label (or the fallback when it is empty) as what was named.
QByteArray unlabelledCharset(QByteArrayView bytes, const QByteArray &fallback, const CharsetReading &reading,
    const char *where, QByteArrayView label = {});

// The detector's guess when it is used (a charset Qt knows, confidence and
// length enough), reported; null otherwise.
QByteArray guessedCharset(QByteArrayView bytes, const CharsetReading &reading, const char *where);

// Reports that text labelled label (a charset Qt does not know) was read as
// UTF-8, being valid UTF-8.
void reportReadAsUtf8(QByteArrayView label, const char *where);

} // namespace Quorvel

#endif
