// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the free-text fields and of the Structured
// base: encoded words, the raw-pointer overload, and text written unchanged
// or encoded.

#include "testregistry.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QTest>

using namespace Quorvel;

namespace
{
// A structured family of the smallest kind: keeps the raw value it parsed.
class RawStructured : public Headers::Generics::Structured
{
public:
    // Holds exactly the bytes the last parse() call was given. isEmpty() and both written forms
    // read from it, so it is the only value state of the class.
    QByteArray raw;
    // Counts parse() calls, so a test can tell that from7BitString() went through the parser
    // exactly once, also for an empty value.
    int parses = 0;
    QByteArray as7BitString(bool withFieldName) const override { return withFieldName ? typeIntro() + raw : raw; }
    void clear() override { raw.clear(); }
    bool isEmpty() const override { return raw.isEmpty(); }
    const char *type() const override { return "X-Raw"; }

protected:
    // Accepts everything from scursor up to send, moves the cursor to the end and reports success.
    // An empty range is no failure: it replaces raw with an empty array, which is how an old value
    // gets dropped.
    bool parse(const char *&scursor, const char *const send, bool) override
    {
        ++parses;
        raw = QByteArray(scursor, send - scursor);
        scursor = send;
        return true;
    }
};
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table first,
// and the slot of the same name without that ending then runs once for each row.
class TestTextHeaders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One encoded word reads as the same text in a Subject, a display name
    // and a file name, and is decoded once.
    void encodedWordsReadAlike_data()
    {
        // Column names must match the QFETCH names in encodedWordsReadAlike(), since Qt Test looks
        // them up by name at run time.
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<QString>("text");

        // The blank inside the base64 text is skipped: SGVs and bG8= decode to "Hel" and "lo".
        QTest::newRow("b text holding a space") << QByteArray("=?utf-8?B?SGVs bG8=?=") << QStringLiteral("Hello");
        // A lone question mark does not end the word; only the closing "?=" does, so the text is
        // "a?b".
        QTest::newRow("q text holding a question mark") << QByteArray("=?utf-8?Q?a?b?=") << QStringLiteral("a?b");
        // The first word ends with the byte C3 and the second holds A9 (qQ==). Neither is a
        // character alone, so the bytes of adjacent words of one charset must be joined before
        // decoding, and the charset names compared without regard to case.
        QTest::newRow("utf-8 character split between two words")
            << QByteArray("=?utf-8?Q?caf=C3?= =?UTF-8?B?qQ==?=") << QStringLiteral("caf\u00e9");
        // The escapes spell out =?utf-8?Q?x?= as plain text. A second decoding pass would turn it
        // into "x".
        QTest::newRow("decoded text that looks like a word")
            << QByteArray("=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?=") << QStringLiteral("=?utf-8?Q?x?=");
        // E9 is é in Latin-1 and C3 A9 is é in UTF-8, so each word needs its own charset. The
        // blank between the two words is not part of the text.
        QTest::newRow("two charsets") << QByteArray("=?iso-8859-1?q?caf=E9?= =?utf-8?q?=C3=A9?=")
                                      << QStringLiteral("caf\u00e9\u00e9");
        // With no codec for the name, the bytes C3 A9 are still read as UTF-8 and give é.
        QTest::newRow("charset unknown to Qt") << QByteArray("=?x-unknown?q?caf=C3=A9?=")
                                               << QStringLiteral("caf\u00e9");
        // The base64 holds 8C 63 B9 E6. The pair 8C 63 lies outside plain EUC-KR, where both bytes
        // are A1 or higher, so it reads only with the wider code.
        QTest::newRow("cp949 is Windows' Unified Hangul Code")
            << QByteArray("=?cp949?B?jGO55g==?=") << QStringLiteral("\ub620\ubc29");
        // The bytes are D6 D0 9C 79. The second pair is outside GB2312 proper, so the label has to
        // be read as the larger GBK set.
        QTest::newRow("gb2312 holding GBK characters")
            << QByteArray("=?gb2312?B?1tCceQ==?=") << QStringLiteral("\u4e2d\u6e2c");
        // Each word opens with the escape to the Japanese set and closes with ESC ( B, the return
        // to ASCII. Neither escape may show in the joined text.
        QTest::newRow("iso-2022-jp words, each back in ASCII at its end")
            << QByteArray("=?iso-2022-jp?B?GyRCJDMkcyRLJEEkTxsoQg==?= =?ISO-2022-JP?B?GyRCQCQzJhsoQg==?=")
            << QStringLiteral("\u3053\u3093\u306b\u3061\u306f\u4e16\u754c");
        // The first word switches to the Japanese set and never leaves it; the second starts
        // without an escape. Decoded alone, its bytes would read as ASCII, so the shift state has
        // to carry over from word to word.
        QTest::newRow("iso-2022-jp run split between two words")
            << QByteArray("=?iso-2022-jp?B?GyRCJDMkcyRL?= =?iso-2022-jp?B?JEEkT0AkMyYbKEI=?=")
            << QStringLiteral("\u3053\u3093\u306b\u3061\u306f\u4e16\u754c");
        // The words hold FF FE 68 00 and FF FE E9 00. The second mark sits in the middle of the
        // joined bytes and must not be left in the text as U+FEFF.
        QTest::newRow("utf-16 words, each with a byte order mark")
            << QByteArray("=?utf-16?B?//5oAA==?= =?UTF-16?B?//7pAA==?=") << QStringLiteral("h\u00e9");
        // Bytes above 7F contradict the us-ascii label. C3 A9 is valid UTF-8 and is read as such;
        // in the next row E9 alone is not, and is read as Latin-1.
        QTest::newRow("us-ascii word holding utf-8")
            << QByteArray("=?us-ascii?Q?caf=C3=A9?=") << QStringLiteral("caf\u00e9");
        QTest::newRow("ANSI_X3.4-1968 word holding latin-1")
            << QByteArray("=?ANSI_X3.4-1968?Q?caf=E9?=") << QStringLiteral("caf\u00e9");
        // The odd charset name does not stop the word from being recognised; its text is still
        // decoded.
        QTest::newRow("blank inside the charset") << QByteArray("=?a b?q?x?=") << QStringLiteral("x");
        // Only B and Q name an encoding here. Any other name leaves the whole word in the text
        // undecoded.
        QTest::newRow("codec name that is no rfc2047 encoding")
            << QByteArray("=?utf-8?base64?YQ==?=") << QStringLiteral("=?utf-8?base64?YQ==?=");
        // The same name in two raw forms: C3 B6 is valid UTF-8 and gives ö, while F6 followed by
        // "r" is not, so the next row falls back to Latin-1.
        QTest::newRow("raw utf-8") << QByteArray("J\xC3\xB6rg") << QStringLiteral("J\u00f6rg");
        QTest::newRow("raw latin-1") << QByteArray("J\xF6rg") << QStringLiteral("J\u00f6rg");
    }

