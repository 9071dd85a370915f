// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the codecs: lookup by name, streaming and
// whole decoding into the size bound each codec gives, encoding and line
// lengths, and random round trips.

#include "testregistry.h"

#include "codecs/charsetchoice_p.h"

#include "codecs/varnel_p.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <memory>

using namespace Varnel;

namespace
{

// The generator is taken by reference, so successive calls continue one sequence. The buffer may
// start uninitialized because the loop writes each byte; bounded(256) excludes 256 and so gives 0
// to 255.
QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data) {
        c = char(random.bounded(256));
    }
    return data;
}

// Decodes through a codec's stream decoder into exactly the bound it gives,
// with guard bytes after it that must stay untouched.
QByteArray streamDecode(const Codec *codec, QByteArrayView in, bool *ok)
{
    // The bound comes from the codec itself, so each test that decodes through this helper also
    // checks that the bound is large enough for its input.
    const qsizetype bound = codec->maxDecodedSizeFor(in.size(), LineEndLF);
    // The decoder is told that its output ends at bound; the eight bytes after that are there to
    // show a write beyond it.
    QByteArray buffer(bound + 8, '\xA5');
    std::unique_ptr<StreamDecoder> decoder(codec->createDecoder(LineEndLF));
    const char *cursor = in.data();
    char *out = buffer.data();
    *ok = decoder->decodeChunk(cursor, in.data() + in.size(), out, buffer.constData() + bound);
    // An overrun is reported through ok, the same flag that turns false when decodeChunk() does
    // not get through the input, so callers need a single check.
    if (buffer.sliced(bound) != QByteArray(8, '\xA5')) {
        qWarning("decoder wrote past outEnd");
        *ok = false;
    }
    // decodeChunk() moves out forward as it writes, so its distance from the start of the buffer
    // is the number of bytes decoded.
    return buffer.first(out - buffer.constData());
}

