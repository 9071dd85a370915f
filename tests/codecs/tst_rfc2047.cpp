// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the decoding of RFC 2047 encoded words into
// text, the charset fall-back and inputs with many failed openers.

#include "testregistry.h"

#include "codecs/varnel_p.h"

#include <QTest>

using namespace Varnel;

namespace
{

// ISO-8859-8 letters 0xE0..0xFA are U+05D0..U+05EA.
QString hebrew(QByteArrayView bytes)
{
    QString text;
    for (char c : bytes) {
        // The cast comes first because char may be signed: the byte 0xED would then be negative
        // and fail the test against 0xE0.
        const uchar u = uchar(c);
        // 0xED becomes 0x05D0 + 0x0D = U+05DD, while bytes below 0xE0, such as the blank 0x20,
        // keep their value. The upper end is not checked, so callers must pass no byte above 0xFA.
        text.append(u >= 0xE0 ? QChar(char16_t(0x05D0 + (u - 0xE0))) : QChar(char16_t(u)));
    }
    return text;
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus "_data" and runs it once per row made
// there. The table for decode() holds the decoding rules; the later slots cover running time on
// long input and the decoders that CharsetDecoder keeps between uses.
class TestRfc2047 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        // Each row streams its values in the order of these columns and with exactly these types;
        // decode() fetches them by the same names.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("fallback");
        QTest::addColumn<QString>("expected");
        // The label is expected as the input spells it, without a language suffix. When several
        // words are decoded it is the label of the last one, and when none is, it normally is the
        // fallback.
        QTest::addColumn<QByteArray>("usedCharset");

        // Serves as the fallback and, in rows where no word is decoded, as the expected label too.
        // The display rows use the same label inside their words, so there the last column cannot
        // tell the two sources apart.
        const QByteArray latin1("ISO-8859-1");
        // RFC 2047 section 8, header examples.
        QTest::newRow("rfc2047 us-ascii name")
            << QByteArray("=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>") << latin1
            << QStringLiteral("Keith Moore <moore@cs.utk.edu>") << QByteArray("US-ASCII");
        QTest::newRow("rfc2047 latin-1 name")
            << QByteArray("=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>") << latin1
            << QStringLiteral("Keld J\u00F8rn Simonsen <keld@dkuug.dk>") << QByteArray("ISO-8859-1");
        QTest::newRow("rfc2047 word then text")
            << QByteArray("=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>") << latin1
            << QStringLiteral("Andr\u00E9 Pirard <PIRARD@vm1.ulg.ac.be>") << QByteArray("ISO-8859-1");
        // White space between two adjacent words is dropped even when it is a line break with four
        // blanks. The reported label is that of the second word.
        QTest::newRow("rfc2047 two charsets, folded")
            << QByteArray("=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\n    "
                          "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=")
            << latin1 << QStringLiteral("If you can read this you understand the example.") << QByteArray("ISO-8859-2");
        // The parentheses are ordinary text and touch the word directly. The expected letters
        // stand in the order of the bytes, with no reordering for right-to-left script.
        QTest::newRow("rfc2047 hebrew comment")
            << QByteArray("Nathaniel Borenstein <nsb@thumper.bellcore.com> (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)")
            << latin1
            << QStringLiteral("Nathaniel Borenstein <nsb@thumper.bellcore.com> (")
                + hebrew("\xED\xE5\xEC\xF9\x20\xEF\xE1\x20\xE9\xEC\xE8\xF4\xF0") + QStringLiteral(")")
            << QByteArray("iso-8859-8");
        QTest::newRow("rfc2047 plain subject") << QByteArray("Test of new header generator") << latin1
                                               << QStringLiteral("Test of new header generator") << latin1;
        // RFC 2047 section 8, display examples.
        QTest::newRow("display a") << QByteArray("(=?ISO-8859-1?Q?a?=)") << latin1 << QStringLiteral("(a)") << latin1;
        // The blank stays here because plain text follows it; only white space with a word on both
        // sides goes.
        QTest::newRow("display a b") << QByteArray("(=?ISO-8859-1?Q?a?= b)") << latin1 << QStringLiteral("(a b)")
                                     << latin1;
        QTest::newRow("display ab, one space")
            << QByteArray("(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)") << latin1 << QStringLiteral("(ab)") << latin1;
        QTest::newRow("display ab, two spaces")
            << QByteArray("(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)") << latin1 << QStringLiteral("(ab)") << latin1;
        QTest::newRow("display ab, folded") << QByteArray("(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)") << latin1
                                            << QStringLiteral("(ab)") << latin1;
        // In Q encoding an underscore stands for a blank, which is how a word can carry one that
        // must survive.
        QTest::newRow("display a_b") << QByteArray("(=?ISO-8859-1?Q?a_b?=)") << latin1 << QStringLiteral("(a b)")
                                     << latin1;
        // The blank between the words is dropped, so the one in the result comes from the
        // underscore in the second word.
        QTest::newRow("display a, then _b in latin-2") << QByteArray("(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)")
                                                       << latin1 << QStringLiteral("(a b)") << QByteArray("ISO-8859-2");

        // RFC 2231 section 5.
        QTest::newRow("language suffix") << QByteArray("=?US-ASCII*EN?Q?Keith_Moore?=") << latin1
                                         << QStringLiteral("Keith Moore") << QByteArray("US-ASCII");

        // Neighbours and joins.
        QTest::newRow("word inside text")
            << QByteArray("x=?utf-8?q?=C3=A4?=y") << latin1 << QStringLiteral("x\u00E4y") << QByteArray("utf-8");
        // The first word holds a whole character, the other two hold its bytes C3 and A4
        // separately. Decoding each word on its own would give two U+FFFD, so the bytes must be
        // joined first, and the differing case of the labels must not prevent that.
        QTest::newRow("utf-8 character split between words")
            << QByteArray("=?UTF-8?B?w6Q=?= =?utf-8?Q?=C3?= =?UTF-8?Q?=A4?=") << latin1
            << QStringLiteral("\u00E4\u00E4") << QByteArray("UTF-8");
        // The hyphen makes the gap text, so both blanks around it are kept.
        QTest::newRow("text between words kept")
            << QByteArray("=?utf-8?q?a?= - =?utf-8?q?b?=") << latin1 << QStringLiteral("a - b") << QByteArray("utf-8");
        QTest::newRow("lower-case letters")
            << QByteArray("=?utf-8?b?w6Q=?=") << latin1 << QStringLiteral("\u00E4") << QByteArray("utf-8");
        QTest::newRow("empty encoded text") << QByteArray("a =?utf-8?q?"
                                                          "?= b")
                                            << latin1 << QStringLiteral("a  b") << QByteArray("utf-8");

        // Read as the structured field grammar reads a word: the text runs to
        // the first "?=", blanks and other "?" included; decoded once.
        QTest::newRow("space inside B text")
            << QByteArray("=?utf-8?B?SGVs bG8=?=") << latin1 << QStringLiteral("Hello") << QByteArray("utf-8");
        QTest::newRow("space inside Q text")
            << QByteArray("=?utf-8?q?a b?=") << latin1 << QStringLiteral("a b") << QByteArray("utf-8");
        // Only the pair "?=" closes the text. The "?" after the "a" is followed by "b" and so
        // belongs to it.
        QTest::newRow("question mark inside Q text")
            << QByteArray("=?utf-8?q?a?b?=") << latin1 << QStringLiteral("a?b") << QByteArray("utf-8");
        // The escapes spell out a complete word. A second decoding pass would turn the result into
        // a bare "x".
        QTest::newRow("decoded text that looks like a word stays")
            << QByteArray("=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?=") << latin1 << QStringLiteral("=?utf-8?Q?x?=")
            << QByteArray("utf-8");
        // C3 opens a two-byte character whose second byte never comes. The end of the words has to
        // flush it as U+FFFD instead of losing it silently.
        QTest::newRow("character cut off at the end of the words")
            << QByteArray("=?utf-8?q?caf=C3?=") << latin1 << QStringLiteral("caf\uFFFD") << QByteArray("utf-8");
        // The label is taken up to the next "?", blank included, and reported that way. The text
        // is plain ASCII, so it can be read without a converter for that label.
        QTest::newRow("blank inside the charset")
            << QByteArray("=?a b?q?x?=") << latin1 << QStringLiteral("x") << QByteArray("a b");
        // The control character voids the whole word: the source comes back unchanged and the
        // fallback is reported, as if no word had been there.
        QTest::newRow("control character ends the text")
            << QByteArray("=?utf-8?q?a\x01b?=") << latin1 << QStringLiteral("=?utf-8?q?a\x01b?=") << latin1;

        // Text outside words.
        QTest::newRow("raw utf-8 beats the fallback charset")
            << QByteArray("GA.com\xC3\xB4") << latin1 << QStringLiteral("GA.com\u00F4") << QByteArray("UTF-8");
        // The raw bytes are recognised as UTF-8 by themselves, but the reported label, in lower
        // case, is the one from the word.
        QTest::newRow("raw utf-8 beside a word") << QByteArray("J\xC3\xB6rg =?utf-8?q?=C3=A4?=") << latin1
                                                 << QStringLiteral("J\u00F6rg \u00E4") << QByteArray("utf-8");
        // Raw text is judged per blank-separated word. C3 A9 is valid UTF-8 and becomes one
        // letter; E0 and F4 are not, so those words use the fallback. Reading everything as
        // Latin-1 would turn the first word's last letter into two.
        QTest::newRow("raw utf-8 word beside latin-1 words")
            << QByteArray("Re: caf\xC3\xA9 \xE0 l'h\xF4tel") << latin1
            << QStringLiteral("Re: caf\u00E9 \u00E0 l'h\u00F4tel") << latin1;
        // Tab and line break separate words just as a blank does. With no fallback the middle word
        // is read as Latin-1, and the reported label is empty.
        QTest::newRow("raw latin-1 word beside utf-8 words, no fallback")
            << QByteArray("Gr\xC3\xBC\xC3\x9F\tGr\xFC\xDF\n Gr\xC3\xBC\xC3\x9F") << QByteArray()
            << QStringLiteral("Gr\u00FC\u00DF\tGr\u00FC\u00DF\n Gr\u00FC\u00DF") << QByteArray();
        // The literal is split after \x93 because a hex escape takes in all hex digits that
        // follow, here the "caf" up to its last letter "f". In windows-1252, 0x93 and 0x94 are
        // curly quotes, which Latin-1 does not have.
        QTest::newRow("raw utf-8 word beside windows-1252 words")
            << QByteArray("caf\xC3\xA9 \x93" "caf\xE9\x94") << QByteArray("windows-1252")
            << QStringLiteral("caf\u00E9 \u201Ccaf\u00E9\u201D") << QByteArray("windows-1252");
        // All bytes are below 0x80 but do not mean ASCII: after the first escape sequence each
        // pair is one character, so ten bytes give five. A shortcut for 7-bit text must not skip
        // this converter.
        QTest::newRow("7-bit text in a 7-bit fallback charset")
            << QByteArray("\x1b$B$3$s$K$A$O\x1b(B") << QByteArray("ISO-2022-JP")
            << QStringLiteral("\u3053\u3093\u306B\u3061\u306F") << QByteArray("ISO-2022-JP");
        // Here "+AOk-" is a shifted run that stands for U+00E9, although it looks like ASCII.
        QTest::newRow("7-bit text in UTF-7, no word")
            << QByteArray("a+AOk-b") << QByteArray("UTF-7") << QStringLiteral("a\u00E9b") << QByteArray("UTF-7");
        // Two charsets in one input: the fallback reads the text outside the word, the word's own
        // label reads the inside.
        QTest::newRow("7-bit text in UTF-7 beside a word")
            << QByteArray("a+AOk-b =?utf-8?q?=C3=A4?=") << QByteArray("UTF-7") << QStringLiteral("a\u00E9b \u00E4")
            << QByteArray("utf-8");
        // FC DF is not valid UTF-8, so the fallback applies, unlike in the row where raw UTF-8
        // wins over it.
        QTest::newRow("8-bit text in the fallback charset")
            << QByteArray("Gr\xFC\xDF") << latin1 << QStringLiteral("Gr\u00FC\u00DF") << latin1;
        // The label comes back as the caller spelled it, in lower case, not as the "UTF-8"
        // reported when raw UTF-8 wins over another fallback.
        QTest::newRow("8-bit text, utf-8 fallback") << QByteArray("Gr\xC3\xBC\xC3\x9F") << QByteArray("utf-8")
                                                    << QStringLiteral("Gr\u00FC\u00DF") << QByteArray("utf-8");
        QTest::newRow("no fallback, valid utf-8")
            << QByteArray("Gr\xC3\xBC\xC3\x9F") << QByteArray() << QStringLiteral("Gr\u00FC\u00DF") << QByteArray();
        // Latin-1 is the last resort when there is neither valid UTF-8 nor a fallback; the label
        // stays empty and does not name it.
        QTest::newRow("no fallback, not utf-8")
            << QByteArray("Gr\xFC\xDF") << QByteArray() << QStringLiteral("Gr\u00FC\u00DF") << QByteArray();
        QTest::newRow("unknown fallback, not utf-8") << QByteArray("Gr\xFC\xDF") << QByteArray("x-nonsense")
                                                     << QStringLiteral("Gr\u00FC\u00DF") << QByteArray("x-nonsense");
        // A lone E4 is not valid UTF-8, so it ends up as the Latin-1 letter. The unknown label is
        // reported nevertheless.
        QTest::newRow("unknown word charset read as text in no charset")
            << QByteArray("=?x-nonsense?q?=E4?=") << QByteArray() << QStringLiteral("\u00E4")
            << QByteArray("x-nonsense");

        // Malformed words stay as they are.
        QTest::newRow("unknown encoding")
            << QByteArray("=?utf-8?x?abc?=") << latin1 << QStringLiteral("=?utf-8?x?abc?=") << latin1;
        QTest::newRow("no closing") << QByteArray("=?utf-8?q?abc") << latin1 << QStringLiteral("=?utf-8?q?abc")
                                    << latin1;
        // Split for the same trigraph reason as the empty word above. A word without a charset is
        // left as text.
        QTest::newRow("empty charset") << QByteArray("=?"
                                                     "?q?abc?=")
                                       << latin1
                                       << QStringLiteral("=?"
                                                         "?q?abc?=")
                                       << latin1;
        // The encoding must be a single letter; a longer name makes the whole word plain text.
        QTest::newRow("long encoding name")
            << QByteArray("=?utf-8?base64?YQ==?=") << latin1 << QStringLiteral("=?utf-8?base64?YQ==?=") << latin1;
        // The "=" in the middle looks like the end of the first word but opens the second. The
        // scan must keep only "=?x?" as text and try again at that "=".
        QTest::newRow("bad word, then a good one")
            << QByteArray("=?x?=?utf-8?q?a?=") << latin1 << QStringLiteral("=?x?a") << QByteArray("utf-8");
        // The failed opener is text, so the blanks on both sides of it stay although good words
        // surround them.
        QTest::newRow("malformed word breaks adjacency") << QByteArray("=?utf-8?q?a?= =?bad =?utf-8?q?b?=") << latin1
                                                         << QStringLiteral("a =?bad b") << QByteArray("utf-8");
        // The input ends right after the opener, so the scan must not read past it.
        QTest::newRow("lone opener") << QByteArray("=?") << latin1 << QStringLiteral("=?") << latin1;
        QTest::newRow("empty") << QByteArray() << latin1 << QString() << latin1;
    }
    void decode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, fallback);
        QFETCH(QString, expected);
        QFETCH(QByteArray, usedCharset);
        // Starts with a value that no row expects, so a call that leaves the argument untouched
        // fails even where an empty label is expected.
        QByteArray used("stale");
        QCOMPARE(decodeRFC2047String(input, &used, fallback), expected);
        QCOMPARE(used, usedCharset);
        // The label argument is optional, and leaving it out must not change the text.
        QCOMPARE(decodeRFC2047String(input, nullptr, fallback), expected);
    }

    void forceDefaultCharset()
    {
        QByteArray used;
        // As UTF-8 a lone E4 would be U+FFFD. The flag makes the given charset replace the word's
        // own label, both for decoding and in the report.
        QCOMPARE(
            decodeRFC2047String("=?utf-8?q?=E4?=", &used, "ISO-8859-1", ForceDefaultCharset), QStringLiteral("\u00E4"));
        QCOMPARE(used, QByteArray("ISO-8859-1"));
    }

    // Inputs that would take minutes if a failed word made the scan start
    // over from its beginning.
    void manyFailedOpeners_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("openers") << QByteArray("=?");
        QTest::newRow("charset, encoding, no end") << QByteArray("=?a?q?");
        QTest::newRow("question marks") << QByteArray("=?a?");
        // These words are complete, so this row measures a long run of successes that all have to
        // be joined.
        QTest::newRow("words without spaces") << QByteArray("=?a?q?b?=");
        // Blanks are allowed inside the text, so nothing stops the search for "?=" early. Done
        // anew for each opener, it would run to the end of the input 300000 times.
        QTest::newRow("texts with blanks, never closed") << QByteArray("=?a?q?b c ");
    }
    void manyFailedOpeners()
    {
        QFETCH(QByteArray, unit);
        // The ten bytes of the longest unit give 3 MB of input, enough for quadratic work to show.
        const QByteArray input = unit.repeated(300000);
        const QString result = decodeRFC2047String(input, nullptr, "UTF-8");
        // No time is measured here; the check only makes sure that text came back once the call
        // has finished.
        QVERIFY(!result.isEmpty());
    }

    // The decoders of a thread are kept per label: which labels may skip
    // the converter for ASCII text.
    void asciiAsLatin1_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<bool>("valid");
        // True only if ASCII bytes give the same characters as in Latin-1. UTF-7 fails on "+",
        // ISO-2022-JP on its escape sequences and UTF-16 because it takes two bytes per unit.
        QTest::addColumn<bool>("asciiAsLatin1");
        QTest::newRow("latin-1") << QByteArray("ISO-8859-1") << true << true;
        QTest::newRow("latin-1, other case") << QByteArray("iso-8859-1") << true << true;
        QTest::newRow("utf-8") << QByteArray("utf-8") << true << true;
        QTest::newRow("windows-1252") << QByteArray("windows-1252") << true << true;
        QTest::newRow("koi8-r") << QByteArray("koi8-r") << true << true;
        QTest::newRow("us-ascii") << QByteArray("us-ascii") << true << true;
        QTest::newRow("utf-7") << QByteArray("UTF-7") << true << false;
        QTest::newRow("utf-16") << QByteArray("UTF-16") << true << false;
        QTest::newRow("iso-2022-jp") << QByteArray("ISO-2022-JP") << true << false;
        QTest::newRow("unknown") << QByteArray("x-nonsense") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
    }
    void asciiAsLatin1()
    {
        QFETCH(QByteArray, charset);
        QFETCH(bool, valid);
        QFETCH(bool, asciiAsLatin1);
        for (int round = 0; round < 2; ++round) { // made, then kept
            const CharsetDecoder decoder(charset, QStringConverter::Flag::Stateless);
            QCOMPARE(decoder.isValid(), valid);
            // The second round shows that this answer is stored with the kept decoder and not only
            // worked out when it is made.
            QCOMPARE(decoder.readsAsciiAsLatin1(), asciiAsLatin1);
        }
    }

    // A kept decoder is shared by every reader of its label in the thread:
    // what one reader left in it must not reach the next.
    void keptDecoderStartsClean()
    {
        {
            // The inner block ends the life of the first decoder before the second is made. The
            // Default flag lets a decoder hold half a character from one call to the next.
            CharsetDecoder first("utf-8", QStringConverter::Flag::Default);
            // Qt decodes only when the result is turned into a QString, so the conversion is
            // needed. C3 is held back as the start of a character, hence just "caf".
            QCOMPARE(QString(first.get().decode(QByteArrayView("caf\xC3"))), QStringLiteral("caf"));
        }
        // The label differs in case only, so that it can lead to the same kept decoder.
        CharsetDecoder second("UTF-8", QStringConverter::Flag::Default);
        QStringDecoder &decoder = second.get();
        // A C3 left over from the first reader would join with A4 into U+00E4; from a clean start
        // A4 alone is an error.
        QCOMPARE(QString(decoder.decode(QByteArrayView("\xA4"))), QStringLiteral("\uFFFD"));
        QVERIFY(decoder.hasError());
        // The error just raised must not show in a new reader of the label, even though the second
        // one is still alive.
        QVERIFY(!CharsetDecoder("utf-8", QStringConverter::Flag::Default).get().hasError());
    }

    // More labels than the thread keeps: words in a charset met after the
    // cache is full still decode, and so do the kept ones.
    void moreLabelsThanKept()
    {
        QByteArray input;
        for (int i = 0; i < 200; ++i) {
            // The "b" keeps the blanks on both sides, so each round adds "a b " to the result.
            input += "=?x-invented-" + QByteArray::number(i) + "?q?a?= b ";
        }
        // In ISO-8859-15 the byte A4 is the euro sign, in Latin-1 another character. The result
        // therefore shows that a charset first met after 200 others gets its real converter.
        input += "=?iso-8859-15?q?=A4?= =?UTF-8?q?=C3=A4?=";
        QString expected;
        for (int i = 0; i < 200; ++i) {
            expected += QStringLiteral("a b ");
        }
        expected += QStringLiteral("\u20AC\u00E4"); // blanks between words go
        QCOMPARE(decodeRFC2047String(input, nullptr, "ISO-8859-1"), expected);
        // The repeat starts with the labels of the first call already seen, so a full cache from
        // the outset must give the same text.
        QCOMPARE(decodeRFC2047String(input, nullptr, "ISO-8859-1"), expected);
        // A label longer than any charset name is not kept, and names none.
        const QByteArray longLabel = QByteArray(100, 'u') + "tf-8";
        QVERIFY(!CharsetDecoder(longLabel, QStringConverter::Flag::Stateless).isValid());
        // The 104-character label ends in "utf-8" only by its last letters and must not be cut
        // down to a known name. E4 comes out as the Latin-1 letter, not U+FFFD.
        QCOMPARE(decodeRFC2047String("=?" + longLabel + "?q?=E4?=", nullptr, "ISO-8859-1"), QStringLiteral("\u00E4"));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included below for it to
// link.
QUORVEL_TEST(TestRfc2047)
#include "tst_rfc2047.moc"