    void encodedWordsReadAlike()
    {
        QFETCH(QByteArray, words);
        QFETCH(QString, text);

        Headers::Subject subject;
        subject.from7BitString(words);
        QCOMPARE(subject.asUnicodeString(), text);

        Headers::From from;
        // Here the words stand as an unquoted phrase before the address, so they pass through the
        // address grammar rather than the free-text reader used for Subject.
        from.from7BitString(words + " <a@example.org>");
        QCOMPARE(from.displayNames(), QStringList { text });

        Headers::ContentDisposition disposition;
        // Inside a quoted string RFC 2047 permits no encoded words, but mail carries them there,
        // and the file name is expected to be decoded all the same.
        disposition.from7BitString("attachment; filename=\"" + words + "\"");
        QCOMPARE(disposition.filename(), text);
    }

    void subjectDecodesEncodedWords()
    {
        Headers::Subject s;
        s.from7BitString(QByteArray("=?UTF-8?B?w6k=?= x"));
        QCOMPARE(s.asUnicodeString(), QStringLiteral("é x"));
        // The charset is taken over from the encoded word that was read. The comparison ignores
        // case because only the choice of charset matters here.
        QCOMPARE(s.rfc2047Charset().toUpper(), QByteArray("UTF-8"));
        QVERIFY(s.as7BitString(true).startsWith("Subject: "));
        // Only the word holding é is encoded when written; "x" stays plain. The base64 w6k= stands
        // for the bytes C3 A9.
        QCOMPARE(s.as7BitString(false), QByteArray("=?UTF-8?B?w6k=?= x"));
    }

