// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of the parametrized family: parameter names,
// replacement, the written form (quoting, sections, line lengths) and its
// reading back.

#include "testregistry.h"

#include "headertesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Quorvel;

namespace
{

// Gives the generic parametrized header a field name, so that its written form can be tested
// without the rules of any particular field. The expected "X-Params: " prefixes below come from
// here.
class TestParams : public ParseOpen<Headers::Generics::Parametrized>
{
public:
    const char *type() const override { return "X-Params"; }
};

// The RFC 2231 form as the writer makes it for the empty charset, whose bytes
// come from the local 8-bit encoding.
QByteArray percentEncoded(const QByteArray &bytes)
{
    // Encodes each byte, letters and digits included, whereas the writer leaves those plain. It
    // therefore matches the writer's output just for text whose bytes all need encoding, such as a
    // lone ä.
    QByteArray out;
    for (const char c : bytes) {
        // The cast matters where char is signed: byte 0xC3 would otherwise be passed on as -61.
        // The padding keeps two digits for small bytes, so 0x0A gives %0A and not %A.
        out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

} // namespace

class TestParametrized : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without parameters there is no field to write, so the name is left out as well.
    void emptyWritesNothing()
    {
        TestParams p;
        QVERIFY(p.isEmpty());
        QCOMPARE(p.as7BitString(true), QByteArray());
        QCOMPARE(p.as7BitString(false), QByteArray());
    }

    void namesIgnoreCase()
    {
        TestParams p;
        p.setParameter(QStringLiteral("FileName"), QStringLiteral("Report.TXT"));
        QCOMPARE(p.parameter(QStringLiteral("FILENAME")), QStringLiteral("Report.TXT"));
        QVERIFY(p.hasParameter(QStringLiteral("filename")));
        QVERIFY(!p.hasParameter(QStringLiteral("name")));
        QVERIFY(p.parameter(QStringLiteral("name")).isNull());
        QCOMPARE(p.as7BitString(false), QByteArray("filename=Report.TXT"));
    }

    void replaceAndEmptyValue()
    {
        TestParams p;
        p.setParameter(QStringLiteral("a"), QStringLiteral("1"));
        // The name differs from the first just in case, so this replaces the value "1". A null
        // value does not remove the parameter: it stays in the list and is written as an empty
        // quoted string.
        p.setParameter(QStringLiteral("A"), QString());
        QVERIFY(p.hasParameter(QStringLiteral("a")));
        QCOMPARE(p.as7BitString(true), QByteArray("X-Params: a=\"\""));
    }

    void written_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QStringList>("namesAndValues");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("name-order") << QByteArray()
                                    << QStringList { QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("a"),
                                           QStringLiteral("1") }
                                    << QByteArray("a=1; b=2");
        QTest::newRow("inserted-between")
            << QByteArray()
            << QStringList { QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("a"), QStringLiteral("1"),
                   QStringLiteral("b"), QStringLiteral("2") }
            << QByteArray("a=1; b=2; c=3");
        // charset=us-ascii alone is a list shared by many headers; changing
        // or extending it gives the header a list of its own.
        QTest::newRow("common-charset-replaced") << QByteArray()
                                                 << QStringList { QStringLiteral("charset"), QStringLiteral("us-ascii"),
                                                        QStringLiteral("Charset"), QStringLiteral("utf-8") }
                                                 << QByteArray("charset=utf-8");
        QTest::newRow("common-charset-extended")
            << QByteArray()
            << QStringList { QStringLiteral("charset"), QStringLiteral("us-ascii"), QStringLiteral("format"),
                   QStringLiteral("flowed"), QStringLiteral("boundary"), QStringLiteral("b") }
            << QByteArray("boundary=b; charset=us-ascii; format=flowed");
        QTest::newRow("plain-with-blank-quoted")
            << QByteArray() << QStringList { QStringLiteral("x"), QStringLiteral("a b") } << QByteArray("x=\"a b\"");
        QTest::newRow("quote-and-backslash-escaped")
            << QByteArray() << QStringList { QStringLiteral("x"), QStringLiteral("a\"b\\c") }
            << QByteArray("x=\"a\\\"b\\\\c\"");
        QTest::newRow("utf8") << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("ä") }
                              << QByteArray("x*=UTF-8''%C3%A4");
        QTest::newRow("latin1") << QByteArray("ISO-8859-1") << QStringList { QStringLiteral("x"), QStringLiteral("ä") }
                                << QByteArray("x*=ISO-8859-1''%E4");
        QTest::newRow("specials-percent-encoded")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("ä b.c%d'e*f") }
            << QByteArray("x*=UTF-8''%C3%A4%20b%2Ec%25d'e*f");
        QTest::newRow("backslash-percent-encoded")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("ä\\t") }
            << QByteArray("x*=UTF-8''%C3%A4%5Ct");
        QTest::newRow("line-end-and-nul-percent-encoded")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QString::fromLatin1("a\r\nB\0", 5) }
            << QByteArray("x*=UTF-8''a%0D%0AB%00");
        QTest::newRow("encoded-word-lookalike-extended")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("=?utf-8?q?y?=") }
            << QByteArray("x*=UTF-8''%3D%3Futf-8%3Fq%3Fy%3F%3D");
        QTest::newRow("long-value-in-sections")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QString(40, QChar(0xE9)) }
            << QByteArray("x*0*=UTF-8''%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9; "
                          "x*1*=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9; "
                          "x*2*=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9; "
                          "x*3*=%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9%C3%A9; "
                          "x*4*=%C3%A9%C3%A9");
        QTest::newRow("ascii-value-that-fits-never-in-sections")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QString(70, QLatin1Char('n')) }
            << "x=" + QByteArray(70, 'n');
        QTest::newRow("ascii-value-too-long-for-a-line-in-sections")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QString(1000, QLatin1Char('n')) }
            << [] {
                   QByteArray out;
                   for (int i = 0; i < 17; ++i) {
                       out += (i ? "; x*" : "x*") + QByteArray::number(i) + '=' + QByteArray(i < 16 ? 60 : 40, 'n');
                   }
                   return out;
               }();
        // Latin-1 bytes under a us-ascii label would read back as
        // replacement characters: text beyond ASCII goes out in UTF-8.
        QTest::newRow("us-ascii-cannot-hold-it")
            << QByteArray("us-ascii") << QStringList { QStringLiteral("x"), QStringLiteral("é") }
            << QByteArray("x*=utf-8''%C3%A9");
        QTest::newRow("mixed") << QByteArray("UTF-8")
                               << QStringList { QStringLiteral("name"), QStringLiteral("ä"), QStringLiteral("charset"),
                                      QStringLiteral("us-ascii") }
                               << QByteArray("charset=us-ascii; name*=UTF-8''%C3%A4");
        // A raw line break would end the field inside the value and let the
        // value start a field of its own.
        QTest::newRow("line-break-in-plain-value")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("a\r\nBcc: b") }
            << QByteArray("x*=UTF-8''a%0D%0ABcc%3A%20b");
        QTest::newRow("control-bytes-in-extended-value")
            << QByteArray("UTF-8") << QStringList { QStringLiteral("x"), QStringLiteral("ä\n\t\x1b\x7f") }
            << QByteArray("x*=UTF-8''%C3%A4%0A%09%1B%7F");
    }

    void written()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QStringList, namesAndValues);
        QFETCH(QByteArray, written);

        TestParams p;
        // The parameter x parsed here is merely a carrier for the charset and has an empty value.
        if (!charset.isEmpty()) {
            // Parsing is the only way to store a charset as spelled.
            QVERIFY(parseValue(p, "x*=" + charset + "''"));
        }
        // Drops the carrier but keeps its charset, which the rows with a charset depend on.
        // Without this call x would show up in the output of rows that do not set it themselves.
        p.clear();
        // Steps through the list in pairs. The bound i + 1 keeps a name without a value from
        // reading past the end.
        for (qsizetype i = 0; i + 1 < namesAndValues.size(); i += 2) {
            p.setParameter(namesAndValues.at(i), namesAndValues.at(i + 1));
        }
        QCOMPARE(p.as7BitString(false), written);
        QCOMPARE(p.as7BitString(true), "X-Params: " + written);
    }

    void writtenFormReadsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("encodedWords");
        // Runs the same values through both ways of writing, and the form is part of the row name
        // so that the rows can be told apart. The 200 characters of the long value are more than
        // one section or encoded word can take.
        for (const bool encodedWords : { false, true }) {
            const char *form = encodedWords ? "encoded words" : "RFC 2231";
            QTest::addRow("umlaut, %s", form) << QStringLiteral("Grüße.txt") << encodedWords;
            QTest::addRow("specials, %s", form) << QStringLiteral("ä (1); b=\"c\"") << encodedWords;
            QTest::addRow("line-break, %s", form) << QStringLiteral("a\nb") << encodedWords;
            QTest::addRow("cjk, %s", form) << QStringLiteral("日本語") << encodedWords;
            QTest::addRow("long, %s", form) << QString(200, QChar(0xe9)) << encodedWords;
        }
    }

    void writtenFormReadsBack()
    {
        QFETCH(QString, value);
        QFETCH(bool, encodedWords);
        TestParams p;
        QVERIFY(parseValue(p, "x*=utf-8''"));
        p.clear();
        // The choice is made before as7BitString() is called, and it changes how the value is
        // written, not what parameter() returns.
        p.setWritesEncodedWordValues(encodedWords);
        // "name*" occurs in both "name*=" and "name*0*=", so this one check covers a single
        // extended value as well as one in sections.
        p.setParameter(QStringLiteral("name"), value);
        // Old programs read only name="=?...?=": no RFC 2231 form then.
        QCOMPARE(p.as7BitString(false).contains("name*"), !encodedWords);
        TestParams back;
        // The reading object is not told which form was used and has to recognise it from the text
        // alone.
        QVERIFY(parseValue(back, p.as7BitString(false)));
        QCOMPARE(back.parameter(QStringLiteral("name")), value);
    }

    // A name is written so that its value reads back under it: UTF-8 as the
    // reader takes it, and '_' for what would end the name early.
    void nameReadsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("utf-8") << QStringLiteral("boédary") << QStringLiteral("boédary");
        QTest::newRow("blank") << QStringLiteral("a b") << QStringLiteral("a_b");
        QTest::newRow("equals-and-semicolon") << QStringLiteral("a=b;c") << QStringLiteral("a_b_c");
        // A star in a parameter name introduces a section number or marks an encoded value, so
        // title*2 would be read as a piece of title. The writer replaces the star.
        QTest::newRow("star") << QStringLiteral("title*2") << QStringLiteral("title_2");
        QTest::newRow("line-break") << QStringLiteral("a\nb") << QStringLiteral("a_b");
        // An empty name would leave nothing before the equals sign, so a single underscore stands
        // in for it.
        QTest::newRow("empty") << QString() << QStringLiteral("_");
    }

    void nameReadsBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, readBack);
        TestParams p;
        p.setParameter(name, QStringLiteral("v"));
        // A second, ordinary parameter shows that an awkward name does not damage its neighbour: a
        // raw semicolon or line break in the name could cut the list short.
        p.setParameter(QStringLiteral("charset"), QStringLiteral("utf-8"));
        TestParams back;
        QVERIFY(parseValue(back, p.as7BitString(false)));
        QCOMPARE(back.parameter(readBack), QStringLiteral("v"));
        QCOMPARE(back.parameter(QStringLiteral("charset")), QStringLiteral("utf-8"));
        // Read from the bytes a program wrote, the UTF-8 name is the same.
        TestParams parsed;
        // The literal is split after \xA9 because the d and a of "dary" are hex digits and would
        // be read as part of the escape.
        QVERIFY(parseValue(parsed, "bo\xC3\xA9" "dary=\"1\""));
        QCOMPARE(parsed.parameter(QStringLiteral("boédary")), QStringLiteral("1"));
    }

    void renamedParametersWriteStably_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArray>("written");
        // '' goes out as '_', which sorts after '-': written in the order
        // of the names read, the next writing would put it elsewhere.
        QTest::newRow("empty name before '-'")
            << QStringList { QString(), QStringLiteral("-") } << QByteArray("-=v; _=v");
        // Two names that go out as one: the next reading keeps the last.
        QTest::newRow("two names written alike")
            << QStringList { QStringLiteral("a b"), QStringLiteral("a_b") } << QByteArray("a_b=v");
        QTest::newRow("names kept as they are")
            << QStringList { QStringLiteral("b"), QStringLiteral("a") } << QByteArray("a=v; b=v");
    }

    // What is written is written again the same once read: the order and
    // the number of the parameters follow the names as written.
    void renamedParametersWriteStably()
    {
        QFETCH(QStringList, names);
        QFETCH(QByteArray, written);
        TestParams p;
        for (const QString &name : names) {
            p.setParameter(name, QStringLiteral("v"));
        }
        QCOMPARE(p.as7BitString(false), written);
        TestParams back;
        // Reads the expected text, which the comparison above has shown to be what the first
        // object wrote. Writing it a second time must change nothing.
        QVERIFY(parseValue(back, written));
        QCOMPARE(back.as7BitString(false), written);
    }

    // Qt finds a charset by a loosely spelled name; written, the name must
    // be one a reader takes, or the whole list would be lost.
    void looselySpelledCharsetIsWrittenReadably()
    {
        TestParams p;
        // The extended value stands inside quotes and its charset name contains a stray bracket,
        // yet it is decoded as ISO-8859-1: FC is ü and DF is ß. The second parameter is there to
        // show that the rest of the list survives both readings.
        QVERIFY(parseValue(p, "name*=\"iso]8859-1''Gr%FC%DFe\"; charset=x"));
        QCOMPARE(p.parameter(QStringLiteral("name")), QStringLiteral("Grüße"));
        TestParams back;
        QVERIFY(parseValue(back, p.as7BitString(false)));
        QCOMPARE(back.parameter(QStringLiteral("name")), QStringLiteral("Grüße"));
        QCOMPARE(back.parameter(QStringLiteral("charset")), QStringLiteral("x"));
    }

    void parseWithoutCharsetLeavesItEmpty()
    {
        TestParams p;
        // This charset must not outlast the next parse: a successful parse that names no charset
        // resets it.
        p.setRFC2047Charset("UTF-8");
        QVERIFY(parseValue(p, "name=\"plain\""));
        QCOMPARE(p.parameter(QStringLiteral("name")), QStringLiteral("plain"));
        QVERIFY(p.rfc2047Charset() == "ISO-8859-1"); // the empty charset reads as the default
        p.setParameter(QStringLiteral("name"), QStringLiteral("ä"));
        // The value is written in the local 8-bit encoding and names it.
        QCOMPARE(p.as7BitString(false), "name*=UTF-8''" + percentEncoded(QStringLiteral("ä").toLocal8Bit()));
        TestParams back;
        QVERIFY(parseValue(back, p.as7BitString(false)));
        QCOMPARE(back.parameter(QStringLiteral("name")), QStringLiteral("ä"));
    }

    void unknownCharsetUsesLocal8Bit()
    {
        TestParams p;
        // A charset Qt does not know does not make the parse fail. It matters later, when the
        // value set below has to be written and the label falls back to UTF-8.
        QVERIFY(parseValue(p, "x*=x-no-such-charset''abc"));
        p.clear();
        p.setParameter(QStringLiteral("name"), QStringLiteral("ä"));
        QCOMPARE(p.as7BitString(false), "name*=UTF-8''" + percentEncoded(QStringLiteral("ä").toLocal8Bit()));
    }

    void parseKeepsCharsetSpelling()
    {
        TestParams p;
        QVERIFY(parseValue(p, "title*=utf-8''a%C3%A4; Size=12"));
        QCOMPARE(p.parameter(QStringLiteral("title")), QStringLiteral("aä"));
        QCOMPARE(p.parameter(QStringLiteral("size")), QStringLiteral("12"));
        QCOMPARE(p.rfc2047Charset(), QByteArray("utf-8"));
        QCOMPARE(p.as7BitString(false), QByteArray("size=12; title*=utf-8''a%C3%A4"));
    }

    void parseReplacesParameters()
    {
        TestParams p;
        p.setParameter(QStringLiteral("old"), QStringLiteral("1"));
        QVERIFY(parseValue(p, "new=2"));
        QVERIFY(!p.hasParameter(QStringLiteral("old")));
        // Empty input is a successful parse of an empty list and removes what the previous one
        // stored.
        QVERIFY(parseValue(p, ""));
        QVERIFY(p.isEmpty());
    }

    // Each value is written in the plainest form every reader takes: a token
    // where the grammar allows one, quotes where it does not, sections only
    // where no line could hold the value, the extended form only for text
    // beyond ASCII. Written into a head and read back, the value is the same
    // and no line of the head is longer than 998 bytes.
    void writtenForEveryReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written"); // the parameter as as7BitString() writes it
        const QString boundary66 = QStringLiteral("----_=_NextPart_001_01D9A3B2C4E5F6A7.1234567890ABCDEF1234567890abc");
        QCOMPARE(boundary66.size(), 66);
        const QString file200 = QString(196, QLatin1Char('f')) + QStringLiteral(".pdf");
        const QString long1200 = QString(1200, QLatin1Char('v'));
        QTest::newRow("short token") << QStringLiteral("micalg") << QStringLiteral("pgp-sha1")
                                     << QByteArray("micalg=pgp-sha1");
        QTest::newRow("token with a dot") << QStringLiteral("name") << QStringLiteral("report.pdf")
                                          << QByteArray("name=report.pdf");
        QTest::newRow("slash quoted") << QStringLiteral("protocol") << QStringLiteral("application/pgp-signature")
                                      << QByteArray("protocol=\"application/pgp-signature\"");
        QTest::newRow("equals and colon quoted") << QStringLiteral("boundary") << QStringLiteral("=_a:b")
                                                 << QByteArray("boundary=\"=_a:b\"");
        QTest::newRow("empty quoted") << QStringLiteral("x") << QString() << QByteArray("x=\"\"");
        QTest::newRow("66-character boundary whole")
            << QStringLiteral("boundary") << boundary66 << "boundary=\"" + boundary66.toLatin1() + '"';
        QTest::newRow("200-character file name whole")
            << QStringLiteral("filename") << file200 << "filename=" + file200.toLatin1();
        QTest::newRow("1200-character value in sections")
            << QStringLiteral("filename") << long1200 << [] {
                   QByteArray out;
                   for (int i = 0; i < 20; ++i) {
                       out += (i ? "; filename*" : "filename*") + QByteArray::number(i) + '=' + QByteArray(60, 'v');
                   }
                   return out;
               }();
        QTest::newRow("non-ASCII file name extended")
            << QStringLiteral("filename") << QStringLiteral("Grüße.pdf")
            << QByteArray("filename*=UTF-8''Gr%C3%BC%C3%9Fe%2Epdf");
        QTest::newRow("boundary with =? that is no encoded word quoted")
            << QStringLiteral("boundary") << QStringLiteral("----=?_Part_1_2") << QByteArray("boundary=\"----=?_Part_1_2\"");
        QTest::newRow("encoded word lookalike extended")
            << QStringLiteral("name") << QStringLiteral("=?utf-8?q?y?=") << QByteArray("name*=UTF-8''%3D%3Futf-8%3Fq%3Fy%3F%3D");
        QTest::newRow("quotes and backslashes escaped")
            << QStringLiteral("name") << QStringLiteral("a \"b\" \\c\\") << QByteArray("name=\"a \\\"b\\\" \\\\c\\\\\"");
        QTest::newRow("long value of words with quotes in sections")
            << QStringLiteral("title") << QString(QStringLiteral("\"q\" \\ ")).repeated(200) << QByteArray();
    }

    void writtenForEveryReader()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, written);

        TestParams p;
        QVERIFY(parseValue(p, "x*=UTF-8''"));
        p.clear();
        p.setParameter(name, value);
        if (!written.isEmpty()) {
            QCOMPARE(p.as7BitString(false), written);
        }

        Content part;
        part.contentType()->setMimeType("application/octet-stream");
        part.contentType()->from7BitString("application/octet-stream; " + p.as7BitString(false));
        part.assemble();
        const QByteArray bytes = part.encodedContent();
        for (const QByteArray &line : bytes.split('\n')) {
            QVERIFY2(line.size() <= 998, line.left(80).constData());
        }
        Content back;
        back.setContent(bytes);
        back.parse();
        QCOMPARE(back.contentType()->parameter(name), value);
    }

    // A long list of parameters, plain and extended, is folded between them:
    // no line passes 998 bytes, and each value reads back.
    void longListWithinLines()
    {
        Content part;
        Headers::ContentType *type = part.contentType();
        type->setMimeType("application/octet-stream");
        for (int i = 0; i < 300; ++i) {
            const QString value = i % 3 == 0 ? QStringLiteral("v%1").arg(i)
                : i % 3 == 1                 ? QStringLiteral("a value %1 with blanks").arg(i)
                                             : QStringLiteral("wert-%1-ä").arg(i);
            type->setParameter(QStringLiteral("p%1").arg(i), value);
        }
        part.assemble();
        const QByteArray bytes = part.encodedContent();
        for (const QByteArray &line : bytes.split('\n')) {
            QVERIFY2(line.size() <= 998, line.left(80).constData());
        }
        Content back;
        back.setContent(bytes);
        back.parse();
        for (int i = 0; i < 300; ++i) {
            const QString name = QStringLiteral("p%1").arg(i);
            QCOMPARE(back.contentType()->parameter(name), type->parameter(name));
        }
    }

    // A value read with quotes it does not need keeps them when the field is
    // written anew, and one read without keeps going without, whatever is
    // inserted before or after it: the field changes only where it was
    // changed. Random lists of parameters, each read quoted or not, get a
    // random parameter added, and each old one is written as it was read.
    void quotesAsRead()
    {
        QRandomGenerator random(2027);
        for (int round = 0; round < 300; ++round) {
            QMap<QString, bool> quotedByName;
            QByteArray list;
            const int count = int(random.bounded(1, 40));
            for (int i = 0; i < count; ++i) {
                const QString name = QStringLiteral("p%1").arg(random.bounded(100));
                const bool quoted = random.bounded(2) == 1;
                quotedByName.insert(name, quoted);
                list += (list.isEmpty() ? "" : "; ") + name.toLatin1() + (quoted ? "=\"v\"" : "=v");
            }
            TestParams p;
            QVERIFY(parseValue(p, list));
            const QString added = QStringLiteral("p%1").arg(random.bounded(100));
            const bool replacing = quotedByName.contains(added);
            p.setParameter(added, QStringLiteral("w"));

            TestParams back;
            QVERIFY(parseValue(back, p.as7BitString(false)));
            QCOMPARE(back.parameter(added), QStringLiteral("w"));
            qsizetype index = 0;
            for (auto it = quotedByName.cbegin(); it != quotedByName.cend(); ++it, ++index) {
                if (it.key() == added) {
                    continue;
                }
                QCOMPARE(back.parameter(it.key()), QStringLiteral("v"));
                // Beyond 32 parameters no quotes are kept: the value is then
                // written plainly, which reads the same.
                if (index + (!replacing && added < it.key() ? 1 : 0) < 32) {
                    const QByteArray form = it.key().toLatin1() + (it.value() ? "=\"v\"" : "=v");
                    QVERIFY2(p.as7BitString(false).contains(form), (list + " + " + added.toLatin1()).constData());
                }
            }
            // Written again after reading, the list is the same.
            QCOMPARE(back.as7BitString(false), p.as7BitString(false));
        }
    }

    // The usual lone charset, quoted or not, keeps its form when another
    // parameter is added.
    void loneCharsetQuotesAsRead_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("quoted") << QByteArray("charset=\"us-ascii\"") << QByteArray("charset=\"us-ascii\"; x=1");
        QTest::newRow("token") << QByteArray("Charset=UTF-8") << QByteArray("charset=UTF-8; x=1");
        QTest::newRow("folded") << QByteArray(";\n charset=\"utf-8\" ;") << QByteArray("charset=\"utf-8\"; x=1");
    }

    void loneCharsetQuotesAsRead()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, written);
        TestParams p;
        QVERIFY(parseValue(p, list));
        p.setParameter(QStringLiteral("x"), QStringLiteral("1"));
        QCOMPARE(p.as7BitString(false), written);
    }

    void parseFailureKeepsCharset()
    {
        TestParams p;
        QVERIFY(parseValue(p, "x*=utf-8''%C3%A4"));
        // A word without an equals sign is not a parameter, so the parse fails. The earlier
        // parameters are gone by then, but the charset stays, unlike after a successful parse that
        // names none.
        QVERIFY(!parseValue(p, "novalue"));
        QVERIFY(p.isEmpty());
        QCOMPARE(p.rfc2047Charset(), QByteArray("utf-8"));
    }

    void clearKeepsCharset()
    {
        TestParams p;
        QVERIFY(parseValue(p, "x*=utf-8''%C3%A4"));
        // clear() removes the parameters alone. Other tests here rely on this when they plant a
        // charset by parsing and then clear the header before filling it.
        p.clear();
        QVERIFY(p.isEmpty());
        QCOMPARE(p.rfc2047Charset(), QByteArray("utf-8"));
    }
};

QUORVEL_TEST(TestParametrized)
#include "tst_parametrized.moc"
