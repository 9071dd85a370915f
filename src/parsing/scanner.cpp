// SPDX-License-Identifier: LGPL-2.1-or-later

// Lexical elements of RFC 2822 and RFC 2045 field syntax: atoms, tokens,
// quoted strings, comments, phrases, dot-atoms and CFWS.

#include "parsing/scanner_p.h"

#include "codecs/charsetchoice_p.h"
#include "codecs/varnel_p.h"
#include "diagnostics/parsecontext_p.h"

#include <climits>
#include <cstring>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

// An 8-bit byte at p where field syntax allows none; the field as a whole
// tells of it once (see ParseContext).
void warn8Bit(const char *p)
{
    tokenizerWarning(DiagnosticCode::EightBitHeader, p, {}, "8Bit character '", *p, "'");
}

void warnPrematureEnd()
{
    tokenizerWarning(DiagnosticCode::UnterminatedQuotedString, nullptr, {}, "Premature end of GenericQuotedString");
}

// The length of the well-formed UTF-8 sequence of two to four bytes at p
// (no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
int utf8SequenceLength(const char *p, const char *const send)
{
    const unsigned char lead = static_cast<unsigned char>(*p);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    int length = 0;
    if (lead < 0xC2) {
        return 0;
    } else if (lead <= 0xDF) {
        length = 2;
    } else if (lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (send - p < length) {
        return 0;
    }
    const unsigned char second = static_cast<unsigned char>(p[1]);
    if (second < low || second > high) {
        return 0;
    }
    for (int i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Atoms and tokens share one loop; they differ in the set and the switches.
// Without the 8-bit switch a well-formed UTF-8 character is still taken:
// RFC 6532 section 3.2 adds UTF-8 to atext, and real mail has it in tokens
// (file names) too. The view's length is an int, so a run is cut at INT_MAX
// bytes rather than overflowing it.
bool parseRun(const char *&scursor, const char *const send, std::pair<const char *, int> &result,
    const CharTable &table, bool allow8Bit, bool allowSlash)
{
    const char *const start = scursor;
    while (scursor != send && scursor - start < INT_MAX - 4) {
        const char ch = *scursor;
        if (static_cast<unsigned char>(ch) >= 128) {
            if (!allow8Bit) {
                const int length = utf8SequenceLength(scursor, send);
                if (length == 0) {
                    break;
                }
                scursor += length;
                continue;
            }
            warn8Bit(scursor);
        } else if (!isInTable(table, static_cast<unsigned char>(ch)) && !(allowSlash && ch == '/')) {
            break;
        }
        ++scursor;
    }
    result = std::make_pair(start, static_cast<int>(scursor - start));
    return scursor != start;
}

} // namespace

void eatCFWS(const char *&scursor, const char *const send, bool isCRLF, ScanState &state)
{
    QString scratch;
    while (scursor != send) {
        const char ch = *scursor;
        if (isBlank(ch)) {
            ++scursor;
            continue;
        }
        if (ch != '(') {
            return;
        }
        const char *const open = scursor;
        ++scursor;
        if (!parseComment(scursor, send, scratch, isCRLF, false, state)) {
            scursor = open;
            return;
        }
    }
}

void eatCFWS(const char *&scursor, const char *const send, bool isCRLF)
{
    ScanState state;
    eatCFWS(scursor, send, isCRLF, state);
}

bool parseAtom(const char *&scursor, const char *const send, std::pair<const char *, int> &result, bool allow8Bit)
{
    return parseRun(scursor, send, result, atomChars, allow8Bit, false);
}

bool parseAtom(const char *&scursor, const char *const send, QByteArray &result, bool allow8Bit)
{
    std::pair<const char *, int> view;
    if (!parseAtom(scursor, send, view, allow8Bit)) {
        return false;
    }
    result = QByteArray(view.first, view.second);
    return true;
}

bool parseToken(
    const char *&scursor, const char *const send, std::pair<const char *, int> &result, ParseTokenFlags flags)
{
    return parseRun(
        scursor, send, result, tokenChars, flags.testFlag(TokenAccept8Bit), flags.testFlag(TokenAcceptSlash));
}

bool parseToken(const char *&scursor, const char *const send, QByteArray &result, ParseTokenFlags flags)
{
    std::pair<const char *, int> view;
    if (!parseToken(scursor, send, view, flags)) {
        return false;
    }
    result = QByteArray(view.first, view.second);
    return true;
}

namespace
{

// The first openChar or closeChar at or after from, or send.
const char *nextDelimiter(const char *from, const char *const send, char openChar, char closeChar)
{
    const auto *close = static_cast<const char *>(memchr(from, closeChar, static_cast<size_t>(send - from)));
    const char *end = close ? close : send;
    if (openChar != closeChar) {
        const auto *open = static_cast<const char *>(memchr(from, openChar, static_cast<size_t>(end - from)));
        if (open) {
            end = open;
        }
    }
    return end;
}

} // namespace

bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result, bool isCRLF,
    const char openChar, const char closeChar, ScanState &state)
{
    TextBuilder text(result);
    // Where the last encoded word ended (after the one space skipped between
    // two words): a word that begins there joins it.
    const char *wordRunEnd = nullptr;
    // The first delimiter byte at or after the cursor, found again only once
    // the cursor has passed it, so each byte is searched once.
    const char *delimiter = nullptr;
    while (scursor != send) {
        const char ch = *scursor++;
        if (ch == closeChar || ch == openChar) {
            // The caller tells the two apart by scursor[-1].
            return true;
        }
        switch (ch) {
        case '\\':
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (static_cast<unsigned char>(*scursor) >= 128) {
                warn8Bit(scursor);
                text.addRaw8Bit(*scursor++);
                break;
            }
            text.text() += QChar::fromLatin1(*scursor++);
            break;
        case '\r':
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (*scursor != '\n') {
                tokenizerWarning(DiagnosticCode::StrayLineBreak, scursor - 1, {}, "Lonely CR character");
                text.text() += QLatin1Char('\r');
                break;
            }
            ++scursor;
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (*scursor == ' ' || *scursor == '\t') {
                // Folding: the line end goes, the blank stays.
                text.text() += QChar::fromLatin1(*scursor++);
            } else {
                tokenizerWarning(DiagnosticCode::StrayLineBreak, scursor - 2, {}, "Non-folding CRLF");
                text.text() += QLatin1String("\r\n");
            }
            break;
        case '\n':
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (!isCRLF && (*scursor == ' ' || *scursor == '\t')) {
                text.text() += QChar::fromLatin1(*scursor++);
            } else {
                tokenizerWarning(DiagnosticCode::StrayLineBreak, scursor - 1, {}, "Lonely LF character");
                text.text() += QLatin1Char('\n');
            }
            break;
        case '=': {
            if (scursor == send) {
                return false;
            }
            if (*scursor != '?') {
                text.text() += QLatin1Char('=');
                break;
            }
            // Not allowed by RFC 2047, but senders put encoded words into
            // quoted strings often enough.
            const char *const afterEquals = scursor;
            QByteArray bytes;
            QByteArray charsetName;
            QByteArray language;
            QByteArray charset;
            if (!delimiter || delimiter < afterEquals) {
                delimiter = nextDelimiter(afterEquals, send, openChar, closeChar);
            }
            // A word lies wholly inside the quotes: one whose "?=" stands
            // after the closing quote would swallow the quote and what
            // follows it ("a=??B?"@?=" is the local part a=??B? and a
            // domain), and the value would no longer read back as written.
            if (readEncodedWord(scursor, send, bytes, charsetName, language, charset, QByteArray(), state)
                && scursor <= delimiter) {
                text.addWord(bytes, charsetName, afterEquals - 1 == wordRunEnd);
                // Two words with one space between them join without it.
                if (send - scursor >= 3 && scursor[0] == ' ' && scursor[1] == '=' && scursor[2] == '?') {
                    ++scursor;
                }
                wordRunEnd = scursor;
            } else {
                scursor = afterEquals;
                text.text() += QLatin1Char('=');
            }
            break;
        }
        default: {
            if (static_cast<unsigned char>(ch) >= 128) {
                // The whole run of 8-bit bytes is decoded at once, so that
                // raw UTF-8 is recognised (RFC 6532).
                warn8Bit(scursor - 1);
                text.addRaw8Bit(ch);
                while (scursor != send && static_cast<unsigned char>(*scursor) >= 128) {
                    warn8Bit(scursor);
                    text.addRaw8Bit(*scursor++);
                }
                break;
            }
            // A run of plain ASCII goes in at once rather than a character
            // at a time; it ends before any byte the cases above handle.
            const char *const runStart = scursor - 1;
            while (scursor != send) {
                const char c = *scursor;
                if (static_cast<unsigned char>(c) >= 128 || c == closeChar || c == openChar || c == '\\' || c == '\r'
                    || c == '\n' || c == '=') {
                    break;
                }
                ++scursor;
            }
            text.text() += QLatin1String(runStart, scursor - runStart);
            break;
        }
        }
    }
    return false;
}

bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result, bool isCRLF,
    const char openChar, const char closeChar)
{
    ScanState state;
    return parseGenericQuotedString(scursor, send, result, isCRLF, openChar, closeChar, state);
}