// The limit is inclusive and does not count the LF. A CR before the LF does count, so CRLF text
// has to be turned into LF text first.
bool linesAtMost(const QByteArray &text, qsizetype limit)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.size() > limit) {
            return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data sets up. The
// random tests seed their generators with constants, so a failing round comes back on the next
// run.
class TestCodecs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codecForName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("codecName");
        QTest::newRow("base64") << QByteArray("base64") << QByteArray("base64");
        QTest::newRow("base64 upper case") << QByteArray("BASE64") << QByteArray("base64");
        // The one-letter encodings of encoded words are codecs of their own: "B" must give the
        // codec named "b", not "base64". Case is ignored in the lookup.
        QTest::newRow("B letter") << QByteArray("B") << QByteArray("b");
        QTest::newRow("b letter") << QByteArray("b") << QByteArray("b");
        QTest::newRow("Q letter") << QByteArray("Q") << QByteArray("q");
        QTest::newRow("q letter") << QByteArray("q") << QByteArray("q");
        QTest::newRow("quoted-printable mixed case")
            << QByteArray("Quoted-Printable") << QByteArray("quoted-printable");
        QTest::newRow("rfc2231") << QByteArray("x-quorvel-rfc2231") << QByteArray("x-quorvel-rfc2231");
        // A null codecName stands for "no codec expected"; the test tells it apart with isNull().
        QTest::newRow("unknown") << QByteArray("x-uuencode") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Names match as a whole; the start of a known name finds nothing.
        QTest::newRow("prefix of a name") << QByteArray("base") << QByteArray();
    }
    void codecForName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, codecName);
        const Codec *codec = Codec::codecForName(name);
        if (codecName.isNull()) {
            QVERIFY(!codec);
            return;
        }
        QVERIFY(codec);
        QCOMPARE(QByteArray(codec->codecName()), codecName);
        // A second lookup must return the same object. Callers therefore do not delete a codec,
        // unlike the decoders it creates, which these tests hold in a unique_ptr.
        QCOMPARE(Codec::codecForName(name), codec); // shared
    }

    void base64Encode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // RFC 4648 section 10.
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
        // FB FF BF splits into the six-bit values 62, 63, 62, 63, which covers the last two
        // characters of the alphabet.
        QTest::newRow("all bits") << QByteArray("\xFB\xFF\xBF") << QByteArray("+/+/");
        // 57 bytes are 456 bits, or 76 characters of six bits: exactly one full line, with no
        // break after it.
        QTest::newRow("57 bytes fill one line") << QByteArray(57, '\0') << QByteArray(76, 'A');
        // The 58th byte starts a second line, where a single byte gives two characters and two of
        // padding.
        QTest::newRow("58 bytes break after 76") << QByteArray(58, '\0') << QByteArray(76, 'A') + "\nAA==";
        QTest::newRow("114 bytes, no LF after the last line")
            << QByteArray(114, '\0') << QByteArray(76, 'A') + '\n' + QByteArray(76, 'A');
    }
    void base64Encode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // The old content shows that the encoder replaces what its output held and does not append
        // to it.
        QByteArray out("stale");
        Varnel::base64Encode(input, out, true);
        QCOMPARE(out, expected);
        Varnel::base64Encode(input, out, false);
        // Without line breaking the result must be the same characters with just the LFs gone, so
        // one expected value serves both calls.
        QCOMPARE(out, QByteArray(expected).replace('\n', ""));
    }

    // Input and output are the same object here, and six bytes grow to eight, so the encoder must
    // not overwrite or release the input before it has read it.
    void base64EncodeIntoItsInput()
    {
        QByteArray data("foobar");
        Varnel::base64Encode(data, data, true);
        QCOMPARE(data, QByteArray("Zm9vYmFy"));
    }

    void base64Decode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("foobar") << QByteArray("Zm9vYmFy") << QByteArray("foobar");
        QTest::newRow("padded") << QByteArray("Zm9vYg==") << QByteArray("foob");
        // The last two characters, "Yg", carry 12 bits: eight make the "b" and the remaining four
        // are dropped, as they would be with padding present.
        QTest::newRow("unpadded tail") << QByteArray("Zm9vYg") << QByteArray("foob");
        QTest::newRow("line breaks skipped") << QByteArray("Zm9v\nYmFy\n") << QByteArray("foobar");
        QTest::newRow("CRLF and blanks skipped") << QByteArray(" Zm9v\r\n\tYm Fy \r\n") << QByteArray("foobar");
        QTest::newRow("garbage skipped") << QByteArray("Zm9v!*YmFy") << QByteArray("foobar");
        // The first "=" ends the data even in the middle of the input, so the valid group after it
        // is not decoded.
        QTest::newRow("stops at padding") << QByteArray("Zm8=Zm9v") << QByteArray("fo");
        QTest::newRow("single padding char") << QByteArray("=") << QByteArray();
        // One character carries six bits, too few for a byte.
        QTest::newRow("lone char gives nothing") << QByteArray("Z") << QByteArray();
        // The literal is split because "9" is a hex digit and would otherwise be read as part of
        // \xFF.
        QTest::newRow("8-bit bytes skipped") << QByteArray("Zm\xE4\xFF"
                                                           "9v")
                                             << QByteArray("foo");
    }
    void base64Decode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Whole decoding and the stream decoder must give the same bytes for each row, whichever
        // way a caller decodes.
        QCOMPARE(Varnel::base64Decode(input), expected);
        bool ok = false;
        QCOMPARE(streamDecode(Codec::codecForName("base64"), input, &ok), expected);
        QVERIFY(ok);
    }

    void base64RoundTrip()
    {
        QRandomGenerator random(2045);
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 0 to 599 bytes, so the rounds can cover empty data, each padding
            // case and up to eleven lines.
            const QByteArray data = randomBytes(random, random.bounded(600));
            QByteArray encoded;
            Varnel::base64Encode(data, encoded, true);
            QVERIFY(linesAtMost(encoded, 76));
            QVERIFY(!encoded.endsWith('\n'));
            // The encoded size, line breaks included, must stay within the bound that the codec
            // gives for this much data.
            QVERIFY(encoded.size() <= Codec::codecForName("base64")->encodedSizeBound(data.size(), LineEndLF));
            QCOMPARE(Varnel::base64Decode(encoded), data);
            bool ok = false;
            QCOMPARE(streamDecode(Codec::codecForName("base64"), encoded, &ok), data);
            QVERIFY(ok);
        }
    }

    // The decoder, whose bulk goes sixteen characters at a time, gives what
    // the rules give read one character at a time: alphabet characters
    // carry six bits each, anything else is skipped, '=' ends the data.
    // Random text of every kind: long runs of the alphabet broken by line
    // ends, blanks, garbage and 8-bit bytes at random places, padding.
    void base64AgreesWithRules()
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto byRules = [](const QByteArray &in) {
            QByteArray out;
            quint32 bits = 0;
            int count = 0;
            for (const char c : in) {
                if (c == '=') {
                    break;
                }
                // strchr() also finds the terminating NUL of the alphabet, so a zero byte in the
                // input is sorted out first; otherwise it would count as a character of value 64.
                const char *at = c ? std::strchr(alphabet, c) : nullptr;
                if (!at) {
                    continue;
                }
                bits = (bits << 6) | quint32(at - alphabet);
                count += 6;
                // For "Zm" the values 25 and 38 make 12 bits, 0x666. The upper eight, 0x66, are
                // the byte "f", and the lower four, 6, wait for the next character.
                if (count >= 8) {
                    count -= 8;
                    out += char((bits >> count) & 0xFF);
                    // Dropping the bits already written leaves at most six before the next shift,
                    // so bits never holds more than twelve.
                    bits &= (1u << count) - 1;
                }
            }
            return out;
        };
        QRandomGenerator random(4648);
        // The set holds a NUL in its middle, so its length is taken with sizeof, not strlen(); the
        // minus one below leaves out the terminator.
        static const char others[] = "\n\r \t-.:;\x80\xff\x7f\x00=";
        for (int round = 0; round < 3000; ++round) {
            QByteArray input(random.bounded(200), Qt::Uninitialized);
            // Chosen anew for each round, from 2 to 119. Small values break the text up
            // constantly; large ones leave runs long enough for the decoder's sixteen-character
            // steps.
            const int breakOneIn = int(random.bounded(2, 120));
            for (char &c : input) {
                c = random.bounded(breakOneIn) == 0 ? others[random.bounded(int(sizeof others) - 1)]
                                                    : alphabet[random.bounded(64)];
            }
            QCOMPARE(Varnel::base64Decode(input), byRules(input));
            bool ok = false;
            QCOMPARE(streamDecode(Codec::codecForName("base64"), input, &ok), byRules(input));
        }
    }

    // Every output a decoder can make from n input bytes must fit into
    // maxDecodedSizeFor(n): the callers size their buffers with it.
    void maxDecodedSizeIsABound_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("alphabet");
        QTest::newRow("base64") << QByteArray("base64") << QByteArray("QUJD+/09=\n");
        QTest::newRow("b") << QByteArray("b") << QByteArray("QUJDZGVm");
        // "=" with 4, a and F makes valid escapes, while "?", "x" and "_" make broken ones that
        // are kept at full length, so both shrinking and unshrinking input turns up.
        QTest::newRow("q") << QByteArray("q") << QByteArray("=_4aF?x");
        QTest::newRow("quoted-printable") << QByteArray("quoted-printable") << QByteArray("=4aF \t\r\nx");
        QTest::newRow("rfc2231") << QByteArray("x-quorvel-rfc2231") << QByteArray("%4aFx");
    }
    void maxDecodedSizeIsABound()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, alphabet);
        const Codec *c = Codec::codecForName(codec);
        // streamDecode() uses the codec without checking it, so a name that finds none has to stop
        // the test here.
        QVERIFY(c);
        QRandomGenerator random(2047);
        for (int round = 0; round < 500; ++round) {
            // Inputs of at most 39 characters make it likely that some end in the middle of an
            // escape or a base64 group.
            QByteArray input(random.bounded(40), Qt::Uninitialized);
            for (char &ch : input) {
                ch = alphabet.at(random.bounded(alphabet.size()));
            }
            bool ok = false;
            streamDecode(c, input, &ok);
            // ok is false both when the decoder stopped for want of room and when it wrote past
            // the bound; either means the bound does not hold for this input.
            QVERIFY2(ok, input.constData());
        }
    }

    // firstBytes does two jobs: its length is the room the decoder gets, and its content is what
    // must have been written when that room is full.
    void decoderStopsWhenOutputRunsOut_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("firstBytes");
        QTest::newRow("base64") << QByteArray("base64") << QByteArray("Zm9vYmFy") << QByteArray("foo");
        QTest::newRow("q") << QByteArray("q") << QByteArray("a=C3=A4_b") << QByteArray("a\xC3\xA4");
        // The full result would be "a=bc". With room for three bytes, the decoder has to stop
        // before the "c" that follows the soft break.
        QTest::newRow("quoted-printable")
            << QByteArray("quoted-printable") << QByteArray("a=3Db=\nc") << QByteArray("a=b");
        QTest::newRow("rfc2231") << QByteArray("x-quorvel-rfc2231") << QByteArray("%41%42%43%44") << QByteArray("ABC");
    }
    void decoderStopsWhenOutputRunsOut()
    {
        QFETCH(QByteArray, codec);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, firstBytes);
        std::unique_ptr<StreamDecoder> decoder(Codec::codecForName(codec)->createDecoder(LineEndLF));
        // The byte after firstBytes is read back below, so a row's firstBytes can have at most
        // seven bytes.
        char buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const char *in = input.constData();
        char *out = buffer;
        // The end passed in lies inside the real buffer, so writing one byte too many would
        // replace a "#" instead of touching foreign memory.
        QVERIFY(!decoder->decodeChunk(in, input.constData() + input.size(), out, buffer + firstBytes.size()));
        QCOMPARE(QByteArray(buffer, out - buffer), firstBytes);
        QCOMPARE(buffer[firstBytes.size()], '#');
        // The input position must show that something was left unread, in agreement with the false
        // result.
        QVERIFY(in < input.constData() + input.size());
    }

    // Five characters are 30 bits: three whole bytes, and six bits that the decoder must keep
    // until the next chunk. out is not reset between the calls, so the second one continues where
    // the first stopped.
    void base64StreamCarriesBitsOver()
    {
        std::unique_ptr<StreamDecoder> decoder(Codec::codecForName("base64")->createDecoder(LineEndLF));
        const QByteArray first("Zm9vY"), second("mFy");
        char buffer[16];
        char *out = buffer;
        const char *in = first.constData();
        QVERIFY(decoder->decodeChunk(in, in + first.size(), out, buffer + sizeof buffer));
        in = second.constData();
        QVERIFY(decoder->decodeChunk(in, in + second.size(), out, buffer + sizeof buffer));
        QCOMPARE(QByteArray(buffer, out - buffer), QByteArray("foobar"));
    }

    void quotedPrintableEncode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain text") << QByteArray("Hello, world.\n") << false << QByteArray("Hello, world.\n");
        QTest::newRow("equals sign") << QByteArray("a=b") << false << QByteArray("a=3Db");
        QTest::newRow("8-bit bytes upper-case hex") << QByteArray("f\xFC\xDF") << false << QByteArray("f=FC=DF");
        QTest::newRow("control bytes") << QByteArray("a\x01\x7F") << false << QByteArray("a=01=7F");
        // A CR that is not followed by LF is data and is escaped; CR LF is a line break and
        // follows the crlf argument instead, as a row below shows.
        QTest::newRow("lone CR") << QByteArray("a\rb") << false << QByteArray("a=0Db");
        // A blank before a line end is escaped because decoders drop literal ones there, as
        // quotedPrintableDecode_data() expects.
        QTest::newRow("trailing space before LF") << QByteArray("a \nb") << false << QByteArray("a=20\nb");
        QTest::newRow("trailing tab at end") << QByteArray("a\t") << false << QByteArray("a=09");
        QTest::newRow("inner blanks literal") << QByteArray("a \tb") << false << QByteArray("a \tb");
        // Escaping the last blank is enough: the one before it no longer stands at the end of the
        // line.
        QTest::newRow("two trailing blanks") << QByteArray("a  \n") << false << QByteArray("a =20\n");
        QTest::newRow("CRLF is a line break") << QByteArray("a \r\nb") << false << QByteArray("a=20\nb");
        QTest::newRow("CRLF output") << QByteArray("a\nb\n") << true << QByteArray("a\r\nb\r\n");
        QTest::newRow("76 characters stay on one line") << QByteArray(76, 'x') << false << QByteArray(76, 'x');
        // The "=" of a soft break counts towards the 76 columns, so a line that goes on holds 75
        // characters of text, and two are left for the next.
        QTest::newRow("77 characters get a soft break")
            << QByteArray(77, 'x') << false << QByteArray(75, 'x') + "=\nxx";
        QTest::newRow("soft break with CRLF") << QByteArray(77, 'x') << true << QByteArray(75, 'x') + "=\r\nxx";
        // The escape would fill columns 74 to 76, but the "y" after it needs a soft break with its
        // "=" in column 76. An escape may not be divided, so it moves to the next line whole.
        QTest::newRow("escape is not split")
            << QByteArray(73, 'x') + "\xE4y" << false << QByteArray(73, 'x') + "=\n=E4y";
        // With nothing after it, the same escape may fill the line up to column 76, as no soft
        // break is needed.
        QTest::newRow("escape ending at column 76")
            << QByteArray(73, 'x') + "\xE4" << false << QByteArray(73, 'x') + "=E4";
        // The blank alone would fit in column 76, but before a line end it has to become "=20",
        // which does not fit.
        QTest::newRow("trailing blank after 75 characters") << QByteArray(75, 'x') + " \n"
                                                            << false << QByteArray(75, 'x') + "=\n=20\n";
    }
    void quotedPrintableEncode()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, crlf);
        QFETCH(QByteArray, expected);
        QCOMPARE(Varnel::quotedPrintableEncode(input, crlf), expected);
    }

    void quotedPrintableDecode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("abc\ndef\n") << QByteArray("abc\ndef\n");
        QTest::newRow("escapes") << QByteArray("a=3Db=E4") << QByteArray("a=b\xE4");
        QTest::newRow("lower-case hex") << QByteArray("=e4=3d") << QByteArray("\xE4=");
        QTest::newRow("soft break LF") << QByteArray("ab=\ncd") << QByteArray("abcd");
        QTest::newRow("soft break CRLF") << QByteArray("ab=\r\ncd") << QByteArray("abcd");
        // Blanks between the "=" and the line end belong to the soft break and vanish with it.
        QTest::newRow("soft break with padding") << QByteArray("ab= \t\ncd") << QByteArray("abcd");
        QTest::newRow("soft break at the end") << QByteArray("ab=") << QByteArray("ab");
        QTest::newRow("malformed escape kept") << QByteArray("a=XYb") << QByteArray("a=XYb");
        QTest::newRow("half escape kept") << QByteArray("a=4") << QByteArray("a=4");
        // Here the blank is followed by text, so there is no soft break, and both "=" and blank
        // are kept.
        QTest::newRow("equals before text kept") << QByteArray("a= b") << QByteArray("a= b");
        QTest::newRow("trailing blanks removed") << QByteArray("ab \t\ncd  ") << QByteArray("ab\ncd");
        QTest::newRow("trailing blanks before CRLF removed") << QByteArray("ab \r\ncd") << QByteArray("ab\r\ncd");
        QTest::newRow("inner blanks kept") << QByteArray("a  b") << QByteArray("a  b");
        // Trailing blanks are dropped as they stand in the encoded text, so one written as =20
        // survives. This is what lets the encoder preserve them.
        QTest::newRow("encoded trailing blank kept") << QByteArray("a=20\n") << QByteArray("a \n");
        // RFC 2045 section 6.7, rule 5.
        QTest::newRow("RFC 2045 soft break example")
            << QByteArray("Now's the time =\nfor all folk to come=\n to the aid of their country.")
            << QByteArray("Now's the time for all folk to come to the aid of their country.");
    }
    void quotedPrintableDecode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(Varnel::quotedPrintableDecode(input), expected);
        bool ok = false;
        QCOMPARE(streamDecode(Codec::codecForName("quoted-printable"), input, &ok), expected);
        QVERIFY(ok);
    }

    // The decoder, which copies runs of plain text at once, gives what the
    // rules give read one byte at a time (RFC 2045 6.7): "=" and two hex
    // digits a byte, "=" and blanks before a line end or the end a soft
    // break, any other "=" kept; blanks before a line end or the end
    // dropped, others kept. Random text of those pieces.
    void quotedPrintableAgreesWithRules()
    {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        // Gives the length of the line break at i: 1 for LF, 2 for CR LF, and 0 for anything else,
        // a lone CR or the end of the input included.
        const auto lineBreak = [](const QByteArray &in, qsizetype i) -> qsizetype {
            if (i < in.size() && in[i] == '\n') {
                return 1;
            }
            return i + 1 < in.size() && in[i] == '\r' && in[i + 1] == '\n' ? 2 : 0;
        };
        const auto byRules = [&](const QByteArray &in) {
            QByteArray out;
            qsizetype i = 0;
            while (i < in.size()) {
                const char c = in[i];
                if (c == '=') {
                    // Both digits must be there: for "a=4" the test fails, and the "=" is treated
                    // as text further down.
                    if (i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
                        out += char(hex(in[i + 1]) * 16 + hex(in[i + 2]));
                        i += 3;
                        continue;
                    }
                    qsizetype j = i + 1;
                    while (j < in.size() && (in[j] == ' ' || in[j] == '\t')) {
                        ++j;
                    }
                    // "=" with nothing but blanks up to the end is a soft break too, so neither
                    // gives any output.
                    if (j == in.size()) {
                        break;
                    }
                    if (const qsizetype n = lineBreak(in, j)) {
                        i = j + n;
                        continue;
                    }
                    // Just the "=" is consumed. Blanks after it are looked at again by their own
                    // rule in the next turn, so "= b" is kept in full.
                    out += '=';
                    ++i;
                    continue;
                }
                if (c == ' ' || c == '\t') {
                    qsizetype j = i;
                    while (j < in.size() && (in[j] == ' ' || in[j] == '\t')) {
                        ++j;
                    }
                    // The blanks are skipped but the line break is not: the next turn copies it as
                    // ordinary bytes.
                    if (j == in.size() || lineBreak(in, j)) {
                        i = j;
                        continue;
                    }
                    out += in.mid(i, j - i);
                    i = j;
                    continue;
                }
                out += c;
                ++i;
            }
            return out;
        };
        // Pieces also combine across their borders: "=4" followed by "a" is the valid escape for
        // "J", and "=" followed by "\n" is a soft break.
        static const char *const pieces[] = { "a", "text", " ", "  ", "\t", "=", "=3D", "=e9", "=G1", "=\n", "= \n",
            "=\r\n", "\n", "\r\n", "\r", " \n", "x=", "=4" };
        QRandomGenerator random(2045);
        for (int round = 0; round < 5000; ++round) {
            QByteArray input;
            const int count = int(random.bounded(30));
            for (int i = 0; i < count; ++i) {
                input += pieces[random.bounded(int(std::size(pieces)))];
            }
            QCOMPARE(Varnel::quotedPrintableDecode(input), byRules(input));
        }
    }

    void quotedPrintableRoundTrip_data()
    {
        QTest::addColumn<bool>("crlf");
        QTest::newRow("LF") << false;
        QTest::newRow("CRLF") << true;
    }
    void quotedPrintableRoundTrip()
    {
        QFETCH(bool, crlf);
        QRandomGenerator random(2045);
        // Half of these eight characters are blanks or parts of line ends, so trailing blanks,
        // lone CRs and CR LF pairs come up far more often than in random bytes.
        const QByteArray textish("ab =\t\n\r\xE4");
        for (int round = 0; round < 300; ++round) {
            // Odd rounds use arbitrary bytes, even rounds the text-like mix built below.
            QByteArray data = round % 2 ? randomBytes(random, random.bounded(400)) : QByteArray();
            if (round % 2 == 0) {
                for (int i = random.bounded(400); i > 0; --i) {
                    data.append(textish.at(random.bounded(textish.size())));
                }
            }
            const QByteArray encoded = Varnel::quotedPrintableEncode(data, crlf);
            // CR LF is reduced to LF first because linesAtMost() would count the CR as a 77th
            // character on a full line.
            QVERIFY(linesAtMost(QByteArray(encoded).replace("\r\n", "\n"), 76));
            QVERIFY(encoded.size() <= Codec::codecForName("quoted-printable")
                                          ->encodedSizeBound(data.size(), crlf ? LineEndCRLF : LineEndLF));
            // CR LF is a line break of the text and comes back as the
            // encoder's line end; every other byte comes back as it was.
            QByteArray expected = QByteArray(data).replace("\r\n", "\n");
            // The pairs were reduced to LF above, so this cannot double a CR: "a\r\nb\n" becomes
            // "a\nb\n" and then "a\r\nb\r\n". A lone CR stays, as it travels as =0D.
            if (crlf) {
                expected.replace('\n', "\r\n");
            }
            QCOMPARE(Varnel::quotedPrintableDecode(encoded), expected);
        }
    }

    void qDecoding_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("underscore is a space") << QByteArray("a_b") << QByteArray("a b");
        QTest::newRow("escapes") << QByteArray("Andr=E9=e9") << QByteArray("Andr\xE9\xE9");
        // The byte an escape gives is final: =5F yields "_" and is not then turned into a space.
        QTest::newRow("escaped underscore") << QByteArray("=5F") << QByteArray("_");
        QTest::newRow("malformed escape kept") << QByteArray("a=Zb=") << QByteArray("a=Zb=");
    }
    void qDecoding()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        bool ok = false;
        // The upper-case letter finds the codec named "q", which unlike quoted-printable reads "_"
        // as a space.
        QCOMPARE(streamDecode(Codec::codecForName("Q"), input, &ok), expected);
        QVERIFY(ok);
    }

    void percentDecoding_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("RFC 2231 example")
            << QByteArray("This%20is%20%2A%2A%2Afun%2A%2A%2A") << QByteArray("This is ***fun***");
        QTest::newRow("lower-case hex") << QByteArray("a%c3%a4") << QByteArray("a\xC3\xA4");
        // A percent sign without two hex digits after it is ordinary text.
        QTest::newRow("lone percent kept") << QByteArray("50%") << QByteArray("50%");
        QTest::newRow("bad escape kept") << QByteArray("%zz%4") << QByteArray("%zz%4");
        // "+" stands for a space in web forms but not in RFC 2231 values.
        QTest::newRow("plus is no space") << QByteArray("a+b") << QByteArray("a+b");
    }
    void percentDecoding()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        bool ok = false;
        QCOMPARE(streamDecode(Codec::codecForName("x-quorvel-rfc2231"), input, &ok), expected);
        QVERIFY(ok);
    }

    // C1 bytes anywhere (in the words read eight bytes at a time or in the
    // tail after them) are found; other 8-bit bytes are not C1.
    void c1Bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("c1");
        // 37 bytes are four words of eight and a tail of five, so a test byte can be put into
        // either part.
        const QByteArray ascii(37, 'a');
        QTest::newRow("ascii") << ascii << false;
        // These bytes have the high bit set but are not C1, so a check for that bit alone would
        // fail here.
        QTest::newRow("latin-1 letters") << QByteArray(ascii).replace(3, 1, "\xe9").replace(30, 1, "\xa0") << false;
        // The positions are the first and last bytes of words, and 32 and 36, the two ends of the
        // tail. Each is tried with the lowest and the highest C1 value.
        for (const int at : { 0, 7, 8, 15, 31, 32, 36 }) {
            QTest::addRow("0x80 at %d", at) << QByteArray(ascii).replace(at, 1, "\x80") << true;
            QTest::addRow("0x9f at %d", at) << QByteArray(ascii).replace(at, 1, "\x9f") << true;
        }
        // 0x7F and 0xA0 are the neighbours just outside the range, so a limit that is off by one
        // shows up.
        QTest::newRow("0x7f and 0xa0") << QByteArray("\x7f\xa0\xff") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void c1Bytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, c1);
        QCOMPARE(Quorvel::hasC1Bytes(bytes), c1);
    }

    void uudecode_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        // The first character is the byte count plus 0x20, so "#" means 3. "0V%T" then gives 16,
        // 54, 5 and 52, the 24 bits of "Cat".
        QTest::newRow("one line") << QByteArray("#0V%T\n") << QByteArray("Cat");
        QTest::newRow("begin and end lines skipped")
            << QByteArray("begin 644 cat.txt\n#0V%T\n`\nend\n") << QByteArray("Cat");
        QTest::newRow("CRLF lines") << QByteArray("begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n") << QByteArray("Cat");
        QTest::newRow("no final LF") << QByteArray("#0V%T") << QByteArray("Cat");
        // Data after the "end" line is ignored, even when it would decode.
        QTest::newRow("stops at end line") << QByteArray("#0V%T\nend\n#0V%T\n") << QByteArray("Cat");
        QTest::newRow("two lines") << QByteArray("#0V%T\n#0V%T\n") << QByteArray("CatCat");
        QTest::newRow("backtick and space are zero") << QByteArray("#````\n#    \n") << QByteArray(6, '\0');
        // The count asks for three bytes and no characters follow, so the missing ones are taken
        // as zeros.
        QTest::newRow("stripped trailing spaces read as zero") << QByteArray("#\n") << QByteArray(3, '\0');
        // "&" announces six bytes but four characters give three; the rest are zeros. The expected
        // value needs its size spelled out because of the NULs in it.
        QTest::newRow("short line") << QByteArray("&0V%T\n") << QByteArray("Cat\0\0\0", 6);
        // 0x7F minus 0x20 is 95, more than six bits can hold, so the line cannot start with a
        // count and is passed over.
        QTest::newRow("text line skipped") << QByteArray("\x7Fxyz\n#0V%T\n") << QByteArray("Cat");
        QTest::newRow("empty lines skipped") << QByteArray("\n\n#0V%T\n\n") << QByteArray("Cat");
        QTest::newRow("empty input") << QByteArray() << QByteArray();
        // Lines cut to their count character decode to far more bytes than
        // the input has.
        QTest::newRow("output larger than input")
            << QByteArray("M\n").repeated(10) + "#0V%T\n" << QByteArray(450, '\0') + "Cat";
    }
    void uudecode()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(Varnel::uudecode(input), expected);
        // Like base64Encode(), the form with an output argument must replace the old content and
        // give the same bytes as the form that returns them.
        QByteArray out("stale");
        Varnel::uudecode(input, out);
        QCOMPARE(out, expected);
    }

    void uudecodeFullLines()
    {
        // A 45-byte line ("M") and a short last line made by a classic encoder.
        QByteArray data;
        // The values go from 0 to 235 in steps of five, so they fit into a byte and use both
        // halves of its range.
        for (int i = 0; i < 48; ++i) {
            data.append(char(i * 5));
        }
        // Takes at most 45 bytes a line, the count at which the first character is "M" (0x20 + 45
        // = 0x4D). Bytes missing from the last group of three count as zero.
        auto encode = [](const QByteArray &chunk) {
            QByteArray line(1, char(0x20 + chunk.size()));
            for (qsizetype i = 0; i < chunk.size(); i += 3) {
                const quint32 group = (quint32(uchar(chunk.at(i))) << 16)
                    | (i + 1 < chunk.size() ? quint32(uchar(chunk.at(i + 1))) << 8 : 0)
                    | (i + 2 < chunk.size() ? quint32(uchar(chunk.at(i + 2))) : 0);
                for (int shift = 18; shift >= 0; shift -= 6) {
                    const int value = (group >> shift) & 0x3F;
                    // Zero is written as a backtick, not as the space that 0x20 + 0 would give, so
                    // no line ends in blanks that could get lost.
                    line.append(value ? char(0x20 + value) : '`');
                }
            }
            return line + '\n';
        };
        // 48 bytes make one full line of 45 and one of three, followed by the empty line and "end"
        // that close the data.
        const QByteArray encoded
            = "begin 600 data.bin\n" + encode(data.first(45)) + encode(data.sliced(45)) + "`\nend\n";
        // Makes sure that the encoder above really produced a full line; without one the
        // comparison below would not test what it is meant to.
        QVERIFY(encoded.contains("\nM"));
        QCOMPARE(Varnel::uudecode(encoded), data);
    }
};

QUORVEL_TEST(TestCodecs)
#include "tst_codecs.moc"
