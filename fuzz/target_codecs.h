// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_CODECS_H
#define QUORVEL_TARGET_CODECS_H

// This file contains the fuzz target of the codecs: the first byte picks a
// codec and how to cut the input into chunks, the rest is the data.
//
// Properties, each exact: Base64 decodes what it encoded, for any bytes, and
// quoted-printable too, line breaks written as LF; an encoding is no longer than the codec's bound; a
// decoding is no longer than the codec's bound for the input length, and
// fits the room that bound gives; the Base64 decoders, which carry their
// state from chunk to chunk, give for the input cut in two what they give for
// it whole (the others read each chunk as a whole, by design); no decoder
// moves a cursor out of its range; RFC 2047 words written for
// a text read back as that text.

#include "fuzzcommon.h"

#include "codecs/varnel_p.h"
#include "util/headerwords_p.h"

namespace QuorvelFuzz
{

inline QString hexPrefix(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.first(qMin<qsizetype>(bytes.size(), 48)).toByteArray().toHex());
}

// The input decoded with codec in one go, or in two chunks cut at split.
inline bool streamDecode(const Varnel::Codec *codec, Varnel::LineEndMode mode, QByteArrayView in, qsizetype split,
    QByteArray &out, Problems &problems)
{
    std::unique_ptr<Varnel::StreamDecoder> decoder(codec->createDecoder(mode));
    if (!decoder) {
        return false;
    }
    const qsizetype bound = codec->maxDecodedSizeFor(in.size(), mode);
    if (bound < 0) {
        problems.append({ "codecs.bound", QStringLiteral("%1 gave a negative size bound").arg(QLatin1String(codec->codecName())) });
        return false;
    }
    out = QByteArray(bound, Qt::Uninitialized);
    char *o = out.data();
    const char *const outEnd = out.constData() + out.size();
    bool fitted = true;
    for (const QByteArrayView chunk : { in.first(split), in.sliced(split) }) {
        const char *c = chunk.data();
        const char *const end = chunk.data() + chunk.size();
        char *const before = o;
        fitted = decoder->decodeChunk(c, end, o, outEnd) && fitted;
        if (c < chunk.data() || c > end || o < before || o > outEnd) {
            problems.append({ "codecs.cursor",
                QStringLiteral("the %1 decoder moved a cursor out of range").arg(QLatin1String(codec->codecName())) });
            return false;
        }
    }
    if (!fitted) {
        problems.append({ "codecs.bound",
            QStringLiteral("the %1 decoder ran out of the room its bound gave (input %2)")
                .arg(QLatin1String(codec->codecName()), hexPrefix(in)) });
    }
    out.truncate(o - out.constData());
    return true;
}

