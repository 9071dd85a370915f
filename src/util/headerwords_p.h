// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERWORDS_P_H
#define QUORVEL_HEADERWORDS_P_H

// This file contains the internal interface of the header word encoder and of
// the charset name cache.

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

namespace Quorvel
{

// Writes text as header bytes in charset; the stretch of words that need it
// (see needsEncodedForm; also a word too long to fold) becomes RFC 2047
// encoded words of at most 75 characters, never cut inside a character. In
// address mode the RFC 2822 specials count as bytes that need encoding too.
QByteArray encodeHeaderWords(QStringView text, const QByteArray &charset, bool addressMode);

// Whether text must go out in an encoded form (an encoded word, an RFC 2231
// value) to read back as itself: it holds a control character other than
// tab (CR, LF, NUL among them), DEL, a character above ASCII, or "=?".
bool needsEncodedForm(QStringView text);

// A display name as header bytes: an atom phrase as it is, quoted where the
// address grammar would not read it back as it stands, encoded words where
// needsEncodedForm says so.
QByteArray encodeDisplayName(const QString &name, const QByteArray &charset);

// A raw value that has no encoded form (a newsgroup name, a control
// command) as header bytes: every control byte but tab, and DEL, becomes a
// space, as unfolding would have made a line end. Raw, a CR, LF or NUL set
// through the API would end the field and let the value add fields.
QByteArray withoutControls(const QByteArray &raw);

// A field name as written: a control byte or colon in it, or a blank it
// begins with (a name set through the API, or read from a line without a
// colon that ran into the next field's name) becomes "_", which no
// registered name holds (a "-" would turn "Content\x0fType" into
// Content-Type). Raw, "X-A\nBcc" or "Bcc: x" would start a field of its
// own, " X" continue the last one.
QByteArray writtenFieldName(const QByteArray &name);

// As encodeHeaderWords, but the specials stay as single bytes between the
// encoded runs, for the address grammar to read.
QByteArray encodeHeaderPhrase(QStringView text, const QByteArray &charset);

// The process-wide cached upper-case copy of a charset name.
QByteArray internCharset(const QByteArray &name);

void quoteIfNeeded(QByteArray &word, bool forceQuotes);
void quoteIfNeeded(QString &word, bool forceQuotes);

// Removes U+202A, U+202B, U+202D and U+202E.
QString stripEmbeddingControls(const QString &text);

// The name of the charset that QStringConverter::System stands for; never
// "Locale", which is what Qt 6.4 reports for it.
QByteArray systemCharsetName();

// Converts the whole text, shift state included: Qt 6.4's encoders have no
// flush, so a stateful charset (ISO-2022-*, UTF-7) would otherwise lose the
// sequence that closes a shifted run at the end of the text.
QByteArray encodeComplete(QStringEncoder &encoder, QStringView text);

// Whether c is one of the 14 specials used by the word encoder and quoting.
bool isHeaderSpecial(char16_t c);

} // namespace Quorvel

#endif