    void rawPointerOverloadReadsOnlyTheGivenBytes()
    {
        const char raw[] = "Hello worldTRAILING";
        Headers::Subject s;
        // "Hello world" is 11 bytes long. Reading on to the terminating NUL would add TRAILING to
        // the text.
        s.from7BitString(raw, 11);
        QCOMPARE(s.asUnicodeString(), QStringLiteral("Hello world"));
    }

    void asciiTextWrittenUnchanged_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("utf8") << QByteArray("UTF-8");
        QTest::newRow("latin1") << QByteArray("ISO-8859-1");
    }

    void asciiTextWrittenUnchanged()
    {
        QFETCH(QByteArray, charset);
        Headers::Organization o;
        // Parentheses and commas have a meaning in structured fields but none in free text, so
        // they are neither quoted nor encoded, whichever charset is asked for.
        o.fromUnicodeString(QStringLiteral("Plain (text), here"), charset);
        QCOMPARE(o.as7BitString(true), QByteArray("Organization: Plain (text), here"));
    }

    void unicodeTextWrittenAsEncodedWord()
    {
        Headers::Subject s;
        s.fromUnicodeString(QStringLiteral("Grüße aus Köln"), "iso-8859-1");
        // The run from the first to the last non-ASCII word becomes one encoded word, with "aus"
        // inside it and blanks written as underscores. The charset name was given in lower case
        // and is written in upper case.
        QCOMPARE(s.as7BitString(false), QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?="));
        Headers::Subject back;
        back.from7BitString(s.as7BitString(false));
        QCOMPARE(back.asUnicodeString(), s.asUnicodeString());
    }

    void lineEndsInTextCannotAddFields()
    {
        Headers::Subject s;
        // The text is pure ASCII, so the charset alone gives no reason to encode it; the line end
        // is what needs care.
        s.fromUnicodeString(QStringLiteral("Hello\nBcc: victim@example.org"), "us-ascii");
        const QByteArray written = s.as7BitString(true);
        // A line end in the output would make "Bcc:" a field of its own for whoever reads the
        // message.
        QVERIFY(!written.contains('\n'));
        Headers::Subject back;
        back.from7BitString(s.as7BitString(false));
        // Compared with what s itself reports, not with the literal, so the check holds whether
        // the line end is kept or replaced, as long as both directions agree.
        QCOMPARE(back.asUnicodeString(), s.asUnicodeString());
    }

    void charsetDefaults()
    {
        Headers::Subject s;
        // A header that was never given a charset reports this one. Names set later are kept in
        // upper case, as the next check shows.
        QCOMPARE(s.rfc2047Charset(), QByteArray("ISO-8859-1"));
        s.setRFC2047Charset("utf-8");
        QCOMPARE(s.rfc2047Charset(), QByteArray("UTF-8"));
    }

    void clearKeepsCharset()
    {
        Headers::Subject s;
        s.fromUnicodeString(QStringLiteral("x"), "utf-8");
        // Clearing drops the text only. The charset remains, so a header that is refilled keeps
        // its encoding.
        s.clear();
        QVERIFY(s.isEmpty());
        QCOMPARE(s.rfc2047Charset(), QByteArray("UTF-8"));
    }

    void genericNames()
    {
        // A length of -1 takes the whole string as the name. With a length of 5, only "X-Foo" is
        // taken out of "X-Foo: bar" below.
        Headers::Generic whole("X-Foo", -1);
        QCOMPARE(QByteArray(whole.type()), QByteArray("X-Foo"));
        Headers::Generic part("X-Foo: bar", 5);
        QCOMPARE(QByteArray(part.type()), QByteArray("X-Foo"));
        part.from7BitString(QByteArray("bar"));
        QVERIFY(!part.isEmpty());
        part.clear();
        // For a Generic, clear() removes the name along with the text, unlike the charset of a
        // Subject, which outlasts it.
        QVERIFY(part.type() == nullptr);
        QVERIFY(part.isEmpty());

        Headers::Generic none;
        none.from7BitString(QByteArray("text"));
        QVERIFY(none.isEmpty()); // no name, nothing to write
        none.setType(nullptr);
        QVERIFY(none.type() == nullptr);
    }

    void mimeHeaderAndIs()
    {
        // The "content-" prefix is matched without regard to case and only at the start of the
        // name, so "X-Content-Foo" is no MIME header.
        Headers::Generic g("content-foo");
        QVERIFY(g.isMimeHeader());
        Headers::Generic x("X-Content-Foo");
        QVERIFY(!x.isMimeHeader());
        Headers::Subject s;
        QVERIFY(s.is("SUBJECT"));
        // The whole name has to match; a name that merely begins with "Subject" is refused.
        QVERIFY(!s.is("Subjects"));
        QVERIFY(!s.isMimeHeader());
        Headers::ContentDescription cd;
        QVERIFY(cd.isMimeHeader());
    }

    void structuredReadsThroughParse()
    {
        RawStructured h;
        h.from7BitString(QByteArray("=?UTF-8?B?w6k=?= raw"));
        QCOMPARE(h.parses, 1);
        // The encoded word stays raw bytes for this base, so unlike with Subject, its charset is
        // not taken over and the default remains.
        QCOMPARE(h.rfc2047Charset(), QByteArray("ISO-8859-1"));
        // Without a family's own version the 7-bit form is shown as it is.
        QCOMPARE(h.asUnicodeString(), QStringLiteral("=?UTF-8?B?w6k=?= raw"));
        // An empty value is handed to parse() too. If it were skipped, the earlier value would
        // survive and isEmpty() would be false.
        h.from7BitString(QByteArray());
        QCOMPARE(h.parses, 2);
        QVERIFY(h.isEmpty());
    }

    void structuredKeepsCharsetSetBefore()
    {
        RawStructured h;
        h.setRFC2047Charset("utf-8");
        h.from7BitString(QByteArray("x"));
        QCOMPARE(h.rfc2047Charset(), QByteArray("UTF-8"));
    }

    void structuredFromUnicodeGoesThroughLatin1()
    {
        RawStructured h;
        h.fromUnicodeString(QStringLiteral("café €"), "utf-8");
        // The text is turned into Latin-1 bytes before parsing: é becomes E9, and €, which Latin-1
        // lacks, becomes a question mark. The given charset is still remembered, though it did not
        // shape these bytes.
        QCOMPARE(h.raw, QByteArray("caf\xe9 ?"));
        QCOMPARE(h.rfc2047Charset(), QByteArray("UTF-8"));
    }

    void textHeaderNames_data()
    {
        QTest::addColumn<QByteArray>("created");
        QTest::addColumn<QByteArray>("expected");
        // The header is a temporary that dies at the end of the statement. QByteArray copies the
        // name, so the row does not depend on the header's lifetime.
        QTest::newRow("subject") << QByteArray(Headers::Subject().type()) << QByteArray("Subject");
        QTest::newRow("organization") << QByteArray(Headers::Organization().type()) << QByteArray("Organization");
        QTest::newRow("user-agent") << QByteArray(Headers::UserAgent().type()) << QByteArray("User-Agent");
        QTest::newRow("content-description")
            << QByteArray(Headers::ContentDescription().type()) << QByteArray("Content-Description");
        QTest::newRow("content-location")
            << QByteArray(Headers::ContentLocation().type()) << QByteArray("Content-Location");
    }

    void textHeaderNames()
    {
        QFETCH(QByteArray, created);
        QFETCH(QByteArray, expected);
        QCOMPARE(created, expected);
    }
};

QUORVEL_TEST(TestTextHeaders)
#include "tst_textheaders.moc"