bool parseComment(
    const char *&scursor, const char *const send, QString &result, bool isCRLF, bool reallySave, ScanState &state)
{
    // A depth counter, not recursion: a comment may nest as deep as the
    // input is long.
    qsizetype depth = 1;
    const char *const start = scursor;
    const char *lastGood = nullptr;
    QString part;
    QString pending;
    while (depth > 0) {
        part.clear();
        if (!parseGenericQuotedString(scursor, send, part, isCRLF, '(', ')', state)) {
            scursor = lastGood ? lastGood : start;
            return false;
        }
        if (scursor[-1] == '(') {
            if (reallySave) {
                pending += part;
                pending += QLatin1Char('(');
            }
            ++depth;
        } else {
            if (reallySave) {
                result += pending;
                result += part;
                if (depth > 1) {
                    result += QLatin1Char(')');
                }
            }
            pending.clear();
            lastGood = scursor;
            --depth;
        }
    }
    return true;
}

bool parseComment(const char *&scursor, const char *const send, QString &result, bool isCRLF, bool reallySave)
{
    ScanState state;
    return parseComment(scursor, send, result, isCRLF, reallySave, state);
}

QString decodeRawText(QByteArrayView bytes)
{
    // ASCII and valid UTF-8 (RFC 6532) need no fallback; other 8-bit bytes
    // are read in the running parse's fallback charset, ISO-8859-1 unless the
    // caller chose another.
    if (!Varnel::hasEightBit(bytes)) {
        return QString::fromLatin1(bytes);
    }
    if (bytes.isValidUtf8()) {
        return QString::fromUtf8(bytes);
    }
    const QByteArray fallback = parseFallbackCharset();
    const bool latin1 = fallback.compare("ISO-8859-1", Qt::CaseInsensitive) == 0
        || fallback.compare("latin1", Qt::CaseInsensitive) == 0;
    // Latin-1 at once, unless C1 bytes make it windows-1252 or a detector
    // is to be asked (both in decodeUnlabelledText()).
    const CharsetReading &reading = parseCharsetReading();
    if (latin1 && !reading.detector && !(reading.relabel && hasC1Bytes(bytes))) {
        return QString::fromLatin1(bytes);
    }
    return Varnel::decodeUnlabelledText(bytes, fallback);
}

