// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_VARNEL_P_H
#define QUORVEL_VARNEL_P_H

// The codec services the library relies on: named codecs with streaming
// decoders, Base64, quoted-printable, uudecode and RFC 2047 text decoding.
// Internal to the library; nothing here is exported.
//
// Varnel is the codec library of the same maker that these services are
// asked of. Quorvel does not link it: src/codecs/ implements what is needed
// of it here, under its namespace and names, so that every caller reads as
// a call into that library and the seam between the two stays in one
// place. Nothing of the mail model lives in namespace Varnel.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace Varnel
{

enum LineEndMode { LineEndLF = 0, LineEndCRLF = 1 };

enum CharsetOption { NoOption = 0, ForceDefaultCharset = 1 };

class StreamDecoder
{
public:
    virtual ~StreamDecoder();
    // Decodes all of [in, inEnd) into [out, outEnd), moving both cursors on.
    // Never writes at or past outEnd; gives false when the output ran out.
    virtual bool decodeChunk(const char *&in, const char *inEnd, char *&out, const char *outEnd) = 0;
};

class Codec
{
public:
    virtual ~Codec();
    // A shared codec that callers never delete, or null. Names: "base64",
    // "b"/"B" (RFC 2047 B), "q"/"Q" (RFC 2047 Q), "quoted-printable",
    // "x-quorvel-rfc2231" (RFC 2231 percent-decoding); case-insensitive.
    static const Codec *codecForName(QByteArrayView name);

    virtual qsizetype encodedSizeBound(qsizetype length, LineEndMode mode) const = 0;
    virtual qsizetype maxDecodedSizeFor(qsizetype length, LineEndMode mode) const = 0;
    virtual StreamDecoder *createDecoder(LineEndMode mode) const = 0;
    virtual const char *codecName() const = 0;
};

// Lines of at most 76 characters joined by LF (none after the last) when
// withLineBreaks is true.
void base64Encode(QByteArrayView in, QByteArray &out, bool withLineBreaks);
QByteArray base64Decode(QByteArrayView in);

// RFC 2045 quoted-printable with soft line breaks at 76 columns.
QByteArray quotedPrintableEncode(QByteArrayView in, bool useCRLF);
QByteArray quotedPrintableDecode(QByteArrayView in);

// Uuencoded lines (without "begin"/"end" lines, which are skipped if present).
QByteArray uudecode(QByteArrayView in);
void uudecode(QByteArrayView in, QByteArray &out);

// A decoder for the charset that a label in a message names; invalid when Qt
// knows no such charset. Every reader of a labelled body, word or parameter
// value gets its decoder here.
QStringDecoder decoderForCharset(
    QByteArrayView charset, QStringConverter::Flags flags = QStringConverter::Flag::Default);

// A decoder for charset as decoderForCharset() makes it, kept for the running
// thread so that a label met in many fields or words sets up its converter
// once: every parsed header asks for one, and making a converter costs far
// more than the text it reads. Each thread has its own; a tree parsed in one
// thread never sees another thread's. A decoder is handed out with its state
// reset; take it again, or call resetState(), before each decode, since
// another reader of the same label in the same thread shares it. Only a
// bounded number of labels is kept per thread: past that, and for labels
// longer than any charset name, a decoder of its own is made.
class CharsetDecoder
{
public:
    CharsetDecoder(QByteArrayView charset, QStringConverter::Flags flags);
    Q_DISABLE_COPY(CharsetDecoder)

    bool isValid() const { return m_decoder->isValid(); }
    // The decoder, its state reset.
    QStringDecoder &get()
    {
        m_decoder->resetState();
        return *m_decoder;
    }
    // Whether bytes that are all ASCII read as the same characters in
    // Latin-1: true for the ASCII supersets mail uses (UTF-8, ISO 8859,
    // the Windows code pages...), false for UTF-7, UTF-16, ISO-2022 and any
    // charset not known to be one.
    bool readsAsciiAsLatin1() const { return m_asciiAsLatin1; }
    // Whether it reads US-ASCII (see isUsAsciiDecoder()).
    bool isUsAscii() const { return m_usAscii; }

private:
    QStringDecoder *m_decoder = nullptr;
    QStringDecoder m_own;
    bool m_asciiAsLatin1 = false;
    bool m_usAscii = false;
};

// Whether decoder reads US-ASCII, under any of its names (ICU's aliases
// include "ANSI_X3.4-1968", which mailers write from a C locale). No 8-bit
// byte is US-ASCII; where one stands under that label, the readers take the
// bytes for text in no charset (UnlabelledText) rather than give U+FFFD.
bool isUsAsciiDecoder(const QStringDecoder &decoder);
// Whether any byte is above 127. Inline: the grammar asks it of every atom.
inline bool hasEightBit(QByteArrayView bytes)
{
    unsigned char high = 0;
    for (const char c : bytes) {
        high |= static_cast<unsigned char>(c);
    }
    return high >= 0x80;
}

// The one reader of RFC 2047 encoded words, "=?charset?encoding?text?=" with
// the RFC 2231 (section 5) form "=?charset*language?encoding?text?=", for
// the unstructured decoder below and the structured field grammar. Each
// reads by its own rules (WordRules); the scan, the transfer decoding and
// the reading of the bytes in their charset are done here for both.
enum class WordRules {
    // The structured field grammar: any byte may stand in any part; the
    // charset may be empty; the encoding is checked by the caller once the
    // whole word is read.
    Structured,
    // Unstructured text: a control character other than linear white space
    // ends the word wherever it stands; the charset is not empty, and the
    // encoding is one letter, B or Q.
    Unstructured,
};

// Remembers where the text of an encoded word ends, so that trying "=?" again
// and again inside one value does not rescan the rest of it each time: an
// attacker's "(=?a?b?c)(=?a?b?c)..." would otherwise cost quadratic time.
// The end of the text is the first "?=" at or after the text start, so a scan
// from any start in [from, closer] ends at closer as well. closer == end
// means there is no "?=" left at all. Structured rules only.
struct WordCloserCache
{
    const char *end = nullptr;
    const char *from = nullptr;
    const char *closer = nullptr;
};

// An encoded word as scanned: where the scan ended and the parts it found,
// views into the scanned bytes.
struct EncodedWordScan
{
    enum Stop {
        Whole, // a whole word; at is just after its "?="
        InCharset, // no '?' ended the charset part; nothing else is set
        Rejected, // Unstructured rules: an empty charset or an encoding other
                  // than one letter B or Q; charset and charsetEnd are set
        InEncoding, // no '?' ended the encoding part
        InText, // no "?=" ended the text
    };
    Stop stop = InCharset;
    // Whole: just after "?="; otherwise where the scan stopped: the end of
    // the input or, under Unstructured rules, the control character that
    // ended the word (Rejected: charsetEnd).
    const char *at = nullptr;
    const char *charsetEnd = nullptr; // the '?' after the charset part
    QByteArrayView charset; // without the language
    QByteArrayView language; // after the first '*' of the charset part
    QByteArrayView encoding;
    QByteArrayView encodedText;
};

// Scans the word whose "=?" stands right before from, up to end, into a
// word as made (the scan sets only what it reaches). Under
// Structured rules each '?' of the text that is not followed by '=' is passed
// to strayQuestionMark when it is given, and cache, when given, spares
// rescanning the text of later words in the same bytes.
void scanEncodedWord(const char *from, const char *end, WordRules rules, EncodedWordScan &word,
    WordCloserCache *cache = nullptr, void (*strayQuestionMark)(const char *) = nullptr);

// The codec of an encoded word's encoding: B or Q in either case; null for
// any other name. RFC 2047 knows only these two; the codec library would
// also answer to "base64" and others, which neither reader decodes, so a
// word reads the same in a Subject and in a display name.
const Codec *encodedWordCodec(QByteArrayView encoding);

// The transfer-decoded bytes of an encoded word's text; complete is false
// when the codec's bound on the decoded size was too small and the bytes
// may be cut short.
QByteArray decodeWordText(const Codec *codec, QByteArrayView encodedText, bool &complete);

// How decodeWordRun() read a run of word bytes.
enum class WordRunReading {
    Decoded, // in the charset the words name (or the one it is relabelled to)
    UsAsciiEightBit, // labelled US-ASCII but holding 8-bit bytes: unlabelled
    UnknownCharset, // Qt knows no such charset: unlabelled
};

// Reads the joined bytes of adjacent words in one charset into text, unless
// the label cannot read them; the caller reads those as text in no charset,
// each reader in its own fallback. A relabelling is reported at where.
WordRunReading decodeWordRun(QByteArrayView bytes, QByteArrayView charset, const char *where, QString &text);

// Appends the bytes of an encoded word to the bytes of the adjacent words in
// the same charset before them, which are decoded as one run.
void appendWordBytes(QByteArray &run, QByteArrayView charset, QByteArrayView bytes);

// Text that names no charset of its own: raw 8-bit header text (RFC 6532
// allows UTF-8 there, and real mail carries it) and the bytes of an encoded
// word in a charset Qt does not know. Bytes that hold 8-bit characters and are
// valid UTF-8 are read as UTF-8 (word by word between blanks when the whole
// is not, so that text of two charsets keeps both); all others in the
// fallback charset, or as
// Latin-1 (which maps every byte, so nothing is lost) when that is empty or
// unknown to Qt. This is the one place where that choice is made: the header
// grammar, the unstructured decoder and the parameter reader all come here.
class UnlabelledText
{
public:
    explicit UnlabelledText(const QByteArray &fallbackCharset);
    // Whether the fallback charset is one that Qt can decode.
    bool hasFallback() const { return m_decoder.isValid(); }
    QString decode(QByteArrayView bytes);
    // Skips the UTF-8 test: for a caller that insists on its charset.
    QString decodeInFallback(QByteArrayView bytes);
    // Whether any text so far was read as UTF-8 rather than the fallback.
    bool readUtf8() const { return m_readUtf8; }

private:
    // The fallback as it stands, C1 bytes and all.
    QString decodeAsFallback(QByteArrayView bytes);

    CharsetDecoder m_decoder;
    bool m_readUtf8 = false;
    bool m_latin1 = false; // the fallback reads ISO-8859-1
};

// One-off form of UnlabelledText::decode().
QString decodeUnlabelledText(QByteArrayView bytes, const QByteArray &fallbackCharset = QByteArray());

// Decodes every RFC 2047 encoded word of text in the charset it names; text
// outside encoded words is read as UnlabelledText with fallbackCharset. The
// charset used is stored through usedCharset when it is not null: the last
// word's, else "UTF-8" when raw text was read as UTF-8 instead of a known
// fallback charset, else fallbackCharset.
QString decodeRFC2047String(
    QByteArrayView text, QByteArray *usedCharset, const QByteArray &fallbackCharset, CharsetOption option = NoOption);

} // namespace Varnel

#endif
