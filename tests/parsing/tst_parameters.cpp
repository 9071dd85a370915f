// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the parameter-list grammar: RFC 2045
// values, RFC 2231 continuations, failures and large inputs.

#include "testregistry.h"

#include "debugcapture.h"
#include "parsing/exactbuffer.h"
#include "parsing/scanner_p.h"

#include <quorvel/headerparsing.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Quorvel;
using namespace Quorvel::HeaderParsing;

using ParameterMap = QMap<QString, QString>;

namespace
{
// Builds the expected map of a row in one expression. The map sorts by name, so the order of the
// pairs is free, and a name given twice keeps its last value, as the parser does with repeated
// parameters.
ParameterMap map(std::initializer_list<std::pair<QString, QString>> entries)
{
    ParameterMap result;
    for (const auto &entry : entries) {
        result.insert(entry.first, entry.second);
    }
    return result;
}

QString s(const char *latin1)
{
    return QString::fromUtf8(latin1);
}
} // namespace

// The first tests run the full parser over a table of inputs, then over failures and very large
// lists. The later ones hold the reader of plain lists to the full parser's results. Both readers
// advance the cursor they are given, so the tests check where it stops as well as what was read.
class TestParameters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parameters_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<ParameterMap>("expected");
        // The charset the parser reports. "none" is the value parameters() puts in before the
        // call, so here it means that the parser left the variable alone, which is different from
        // setting it to empty.
        QTest::addColumn<QByteArray>("charset");
        // A warning the parser must print. An empty string means that the warnings are not
        // checked, not that there are none.
        QTest::addColumn<QString>("message");

        QTest::newRow("empty") << QByteArray() << ParameterMap() << QByteArray("none") << QString();
        // Empty parameters, with or without comments between the semicolons, are skipped and are
        // no failure.
        QTest::newRow("only-separators") << QByteArray(" ; ;(c) ;; ") << ParameterMap() << QByteArray("none")
                                         << QString();
        QTest::newRow("name-lowered-value-kept")
            << QByteArray("; Charset=\"us-ascii\"") << map({ { s("charset"), s("us-ascii") } }) << QByteArray("none")
            << QString();
        // MIME tokens exclude "/", yet it is accepted in an unquoted value. In a name it is
        // refused, see "name-not-a-token" in failure_data().
        QTest::newRow("token-with-slash") << QByteArray("type=text/plain") << map({ { s("type"), s("text/plain") } })
                                          << QByteArray("none") << QString();
        QTest::newRow("cfws-around-equals")
            << QByteArray("a (x) = (y) b ; c=d") << map({ { s("a"), s("b") }, { s("c"), s("d") } })
            << QByteArray("none") << QString();
        // The value stops at "b" because what follows the blank reads as another parameter.
        // Compare "unquoted-file-name-with-blanks", where the words after the blank belong to the
        // value.
        QTest::newRow("missing-semicolon-tolerated")
            << QByteArray("a=b c=d") << map({ { s("a"), s("b") }, { s("c"), s("d") } }) << QByteArray("none")
            << QString();
        // Names are compared after lowering, so "A=2" replaces "a=1".
        QTest::newRow("repeated-name-keeps-last")
            << QByteArray("a=1; A=2") << map({ { s("a"), s("2") } }) << QByteArray("none") << QString();
        // %C3%A4 is the UTF-8 form of one character, U+00E4. The charset named in the value is
        // reported back and is not part of the text.
        QTest::newRow("rfc2231-extended") << QByteArray("title*=utf-8''a%C3%A4")
                                          << map({ { s("title"), s("a\u00e4") } }) << QByteArray("utf-8") << QString();
        // The language between the two quotes, "de", is read and dropped. %E9 is U+00E9 in the
        // named charset.
        QTest::newRow("rfc2231-language-dropped")
            << QByteArray("title*=iso-8859-1'de'caf%E9") << map({ { s("title"), s("caf\u00e9") } })
            << QByteArray("iso-8859-1") << QString();
        // The two bytes of U+00E4 are in different segments, so the segments must be joined as
        // bytes before the charset is applied. Decoding them one by one would give two broken
        // characters.
        QTest::newRow("rfc2231-split-character")
            << QByteArray("title*0*=utf-8''a%C3; title*1*=%A4b") << map({ { s("title"), s("a\u00e4b") } })
            << QByteArray("utf-8") << QString();
        // Segment 1 has no "*" at its end, so its text is taken literally, leading blank included,
        // between two percent-encoded neighbours.
        QTest::newRow("rfc2231-mixed-segments")
            << QByteArray("t*0*=utf-8''%C3%A4; t*1=\" x\"; t*2*=%C3%B6") << map({ { s("t"), s("\u00e4 x\u00f6") } })
            << QByteArray("utf-8") << QString();
        QTest::newRow("plain-continuation") << QByteArray("t*0=\"abc\"; t*1=\"def\"")
                                            << map({ { s("t"), s("abcdef") } }) << QByteArray("none") << QString();
        // Twelve segments are needed to tell numeric order from text order: sorted as text, t*10
        // and t*11 come before t*2 and the value would be "abklcdefghij".
        QTest::newRow("segments-in-numeric-order")
            << QByteArray("t*0=a; t*1=b; t*2=c; t*3=d; t*4=e; t*5=f; t*6=g; t*7=h; t*8=i; t*9=j; t*10=k; t*11=l")
            << map({ { s("t"), s("abcdefghijkl") } }) << QByteArray("none") << QString();
        // "titles" begins with "title" too, so joining must look for the "*" after the name and
        // not just for a common beginning.
        QTest::newRow("longer-name-not-a-segment")
            << QByteArray("title*0=a; title*1=b; titles=x") << map({ { s("title"), s("ab") }, { s("titles"), s("x") } })
            << QByteArray("none") << QString();
        // The number is too large for a 64-bit integer. It must not wrap round to some valid
        // section, so the parameter stays under its full name and "t" keeps the text of segment 0.
        QTest::newRow("huge-section-number-not-a-segment")
            << QByteArray("t*0=a; t*99999999999999999999999=b")
            << map({ { s("t"), s("a") }, { s("t*99999999999999999999999"), s("b") } }) << QByteArray("none")
            << QString();
        // Without a segment 0 there is nothing to join to, and the parameter is kept under the
        // name it came with.
        QTest::newRow("segment-without-first-kept-raw")
            << QByteArray("t*1=b") << map({ { s("t*1"), s("b") } }) << QByteArray("none") << QString();
        // The word is decoded but its charset is not reported. A lone unquoted word does report
        // it, see "unquoted-lone-encoded-word-file-name".
        QTest::newRow("encoded-word-in-quoted-value")
            << QByteArray("name=\"=?utf-8?q?caf=C3=A9?=\"") << map({ { s("name"), s("caf\u00e9") } })
            << QByteArray("none") << QString();
        // The open quote must not swallow the parameter after it: "a" is lost and reading goes on
        // at "b".
        QTest::newRow("unterminated-quote-dropped")
            << QByteArray("a=\"x; b=c") << map({ { s("b"), s("c") } }) << QByteArray("none") << QString();
        // With no parameter after the open quote, the text up to the end is taken as the value,
        // less the blank at its end.
        QTest::newRow("unterminated-quote-at-the-end")
            << QByteArray("a=b; charset=\"utf-8 ") << map({ { s("a"), s("b") }, { s("charset"), s("utf-8") } })
            << QByteArray("none") << QString();
        // The line break of the fold goes and the blank after it stays, giving "annual
        // report.pdf".
        QTest::newRow("unterminated-quote-folded-file-name")
            << QByteArray("filename=\"annual\r\n report.pdf") << map({ { s("filename"), s("annual report.pdf") } })
            << QByteArray("none") << QString();
        // "<" cannot start a token, so the value is taken as it stands up to the semicolon and the
        // list goes on.
        QTest::newRow("value-that-is-no-token-read-to-semicolon")
            << QByteArray("a=<x>; b=c") << map({ { s("a"), s("<x>") }, { s("b"), s("c") } }) << QByteArray("none")
            << QString();
        // The value has no quote marks to set off a charset. It is still percent-decoded, %41
        // being "A", and the reported charset is left alone.
        QTest::newRow("no-charset") << QByteArray("t*=abc%41") << map({ { s("t"), s("abcA") } }) << QByteArray("none")
                                    << s("No charset in extended-initial-value.Assuming \"iso-8859-1\".");
        // With a single quote mark, the text before it is the charset and the text after it is the
        // value.
        QTest::newRow("no-language") << QByteArray("t*=utf-8'abc%41") << map({ { s("t"), s("abcA") } })
                                     << QByteArray("utf-8")
                                     << s("No language in extended-initial-value.Trying to recover.");
        // An unknown charset is still reported by its name and does not make the parameter fail.
        QTest::newRow("unknown-charset") << QByteArray("t*=x-bogus''abc%41") << map({ { s("t"), s("abcA") } })
                                         << QByteArray("x-bogus") << s("unknown Charset: \" \"x-bogus\" \"");
        // Without a charset Qt knows, the bytes are still percent-decoded and
        // read as text in none: UTF-8 when valid, else Latin-1.
        QTest::newRow("empty-charset") << QByteArray("filename*=''my%20file.pdf")
                                       << map({ { s("filename"), s("my file.pdf") } }) << QByteArray() << QString();
        QTest::newRow("unknown-charset-utf-8-bytes")
            << QByteArray("t*=x-bogus''caf%C3%A9") << map({ { s("t"), s("caf\u00e9") } }) << QByteArray("x-bogus")
            << QString();
        // The byte E9 alone is not valid UTF-8, so it is read as Latin-1, which gives U+00E9. The
        // row above has the valid pair C3 A9 and gives the same text.
        QTest::newRow("unknown-charset-8-bit-bytes")
            << QByteArray("t*=x-bogus''caf%E9") << map({ { s("t"), s("caf\u00e9") } }) << QByteArray("x-bogus")
            << QString();
        // us-ascii is a known charset but cannot hold C3 A9, so these bytes are read as UTF-8 all
        // the same.
        QTest::newRow("us-ascii-charset-utf-8-bytes")
            << QByteArray("t*=us-ascii''caf%C3%A9") << map({ { s("t"), s("caf\u00e9") } }) << QByteArray("us-ascii")
            << QString();
        // The byte B1 is U+0105 in iso-8859-2 and U+00B1 in Latin-1. The value of "t" names no
        // charset, so it must not borrow the one left over from "a", although that one is what the
        // call reports.
        QTest::newRow("no-charset-segments-not-read-in-another-parameters-charset")
            << QByteArray("a*=iso-8859-2''%B1; t*0*=%B1; t*1*=%B1")
            << map({ { s("a"), s("\u0105") }, { s("t"), s("\u00b1\u00b1") } }) << QByteArray("iso-8859-2") << QString();
        // The parameter is kept with an empty value, under its name without the "*".
        QTest::newRow("extended-empty") << QByteArray("t*=") << map({ { s("t"), QString() } }) << QByteArray("none")
                                        << s("attribute ends with \"*\", but value is empty!Chopping away \"*\".");
        // A quoted value with no charset and language marks is taken as plain text, so %41 stays
        // as it is. The rows below have the marks and are decoded.
        QTest::newRow("extended-quoted")
            << QByteArray("t*=\"a%41\"") << map({ { s("t"), s("a%41") } }) << QByteArray("none")
            << s("attribute ends with \"*\", but value is a quoted-string!Chopping away \"*\".");

        // Quoted extended values, as mailers write them, decoded as if unquoted.
        QTest::newRow("quoted-extended-file-name")
            << QByteArray("filename*=\"iso-8859-1''Hasenund%F6sche.txt\"")
            << map({ { s("filename"), s("Hasenund\u00f6sche.txt") } }) << QByteArray("iso-8859-1") << QString();
        QTest::newRow("quoted-extended-boundary") << QByteArray("boundary*=\"us-ascii''EeQf\"")
                                                  << map({ { s("boundary"), s("EeQf") } }) << QByteArray("us-ascii")
                                                  << QString();
        // The quotes belong to each segment, so they are removed first. The bytes C3 and A4 then
        // still meet to form one character.
        QTest::newRow("quoted-extended-segments")
            << QByteArray("t*0*=\"utf-8''a%C3\"; t*1*=\"%A4b\"") << map({ { s("t"), s("a\u00e4b") } })
            << QByteArray("utf-8") << QString();
        // The backslash pair is undone before percent-decoding: "\%C3" becomes "%C3" and then the
        // byte C3.
        QTest::newRow("quoted-extended-quoted-pair")
            << QByteArray("t*=\"utf-8''a\\%C3%A4\"") << map({ { s("t"), s("a\u00e4") } }) << QByteArray("utf-8")
            << QString();

        // Raw 8-bit values (RFC 6532): UTF-8 when valid, else Latin-1.
        QTest::newRow("unquoted-utf-8-token") << QByteArray("filename=ci\xC3\xABle.txt")
                                              << map({ { s("filename"), s("ci\u00eble.txt") } }) << QByteArray("none")
                                              << QString();
        // The backslash stands before a character of two bytes, C2 A5. Both bytes must survive for
        // the value to be valid UTF-8. In such literals a letter from a to f right after a hex
        // escape would be read as part of it.
        QTest::newRow("quoted-utf-8-after-quoted-pair")
            << QByteArray("filename=\"C:\\\xC2\xA5win95\"") << map({ { s("filename"), s("C:\u00a5win95") } })
            << QByteArray("none") << QString();
        QTest::newRow("quoted-latin-1") << QByteArray("filename=\"caf\xE9.txt\"")
                                        << map({ { s("filename"), s("caf\u00e9.txt") } }) << QByteArray("none")
                                        << QString();
        // The byte E9 before ";" is not valid UTF-8, so it is read as Latin-1. It must not end the
        // value or take the semicolon with it.
        QTest::newRow("unquoted-latin-1")
            << QByteArray("a=caf\xE9; b=c") << map({ { s("a"), s("caf\u00e9") }, { s("b"), s("c") } })
            << QByteArray("none") << QString();

        // Unquoted values that the token grammar would cut short run to the
        // next ';'; a value that a comment, a ';' or another parameter
        // follows is still the token alone.
        QTest::newRow("unquoted-boundary-with-equals")
            << QByteArray("boundary=----=_NextPart_000_0093_01C5; charset=x")
            << map({ { s("boundary"), s("----=_NextPart_000_0093_01C5") }, { s("charset"), s("x") } })
            << QByteArray("none") << QString();
        // The blanks between the words are kept and the one before ";" is cut.
        QTest::newRow("unquoted-file-name-with-blanks")
            << QByteArray("filename=This is a test.txt ; size=3")
            << map({ { s("filename"), s("This is a test.txt") }, { s("size"), s("3") } }) << QByteArray("none")
            << QString();
        QTest::newRow("unquoted-value-then-comment")
            << QByteArray("a=b (c d)") << map({ { s("a"), s("b") } }) << QByteArray("none") << QString();
        // The first "=" ends the name and the second begins the encoded word. Such a word is
        // decoded for file names, and its charset is the one reported.
        QTest::newRow("unquoted-lone-encoded-word-file-name")
            << QByteArray("filename==?utf-8?B?VGhpcyBpcyBhIHRlc3QucGRm?=")
            << map({ { s("filename"), s("This is a test.pdf") } }) << QByteArray("utf-8") << QString();
        QTest::newRow("unquoted-lone-encoded-word-name-then-parameter")
            << QByteArray("name==?iso-8859-1?Q?caf=E9.txt?=; x=y")
            << map({ { s("name"), s("caf\u00e9.txt") }, { s("x"), s("y") } }) << QByteArray("iso-8859-1")
            << QString();
        // A boundary has to match the delimiter lines of the body byte for byte, so text in it
        // that looks like an encoded word is left alone.
        QTest::newRow("unquoted-encoded-word-boundary-kept")
            << QByteArray("boundary==?utf-8?Q?x?=") << map({ { s("boundary"), s("=?utf-8?Q?x?=") } })
            << QByteArray("none") << QString();

        // Encoded words in quoted values: decoded once, as in Subject.
        QTest::newRow("word-decoding-to-a-word-decoded-once")
            << QByteArray("name=\"=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?=\"")
            << map({ { s("name"), s("=?utf-8?Q?x?=") } }) << QByteArray("none") << QString();
        // The blank between two encoded words is dropped and their bytes are joined before
        // decoding, so C3 and A9 make one character. The charset names differ in case and must
        // still count as the same.
        QTest::newRow("utf-8-character-split-between-words")
            << QByteArray("name=\"=?utf-8?Q?caf=C3?= =?UTF-8?Q?=A9?=\"") << map({ { s("name"), s("caf\u00e9") } })
            << QByteArray("none") << QString();
        // The blank inside the base64 text is skipped: "SGVs bG8=" reads as "SGVsbG8=", which is
        // "Hello".
        QTest::newRow("b-text-with-a-space") << QByteArray("name=\"=?utf-8?B?SGVs bG8=?=\"")
                                             << map({ { s("name"), s("Hello") } }) << QByteArray("none") << QString();
        // The word ends at "?=", so a "?" followed by anything else is part of its text.
        QTest::newRow("q-text-with-a-question-mark") << QByteArray("name=\"=?utf-8?Q?a?b?=\"")
                                                     << map({ { s("name"), s("a?b") } }) << QByteArray("none")
                                                     << QString();
    }

    // Runs one row through the full parser and compares the map, the charset and, where a row
    // names one, the warning.
    void parameters()
    {
        QFETCH(QByteArray, input);
        QFETCH(ParameterMap, expected);
        QFETCH(QByteArray, charset);
        QFETCH(QString, message);

        const char *cursor = input.constData();
        ParameterMap result;
        // No row uses this as a real charset, so finding it again after the call proves that the
        // parser did not write to the variable.
        QByteArray cs = "none";
        // This must exist before the parser is called, or the warnings printed during the call
        // would be missed.
        DebugCapture capture;
        QVERIFY(parseParameterListWithCharset(cursor, input.constData() + input.size(), result, cs, false));
        QCOMPARE(result, expected);
        QCOMPARE(cs, charset);
        // If the warning is missing, the failure text shows the captured messages, joined with
        // "|".
        if (!message.isEmpty()) {
            QVERIFY2(capture.contains(QStringLiteral("Tokenizer Warning: ") + message),
                qPrintable(capture.messages().join(QLatin1Char('|'))));
        }
    }

    void failure_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The offset in the input at which the cursor must stand after the failure.
        QTest::addColumn<int>("stop");

        // Offset 6 is the end of the input: the name "c" was read and an "=" was still expected.
        QTest::newRow("no-equals") << QByteArray("a=b; c") << 6;
        // The blank after "c" is skipped, so the cursor stands on "d", where the "=" should be.
        QTest::newRow("no-equals-before-value") << QByteArray("a=b; c d") << 7;
        // The cursor stays on the "/" that cannot begin a name.
        QTest::newRow("name-not-a-token") << QByteArray("a=b; /x=y") << 5;
    }

    // A failed parse must leave no half result. Each row begins with the valid "a=b", and still
    // neither "a" nor a new charset may reach the caller. The cursor is the exception: it moves to
    // the place of the failure.
    void failure()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        ParameterMap result = map({ { s("keep"), s("me") } });
        QByteArray cs = "kept";
        QVERIFY(!parseParameterListWithCharset(cursor, input.constData() + input.size(), result, cs, false));
        QCOMPARE(result, map({ { s("keep"), s("me") } }));
        QCOMPARE(cs, QByteArray("kept"));
        QCOMPARE(cursor - input.constData(), stop);
    }

    // The parser adds to the caller's map and does not clear it: "a" stays, and "b" changes from
    // "old" to "2".
    void addsToExistingMap()
    {
        const QByteArray input("b=2");
        const char *cursor = input.constData();
        ParameterMap result = map({ { s("a"), s("1") }, { s("b"), s("old") } });
        QVERIFY(parseParameterList(cursor, input.constData() + input.size(), result, false));
        QCOMPARE(result, map({ { s("a"), s("1") }, { s("b"), s("2") } }));
    }

    // All names differ, so the map must end up with as many entries as the input has parameters. A
    // cost that grows with the square of the count would show here as a very long run.
    void manyParameters()
    {
        QByteArray input;
        const int count = 100000;
        for (int i = 0; i < count; ++i) {
            input += "; p" + QByteArray::number(i) + "=v" + QByteArray::number(i);
        }
        const char *cursor = input.constData();
        ParameterMap result;
        QVERIFY(parseParameterList(cursor, input.constData() + input.size(), result, false));
        QCOMPARE(result.size(), count);
        QCOMPARE(result.value(QStringLiteral("p99999")), QStringLiteral("v99999"));
    }

    void manySegments()
    {
        QByteArray input("t*0*=utf-8''%C3");
        const int count = 100000;
        for (int i = 1; i < count; ++i) {
            // Even segments carry the first byte of U+00E4 and odd ones the second, so each
            // character is split between two segments. The count must stay even, or the last
            // character would be left incomplete.
            input += "; t*" + QByteArray::number(i) + (i % 2 ? "*=%A4" : "*=%C3");
        }
        const char *cursor = input.constData();
        ParameterMap result;
        QVERIFY(parseParameterList(cursor, input.constData() + input.size(), result, false));
        QCOMPARE(result.size(), 1);
        // 100000 segments of one byte each make 50000 characters of two bytes.
        QCOMPARE(result.value(QStringLiteral("t")), QString(count / 2, QChar(0xe4)));
    }

    void longValues_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The type must match that of value.size(), as Qt Test checks the type of the data put
        // into a column when the row is filled.
        QTest::addColumn<qsizetype>("size");
        // 10 MiB in a single value, given once for each way of reading one: as a token, as a
        // quoted string and as an extended value.
        const QByteArray value(10 * 1024 * 1024, 'x');
        QTest::newRow("token") << QByteArray("a=" + value) << value.size();
        QTest::newRow("quoted") << QByteArray("a=\"" + value + "\"") << value.size();
        QTest::newRow("extended") << QByteArray("a*=us-ascii''" + value) << value.size();
    }

    void longValues()
    {
        QFETCH(QByteArray, input);
        QFETCH(qsizetype, size);
        const char *cursor = input.constData();
        ParameterMap result;
        QVERIFY(parseParameterList(cursor, input.constData() + input.size(), result, false));
        // The length alone is compared, which is enough to notice a value that was cut short.
        QCOMPARE(result.value(QStringLiteral("a")).size(), size);
    }

    void manyBrokenValues()
    {
        // Each value that is no token is read up to the next semicolon, once.
        QByteArray input;
        for (int i = 0; i < 100000; ++i) {
            // The input holds one backslash, which no token may contain, so each of these values
            // takes the path for values that are not tokens.
            input += "a=\\x; ";
        }
        input += "b=c";
        const char *cursor = input.constData();
        ParameterMap result;
        QVERIFY(parseParameterList(cursor, input.constData() + input.size(), result, false));
        // All the broken parameters share the name "a" and collapse into one entry. Outside quotes
        // the backslash escapes nothing and stays in the value.
        QCOMPARE(result, map({ { s("a"), s("\\x") }, { s("b"), s("c") } }));
    }

    // The reader of plain lists takes the common forms...
    void plainListsTaken_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The list may begin with a blank and no semicolon.
        QTest::newRow("charset") << QByteArray(" charset=us-ascii");
        QTest::newRow("quoted-and-tokens") << QByteArray("; charset=\"UTF-8\"; format=flowed; DelSp=yes");
        // Line folds before and after the semicolons and empty parameters at the end must not send
        // the list to the full reader.
        QTest::newRow("folded") << QByteArray(";\n\tboundary=\"----=_Part_1_2.3\"\n ; type=text/plain ;;");
        QTest::newRow("empty-quoted") << QByteArray("name=\"\"");
        // An empty list is taken too, with no parameters as its result.
        QTest::newRow("empty") << QByteArray("  ");
    }

    // This checks that the list is accepted and consumed to its end, not what was read from it.
    // The contents are compared in plainReaderAgreesWithFullReader().
    void plainListsTaken()
    {
        QFETCH(QByteArray, input);
        const char *cursor = input.constData();
        PlainParameters plain;
        QVERIFY(readPlainParameterList(cursor, input.constData() + input.size(), plain));
        QCOMPARE(cursor - input.constData(), input.size());
    }

    // ...and for every list it takes, gives what the full reader gives: the
    // same lower-cased names and values, the same quoted ones, no charset,
    // nothing dropped. Lists are made at random of pieces that stand on
    // either side of the line between the two readers.
    void plainReaderAgreesWithFullReader()
    {
        // Names with "*" carry RFC 2231 meaning and need decoding or joining, and the last one has
        // bytes outside ASCII. The mixed case checks the lowering of names.
        static const char *const names[] = { "charset", "Charset", "name", "a", "b*", "b*0", "x-y", "t%", "n\xc3\xa9" };
        // Here are plain tokens and quoted strings next to values that need more work: backslash
        // pairs, encoded words, 8-bit text, an open quote, a comment and a tab.
        static const char *const values[] = { "us-ascii", "\"UTF-8\"", "\"a b  c\"", "\"\"", "text/plain", "a.b-c_d",
            "\"x\\\"y\"", "\"=?utf-8?q?a?=\"", "=?utf-8?q?a?=", "\"a=b\"", "caf\xc3\xa9", "\"\xc3\xa9\"", "a b",
            "\"open", "x(c)", "utf-8\"", "\"tab\there\"", "''x" };
        // The blank and the empty string leave out the semicolon, so a name can run straight on
        // from the value before it.
        static const char *const separators[] = { ";", "; ", " ;", ";\n ", ";;", " ", "", "(c);", ";\r\n " };
        // The seed is fixed, so each run makes the same lists and a failure can be repeated.
        QRandomGenerator random(2231);
        int taken = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray input;
            // Gives 0 to 3 parameters, so the empty list is tried as well.
            const int count = int(random.bounded(4));
            for (int i = 0; i < count; ++i) {
                input += separators[random.bounded(int(std::size(separators)))];
                input += names[random.bounded(int(std::size(names)))];
                input += random.bounded(4) == 0 ? " = " : "=";
                input += values[random.bounded(int(std::size(values)))];
            }
            if (random.bounded(3) == 0) {
                input += separators[random.bounded(int(std::size(separators)))];
            }
            const char *const end = input.constData() + input.size();
            const char *plainCursor = input.constData();
            PlainParameters plain;
            if (!readPlainParameterList(plainCursor, end, plain)) {
                // Refusing a list is no error: it means that the full reader has to read it. The
                // cursor and the parameters are not looked at after a refusal.
                continue;
            }
            ++taken;
            const char *cursor = input.constData();
            ParameterMap full;
            QByteArray charset;
            QuotedNames quoted;
            // A list the plain reader takes must never be one that the full reader rejects. On
            // failure the list itself is printed.
            QVERIFY2(readParameterListDroppingMalformed(cursor, end, full, charset, false, &quoted), input.constData());
            QCOMPARE(plainCursor - input.constData(), cursor - input.constData());
            // The plain result has no place for a charset, so a list for which the full reader
            // reports one must not be taken.
            QVERIFY(charset.isEmpty());
            ParameterMap fromPlain;
            QStringList quotedPlain;
            for (const PlainParameter &parameter : std::as_const(plain)) {
                // The plain reader hands out names as they came, so they are lowered here before
                // the comparison. Inserting them in order lets the last of several equal names
                // win, as in the full reader.
                const QString name = QString::fromLatin1(parameter.name).toLower();
                // Latin-1 turns each byte into one character. Had the plain reader taken a value
                // with the UTF-8 bytes C3 A9, this would give two characters against the full
                // reader's one, and the maps would differ.
                fromPlain.insert(name, QString::fromLatin1(parameter.value));
                if (parameter.quoted) {
                    quotedPlain.append(name);
                }
            }
            QCOMPARE(fromPlain, full);
            QStringList quotedFull(quoted.cbegin(), quoted.cend());
            // Both lists are sorted because the order in which the two readers note quoted names
            // is not part of what they must agree on.
            quotedPlain.sort();
            quotedFull.sort();
            QCOMPARE(quotedPlain, quotedFull);
        }
        QVERIFY(taken > 100); // the generator reaches the plain reader at all
    }

    // Every prefix of the input, in a buffer of exactly its size.
    void neverReadsPastEnd()
    {
        // The input packs together split segments, a language, a quoted pair, an encoded word, a
        // comment and a broken extended value, so that the cuts fall in the middle of each of
        // them.
        const QByteArray input("a*0*=utf-8'en'a%C3; a*1*=%A4; b=\"x\\\"=?utf-8?q?y?=\" (c) ; c*=x'; d=e/f");
        for (qsizetype length = 0; length <= input.size(); ++length) {
            // The buffer ends exactly at the cut. In the whole input the next bytes would still be
            // there, and reading too far would go unnoticed.
            const ExactBuffer buffer(QByteArrayView(input).first(length));
            // Starting at every offset as well puts the parser in the middle of names, quotes and
            // escapes. The last start equals the end and gives an empty range.
            for (const char *start = buffer.begin(); start <= buffer.end(); ++start) {
                const char *cursor = start;
                ParameterMap result;
                // The return value is ignored because a cut list may well fail. What counts is
                // that the cursor neither moves back nor passes the end.
                parseParameterList(cursor, buffer.end(), result, false);
                QVERIFY(cursor >= start && cursor <= buffer.end());
            }
        }
    }
};

QUORVEL_TEST(TestParameters)
#include "tst_parameters.moc"
