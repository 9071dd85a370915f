// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the choice of the charset for text whose label lies in
// the usual way or names none, and the diagnostics of that choice.

#include "codecs/charsetchoice_p.h"

#include "codecs/varnel_p.h"

namespace Quorvel
{

namespace
{

// Builds the item as label, " as ", charset, so latin1 read as windows-1252 gives "latin1 as
// windows-1252". Without a current parse context nothing is built or reported, but the callers'
// choice of charset stays the same.
void reportRelabelled(QByteArrayView label, QByteArrayView charset, const char *where)
{
    if (Q_UNLIKELY(currentParseContext() != nullptr)) {
        QByteArray item = label.toByteArray();
        item += " as ";
        item += charset;
        reportMalformed(DiagnosticCode::CharsetRelabelled, where, item);
    }
}

} // namespace

bool hasC1Bytes(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9f) {
            return true;
        }
    }
    return false;
}

bool isLatin1Decoder(const QStringDecoder &decoder)
{
    // The name is null for an invalid decoder, which must not count as ISO-8859-1.
    const char *name = decoder.name();
    return name && qstricmp(name, "ISO-8859-1") == 0;
}

bool isLatin1Charset(QByteArrayView name)
{
    if (name.compare("ISO-8859-1", Qt::CaseInsensitive) == 0 || name.compare("latin1", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Other aliases are resolved by making a decoder, which the two common spellings above avoid.
    return !name.isEmpty() && isLatin1Decoder(Varnel::decoderForCharset(name));
}

QByteArray relabelledCharset(
    QByteArrayView label, const QStringDecoder &decoder, QByteArrayView bytes, const CharsetReading &reading,
    const char *where)
{
    // The byte scan comes last because it reads the whole text when there is no C1 byte.
    if (!reading.relabel || !isLatin1Decoder(decoder) || !hasC1Bytes(bytes)) {
        return QByteArray();
    }
    reportRelabelled(label, "windows-1252", where);
    return QByteArrayLiteral("windows-1252");
}

QByteArray guessedCharset(QByteArrayView bytes, const CharsetReading &reading, const char *where)
{
    if (!reading.detector || bytes.size() < reading.minimumLength) {
        return QByteArray();
    }
    const CharsetGuess guess = reading.detector(bytes);
    // A confidence equal to the minimum is enough. The decoder check keeps a charset that Qt
    // cannot read from reaching the caller.
    if (guess.charset.isEmpty() || guess.confidence < reading.minimumConfidence
        || !Varnel::decoderForCharset(guess.charset).isValid()) {
        return QByteArray();
    }
    if (Q_UNLIKELY(currentParseContext() != nullptr)) {
        reportMalformed(DiagnosticCode::CharsetGuessed, where, guess.charset + ' ' + QByteArray::number(guess.confidence));
    }
    return guess.charset;
}

QByteArray unlabelledCharset(QByteArrayView bytes, const QByteArray &fallback, const CharsetReading &reading,
    const char *where, QByteArrayView label)
{
    QByteArray charset = guessedCharset(bytes, reading, where);
    // Null means only that no guess was used, since an accepted guess is never empty.
    const bool guessed = !charset.isNull();
    if (!guessed) {
        charset = fallback;
    }
    // This applies to a guess as well as to the fallback: a guessed ISO-8859-1 with a byte 0x93
    // becomes windows-1252, and both steps are reported.
    if (reading.relabel && hasC1Bytes(bytes) && isLatin1Charset(charset)) {
        reportRelabelled(guessed || label.isEmpty() ? QByteArrayView(charset) : label, "windows-1252", where);
        return QByteArrayLiteral("windows-1252");
    }
    return charset;
}

void reportReadAsUtf8(QByteArrayView label, const char *where)
{
    reportRelabelled(label, "UTF-8", where);
}

} // namespace Quorvel