inline Problems runCodecsInput(const std::uint8_t *data, std::size_t size)
{
    Problems problems;
    if (size < 2) {
        return problems;
    }
    const int which = data[0] % 6;
    const ExactCopy copy(data + 2, size - 2);
    const QByteArrayView in(copy.begin(), copy.size());
    const qsizetype split = in.isEmpty() ? 0 : data[1] % (in.size() + 1);
    static const char *const names[] = { "base64", "b", "q", "quoted-printable", "x-quorvel-rfc2231" };

    switch (which) {
    case 0: {
        const Varnel::Codec *codec = Varnel::Codec::codecForName("base64");
        for (const bool breaks : { false, true }) {
            QByteArray encoded;
            Varnel::base64Encode(in, encoded, breaks);
            if (breaks && encoded.size() > codec->encodedSizeBound(in.size(), Varnel::LineEndLF)) {
                problems.append({ "codecs.bound", QStringLiteral("base64 wrote more than its bound") });
            }
            // The B encoding of RFC 2047 is Base64 without line breaks.
            if (!breaks && encoded.size() > Varnel::Codec::codecForName("b")->encodedSizeBound(in.size(), Varnel::LineEndLF)) {
                problems.append({ "codecs.bound", QStringLiteral("B wrote more than its bound") });
            }
            if (Varnel::base64Decode(encoded) != in) {
                problems.append({ "codecs.roundtrip", QStringLiteral("base64 did not give %1 back").arg(hexPrefix(in)) });
            }
        }
        const QByteArray decoded = Varnel::base64Decode(in);
        if (decoded.size() > codec->maxDecodedSizeFor(in.size(), Varnel::LineEndLF)) {
            problems.append({ "codecs.bound", QStringLiteral("base64 decoded more than its bound") });
        }
        break;
    }
    case 1: {
        // The encoder reads its input as text: CR LF and LF are both line
        // breaks, written as LF; a lone CR is data.
        const QByteArray encoded = Varnel::quotedPrintableEncode(in, false);
        if (Varnel::quotedPrintableDecode(encoded) != in.toByteArray().replace("\r\n", "\n")) {
            problems.append({ "codecs.roundtrip", QStringLiteral("quoted-printable did not give %1 back").arg(hexPrefix(in)) });
        }
        const Varnel::Codec *codec = Varnel::Codec::codecForName("quoted-printable");
        const QByteArray decoded = Varnel::quotedPrintableDecode(in);
        if (decoded.size() > codec->maxDecodedSizeFor(in.size(), Varnel::LineEndLF)) {
            problems.append({ "codecs.bound", QStringLiteral("quoted-printable decoded more than its bound") });
        }
        const QByteArray crlf = Varnel::quotedPrintableEncode(in, true);
        if (crlf.size() < encoded.size()) {
            problems.append({ "codecs.qp-crlf", QStringLiteral("quoted-printable with CRLF is shorter than with LF") });
        }
        break;
    }
    case 2:
    case 3: {
        const Varnel::Codec *codec = Varnel::Codec::codecForName(names[data[1] % 5]);
        const Varnel::LineEndMode mode = which == 2 ? Varnel::LineEndLF : Varnel::LineEndCRLF;
        QByteArray whole;
        QByteArray chunked;
        const bool carriesState = qstrcmp(codec->codecName(), "base64") == 0 || qstrcmp(codec->codecName(), "b") == 0;
        if (streamDecode(codec, mode, in, 0, whole, problems) && carriesState
            && streamDecode(codec, mode, in, split, chunked, problems) && whole != chunked) {
            problems.append({ "codecs.chunks",
                QStringLiteral("the %1 decoder gave other bytes for the input cut at %2")
                    .arg(QLatin1String(codec->codecName()))
                    .arg(split) });
        }
        break;
    }
    case 4: {
        QByteArray out;
        Varnel::uudecode(in, out);
        if (out != Varnel::uudecode(in)) {
            problems.append({ "codecs.uudecode", QStringLiteral("the two uudecode calls disagree") });
        }
        break;
    }
    default: {
        QByteArray used;
        const QString decoded = Varnel::decodeRFC2047String(in, &used, QByteArrayLiteral("ISO-8859-1"));
        const QString text = QString::fromUtf8(in.data(), in.size());
        // Text without the blanks and control characters that header
        // writing turns into folds: those belong to the writing target.
        bool plain = true;
        for (const QChar ch : text) {
            if (ch.unicode() < 0x21 || ch.unicode() == 0x7f) {
                plain = false;
                break;
            }
        }
        if (plain && !text.contains(QChar::ReplacementCharacter)) {
            for (const bool addressMode : { false, true }) {
                const QByteArray encoded = Quorvel::encodeHeaderWords(text, QByteArrayLiteral("UTF-8"), addressMode);
                const QString back = Varnel::decodeRFC2047String(encoded, nullptr, QByteArrayLiteral("UTF-8"));
                if (back != text) {
                    // Text that itself looks like an encoded word is the
                    // known writing fault of such values.
                    problems.append({ text.contains(QLatin1String("=?")) ? "writing.encoded-word-text" : "codecs.rfc2047", QStringLiteral("RFC 2047 words for \"%1\" read back as \"%2\"").arg(text.left(60), back.left(60)) });
                }
            }
        }
        Q_UNUSED(decoded)
        break;
    }
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
