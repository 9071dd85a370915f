// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the lexical elements of the header grammar:
// atoms, tokens, quoted strings, comments, phrases and dot-atoms.

#include "testregistry.h"

#include "debugcapture.h"

#include <quorvel/headerparsing.h>

#include <QTest>

#include <cstring>
#include <memory>

using namespace Quorvel;
using namespace Quorvel::HeaderParsing;

namespace
{
// Put in front of the texts in the message columns, so the rows can leave it out.
const QString tokenizer = QStringLiteral("Tokenizer Warning: ");
}

// Most tests share one pattern: a parser gets a cursor by reference and an end pointer, and the
// test compares the return value, the output and the offset where the cursor stopped. The offsets
// matter because a caller continues parsing from there.
class TestScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void atom_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("allow8Bit");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("atom");
        QTest::addColumn<int>("stop");

        QTest::newRow("stops-at-space") << QByteArray("abc def") << false << true << QByteArray("abc") << 3;
        QTest::newRow("leading-space-fails") << QByteArray(" abc") << false << false << QByteArray() << 0;
        QTest::newRow("dot-is-special") << QByteArray("a.b") << false << true << QByteArray("a") << 1;
        // Both characters are allowed in an atom. That is why a broken encoded word can still be
        // read as one, as the phrase row "broken-word-as-atom" expects.
        QTest::newRow("equals-and-question-mark") << QByteArray("=?x") << false << true << QByteArray("=?x") << 3;
        // E4 announces a three-byte UTF-8 sequence, but z cannot continue it. The byte counts as
        // raw 8-bit text and ends the atom while the switch is off.
        QTest::newRow("8bit-off-stops") << QByteArray("ab\xe4z") << false << true << QByteArray("ab") << 2;
        // RFC 6532 atext: well-formed UTF-8 characters are taken without the switch.
        QTest::newRow("8bit-off-takes-utf-8")
            << QByteArray("ab\xc3\xa4z") << false << true << QByteArray("ab\xc3\xa4z") << 5;
        // The four bytes are taken as one unit and the cursor lands on the dot: one byte for a
        // plus four makes offset 5.
        QTest::newRow("8bit-off-takes-4-byte-utf-8")
            << QByteArray("a\xf0\x9f\x98\x80.") << false << true << QByteArray("a\xf0\x9f\x98\x80") << 5;
        // C3 needs a second byte that is not there. The cursor stays before it, so half a
        // character is never handed out.
        QTest::newRow("8bit-off-stops-at-cut-utf-8")
            << QByteArray("ab\xc3") << false << true << QByteArray("ab") << 2;
        // C0 AE is a two-byte spelling of the dot, 2E, which UTF-8 forbids. Since it is not
        // well-formed, it ends the atom.
        QTest::newRow("8bit-off-stops-at-overlong")
            << QByteArray("ab\xc0\xae") << false << true << QByteArray("ab") << 2;
        // ED A0 80 would encode U+D800, a surrogate, which is not a valid character in UTF-8.
        QTest::newRow("8bit-off-stops-at-surrogate")
            << QByteArray("ab\xed\xa0\x80") << false << true << QByteArray("ab") << 2;
        QTest::newRow("8bit-on-taken") << QByteArray("ab\xe4z") << true << true << QByteArray("ab\xe4z") << 4;
        // The explicit length keeps the NUL and the c after it in the array; built from the
        // literal alone, the array would end at "ab". The NUL ends the atom even with 8-bit text
        // allowed.
        QTest::newRow("nul-stops") << QByteArray("ab\0c", 4) << true << true << QByteArray("ab") << 2;
        // An atom needs at least one character, so empty input is a failure and not an empty atom.
        QTest::newRow("empty") << QByteArray() << false << false << QByteArray() << 0;
    }

    void atom()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, allow8Bit);
        QFETCH(bool, ok);
        QFETCH(QByteArray, atom);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        // On failure the QByteArray overload must not write to its output, and this text makes any
        // write visible.
        QByteArray result = "untouched";
        QCOMPARE(parseAtom(cursor, input.constData() + input.size(), result, allow8Bit), ok);
        QCOMPARE(result, ok ? atom : QByteArray("untouched"));
        QCOMPARE(cursor - input.constData(), stop);

        cursor = input.constData();
        // The second overload returns a pointer into the input and a length instead of a copy. The
        // starting values are impossible results, so the checks below show that the parser filled
        // in both.
        std::pair<const char *, int> view(nullptr, -1);
        QCOMPARE(parseAtom(cursor, input.constData() + input.size(), view, allow8Bit), ok);
        // Holds for failing rows too: unlike the QByteArray overload, this one then still reports
        // the start position, with a length of zero.
        QCOMPARE(view.first, input.constData());
        QCOMPARE(QByteArray(view.first, view.second), atom);
    }

    void eightBitMessage()
    {
        const QByteArray input("\xe4");
        const char *cursor = input.constData();
        QByteArray result;
        DebugCapture capture;
        QVERIFY(parseAtom(cursor, input.constData() + input.size(), result, true));
        // Compares the whole list, so one warning for the byte is expected and nothing else. The
        // byte is shown as its Latin-1 character.
        QCOMPARE(capture.messages(), QStringList { tokenizer + QStringLiteral("8Bit character ' \u00e4 '") });
    }

    void token_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The flags are stored as a plain int, which Qt Test can hold without registering a type,
        // and are turned back into ParseTokenFlags in the test.
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("token");

        QTest::newRow("slash-stops") << QByteArray("text/plain") << 0 << QByteArray("text");
        QTest::newRow("slash-accepted") << QByteArray("text/plain;") << int(TokenAcceptSlash)
                                        << QByteArray("text/plain");
        // Accepting slashes does not open the other separators: the equals sign still ends the
        // token, as name=value needs.
        QTest::newRow("equals-stops") << QByteArray("a=b") << int(TokenAcceptSlash) << QByteArray("a");
        QTest::newRow("question-mark-stops") << QByteArray("a?b") << 0 << QByteArray("a");
        QTest::newRow("quote-stops") << QByteArray("a\"b") << 0 << QByteArray("a");
        // Unlike in an atom, the dot is an ordinary character in a token.
        QTest::newRow("dot-is-token-char") << QByteArray("a.b c") << 0 << QByteArray("a.b");
        QTest::newRow("8bit-stops") << QByteArray("a\xe9") << 0 << QByteArray("a");
        // Well-formed UTF-8 passes without any flag, whereas the lone E9 in the row above needs
        // TokenAccept8Bit.
        QTest::newRow("utf-8-taken") << QByteArray("ci\xc3\xable") << 0 << QByteArray("ci\xc3\xable");
        QTest::newRow("8bit-accepted") << QByteArray("a\xe9") << int(TokenAccept8Bit) << QByteArray("a\xe9");
    }

    void token()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, flags);
        QFETCH(QByteArray, token);

        const char *cursor = input.constData();
        QByteArray result;
        QVERIFY(parseToken(cursor, input.constData() + input.size(), result, ParseTokenFlags(flags)));
        QCOMPARE(result, token);
        // No column for the stop is needed: the cursor must stand right behind the token, with
        // nothing skipped before or after it.
        QCOMPARE(cursor - input.constData(), token.size());
    }

    // The inputs start after the opening quote, since the parser expects it to be consumed
    // already. The closing quote is consumed by the parser, so it counts towards the stop offset.
    void quotedString_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("message");

        QTest::newRow("quoted-pair") << QByteArray("a\\\"b\"x") << false << true << QStringLiteral("a\"b") << 5
                                     << QString();
        QTest::newRow("lf-folding") << QByteArray("a\n b\"") << false << true << QStringLiteral("a b") << 5
                                    << QString();
        // The same input as in the row above, but with the CRLF flag set a bare LF is no longer
        // folding: it is kept in the text and reported.
        QTest::newRow("lf-under-crlf-flag") << QByteArray("a\n b\"") << true << true << QStringLiteral("a\n b") << 5
                                            << QStringLiteral("Lonely LF character");
        // No blank follows the LF, so it is not folding even without the flag and remains part of
        // the text.
        QTest::newRow("lf-not-folding") << QByteArray("a\nb\"") << false << true << QStringLiteral("a\nb") << 4
                                        << QStringLiteral("Lonely LF character");
        // Only the CR and LF are dropped; the tab after them is kept as it is and not turned into
        // a space.
        QTest::newRow("crlf-folding") << QByteArray("a\r\n\tb\"") << true << true << QStringLiteral("a\tb") << 6
                                      << QString();
        QTest::newRow("crlf-not-folding") << QByteArray("a\r\nb\"") << false << true << QStringLiteral("a\r\nb") << 5
                                          << QStringLiteral("Non-folding CRLF");
        QTest::newRow("lonely-cr") << QByteArray("a\rb\"") << false << true << QStringLiteral("a\rb") << 4
                                   << QStringLiteral("Lonely CR character");
        // A missing closing quote returns false, yet the text read so far is still appended and
        // the cursor is at the end. Callers can therefore choose to keep the text.
        QTest::newRow("unterminated") << QByteArray("abc") << false << false << QStringLiteral("abc") << 3 << QString();
        // The backslash is consumed but has no character to escape, so it does not appear in the
        // text.
        QTest::newRow("ends-after-backslash") << QByteArray("a\\") << false << false << QStringLiteral("a") << 2
                                              << QStringLiteral("Premature end of GenericQuotedString");
        // Whether a line break is folding depends on the character after it. With the input at its
        // end that stays open, and the LF is consumed without being added.
        QTest::newRow("ends-after-lf") << QByteArray("a\n") << false << false << QStringLiteral("a") << 2
                                       << QStringLiteral("Premature end of GenericQuotedString");
        QTest::newRow("ends-after-cr") << QByteArray("a\r") << false << false << QStringLiteral("a") << 2
                                       << QStringLiteral("Premature end of GenericQuotedString");
        QTest::newRow("ends-after-crlf") << QByteArray("a\r\n") << false << false << QStringLiteral("a") << 3
                                         << QStringLiteral("Premature end of GenericQuotedString");
        // An equals sign may begin an encoded word, so the next character decides. At the end of
        // the input it is consumed but not added, here without a warning.
        QTest::newRow("ends-after-equals")
            << QByteArray("a=") << false << false << QStringLiteral("a") << 2 << QString();
        QTest::newRow("plain-equals") << QByteArray("a=b\"") << false << true << QStringLiteral("a=b") << 4
                                      << QString();
        QTest::newRow("latin1-byte") << QByteArray("caf\xe9\"") << false << true << QStringLiteral("caf\u00e9") << 5
                                     << QStringLiteral("8Bit character ' \u00e9 '");
        // The single blank between two encoded words is dropped. Each word takes 13 bytes, so with
        // the blank and the closing quote the stop is 13 + 1 + 13 + 1 = 28.
        QTest::newRow("encoded-words-one-space-join")
            << QByteArray("=?utf-8?q?a?= =?utf-8?q?b?=\"") << false << true << QStringLiteral("ab") << 28 << QString();
        // Just one blank is treated as a separator between words here; with two, both are kept. In
        // a phrase, by contrast, longer white space between words disappears as well.
        QTest::newRow("encoded-words-two-spaces-kept") << QByteArray("=?utf-8?q?a?=  =?utf-8?q?b?=\"") << false << true
                                                       << QStringLiteral("a  b") << 29 << QString();
        // The blank after a word can be dropped only once another word is seen to follow. Here
        // "=x" is ordinary text, so the blank has to be put back.
        QTest::newRow("encoded-word-space-equals-other")
            << QByteArray("=?utf-8?q?a?= =x\"") << false << true << QStringLiteral("a =x") << 17 << QString();
        // When no complete word can be read, the parser returns to its beginning and takes the
        // characters literally, still finding the closing quote.
        QTest::newRow("broken-encoded-word-read-as-text")
            << QByteArray("=?bogus\"") << false << true << QStringLiteral("=?bogus") << 8
            << QStringLiteral("Premature end of EncodedWord");
        // Raw 8-bit runs: UTF-8 when valid (RFC 6532), else Latin-1; a quoted
        // pair joins its byte to the run.
        QTest::newRow("utf-8-bytes") << QByteArray("GA.com\xc3\xb4\"") << false << true
                                     << QStringLiteral("GA.com\u00f4") << 9 << QStringLiteral("8Bit character ' \u00c3 '");
        QTest::newRow("utf-8-after-quoted-pair")
            << QByteArray("C:\\\xc2\xa5win95\"") << false << true << QStringLiteral("C:\u00a5win95") << 11
            << QStringLiteral("8Bit character ' \u00c2 '");
        // One invalid byte makes the whole run Latin-1. C3 B4 would be valid UTF-8 alone, but with
        // FF behind it the run gives three characters and not two.
        QTest::newRow("broken-utf-8-is-latin1") << QByteArray("\xc3\xb4\xff\"") << false << true
                                                << QStringLiteral("\u00c3\u00b4\u00ff") << 4
                                                << QStringLiteral("8Bit character ' \u00ff '");
        // Encoded words, decoded once and alike everywhere.
        QTest::newRow("utf-8-split-between-words")
            << QByteArray("=?utf-8?q?caf=C3?= =?UTF-8?q?=A9?=\"") << false << true << QStringLiteral("caf\u00e9") << 35
            << QString();
        // Words that touch without a blank are joined in the same way, so C3 and A9 still form one
        // character.
        QTest::newRow("utf-8-split-between-adjacent-words")
            << QByteArray("=?utf-8?q?=C3?==?utf-8?q?=A9?=\"") << false << true << QStringLiteral("\u00e9") << 31
            << QString();
        // The x between the words separates them, so each half is decoded alone and becomes a
        // replacement character.
        QTest::newRow("split-character-not-joined-across-text")
            << QByteArray("=?utf-8?q?=C3?=x=?utf-8?q?=A9?=\"") << false << true
            << QStringLiteral("\ufffdx\ufffd") << 32 << QString();
        // Bytes are joined only within one charset. C3 is incomplete as UTF-8 and becomes U+FFFD,
        // while A9 is U+00A9 in ISO-8859-1.
        QTest::newRow("words-in-two-charsets-not-joined")
            << QByteArray("=?utf-8?q?=C3?= =?iso-8859-1?q?=A9?=\"") << false << true
            << QStringLiteral("\ufffd\u00a9") << 37 << QString();
        // The decoded text has the form of an encoded word itself. It must not be scanned again,
        // or text that a sender had encoded on purpose would change.
        QTest::newRow("decoded-text-looking-like-a-word-stays")
            << QByteArray("=?utf-8?q?=3D=3Fa=3Fq=3Fb=3F=3D?=\"") << false << true << QStringLiteral("=?a?q?b?=") << 34
            << QString();
        QTest::newRow("b-text-with-space") << QByteArray("=?utf-8?b?SGVs bG8=?=\"") << false << true
                                           << QStringLiteral("Hello") << 22 << QString();
        QTest::newRow("q-text-with-question-mark")
            << QByteArray("=?utf-8?q?a?b?=\"") << false << true << QStringLiteral("a?b") << 16
            << QStringLiteral("Stray '?' in q-encoded word, ignoring this.");
        // The parser also stops at an unescaped opening character when it differs from the closing
        // one, and returns true. The byte before the cursor then tells a caller which of the two
        // was met: here it is the '(' at offset 2.
        QTest::newRow("stops-after-open-char")
            << QByteArray("ab(c)") << false << true << QStringLiteral("ab") << 3 << QString();
    }

    void quotedString()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, crlf);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, stop);
        QFETCH(QString, message);

        const char *cursor = input.constData();
        // The text in front shows that the parser appends to its output and does not replace it.
        QString result = QStringLiteral(">");
        DebugCapture capture;
        // The row name selects the delimiters: this single row uses parentheses, all others use
        // the double quote on both sides.
        const char close = QByteArray(QTest::currentDataTag()) == "stops-after-open-char" ? ')' : '"';
        const char open = close == ')' ? '(' : '"';
        QCOMPARE(parseGenericQuotedString(cursor, input.constData() + input.size(), result, crlf, open, close), ok);
        QCOMPARE(result, QStringLiteral(">") + text);
        QCOMPARE(cursor - input.constData(), stop);
        if (message.isEmpty()) {
            // Here, unlike in the parameter tests, an empty message column demands that no message
            // at all was logged.
            QCOMPARE(capture.messages(), QStringList());
        } else {
            QVERIFY2(capture.contains(tokenizer + message), qPrintable(capture.messages().join(QLatin1Char('|'))));
        }
    }

    // As with quoted strings, the opening parenthesis has already been consumed, and the stop
    // offset includes the closing one.
    void comment_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stop");

        QTest::newRow("nested-kept") << QByteArray("x (y) z) rest") << true << true << QStringLiteral("x (y) z") << 8;
        // With keep off the comment is still parsed to its matching parenthesis, so the stop is
        // the same as above, but no text is collected.
        QTest::newRow("nested-dropped") << QByteArray("x (y) z) rest") << false << true << QString() << 8;
        QTest::newRow("two-levels") << QByteArray("a(b(c)d)e)") << true << true << QStringLiteral("a(b(c)d)e") << 10;
        // On failure the cursor goes back to the last position outside an unfinished nested
        // comment. No inner comment was completed here, so that is the start.
        QTest::newRow("inner-never-closed") << QByteArray("x (y") << true << false << QString() << 0;
        // The inner comment is complete, so the cursor remains right behind it, at offset 5,
        // although the outer one fails.
        QTest::newRow("outer-never-closed") << QByteArray("x (y) z") << true << false << QString() << 5;
        QTest::newRow("escaped-paren") << QByteArray("a\\)b)") << true << true << QStringLiteral("a)b") << 5;
    }

    void comment()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, keep);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        QString result;
        QCOMPARE(parseComment(cursor, input.constData() + input.size(), result, false, keep), ok);
        // The text is compared for successful rows only; what a failed call leaves in it is not
        // fixed by this test.
        if (ok) {
            QCOMPARE(result, text);
        }
        QCOMPARE(cursor - input.constData(), stop);
    }

    void deepComment()
    {
        // Nested far deeper than any stack would allow with recursion.
        const int depth = 100000;
        // There is one '(' fewer than ')', because the outermost one counts as already consumed.
        // The z at the end must be left unread.
        QByteArray input = QByteArray(depth - 1, '(') + 'x' + QByteArray(depth, ')') + 'z';
        const char *cursor = input.constData();
        QString result;
        QVERIFY(parseComment(cursor, input.constData() + input.size(), result, false, true));
        QCOMPARE(cursor, input.constData() + input.size() - 1);
        // The result holds the inner parentheses and the x but not the outermost pair: 2 * 99999 +
        // 1 = 199999 characters.
        QCOMPARE(result.size(), 2 * (depth - 1) + 1);

        // Now nothing is ever closed. The skipper must come back to the start, because an
        // unfinished comment is not white space.
        input = QByteArray(depth, '(');
        cursor = input.constData();
        eatCFWS(cursor, input.constData() + input.size(), false);
        QCOMPARE(cursor, input.constData());
    }

    void cfws_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("stop");

        QTest::newRow("blanks-and-nested-comment") << QByteArray(" \t\r\n(a (b) c) z") << 14;
        // The blank is skipped for good, but the cursor returns to the '(' of the unfinished
        // comment, at offset 1.
        QTest::newRow("unclosed-comment") << QByteArray(" (x") << 1;
        QTest::newRow("nothing-to-skip") << QByteArray("z") << 0;
        QTest::newRow("all-skipped") << QByteArray(" (a) ") << 5;
    }

    void cfws()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, stop);
        const char *cursor = input.constData();
        eatCFWS(cursor, input.constData() + input.size(), false);
        QCOMPARE(cursor - input.constData(), stop);
    }

    void phrase_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // The value -1 marks rows whose stop offset is not checked.
        QTest::addColumn<int>("stop");

        QTest::newRow("obs-dot-then-space")
            << QByteArray("Joe Q. Public") << true << QStringLiteral("Joe Q. Public") << 13;
        // No blank is invented after the dot: the text follows the input, where Q and Public
        // touch.
        QTest::newRow("obs-dot-then-word")
            << QByteArray("Joe Q.Public") << true << QStringLiteral("Joe Q.Public") << 12;
        QTest::newRow("obs-dots-in-initials")
            << QByteArray("J.R.R. Tolkien") << true << QStringLiteral("J.R.R. Tolkien") << 14;
        QTest::newRow("obs-dot-between-blanks") << QByteArray("a . b") << true << QStringLiteral("a . b") << 5;
        QTest::newRow("obs-dot-before-word") << QByteArray("John .Q") << true << QStringLiteral("John .Q") << 7;
        QTest::newRow("obs-dot-then-folding")
            << QByteArray("Joe Q.\n Public") << true << QStringLiteral("Joe Q. Public") << 14;
        // A comment separates words as a blank does, so its text is dropped and one space takes
        // its place.
        QTest::newRow("obs-dot-then-comment")
            << QByteArray("Mr.(x)Smith") << true << QStringLiteral("Mr. Smith") << 11;
        QTest::newRow("obs-dot-then-quoted")
            << QByteArray("Mr. \"X\"") << true << QStringLiteral("Mr. X") << 7;
        QTest::newRow("obs-dot-then-encoded-word")
            << QByteArray("Mr. =?utf-8?q?X?=") << true << QStringLiteral("Mr. X") << 17;
        QTest::newRow("quoted-then-atom") << QByteArray("\"Joe\" Public") << true << QStringLiteral("Joe Public") << 12;
        QTest::newRow("blanks-collapse") << QByteArray("a \t\n b") << true << QStringLiteral("a b") << 6;
        // White space between two encoded words is removed whatever its length, here a blank, a
        // line break and another blank.
        QTest::newRow("encoded-words-join")
            << QByteArray("=?utf-8?q?a?= \n =?utf-8?q?b?=") << true << QStringLiteral("ab") << 29;
        // A comment between the words prevents the joining, and a single space stands for it and
        // the blanks around it.
        QTest::newRow("comment-between-encoded-words")
            << QByteArray("=?utf-8?q?a?= (c) =?utf-8?q?b?=") << true << QStringLiteral("a b") << 31;
        QTest::newRow("atom-then-encoded-word")
            << QByteArray("x =?utf-8?q?caf=C3=A9?=") << true << QStringLiteral("x caf\u00e9") << 23;
        // The blank before '<' is neither added to the text nor consumed: the cursor stops at
        // offset 10, directly behind "Public".
        QTest::newRow("stops-before-angle")
            << QByteArray("Joe Public <a@b>") << true << QStringLiteral("Joe Public") << 10;
        QTest::newRow("broken-word-as-atom") << QByteArray("=?x y") << true << QStringLiteral("=?x y") << 5;
        // After at least one word an unclosed quote is tolerated and its text kept. The next row
        // shows that it cannot make a phrase alone.
        QTest::newRow("unterminated-quote-after-word")
            << QByteArray("Joe \"Pub") << true << QStringLiteral("Joe Pub") << 8;
        QTest::newRow("unterminated-quote-alone") << QByteArray("\"Pub") << false << QString() << -1;
        // The parser does not skip leading white space, so a caller has to do that first, for
        // example with eatCFWS.
        QTest::newRow("leading-blank-fails") << QByteArray(" Joe") << false << QString() << -1;
        QTest::newRow("leading-dot-fails") << QByteArray(".Joe") << false << QString() << 0;
        QTest::newRow("only-comment-fails") << QByteArray("(c)") << false << QString() << -1;
        QTest::newRow("8bit-atom") << QByteArray("J\xf6rg") << true << QStringLiteral("J\u00f6rg") << 4;
        QTest::newRow("utf-8-atom") << QByteArray("J\xc3\xb6rg") << true << QStringLiteral("J\u00f6rg") << 5;
        // The halves may even use different encodings: the first word ends with C3 in Q, and the
        // second holds A9 as "qQ==" in B. They are joined as bytes after each word's own decoding.
        QTest::newRow("utf-8-split-between-words")
            << QByteArray("=?utf-8?q?Andr=C3?= \n =?UTF-8?b?qQ==?=") << true << QStringLiteral("Andr\u00e9") << 38;
        // The comment keeps the two halves apart, so each becomes a replacement character and a
        // space stands between them.
        QTest::newRow("split-character-not-joined-across-comment")
            << QByteArray("=?utf-8?q?=C3?= (c) =?utf-8?q?=A9?=") << true << QStringLiteral("\ufffd \ufffd") << 35;
        QTest::newRow("b-text-with-space") << QByteArray("=?utf-8?b?SGVs bG8=?=") << true << QStringLiteral("Hello") << 21;
        QTest::newRow("q-text-with-question-mark")
            << QByteArray("=?utf-8?q?a?b?= x") << true << QStringLiteral("a?b x") << 17;
    }

    void phrase()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        QString result;
        QCOMPARE(parsePhrase(cursor, input.constData() + input.size(), result, false), ok);
        if (ok) {
            QCOMPARE(result, text);
        }
        if (stop >= 0) {
            QCOMPARE(cursor - input.constData(), stop);
        }
    }

    void dotAtom_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        // The expected text includes the ">" that the test puts into the output first, so the rows
        // also check that the parser appends.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("stop");

        QTest::newRow("three-atoms") << QByteArray("a.b.c") << true << QByteArray(">a.b.c") << 5;
        // A dot belongs to the result only if another atom follows directly. The last one is given
        // back, leaving the cursor on it at offset 3.
        QTest::newRow("final-dot-left") << QByteArray("a.b.") << true << QByteArray(">a.b") << 3;
        QTest::newRow("no-blank-after-dot") << QByteArray("a. b") << true << QByteArray(">a") << 1;
        // Blanks and comments are skipped before the first atom but not after the last, so " (d)"
        // is left for the caller.
        QTest::newRow("cfws-before") << QByteArray(" (c) a.b (d)") << true << QByteArray(">a.b") << 8;
        // The raw byte E4 cannot start an atom, so the dot before it is given back too.
        QTest::newRow("8bit-after-dot-left") << QByteArray("a.\xe4") << true << QByteArray(">a") << 1;
        // The call fails and adds nothing, yet the leading blank stays consumed.
        QTest::newRow("no-atom") << QByteArray(" .a") << false << QByteArray(">") << 1;
    }

    void dotAtom()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(QByteArray, text);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        QByteArray result = ">";
        QCOMPARE(parseDotAtom(cursor, input.constData() + input.size(), result, false), ok);
        QCOMPARE(result, text);
        QCOMPARE(cursor - input.constData(), stop);
    }

    void neverReadsPastEnd_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("open-quote") << QByteArray("\"");
        QTest::newRow("backslash") << QByteArray("\"\\");
        QTest::newRow("encoded-word-start") << QByteArray("=?");
        // Has charset, encoding and text, but the final '?' lacks its '=', so a parser looking for
        // the end of the word reaches the end of the buffer.
        QTest::newRow("encoded-word-parts") << QByteArray("=?a?b?c?");
        QTest::newRow("comment") << QByteArray("(a(b");
        QTest::newRow("dot") << QByteArray("a.");
        QTest::newRow("crlf") << QByteArray("\"a\r\n");
    }

    // Each input is copied into a buffer of exactly its size, so the
    // sanitizer build catches any read at or past the end.
    void neverReadsPastEnd()
    {
        QFETCH(QByteArray, input);
        for (qsizetype length = 0; length <= input.size(); ++length) {
            std::unique_ptr<char[]> buffer(new char[std::max<qsizetype>(length, 1)]);
            memcpy(buffer.get(), input.constData(), length);
            const char *const end = buffer.get() + length;
            // The inputs keep their opening quote or parenthesis, so offset 1 is where parsers
            // that expect it to be consumed would normally start. The last offset gives them an
            // empty range.
            for (qsizetype offset = 0; offset <= length; ++offset) {
                const char *cursor = buffer.get() + offset;
                QString text;
                QByteArray bytes;
                eatCFWS(cursor, end, false);
                // Every parser moves the cursor, so it is set back before the next one to let them
                // all start at the same offset.
                cursor = buffer.get() + offset;
                parsePhrase(cursor, end, text, false);
                cursor = buffer.get() + offset;
                parseGenericQuotedString(cursor, end, text, true);
                cursor = buffer.get() + offset;
                parseComment(cursor, end, text, false, true);
                cursor = buffer.get() + offset;
                parseDotAtom(cursor, end, bytes, false);
                cursor = buffer.get() + offset;
                parseToken(cursor, end, bytes, TokenAccept8Bit | TokenAcceptSlash);
                QVERIFY(cursor >= buffer.get() && cursor <= end);
            }
        }
    }

    void repeatedBrokenEncodedWordsStayLinear()
    {
        // Every "=?" starts a word whose text has no "?=" before the end;
        // rescanning the rest for each would take hours on this input.
        const QByteArray unit("=?a?b?c ");
        // 200000 copies of the eight-byte unit make 1.6 million bytes, enough for quadratic
        // scanning to be noticed.
        QByteArray input;
        for (int i = 0; i < 200000; ++i) {
            input += unit;
        }
        const QByteArray quoted = input + '"';
        const char *cursor = quoted.constData();
        QString text;
        QVERIFY(parseGenericQuotedString(cursor, quoted.constData() + quoted.size(), text, false));
        // None of the words is complete, so the whole input must come back unchanged as plain
        // text.
        QCOMPARE(text, QString::fromLatin1(input));

        // The same text inside a comment, where it is skipped rather than collected.
        const QByteArray comments = "(" + input + ")";
        cursor = comments.constData();
        eatCFWS(cursor, comments.constData() + comments.size(), false);
        QCOMPARE(cursor, comments.constData() + comments.size());

        cursor = input.constData();
        text.clear();
        QVERIFY(parsePhrase(cursor, input.constData() + input.size(), text, false));
        // In a phrase the broken words are read as atoms with one space between them. The blank
        // after the last one is not part of the text, hence the trimmed comparison.
        QCOMPARE(text, QString::fromLatin1(input.trimmed()));
    }

    void longValues()
    {
        const QByteArray atom(10 * 1024 * 1024, 'a');
        const char *cursor = atom.constData();
        QByteArray result;
        QVERIFY(parseDotAtom(cursor, atom.constData() + atom.size(), result, false));
        QCOMPARE(result.size(), atom.size());

        // The quote added at the end closes the string. It is consumed but not part of the text,
        // which is why the expected size is one less.
        const QByteArray quoted = QByteArray(10 * 1024 * 1024, 'q') + '"';
        cursor = quoted.constData();
        QString text;
        QVERIFY(parseGenericQuotedString(cursor, quoted.constData() + quoted.size(), text, false));
        QCOMPARE(text.size(), quoted.size() - 1);
    }
};

QUORVEL_TEST(TestScanner)
#include "tst_scanner.moc"