void TextBuilder::addWord(const QByteArray &bytes, const QByteArray &charsetName, bool joinable)
{
    if (m_kind != Word || !joinable || !sameWordCharset(m_charset, charsetName)) {
        flush();
        m_kind = Word;
        m_charset = charsetName;
    }
    Varnel::appendWordBytes(m_bytes, m_charset, bytes);
}

void TextBuilder::flush()
{
    if (m_kind == Raw) {
        m_out += decodeRawText(m_bytes);
    } else if (m_kind == Word) {
        m_out += decodeWordBytes(m_bytes, m_charset);
    }
    m_kind = None;
    m_bytes.clear();
}

bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state)
{
    enum Found { None, Atom, EncodedWord, QuotedString, Phrase };
    Found found = None;
    bool lastWasEncodedWord = false;
    // Whether the last thing added was a dot, and whether blanks or a
    // comment came since the last thing added.
    bool lastWasDot = false;
    bool gap = false;
    const char *successfullyParsed = nullptr;
    QString scratch;
    TextBuilder text(result);

    // Joins a new word to what was found so far: one space between words,
    // none between two encoded words, and none after a dot that the word
    // follows without a blank ("J.R.R. Tolkien").
    auto addSeparator = [&](Found kind, bool isEncodedWord) {
        if (found == None) {
            found = kind;
        } else {
            if (!(isEncodedWord && lastWasEncodedWord) && !(lastWasDot && !gap)) {
                text.text() += QLatin1Char(' ');
            }
            found = Phrase;
        }
        lastWasEncodedWord = isEncodedWord;
        lastWasDot = false;
        gap = false;
        successfullyParsed = scursor;
    };
    auto addWord = [&](Found kind, const QString &word) {
        addSeparator(kind, false);
        text.text() += word;
    };

    while (scursor != send) {
        const char *const wordStart = scursor;
        const char ch = *scursor++;
        bool readAtom = false;
        switch (ch) {
        case '"':
            scratch.clear();
            if (parseGenericQuotedString(scursor, send, scratch, isCRLF, '"', '"', state)) {
                addWord(QuotedString, scratch);
            } else {
                if (found == None) {
                    return false;
                }
                text.text() += QLatin1Char(' ');
                text.text() += scratch;
                return true;
            }
            break;
        case '(':
            // Comments are dropped from phrases.
            scratch.clear();
            if (parseComment(scursor, send, scratch, isCRLF, false, state)) {
                successfullyParsed = scursor;
                lastWasEncodedWord = false;
                gap = true;
            } else {
                if (found == None) {
                    return false;
                }
                scursor = successfullyParsed;
                return true;
            }
            break;
        case '.':
            // obs-phrase allows dots between the words; a dot keeps the
            // blanks written around it, one space for each run.
            if (found == None) {
                scursor = wordStart;
                return false;
            }
            if (gap) {
                text.text() += QLatin1Char(' ');
            }
            text.text() += QLatin1Char('.');
            found = Phrase;
            lastWasEncodedWord = false;
            lastWasDot = true;
            gap = false;
            successfullyParsed = scursor;
            break;
        case '=': {
            QByteArray bytes;
            QByteArray charsetName;
            QByteArray language;
            QByteArray charset;
            if (readEncodedWord(scursor, send, bytes, charsetName, language, charset, QByteArray(), state)) {
                // Words separated only by blanks join as bytes when they
                // share a charset, so a character split between them is
                // decoded whole.
                const bool joinable = lastWasEncodedWord && text.inWordRun();
                addSeparator(EncodedWord, true);
                text.addWord(bytes, charsetName, joinable);
            } else {
                // Not an encoded word after all; '=' and '?' are atom
                // characters.
                readAtom = true;
            }
            break;
        }
        default:
            readAtom = true;
            break;
        }
        if (readAtom) {
            scursor = wordStart;
            std::pair<const char *, int> atom;
            if (!parseAtom(scursor, send, atom, true)) {
                if (found == None) {
                    return false;
                }
                scursor = successfullyParsed;
                return true;
            }
            addWord(Atom, decodeRawText(QByteArrayView(atom.first, atom.second)));
        }
        const char *const beforeBlanks = scursor;
        skipBlanks(scursor, send);
        if (scursor != beforeBlanks) {
            gap = true;
        }
    }
    return found != None;
}

bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF)
{
    ScanState state;
    return parsePhrase(scursor, send, result, isCRLF, state);
}

bool parseDotAtom(const char *&scursor, const char *const send, QByteArray &result, bool isCRLF, ScanState &state)
{
    eatCFWS(scursor, send, isCRLF, state);
    std::pair<const char *, int> atom;
    if (!parseAtom(scursor, send, atom, false)) {
        return false;
    }
    result.append(atom.first, atom.second);
    // No CFWS around the dots; a dot not followed by an atom character is
    // left unread.
    while (send - scursor >= 2 && scursor[0] == '.' && isAtomChar(scursor[1])) {
        ++scursor;
        parseAtom(scursor, send, atom, false);
        result += '.';
        result.append(atom.first, atom.second);
    }
    return true;
}

bool parseDotAtom(const char *&scursor, const char *const send, QByteArray &result, bool isCRLF)
{
    ScanState state;
    return parseDotAtom(scursor, send, result, isCRLF, state);
}

} // namespace HeaderParsing
} // namespace Quorvel
