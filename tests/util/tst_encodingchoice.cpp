// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the choice of transfer encodings for data.

#include "testregistry.h"

#include <quorvel/utils.h>

#include <QTest>

using namespace Quorvel;
using namespace Quorvel::Headers;

using Encodings = QList<contentEncoding>;
// Checks which transfer encodings are offered for a piece of data, in which order, and how
// encoding values become names. Qt Test runs each slot ending in _data first, and its rows then
// feed the slot of the same base name, which fetches the columns by name. The lists are compared
// in order, so a row also fails when the right encodings come back differently ranked.
Q_DECLARE_METATYPE(Encodings)

namespace
{

// Line lengths rise in steps of seven, so lastLength is reached only when a step lands on it: 10
// to 80 gives eleven lines ending with one of 80 letters, while 60 to 80 gives 60, 67 and 74.
QByteArray textLines(const QByteArray &lineEnd, int firstLength, int lastLength, char letter = 'a')
{
    QByteArray text;
    for (int length = firstLength; length <= lastLength; length += 7) {
        text += QByteArray(length, letter) + lineEnd;
    }
    return text;
}

} // namespace

class TestEncodingChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodingsForData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Encodings>("expected");

        const Encodings textual { Enc7Bit, Enc8Bit, EncQuotedPrintable, EncBase64 };
        QTest::newRow("empty") << QByteArray() << Encodings { Enc7Bit, Enc8Bit, EncBase64, EncQuotedPrintable };
        QTest::newRow("ascii text, LF") << textLines("\n", 10, 80) << textual;
        QTest::newRow("ascii text, CRLF") << textLines("\r\n", 10, 80) << textual;
        // Quoted-printable goes ahead of Base64 only when the printable share is above five
        // sixths. Here it is 5 of 6, so Base64 stays ahead; the LF text above has 495 letters in
        // 506 bytes and ranks the other way.
        QTest::newRow("five letters and LF: printable share exactly five sixths")
            << QByteArray("abcde\n") << Encodings { Enc7Bit, Enc8Bit, EncBase64, EncQuotedPrintable };
        QByteArray oneCR = textLines("\n", 10, 80);
        oneCR.replace(oneCR.indexOf('\n'), 1, "\r");
        QTest::newRow("one CR line end among LF") << oneCR << Encodings { EncQuotedPrintable, EncBase64 };
        QByteArray oneCRLF = textLines("\n", 10, 80);
        oneCRLF.replace(oneCRLF.indexOf('\n'), 1, "\r\n");
        QTest::newRow("one CRLF among LF") << oneCRLF << Encodings { EncQuotedPrintable, EncBase64 };
        // The first line and its CRLF fill bytes 0 to 61, so bytes 3 and 100 fall inside the first
        // and second lines and no line end is damaged.
        QByteArray latin1 = textLines("\r\n", 60, 80);
        latin1[3] = '\xE4';
        latin1[100] = '\xFC';
        QTest::newRow("latin-1 text, CRLF") << latin1 << Encodings { Enc8Bit, EncQuotedPrintable, EncBase64 };
        QByteArray latin1LoneCR = latin1;
        latin1LoneCR[10] = '\r';
        QTest::newRow("8-bit with a lone CR") << latin1LoneCR << Encodings { EncBase64 };
        // The length is given because the constructor would otherwise stop at the NUL.
        QTest::newRow("NUL byte") << QByteArray("text\0text\n", 10) << Encodings { EncBase64 };
        QTest::newRow("line of 988") << QByteArray(988, 'x') + '\n' << textual;
        // The limit of 988 leaves out the line end, so CRLF does not lower it.
        QTest::newRow("line of 989") << QByteArray(989, 'x') + '\n' << Encodings { EncQuotedPrintable, EncBase64 };
        QTest::newRow("line of 988 with CRLF") << QByteArray(988, 'x') + "\r\n" << textual;
        // With its CR this is 988 bytes, so length cannot be what rules out 7bit and 8bit.
        QTest::newRow("lone CR at the end is an inconsistent line end")
            << QByteArray(987, 'x') + '\r' << Encodings { EncQuotedPrintable, EncBase64 };
        QTest::newRow("8-bit line of 989") << QByteArray(989, '\xE4') << Encodings { EncBase64 };
        QTest::newRow("one control byte in five is control-heavy")
            << QByteArray("abc\x01\n") << Encodings { EncBase64, EncQuotedPrintable };
        QTest::newRow("one control byte in six is not")
            << QByteArray("abcd\x01\n") << Encodings { Enc7Bit, Enc8Bit, EncBase64, EncQuotedPrintable };
        QTest::newRow("mostly binary 8-bit")
            << QByteArray("\x80\x81\x82\x83") << Encodings { Enc8Bit, EncBase64, EncQuotedPrintable };
    }
    void encodingsForData()
    {
        QFETCH(QByteArray, data);
        QFETCH(Encodings, expected);
        QCOMPARE(Quorvel::encodingsForData(data), expected);
    }

    void nameForEncoding_data()
    {
        // An int column lets the rows pass 6 and 7, which have no name.
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("name");
        QTest::newRow("7bit") << 0 << QStringLiteral("7bit");
        QTest::newRow("8bit") << 1 << QStringLiteral("8bit");
        QTest::newRow("quoted-printable") << 2 << QStringLiteral("quoted-printable");
        QTest::newRow("base64") << 3 << QStringLiteral("base64");
        QTest::newRow("uuencode without x-") << 4 << QStringLiteral("uuencode");
        QTest::newRow("binary") << 5 << QStringLiteral("binary");
        QTest::newRow("6 is unknown") << 6 << QStringLiteral("unknown");
        QTest::newRow("7 is unknown") << 7 << QStringLiteral("unknown");
    }
    void nameForEncoding()
    {
        QFETCH(int, encoding);
        QFETCH(QString, name);
        QCOMPARE(Quorvel::nameForEncoding(static_cast<contentEncoding>(encoding)), name);
    }
};

QUORVEL_TEST(TestEncodingChoice)
#include "tst_encodingchoice.moc"
