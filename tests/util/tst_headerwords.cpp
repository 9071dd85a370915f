// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the header word encoder and the charset
// name cache.

#include "testregistry.h"

#include "codecs/varnel_p.h"
#include "util/headerwords_p.h"

#include <quorvel/utils.h>

#include <QTest>

using namespace Quorvel;

// Checks how text becomes mail header bytes: which words are encoded, under which label and where
// they are cut, and how field names, charset names and quoted strings are written. Many slots have
// a partner ending in `_data`; Qt Test runs the test once per row of it, and the names and types
// in QFETCH must match its columns. Some rows fix the exact bytes, while the read-back test
// decodes the output and compares the text. The charset name cache outlives a single slot, so the
// test of shared pointers has to run before the one that fills the cache.
class TestHeaderWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // In these rows the label tells which path was taken: the caller's own spelling when its
    // charset is used, utf-8 when a known charset cannot carry the text, and UTF-8 when the name
    // is unknown or empty.
    void encodeWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<bool>("addressMode");
        QTest::addColumn<QByteArray>("expected");

        // The encoded span runs from the first word that needs it to the last, so the plain "aus"
        // goes inside. The Q form writes a blank as an underscore, and ü, ß and ö are the single
        // bytes FC, DF and F6.
        QTest::newRow("latin1-span-covers-plain-word-between")
            << QStringLiteral("Grüße aus Köln") << QByteArray("ISO-8859-1") << false
            << QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=");
        // "Wörld" is six bytes in UTF-8 (57 C3 B6 72 6C 64), which give eight Base64 digits
        // without padding. The plain words on either side stay outside.
        QTest::newRow("utf8-single-word-base64") << QStringLiteral("Hello Wörld foo") << QByteArray("UTF-8") << false
                                                 << QByteArray("Hello =?UTF-8?B?V8O2cmxk?= foo");
        // ISO-8859-1 has no euro sign. Only the word that holds it is encoded, and its bytes E2 82
        // AC give 4oKs.
        QTest::newRow("unrepresentable-falls-back-to-utf8") << QStringLiteral("Preis 10 €") << QByteArray("ISO-8859-1")
                                                            << false << QByteArray("Preis 10 =?utf-8?B?4oKs?=");
        // Read back under that label, 0x80 to 0x9F would be windows-1252.
        QTest::newRow("c1-control-under-latin1-written-in-utf8")
            << QString(QStringLiteral("a ") + QChar(0x95) + QStringLiteral("b")) << QByteArray("ISO-8859-1") << false
            << QByteArray("a =?utf-8?B?wpVi?=");
        // The comma alone makes "Doe," need encoding here, because a bare comma separates
        // addresses. The next row shows the same text left alone without address mode.
        QTest::newRow("address-mode-encodes-specials") << QStringLiteral("Doe, John") << QByteArray("ISO-8859-1")
                                                       << true << QByteArray("=?ISO-8859-1?Q?Doe=2C?= John");
        QTest::newRow("specials-plain-without-address-mode")
            << QStringLiteral("Doe, John") << QByteArray("ISO-8859-1") << false << QByteArray("Doe, John");
        QTest::newRow("charset-case-kept")
            << QStringLiteral("é") << QByteArray("iso-8859-15") << false << QByteArray("=?iso-8859-15?Q?=E9?=");
        // Being ASCII is not enough to stand bare: the single byte 1B is encoded and gives Gw==.
        QTest::newRow("escape-byte-needs-encoding")
            << QStringLiteral("a \x1b b") << QByteArray("UTF-8") << false << QByteArray("a =?UTF-8?B?Gw==?= b");
        // A line feed does not separate words, so "Hi", the line feed and "Bcc:" are encoded as
        // one run of seven bytes. Written bare, the rest would begin a header line of its own.
        QTest::newRow("line-end-cannot-start-a-field")
            << QStringLiteral("Hi\nBcc: x@example.org") << QByteArray("UTF-8") << false
            << QByteArray("=?UTF-8?B?SGkKQmNjOg==?= x@example.org");
        QTest::newRow("carriage-return-encoded")
            << QStringLiteral("a b\rc") << QByteArray("ISO-8859-1") << false << QByteArray("a =?ISO-8859-1?Q?b=0Dc?=");
        QTest::newRow("unknown-charset-writes-real-name")
            << QStringLiteral("ü") << QByteArray("x-no-such-charset") << false << QByteArray("=?UTF-8?B?w7w=?=");
        QTest::newRow("empty-charset-writes-real-name")
            << QStringLiteral("ü") << QByteArray() << false << QByteArray("=?UTF-8?B?w7w=?=");
        // ASCII text that still needs a word, in the charsets whose ASCII
        // text otherwise goes out as it stands.
        QTest::newRow("opener in ascii text") << QStringLiteral("a =?x?q?y?= b") << QByteArray("ISO-8859-1") << false
                                              << QByteArray("a =?ISO-8859-1?Q?=3D=3Fx=3Fq=3Fy=3F=3D?= b");
        // Words of 45 bytes, the most a B word of this charset holds.
        QByteArray longWords;
        // 45 bytes make 60 Base64 digits, and with the opener (10) and the closer (2) the word is
        // 72 characters long. 48 bytes would make 76, over the limit of 75. The 901 letters give
        // twenty full words and a last one of a single byte.
        for (int from = 0; from < 901; from += 45) {
            longWords += (from ? " =?UTF-8?B?" : "=?UTF-8?B?") + QByteArray(qMin(45, 901 - from), 'a').toBase64() + "?=";
        }
        // One letter more than an unbroken run may have, so even plain ASCII is encoded. The next
        // row sits exactly on the bound.
        QTest::newRow("ascii word too long to stand")
            << QString(901, QLatin1Char('a')) << QByteArray("UTF-8") << false << longWords;
        QTest::newRow("ascii word as long as may stand")
            << QString(900, QLatin1Char('a')) << QByteArray("UTF-8") << false << QByteArray(900, 'a');
        // Tabs, doubled blanks and a trailing blank must come through as they are, since trimming
        // or joining them would change the text.
        QTest::newRow("tab and blanks stand") << QStringLiteral("a\tb  c ") << QByteArray("windows-1252") << false
                                              << QByteArray("a\tb  c ");
        // DEL is encoded although isUsAscii() accepts it, so the two functions do not draw the
        // same line.
        QTest::newRow("delete encoded") << QStringLiteral("a\x7f") << QByteArray("ISO-8859-1") << false
                                        << QByteArray("=?ISO-8859-1?Q?a=7F?=");
    }

    void encodeWords()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, charset);
        QFETCH(bool, addressMode);
        QFETCH(QByteArray, expected);
        QCOMPARE(encodeHeaderWords(text, charset, addressMode), expected);
    }

    void asciiTextUnchanged_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("latin1") << QByteArray("ISO-8859-1");
        QTest::newRow("utf8") << QByteArray("UTF-8");
        QTest::newRow("no charset") << QByteArray();
        QTest::newRow("unknown charset") << QByteArray("x-no-such-charset");
        // UTF-16 would turn each letter into two bytes. Plain text must therefore bypass the
        // conversion, as the expected bytes are the same for every charset in this table.
        QTest::newRow("utf-16") << QByteArray("UTF-16");
        QTest::newRow("utf-7") << QByteArray("UTF-7");
        QTest::newRow("iso-2022-jp") << QByteArray("ISO-2022-JP");
    }

    void asciiTextUnchanged()
    {
        QFETCH(QByteArray, charset);
        // 51 characters repeated 20 times make 1020, more than the 900 a single run may have, yet
        // nothing is encoded: the bound applies to a run without blanks. The lone equals sign has
        // no question mark after it, so it opens no encoded word.
        const QString text = QStringLiteral("Plain text, with punctuation; (and) <more> = fine! ").repeated(20);
        QCOMPARE(encodeHeaderWords(text, charset, false), text.toLatin1());
    }

    // Cuts one unbroken run of 400000 UTF-8 bytes and checks each piece by itself, so a cut inside
    // a character cannot be hidden by joining the pieces again.
    void encodeWordsCutsAHugeTextIntoShortWords()
    {
        // RFC 2047 2: no encoded word longer than 75 characters; each holds
        // whole characters, so every word decodes on its own.
        const QString text = QStringLiteral("é").repeated(200000);
        const QByteArray out = encodeHeaderWords(text, "UTF-8", false);
        const QList<QByteArray> words = out.split(' ');
        // Rounds up: 200000 / 22 gives 9090 full words and a last one with the remaining 20
        // characters.
        QCOMPARE(words.size(), (200000 + 21) / 22); // 22 two-byte characters fill 44 of the 45 bytes a word holds
        for (const QByteArray &word : words) {
            QVERIFY2(word.size() <= 75 && word.startsWith("=?UTF-8?B?") && word.endsWith("?="), word.constData());
            // Drops the ten characters of the opener and the two of the closer, leaving the Base64
            // digits.
            const QByteArray payload = QByteArray::fromBase64(word.mid(10, word.size() - 12));
            // Each é takes two bytes. A word that held half of one would decode to a replacement
            // character, and the count would no longer be half the size.
            QVERIFY(QString::fromUtf8(payload).count(QChar(0xE9)) == payload.size() / 2);
        }
    }

    // The third column fixes only how the output starts, which shows the label and the form
    // chosen; the test decodes the rest.
    void encodedFormReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("wordStart");

        QTest::newRow("line ends and NUL") << QString::fromLatin1("a\r\nBcc: x\0y", 13) << QByteArray("UTF-8")
                                           << QByteArray("=?UTF-8?B?");
        QTest::newRow("other control bytes") << QStringLiteral("Joe Blo\x01\x1aw") << QByteArray("UTF-8")
                                             << QByteArray("Joe =?UTF-8?B?");
        // Written bare, this text would come back as "x", so it has to be wrapped in a word of its
        // own.
        QTest::newRow("text that looks like an encoded word")
            << QStringLiteral("=?utf-8?q?x?=") << QByteArray("UTF-8") << QByteArray("=?UTF-8?B?");
        // Each é becomes three characters in Q form, so the text needs many words. With one byte
        // per character, a cut between bytes cannot split a character.
        QTest::newRow("long Latin-1 text, cut anywhere")
            << QString(300, QChar(0xE9)) << QByteArray("ISO-8859-1") << QByteArray("=?ISO-8859-1?Q?");
        QTest::newRow("long Shift_JIS text, no safe cut: UTF-8")
            << QString(200, QChar(0x65E5)) << QByteArray("Shift_JIS") << QByteArray("=?utf-8?B?");
        // Three characters are six bytes, or eight Base64 digits, and fit in one word. No cut is
        // needed, so the caller's charset can be kept.
        QTest::newRow("short Shift_JIS text stays Shift_JIS")
            << QString(3, QChar(0x65E5)) << QByteArray("Shift_JIS") << QByteArray("=?Shift_JIS?B?");
        // UTF-7 spells ö as +APY-, which is ASCII only.
        QTest::newRow("UTF-7 would write ASCII: UTF-8")
            << QStringLiteral("Fr\u00F6sche") << QByteArray("UTF-7") << QByteArray("=?utf-8?B?");
        // ICU reads this name as UTF-7; written, it would break the word.
        QTest::newRow("charset name that is no token: UTF-8")
            << QStringLiteral("\u00E9") << QByteArray("ut\xe2\x82\xac" "f-7") << QByteArray("=?utf-8?B?");
        QTest::newRow("word too long to fold") << QString(950, QLatin1Char('x')) << QByteArray("UTF-8")
                                               << QByteArray("=?UTF-8?B?");
    }

    // The bytes hold no control byte, every encoded word is within 75
    // characters, and decoding gives the text again.
    void encodedFormReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, wordStart);
        const QByteArray out = encodeHeaderWords(text, charset, false);
        // The start is checked first, because a wrong charset choice could still read back
        // correctly below.
        QVERIFY2(out.startsWith(wordStart), out.left(40).constData());
        for (const char c : out) {
            // Admits 0x20 to 0x7E, which shuts out NUL, CR, LF, DEL and 8-bit bytes.
            QVERIFY(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
        }
        for (const QByteArray &word : out.split(' ')) {
            QVERIFY2(word.size() <= 75, word.constData());
        }
        QByteArray used;
        // Neighbouring encoded words are parted by a blank that a decoder drops, so a text that
        // was cut must come back without gaps.
        QCOMPARE(Varnel::decodeRFC2047String(out, &used, QByteArray()), text);
    }

    // Each byte that may not stand in a field name becomes one underscore, so the length is kept;
    // the empty name is the exception and gains one.
    void fieldNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("ordinary name unchanged") << QByteArray("X-Mailer") << QByteArray("X-Mailer");
        QTest::newRow("line end would start a Bcc") << QByteArray("X-A\nBcc") << QByteArray("X-A_Bcc");
        // Both the colon and the blank are replaced, hence two underscores.
        QTest::newRow("colon would end the name") << QByteArray("Bcc: x") << QByteArray("Bcc__x");
        QTest::newRow("a blank inside would end the head") << QByteArray("X A") << QByteArray("X_A");
        // Replacement goes by byte and not by character: é is two bytes in UTF-8 and gives two
        // underscores.
        QTest::newRow("8-bit bytes would end the head") << QByteArray("X-\xc3\xa9") << QByteArray("X-__");
        QTest::newRow("leading blanks would continue the last field") << QByteArray("  X") << QByteArray("__X");
        QTest::newRow("=20 would continue the last field") << QByteArray("=20X") << QByteArray("_20X");
        QTest::newRow("empty: a line that begins with its colon is no field") << QByteArray("") << QByteArray("_");
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // \x01 escape.
        QTest::newRow("CR and other control bytes") << QByteArray("A\r\x01" "B") << QByteArray("A__B");
        // The filler is an underscore and not a hyphen, so a damaged name cannot turn into
        // Content-Type.
        QTest::newRow("never a registered name") << QByteArray("Content\x0f" "Type") << QByteArray("Content_Type");
    }

    void fieldNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, written);
        QCOMPARE(writtenFieldName(name), written);
    }

    void statefulCharsetsEndInTheirInitialState_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("bytes");
        // The closing ESC ( B and the last Base64 digit of UTF-7 are only
        // written when the encoder is flushed.
        QTest::newRow("iso-2022-jp") << QByteArray("ISO-2022-JP") << QByteArray::fromHex("1b2442467c4b5c1b2842");
        // The two characters are 32 bits. Five Base64 digits carry 30 of them, and the closing A
        // holds the last two.
        QTest::newRow("utf-7") << QByteArray("UTF-7") << QByteArray("+ZeVnLA");
    }

    void statefulCharsetsEndInTheirInitialState()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, bytes);
        QStringEncoder encoder(charset.constData());
        QCOMPARE(encodeComplete(encoder, QStringLiteral("日本")), bytes);
    }

    // The same bytes must arrive inside the encoded word. Without the closing ESC ( B the word
    // would not end in ASCII, as RFC 2047 demands of each word.
    void iso2022WordIsComplete()
    {
        const QByteArray bytes = QByteArray::fromHex("1b2442467c4b5c1b2842");
        QCOMPARE(encodeHeaderWords(QStringLiteral("日本"), "ISO-2022-JP", false),
            "=?ISO-2022-JP?B?" + bytes.toBase64() + "?=");
    }

    // Here specials are left bare and also end an encoded word, so quotes, commas and angle
    // brackets keep their meaning in an address line. Address mode of encodeHeaderWords() encodes
    // them instead.
    void encodePhrase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("specials-stay") << QStringLiteral("Jörg <j@x.de>")
                                       << QByteArray("=?ISO-8859-1?Q?J=F6rg?= <j@x.de>");
        QTest::newRow("quoted-name-split-at-special") << QStringLiteral(
            "\"Müller, Jörg\"") << QByteArray("\"=?ISO-8859-1?Q?M=FCller?=, =?ISO-8859-1?Q?J=F6rg?=\"");
        QTest::newRow("ascii-unchanged") << QStringLiteral("a (b) c") << QByteArray("a (b) c");
    }

    void encodePhrase()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(encodeHeaderPhrase(text, "ISO-8859-1"), expected);
    }

    void internCharsetSharesOneEntry()
    {
        const QByteArray a = internCharset("x-test-Charset");
        QCOMPARE(a, QByteArray("X-TEST-CHARSET"));
        const QByteArray b = internCharset("X-Test-charset");
        QCOMPARE(b, a);
        // Equal text would not prove sharing. Both arrays are still alive here, so equal pointers
        // mean one buffer.
        QCOMPARE(b.constData(), a.constData()); // shared data, not a second spelling
        QCOMPARE(internCharset("utf-8"), QByteArray("UTF-8"));
        QCOMPARE(internCharset(QByteArray()), QByteArray(""));
    }

    void internCharsetKeepsABoundedNumber()
    {
        // Mail may name any number of charsets: the cache stops growing, and
        // each name past it is still given right, in a copy of its own.
        const QByteArray early = internCharset("x-test-early");
        // Relies on the cache holding fewer than 1000 names. It stays full afterwards, so later
        // slots can compare only values for new names.
        for (int i = 0; i < 1000; ++i) {
            const QByteArray name = "x-many-" + QByteArray::number(i);
            QCOMPARE(internCharset(name), name.toUpper());
        }
        const QByteArray late = internCharset("x-many-999");
        // `late` keeps its buffer alive, so the second call cannot be given the same address by
        // chance.
        QVERIFY(internCharset("x-many-999").constData() != late.constData());
        // A name stored before the cache filled up is still found, whatever its case.
        QCOMPARE(internCharset("X-TEST-EARLY").constData(), early.constData());
    }

    void internCharsetReadsOnlyTheName()
    {
        // A name with no NUL after it (raw data, or a piece of a larger
        // buffer) is compared within its own bytes.
        const char bytes[5] = { 'u', 't', 'f', '-', '8' };
        QCOMPARE(internCharset(QByteArray::fromRawData(bytes, 5)), QByteArray("UTF-8"));
        // The bytes after the length are "-8", so a comparison that ran on would wrongly find
        // UTF-8.
        QCOMPARE(internCharset(QByteArray::fromRawData(bytes, 3)), QByteArray("UTF"));
    }

    void isUsAscii_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("ascii") << QStringLiteral("Hello ~") << true;
        QTest::newRow("e-acute") << QStringLiteral("é") << false;
        // A string of one NUL character, which is not the empty string of the first row.
        QTest::newRow("nul") << QString(QChar(0)) << false;
        QTest::newRow("del") << QStringLiteral("\x7f") << true;
    }

    void isUsAscii()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        // The qualifier is needed because this slot has the same name and hides the free function.
        QCOMPARE(Quorvel::isUsAscii(text), expected);
    }

    void quoteBytes_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("escaped-quote") << QByteArray("a\"b") << false << QByteArray("\"a\\\"b\"");
        QTest::newRow("plain-name") << QByteArray("John Smith") << false << QByteArray("John Smith");
        QTest::newRow("forced-empty") << QByteArray("") << true << QByteArray("\"\"");
        QTest::newRow("special-comma") << QByteArray("Doe, John") << false << QByteArray("\"Doe, John\"");
        QTest::newRow("backslash") << QByteArray("a\\b") << false << QByteArray("\"a\\\\b\"");
    }

    // quoteIfNeeded() changes its argument in place, so the fetched copy is what gets compared.
    void quoteBytes()
    {
        QFETCH(QByteArray, word);
        QFETCH(bool, force);
        QFETCH(QByteArray, expected);
        quoteIfNeeded(word, force);
        QCOMPARE(word, expected);
    }

    // Covers the QString overload: inner quotes get a backslash and force an outer pair, while a
    // plain name is quoted on request.
    void quoteString()
    {
        QString word = QStringLiteral("Jörg \"J\" Müller");
        quoteIfNeeded(word, false);
        QCOMPARE(word, QStringLiteral("\"Jörg \\\"J\\\" Müller\""));
        QString plain = QStringLiteral("Jörg");
        quoteIfNeeded(plain, true);
        QCOMPARE(plain, QStringLiteral("\"Jörg\""));
    }

    void stripControls()
    {
        const QString text = QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef");
        QCOMPARE(stripEmbeddingControls(text), QStringLiteral("abc\u202Cdef"));
    }
};

QUORVEL_TEST(TestHeaderWords)
#include "tst_headerwords.moc"
