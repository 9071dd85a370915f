// Lexical elements of RFC 2822 and RFC 2045 field syntax: atoms, tokens,
// quoted strings, comments, phrases, dot-atoms and CFWS.

#include "parsing/scanner_p.h"
#include "diagnostics/parsecontext_p.h"

#include <climits>

namespace Quorvel
{
namespace HeaderParsing
{

namespace
{

void warn8Bit(char ch)
{
    QUORVEL_TOKENIZER_WARN << "8Bit character '" << ch << "'";
}

void warnPrematureEnd()
{
    QUORVEL_TOKENIZER_WARN << "Premature end of GenericQuotedString";
    reportMalformed(DiagnosticCode::UnterminatedQuotedString, nullptr);
}

// Atoms and tokens share one loop; they differ in the set and the switches.
// The view's length is an int, so a run is cut at INT_MAX bytes rather than
// overflowing it.
bool parseRun(const char *&scursor, const char *const send, std::pair<const char *, int> &result,
    const CharTable &table, bool allow8Bit, bool allowSlash)
{
    const char *const start = scursor;
    while (scursor != send && scursor - start < INT_MAX) {
        const char ch = *scursor;
        if (static_cast<unsigned char>(ch) >= 128) {
            if (!allow8Bit) {
                break;
            }
            warn8Bit(ch);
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

bool parseGenericQuotedString(const char *&scursor, const char *const send, QString &result, bool isCRLF,
    const char openChar, const char closeChar, ScanState &state)
{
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
                warn8Bit(*scursor);
            }
            result += QChar::fromLatin1(*scursor++);
            break;
        case '\r':
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (*scursor != '\n') {
                QUORVEL_TOKENIZER_WARN << "Lonely CR character";
                reportMalformed(DiagnosticCode::StrayLineBreak, scursor - 1);
                result += QLatin1Char('\r');
                break;
            }
            ++scursor;
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (*scursor == ' ' || *scursor == '\t') {
                // Folding: the line end goes, the blank stays.
                result += QChar::fromLatin1(*scursor++);
            } else {
                QUORVEL_TOKENIZER_WARN << "Non-folding CRLF";
                reportMalformed(DiagnosticCode::StrayLineBreak, scursor - 2);
                result += QLatin1String("\r\n");
            }
            break;
        case '\n':
            if (scursor == send) {
                warnPrematureEnd();
                return false;
            }
            if (!isCRLF && (*scursor == ' ' || *scursor == '\t')) {
                result += QChar::fromLatin1(*scursor++);
            } else {
                QUORVEL_TOKENIZER_WARN << "Lonely LF character";
                reportMalformed(DiagnosticCode::StrayLineBreak, scursor - 1);
                result += QLatin1Char('\n');
            }
            break;
        case '=': {
            if (scursor == send) {
                return false;
            }
            if (*scursor != '?') {
                result += QLatin1Char('=');
                break;
            }
            // Not allowed by RFC 2047, but senders put encoded words into
            // quoted strings often enough.
            const char *const afterEquals = scursor;
            QString word;
            QByteArray language;
            QByteArray charset;
            if (parseEncodedWord(scursor, send, word, language, charset, QByteArray(), state)) {
                result += word;
                // Two words with one space between them join without it.
                if (send - scursor >= 3 && scursor[0] == ' ' && scursor[1] == '=' && scursor[2] == '?') {
                    ++scursor;
                }
            } else {
                scursor = afterEquals;
                result += QLatin1Char('=');
            }
            break;
        }
        default: {
            if (static_cast<unsigned char>(ch) >= 128) {
                warn8Bit(ch);
                result += QChar::fromLatin1(ch);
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
            result += QLatin1String(runStart, scursor - runStart);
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

bool parsePhrase(const char *&scursor, const char *const send, QString &result, bool isCRLF, ScanState &state)
{
    enum Found { None, Atom, EncodedWord, QuotedString, Phrase };
    Found found = None;
    bool lastWasEncodedWord = false;
    const char *successfullyParsed = nullptr;
    QString scratch;

    // Joins a new word to what was found so far: one space between words,
    // none between two encoded words.
    auto addWord = [&](Found kind, const QString &text, bool isEncodedWord) {
        if (found == None) {
            found = kind;
        } else {
            if (!(isEncodedWord && lastWasEncodedWord)) {
                result += QLatin1Char(' ');
            }
            found = Phrase;
        }
        result += text;
        lastWasEncodedWord = isEncodedWord;
        successfullyParsed = scursor;
    };

    while (scursor != send) {
        const char *const wordStart = scursor;
        const char ch = *scursor++;
        bool readAtom = false;
        switch (ch) {
        case '"':
            scratch.clear();
            if (parseGenericQuotedString(scursor, send, scratch, isCRLF, '"', '"', state)) {
                addWord(QuotedString, scratch, false);
            } else {
                if (found == None) {
                    return false;
                }
                result += QLatin1Char(' ');
                result += scratch;
                return true;
            }
            break;
        case '(':
            // Comments are dropped from phrases.
            scratch.clear();
            if (parseComment(scursor, send, scratch, isCRLF, false, state)) {
                successfullyParsed = scursor;
                lastWasEncodedWord = false;
            } else {
                if (found == None) {
                    return false;
                }
                scursor = successfullyParsed;
                return true;
            }
            break;
        case '.':
            // obs-phrase allows dots between the words.
            if (found == None) {
                scursor = wordStart;
                return false;
            }
            if (scursor != send && (*scursor == ' ' || *scursor == '\t')) {
                result += QLatin1String(". ");
            } else {
                result += QLatin1Char('.');
            }
            successfullyParsed = scursor;
            break;
        case '=': {
            scratch.clear();
            QByteArray language;
            QByteArray charset;
            if (parseEncodedWord(scursor, send, scratch, language, charset, QByteArray(), state)) {
                addWord(EncodedWord, scratch, true);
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
            addWord(Atom, QString::fromLatin1(atom.first, atom.second), false);
        }
        skipBlanks(scursor, send);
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
