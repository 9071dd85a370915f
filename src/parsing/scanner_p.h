// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_SCANNER_P_H
#define QUORVEL_SCANNER_P_H

// This file contains the internal interface of the lexical scanner of the
// header grammar: the character tables, the scan state shared along one
// value, and the debug line every syntax complaint starts with.

#include <quorvel/headerparsing.h>

#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>

namespace Quorvel
{
namespace HeaderParsing
{

// Character sets, one entry per byte value: a lookup is one load, for the
// loops that read atoms and tokens byte by byte. Bytes 128 to 255 are in no
// set.
struct CharTable
{
    bool in[256];
};

constexpr CharTable makeCharTable(const char *excluded)
{
    CharTable table {};
    for (int c = 33; c < 127; ++c) {
        bool special = false;
        for (const char *e = excluded; *e; ++e) {
            if (*e == c) {
                special = true;
            }
        }
        table.in[c] = !special;
    }
    return table;
}

// RFC 2822 atext: printable US-ASCII without the specials.
inline constexpr CharTable atomChars = makeCharTable("()<>,.:;[]\\@\"");
// RFC 2045 token: printable US-ASCII without the tspecials.
inline constexpr CharTable tokenChars = makeCharTable("()<>,;:\\/[]?=@\"");

inline bool isInTable(const CharTable &table, unsigned char c)
{
    return table.in[c];
}

inline bool isAtomChar(char c)
{
    return isInTable(atomChars, static_cast<unsigned char>(c));
}

inline bool isTokenChar(char c)
{
    return isInTable(tokenChars, static_cast<unsigned char>(c));
}

// Space, tab, CR and LF.
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline void skipBlanks(const char *&scursor, const char *const send)
{
    while (scursor != send && isBlank(*scursor)) {
        ++scursor;
    }
}

// What the grammar carries from one call to the next over one value: where
// the text of an encoded word ends (see Varnel::WordCloserCache).
using ScanState = Varnel::WordCloserCache;

// The same functions as the public ones, sharing one ScanState across the
// calls a grammar makes over one value.
void eatCFWS(const char *&scursor, const char *const send, bool isCRLF, ScanState &state);
bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result, bool isCRLF,
    const char openChar, const char closeChar, ScanState &state);
bool parseComment(
    const char *&scursor, const char *const send, QString &result, bool isCRLF, bool reallySave, ScanState &state);
bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state);
bool parseDotAtom(const char *&scursor, const char *const send, QByteArray &result, bool isCRLF, ScanState &state);
bool parseEncodedWord(const char *&scursor, const char *const send, QString &result, QByteArray &language,
    QByteArray &usedCS, const QByteArray &defaultCS, ScanState &state);

// Steps over bytes that cannot be read (the rest of a parameter that is
// dropped, junk after a media type) up to and over the next ';', quotes not
// respected on the way; false, at send, when there is none.
bool skipPastSemicolon(const char *&scursor, const char *const send);

// The names of parameters read as quoted strings: a field has few, kept
// without an allocation.
using QuotedNames = QVarLengthArray<QString, 4>;

// parseParameterListWithCharset() for the parameters of a header field: an
// entry that is not a parameter (a name that is no token, a name without
// '=') is dropped like a parameter whose value cannot be read, and the
// others, before and after it, are kept. One stray word after a boundary
// must not take the boundary, and with it the whole multipart structure,
// along. False when an entry was dropped so. With quotedNames, the names
// (as in result) whose value was read as a plain quoted string are added to
// it, so that a writer can keep the quotes as the sender wrote them.
bool readParameterListDroppingMalformed(const char *&scursor, const char *const send, QMap<QString, QString> &result,
    QByteArray &charset, bool isCRLF, QuotedNames *quotedNames = nullptr);

// One parameter of the common plain form, name=token or name="text": views
// into the field.
struct PlainParameter
{
    QByteArrayView name; // as written: ASCII, no '*'
    QByteArrayView value; // a token, or the text between the quotes
    bool quoted = false;
};
using PlainParameters = QVarLengthArray<PlainParameter, 4>;

// Reads a parameter list that holds only the plain form: ASCII tokens as
// names, each value a token or a quoted string of printable ASCII without
// quoted pairs or encoded words, blanks around the '=' and the ';', empty
// entries, each name once. That is what nearly every field carries, and what
// readParameterListDroppingMalformed() reads from such a list is exactly
// these names (lower-cased) and values, with no diagnostic. False, with out
// and scursor unspecified, for any other list, and for one of more than 16
// parameters; then that reader must read it.
bool readPlainParameterList(const char *&scursor, const char *const send, PlainParameters &out);

// The text of header bytes that name no charset of their own, as the grammar
// meets them: raw 8-bit atoms, tokens and quoted text, and words in a charset
// Qt does not know. Every reader of the grammar comes here, so a choice of
// fallback charset made for a whole parse is made in this one place; today it
// is Varnel::UnlabelledText with no fallback (UTF-8 when valid, else Latin-1).
QString decodeRawText(QByteArrayView bytes);

// parseEncodedWord without the character decoding: bytes gets the word's
// transfer-decoded bytes and charsetName the charset to read them in (the
// word's, or defaultCS when it names none).
bool readEncodedWord(const char *&scursor, const char *const send, QByteArray &bytes, QByteArray &charsetName,
    QByteArray &language, QByteArray &usedCS, const QByteArray &defaultCS, ScanState &state);
// The text of word bytes in charsetName; a charset Qt does not know reads
// them as text in no charset (Varnel::UnlabelledText).
QString decodeWordBytes(QByteArrayView bytes, const QByteArray &charsetName);
bool sameWordCharset(const QByteArray &a, const QByteArray &b);

// The text of a quoted string or phrase being read. Runs of raw 8-bit bytes
// and runs of adjacent encoded words in one charset are held as bytes and
// turned into text as a whole: a UTF-8 character split between two words, as
// many mailers split them, then comes out whole, and raw UTF-8 (RFC 6532) is
// told from other 8-bit text per run. Everything else goes through text(),
// which first closes the pending run.
class TextBuilder
{
public:
    explicit TextBuilder(QString &out)
        : m_out(out)
    {
    }
    ~TextBuilder() { flush(); }
    TextBuilder(const TextBuilder &) = delete;
    TextBuilder &operator=(const TextBuilder &) = delete;

    QString &text()
    {
        flush();
        return m_out;
    }
    void addRaw8Bit(char c)
    {
        if (m_kind != Raw) {
            flush();
            m_kind = Raw;
        }
        m_bytes += c;
    }
    // joinable: nothing but the blanks between words stands between this word
    // and the last one added.
    void addWord(const QByteArray &bytes, const QByteArray &charsetName, bool joinable);
    bool inWordRun() const { return m_kind == Word; }
    void flush();

private:
    enum Kind { None, Raw, Word };
    QString &m_out;
    Kind m_kind = None;
    QByteArray m_bytes;
    QByteArray m_charset;
};

} // namespace HeaderParsing
} // namespace Quorvel

#endif
