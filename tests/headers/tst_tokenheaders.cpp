// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the token, phrase-list and dot-atom
// families, Keywords and MIME-Version.

#include "testregistry.h"

#include "debugcapture.h"
#include "headertesthelpers.h"

#include <quorvel/headers.h>

#include <QTest>

using namespace Quorvel;

namespace
{

// Gives the Token family a field name, so that its written form can be checked, and opens parse()
// through ParseOpen so that parseValue() can see the result.
class TestToken : public ParseOpen<Headers::Generics::Token>
{
public:
    const char *type() const override { return "X-Token"; }
};

using TestKeywords = ParseOpen<Headers::Keywords>;
using TestVersion = ParseOpen<Headers::MIMEVersion>;

} // namespace

class TestTokenHeaders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // In each failing row the expected token is empty, because a failed parse also wipes the
    // earlier value. A trailing message goes with success: the token is kept and the rest only
    // reported.
    void tokenParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("trailingMessage");

        // The comment counts as white space, so nothing is left over after the token and no
        // message is expected.
        QTest::newRow("comment-is-white-space")
            << QByteArray(" quoted-printable (comment)") << true << QByteArray("quoted-printable") << false;
        QTest::newRow("trailing-word") << QByteArray("7bit x") << true << QByteArray("7bit") << true;
        QTest::newRow("empty") << QByteArray("") << false << QByteArray() << false;
        // Once blanks and the comment are skipped nothing remains, and a token needs at least one
        // character.
        QTest::newRow("only-cfws") << QByteArray("  (nothing) ") << false << QByteArray() << false;
        QTest::newRow("tspecial-first") << QByteArray("/base64") << false << QByteArray() << false;
        // The slash is no token character, so the token ends before it and "/plain" counts as
        // trailing garbage. In the row above, the slash comes first and leaves no token at all.
        QTest::newRow("stops-at-slash") << QByteArray("text/plain") << true << QByteArray("text") << true;
        // Bytes above 7F cannot be part of a token, so the first byte already makes the parse
        // fail.
        QTest::newRow("8bit-not-a-token") << QByteArray("\xe9t\xe9") << false << QByteArray() << false;
    }

    void tokenParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QByteArray, token);
        QFETCH(bool, trailingMessage);

        TestToken t;
        // Without an earlier value the failing rows could not tell a cleared token from one that
        // was never set.
        t.setToken("old");
        // Created before the parse, so that it catches the messages parseValue() causes.
        DebugCapture capture;
        QCOMPARE(parseValue(t, value), ok);
        QCOMPARE(t.token(), token);
        QCOMPARE(t.isEmpty(), token.isEmpty());
        const QString expected
            = QStringLiteral("Tokenizer Warning: trailing garbage after token in header allowing only a single token!");
        if (trailingMessage) {
            QCOMPARE(capture.messages().size(), 1);
            // The items are spaced by the debug stream; the message ends with a line end.
            QCOMPARE(capture.messages().first(), expected + QStringLiteral(" \n"));
        } else {
            // On failure the unexpected messages are shown, joined by a bar.
            QVERIFY2(capture.messages().isEmpty(), qPrintable(capture.messages().join(QLatin1Char('|'))));
        }
    }

    void tokenSetAndWrite()
    {
        TestToken t;
        QVERIFY(t.isEmpty());
        // An empty header writes nothing, not even its name, although the name was asked for.
        QCOMPARE(t.as7BitString(true), QByteArray());
        // setToken() does not check the grammar: blanks are stored and written as given, though
        // parse() would stop at the first one.
        t.setToken("not a token");
        QCOMPARE(t.as7BitString(false), QByteArray("not a token"));
        QCOMPARE(t.as7BitString(true), QByteArray("X-Token: not a token"));
        t.clear();
        QVERIFY(t.token().isNull());
        QVERIFY(t.isEmpty());
    }

    void phraseListParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("phrases");

        // Words without a comma between them form one phrase, the empty element between two commas
        // yields none, and the comma inside quotes does not split.
        QTest::newRow("quoted-comma-and-empty-element")
            << QByteArray("foo, bar baz,,\"one, two\"") << true
            << QStringList { QStringLiteral("foo"), QStringLiteral("bar baz"), QStringLiteral("one, two") };
        // A list without phrases is still a successful parse, so the result has to be told from
        // failure by the return value, not by emptiness.
        QTest::newRow("only-commas") << QByteArray(", ,") << true << QStringList();
        QTest::newRow("empty") << QByteArray() << true << QStringList();
        QTest::newRow("leading-trailing-comma") << QByteArray(",a,") << true << QStringList { QStringLiteral("a") };
        // The comment between "a" and "b" acts as white space, so the words join to "a b" with a
        // single blank.
        QTest::newRow("comments-dropped")
            << QByteArray("(c) a (d) b, c") << true << QStringList { QStringLiteral("a b"), QStringLiteral("c") };
        QTest::newRow("encoded-word") << QByteArray("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=, x") << true
                                      << QStringList { QStringLiteral("Grüße"), QStringLiteral("x") };
        // The phrases read before the error stay in the list, unlike a token, which is lost on
        // failure. A caller that ignores the return value sees "foo" alone.
        QTest::newRow("failure-keeps-earlier")
            << QByteArray("foo, @bar") << false << QStringList { QStringLiteral("foo") };
        // After "foo" only a comma or the end may follow. The semicolon is neither, so the parse
        // fails with "foo" already stored.
        QTest::newRow("missing-comma-then-special")
            << QByteArray("foo ; bar") << false << QStringList { QStringLiteral("foo") };
    }

    void phraseListParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QStringList, phrases);

        TestKeywords k;
        QCOMPARE(parseValue(k, value), ok);
        QCOMPARE(k.phrases(), phrases);
        QCOMPARE(k.isEmpty(), phrases.isEmpty());
    }

    void keywordsWriteBack()
    {
        Headers::Keywords k;
        k.from7BitString(QByteArray("foo, bar baz,,\"one, two\""));
        // A phrase holding a comma is quoted, so that it reads back as one.
        QCOMPARE(k.as7BitString(true), QByteArray("Keywords: foo, bar baz, \"one, two\""));
        // The readable form joins the phrases without quotes, so "one, two" looks like two
        // entries. Only the 7-bit form can be read back without loss.
        QCOMPARE(k.asUnicodeString(), QStringLiteral("foo, bar baz, one, two"));

        Headers::Keywords none;
        none.from7BitString(QByteArray(", ,"));
        QVERIFY(none.isEmpty());
        QCOMPARE(none.as7BitString(true), QByteArray());
        QCOMPARE(none.asUnicodeString(), QString());
    }

    void keywordsEncodeNonAscii()
    {
        Headers::Keywords k;
        k.fromUnicodeString(QStringLiteral("Grüße"), "ISO-8859-1");
        QCOMPARE(k.phrases(), QStringList { QStringLiteral("Grüße") });
        // The umlaut and the sharp s become the Latin-1 bytes FC and DF, written in Q encoding.
        QCOMPARE(k.as7BitString(true), QByteArray("Keywords: =?ISO-8859-1?Q?Gr=FC=DFe?="));
    }

    void keywordsClear()
    {
        Headers::Keywords k;
        k.from7BitString(QByteArray("a, b"));
        k.clear();
        QVERIFY(k.isEmpty());
        QVERIFY(k.phrases().isEmpty());
    }

    void mimeVersion_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("trailingMessage");

        QTest::newRow("comment") << QByteArray("1.0 (generated)") << true << QByteArray("MIME-Version: 1.0") << false;
        QTest::newRow("leading-cfws") << QByteArray(" (x) 1.0") << true << QByteArray("MIME-Version: 1.0") << false;
        QTest::newRow("trailing-garbage") << QByteArray("1.0 x") << true << QByteArray("MIME-Version: 1.0") << true;
        // A dot must be followed by more atom text to belong to the dot-atom. The value is
        // therefore "1", and the remaining dot brings the message.
        QTest::newRow("final-dot-not-taken") << QByteArray("1.") << true << QByteArray("MIME-Version: 1") << true;
        // No dot-atom can start with "@", so the parse fails and the 2.0 set beforehand stays. The
        // Token family behaves the other way and clears its value.
        QTest::newRow("lone-at-keeps-old") << QByteArray("@") << false << QByteArray("MIME-Version: 2.0") << false;
        QTest::newRow("empty-keeps-old") << QByteArray("") << false << QByteArray("MIME-Version: 2.0") << false;
    }

    void mimeVersion()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QByteArray, written);
        QFETCH(bool, trailingMessage);

        TestVersion v;
        // This value has to be in place before the capture starts: the failing rows expect to find
        // it unchanged.
        QVERIFY(parseValue(v, QByteArray("2.0")));
        DebugCapture capture;
        QCOMPARE(parseValue(v, value), ok);
        QCOMPARE(v.as7BitString(true), written);
        // "MIME-Version: " is 14 characters long, so mid(14) leaves the bare value, for example
        // "1.0".
        QCOMPARE(v.asUnicodeString().toLatin1(), written.mid(14));
        const QString expected = QStringLiteral(
            "Tokenizer Warning: trailing garbage after dot-atom in header allowing only a single dot-atom!");
        if (trailingMessage) {
            QCOMPARE(capture.messages().size(), 1);
            QCOMPARE(capture.messages().first(), expected + QStringLiteral(" \n"));
        } else {
            QVERIFY2(capture.messages().isEmpty(), qPrintable(capture.messages().join(QLatin1Char('|'))));
        }
    }

    void mimeVersionEmpty()
    {
        Headers::MIMEVersion v;
        QVERIFY(v.isEmpty());
        // Before any value is read there is no default version: nothing is written until a parse
        // succeeds.
        QCOMPARE(v.as7BitString(true), QByteArray());
        v.from7BitString(QByteArray("1.0"));
        QVERIFY(!v.isEmpty());
        v.clear();
        QVERIFY(v.isEmpty());
    }
};

QUORVEL_TEST(TestTokenHeaders)
#include "tst_tokenheaders.moc"
