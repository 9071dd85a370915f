// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the encoded-word grammar in header values.

#include "testregistry.h"

#include "debugcapture.h"
#include "parsing/exactbuffer.h"

#include <quorvel/headerparsing.h>

#include <QTest>

using namespace Quorvel;
using namespace Quorvel::HeaderParsing;

// Checks the decoding of a single encoded word, starting after its opening '=', and what is left
// behind when decoding fails. On success the text, language, charset and cursor are all compared;
// on failure the first three must keep the caller's values while the cursor still moves, so that a
// scanner can go on from there. Warnings are part of the contract and are read through a capture
// created before the call. The last two slots cover a very long word and reads at each cut of the
// input.
class TestEncodedWord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("input"); // after the opening '='
        QTest::addColumn<QByteArray>("defaultCharset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("charset");
        // Offset from the start of the input to just behind the closing "?=". In the first row
        // that is 7 for "?utf-8?", 2 for "q?", 9 for the text and 2 for the closer, 20 in all, so
        // " x" stays unread.
        QTest::addColumn<int>("stop");

        QTest::newRow("q-utf8") << QByteArray("?utf-8?q?caf=C3=A9?= x") << QByteArray() << QStringLiteral("caf\u00e9")
                                << QByteArray() << QByteArray("UTF-8") << 20;
        // Base64 Y2Fm6Q== holds the bytes 63 61 66 E9, and E9 is é in Latin-1. The charset is
        // reported in upper case, however it was written.
        QTest::newRow("b-latin1") << QByteArray("?ISO-8859-1?B?Y2Fm6Q==?=") << QByteArray()
                                  << QStringLiteral("caf\u00e9") << QByteArray() << QByteArray("ISO-8859-1") << 24;
        QTest::newRow("q-underscore-is-space") << QByteArray("?us-ascii?Q?a_b?=") << QByteArray()
                                               << QStringLiteral("a b") << QByteArray() << QByteArray("US-ASCII") << 17;
        QTest::newRow("empty-text") << QByteArray("?utf-8?q?"
                                                  "?=")
                                    << QByteArray() << QString() << QByteArray() << QByteArray("UTF-8") << 11;
        // With neither a charset nor a default the bytes are read as Latin-1, but the reported
        // charset stays empty. If a default is used, as in the next row, it is reported like a
        // written one.
        QTest::newRow("no-charset-empty-default-is-latin1")
            << QByteArray("??q?caf=E9?=") << QByteArray() << QStringLiteral("caf\u00e9") << QByteArray() << QByteArray()
            << 12;
        QTest::newRow("no-charset-uses-default")
            << QByteArray("??q?caf=C3=A9?=") << QByteArray("utf-8") << QStringLiteral("caf\u00e9") << QByteArray()
            << QByteArray("UTF-8") << 15;
        // An unknown name does not fail the word and is still reported. The byte E9 alone is not
        // valid UTF-8 and is read as Latin-1, while C3 A9 in the next row is read as UTF-8; both
        // give é.
        QTest::newRow("unknown-charset-read-as-latin1")
            << QByteArray("?x-bogus?q?caf=E9?=") << QByteArray() << QStringLiteral("caf\u00e9") << QByteArray()
            << QByteArray("X-BOGUS") << 19;
        // Read as the unstructured decoder reads a charset it does not know.
        QTest::newRow("unknown-charset-utf-8-read-as-utf-8")
            << QByteArray("?x-bogus?q?caf=C3=A9?=") << QByteArray() << QStringLiteral("caf\u00e9") << QByteArray()
            << QByteArray("X-BOGUS") << 22;
        // C3 opens a two-byte UTF-8 character whose second byte is missing. The decoder must be
        // flushed at the end of the word, or the replacement character would be lost.
        QTest::newRow("character-cut-off-at-the-end")
            << QByteArray("?utf-8?q?caf=C3?=") << QByteArray() << QStringLiteral("caf\ufffd") << QByteArray()
            << QByteArray("UTF-8") << 17;
        QTest::newRow("language") << QByteArray("?utf-8*en?q?a?=") << QByteArray() << QStringLiteral("a")
                                  << QByteArray("en") << QByteArray("UTF-8") << 15;
        // Only the first star separates charset and language; later ones belong to the language,
        // so the result is "en*x".
        QTest::newRow("second-star-in-language")
            << QByteArray("?utf-8*en*x?q?a?=") << QByteArray() << QStringLiteral("a") << QByteArray("en*x")
            << QByteArray("UTF-8") << 17;
        QTest::newRow("only-language-uses-default")
            << QByteArray("?*en?q?caf=E9?=") << QByteArray() << QStringLiteral("caf\u00e9") << QByteArray("en")
            << QByteArray() << 15;
        QTest::newRow("blanks-do-not-end-word") << QByteArray("?utf-8?q?a b?=") << QByteArray() << QStringLiteral("a b")
                                                << QByteArray() << QByteArray("UTF-8") << 14;
    }

    void decode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, defaultCharset);
        QFETCH(QString, text);
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, charset);
        QFETCH(int, stop);

        const char *cursor = input.constData();
        // The outputs start with leftovers, so rows that expect an empty text, language or charset
        // prove that old values are cleared.
        QString result = QStringLiteral("stale");
        QByteArray lang = "stale";
        QByteArray cs = "stale";
        QVERIFY(parseEncodedWord(cursor, input.constData() + input.size(), result, lang, cs, defaultCharset));
        QCOMPARE(result, text);
        QCOMPARE(lang, language);
        QCOMPARE(cs, charset);
        QCOMPARE(cursor - input.constData(), stop);
    }

    // In the q encoding a '?' that is not followed by '=' does not end the word. It is kept in the
    // text with a warning, and the cursor stops at 17, behind "?=" and before the 'c'.
    void strayQuestionMark()
    {
        const QByteArray input("?us-ascii?q?a?b?=c");
        const char *cursor = input.constData();
        QString text;
        QByteArray lang;
        QByteArray cs;
        DebugCapture capture;
        QVERIFY(parseEncodedWord(cursor, input.constData() + input.size(), text, lang, cs));
        QCOMPARE(text, QStringLiteral("a?b"));
        QCOMPARE(cursor - input.constData(), 17);
        QCOMPARE(capture.messages(),
            QStringList { QStringLiteral("Tokenizer Warning: Stray '?' in q-encoded word, ignoring this.") });
    }

    // The stop column tells where a caller resumes. An empty message means that the failure must
    // be silent, as it is when no encoded word begins here.
    void failure_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("message");

        // The first byte is consumed even though it is not a '?', hence 1 and not 0.
        QTest::newRow("not-a-question-mark") << QByteArray("x?utf-8?q?a?=") << 1 << QString();
        QTest::newRow("empty-input") << QByteArray() << 0 << QString();
        QTest::newRow("ends-in-charset") << QByteArray("?utf-8") << 6 << QStringLiteral("Premature end of EncodedWord");
        QTest::newRow("ends-after-charset")
            << QByteArray("?utf-8?") << 7 << QStringLiteral("Premature end of EncodedWord");
        QTest::newRow("ends-in-encoding")
            << QByteArray("?utf-8?q") << 8 << QStringLiteral("Premature end of EncodedWord");
        QTest::newRow("ends-after-third-question-mark")
            << QByteArray("?utf-8?q?") << 9 << QStringLiteral("Premature end of EncodedWord");
        // A '?' as the very last byte may look like the start of "?=", but the byte after it is
        // out of bounds and must not be looked at. The word counts as cut off, and the cursor is
        // at the end, 13.
        QTest::newRow("last-byte-question-mark")
            << QByteArray("?utf-8?q?abc?") << 13 << QStringLiteral("Premature end of EncodedWord");
        QTest::newRow("no-closer") << QByteArray("?utf-8?q?abc def") << 16
                                   << QStringLiteral("Premature end of EncodedWord");
        // The closer is found before the encoding is judged, so the whole word is passed over: 9 +
        // 3 + 2 = 14, and " rest" remains for the caller.
        QTest::newRow("unknown-encoding")
            << QByteArray("?utf-8?x?abc?= rest") << 14 << QStringLiteral("unknown Encoding: \" \"x\" \"");
        // Only the short encoding names of the header grammar count. A general codec lookup by
        // name would find base64 and wrongly accept this word.
        QTest::newRow("codec name that is no rfc2047 encoding")
            << QByteArray("?utf-8?base64?YQ==?= rest") << 20 << QStringLiteral("unknown Encoding: \" \"base64\" \"");
    }

    void failure()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, stop);
        QFETCH(QString, message);

        const char *cursor = input.constData();
        QString text = QStringLiteral("kept");
        QByteArray lang = "kept";
        QByteArray cs = "kept";
        DebugCapture capture;
        QVERIFY(!parseEncodedWord(cursor, input.constData() + input.size(), text, lang, cs));
        QCOMPARE(cursor - input.constData(), stop);
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(lang, QByteArray("kept"));
        QCOMPARE(cs, QByteArray("kept"));
        if (message.isEmpty()) {
            // Comparing with an empty list rejects warnings of all kinds, while the other branch
            // looks for one given message and prints the captured ones if it is absent.
            QCOMPARE(capture.messages(), QStringList());
        } else {
            QVERIFY2(capture.contains(QStringLiteral("Tokenizer Warning: ") + message),
                qPrintable(capture.messages().join(QLatin1Char('|'))));
        }
    }

    void longWord()
    {
        // A 10 MB word is decoded in one pass.
        QByteArray input("?us-ascii?q?");
        input += QByteArray(10 * 1024 * 1024, 'a');
        input += "?=";
        const char *cursor = input.constData();
        QString text;
        QByteArray lang;
        QByteArray cs;
        QVERIFY(parseEncodedWord(cursor, input.constData() + input.size(), text, lang, cs));
        QCOMPARE(text.size(), 10 * 1024 * 1024);
        // The cursor has to reach the end as well, so a word decoded only in part cannot pass.
        QCOMPARE(cursor, input.constData() + input.size());
    }

    // Every prefix of the input, in a buffer of exactly its size.
    void neverReadsPastEnd()
    {
        // The input combines a language, a stray '?', hex escapes and a second word in base64. As
        // the start moves along, it also lands on the '?' of that second word, which is then read
        // as a word of its own.
        const QByteArray input("?utf-8*en?q?a?b=C3=A9?= ?iso-8859-1?B?Y2Fm6Q==?=");
        for (qsizetype length = 0; length <= input.size(); ++length) {
            const ExactBuffer buffer(QByteArrayView(input).first(length));
            for (const char *start = buffer.begin(); start <= buffer.end(); ++start) {
                const char *cursor = start;
                QString text;
                QByteArray lang;
                QByteArray cs;
                parseEncodedWord(cursor, buffer.end(), text, lang, cs);
                QVERIFY(cursor >= start && cursor <= buffer.end());
            }
        }
    }
};

QUORVEL_TEST(TestEncodedWord)
#include "tst_encodedword.moc"
