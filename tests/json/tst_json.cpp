// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of toJson(): the keys in their order, the
// structured values, lossless bytes and the warnings array.

#include "testregistry.h"

#include "corpustesthelpers.h"

#include "contenttesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/json.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// The tests lean on details of this text. X-Latin is the ninth field, index 8, and holds the raw
// bytes fc and df, which are not UTF-8. Its literal is cut before the "e" because a hex escape
// takes in every hex digit that follows, so "\xdfe" would be read as one escape. The base64 body
// AAEC is four characters that decode to the three bytes 00 01 02.
const QByteArray sampleMessage = "From: =?utf-8?q?J=C3=B6rg?= <jorg@example.org>, plain@example.org\n"
                                 "To: Team: a@example.org, \"B, Bee\" <b@example.org>;\n"
                                 "Cc: c@example.org\n"
                                 "Subject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n"
                                 "Date: Tue, 7 Apr 2026 10:00:01 +0200\n"
                                 "Message-ID: <id-1@example.org>\n"
                                 "In-Reply-To: <parent@example.org>\n"
                                 "References: <root@example.org> <parent@example.org>\n"
                                 "X-Latin: Gr\xfc\xdf"
                                 "e\n"
                                 "Content-Type: multipart/mixed; boundary=\"b\"\n"
                                 "\n"
                                 "--b\n"
                                 "Content-Type: text/plain; charset=utf-8\n"
                                 "Content-Transfer-Encoding: quoted-printable\n"
                                 "\n"
                                 "K=C3=B6ln\n"
                                 "--b\n"
                                 "Content-Type: application/octet-stream\n"
                                 "Content-Disposition: attachment; filename*=utf-8''d%C3%A4ta.bin\n"
                                 "Content-ID: <part@example.org>\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "\n"
                                 "AAEC\n"
                                 "--b--\n";

// Writes node as JSON and reads it back, so the tests can look values up by key. Text that does
// not parse is only logged here: the caller then gets an empty object, and its own comparisons are
// what fail. A key that is missing reads as undefined, which isNull() tells apart from a null that
// was written.
QJsonObject document(Content *node, const JsonOptions &options = JsonOptions())
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(toJson(node, options), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << error.errorString();
    }
    return doc.object();
}

// The keys of the first object written at this indentation level, in the
// order they appear in the text.
QStringList keysInOrder(const QByteArray &json, int level)
{
    // The order has to come from the text, because QJsonObject keeps its keys sorted and loses the
    // order in which they were written.
    QStringList keys;
    // One level is four spaces, so level 2 gives "^ {8}" and matches lines indented by exactly
    // eight. MultilineOption lets ^ match at the start of each line and not just at the start of
    // the text. Compact JSON has no such lines and would give an empty list.
    const QRegularExpression pattern(QStringLiteral("^ {%1}\"([A-Za-z]+)\":").arg(4 * level),
        QRegularExpression::MultilineOption);
    auto it = pattern.globalMatch(QString::fromUtf8(json));
    while (it.hasNext()) {
        const QString key = it.next().captured(1);
        // A key seen before means that another object at the same indentation has begun, so the
        // first one is complete.
        if (keys.contains(key)) {
            break;
        }
        keys << key;
    }
    return keys;
}

// Undoes the two forms in which raw bytes are written: a plain string when they are UTF-8, or an
// object with a "base64" key when they are not. A null value comes out as an empty array, the same
// as an empty string, so callers that care must test isNull() first.
QByteArray bytesOf(const QJsonValue &value)
{
    if (value.isObject()) {
        return QByteArray::fromBase64(value.toObject().value(QStringLiteral("base64")).toString().toLatin1());
    }
    return value.toString().toUtf8();
}

// A device that keeps what it is given and the largest single write, and
// refuses the first write that would take it past limit bytes (only that
// one: a writer that goes on after it shows).
class RecordingDevice : public QIODevice
{
public:
    // A negative limit, the default, means that no write is refused.
    explicit RecordingDevice(qint64 limit = -1)
        : m_limit(limit)
    {
        // The device opens itself, so a test can hand it straight to writeJson().
        open(QIODevice::WriteOnly);
    }
    QByteArray bytes;
    qint64 largestWrite = 0;
    int writes = 0;

protected:
    // QIODevice declares this pure virtual, so it must exist; the device is write-only and has
    // nothing to give back.
    qint64 readData(char *, qint64) override { return -1; }
    // Takes a write whole or not at all. With a limit of 100 and 80 bytes held, a write of 30 is
    // refused and bytes stays at 80.
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_limit >= 0 && bytes.size() + size > m_limit) {
            // Lifting the limit makes the refusal happen once. A writer that ignores it has its
            // next blocks accepted, which leaves a gap in bytes and can carry it past the limit,
            // and the test then notices.
            m_limit = -1;
            return -1;
        }
        bytes.append(data, qsizetype(size));
        largestWrite = std::max(largestWrite, size);
        ++writes;
        return size;
    }

private:
    // Negative for no limit; writeData() also sets it so after the one refusal.
    qint64 m_limit;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows that its namesake reads with QFETCH. Some tests look at the JSON text itself, for order,
// layout and size of writes; the others parse it again through document() and compare values. Each
// test parses its own message, so they share nothing but the constant sample and can run in any
// order. As Q_OBJECT stands in a .cpp file, the .moc include at the end is needed to link.
class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysInTheirOrder()
    {
        const auto message = parsedMessage(sampleMessage);
        const QByteArray json = toJson(message.get());
        // The list is wrapped in parentheses because the preprocessor does not see braces as
        // grouping and would split the macro's arguments at the commas.
        QCOMPARE(keysInOrder(json, 1),
            (QStringList { "schema", "message", "source", "mailboxOffset" }));
        // Keys with nothing to say are still written: the sample has no Sender or Bcc and no file
        // name at the top, yet their keys are expected here.
        QCOMPARE(keysInOrder(json, 2),
            (QStringList { "address", "mimeType", "parameters", "from", "sender", "replyTo", "to", "cc", "bcc",
                "subject", "date", "messageId", "inReplyTo", "references", "headers", "transferEncoding",
                "disposition", "fileName", "contentId", "bodySize", "warnings", "parts" }));
        // This also pins the indentation of four spaces that keysInOrder() counts on.
        QVERIFY(json.startsWith("{\n    \"schema\": 1,\n"));
        QVERIFY(json.endsWith("}\n"));
    }

    void messageSummary()
    {
        const auto message = parsedMessage(sampleMessage);
        const QJsonObject root = document(message.get()).value(QStringLiteral("message")).toObject();
        const QJsonArray from = root.value(QStringLiteral("from")).toArray();
        QCOMPARE(from.size(), 2);
        QCOMPARE(from.at(0).toObject().value(QStringLiteral("name")).toString(), QString::fromUtf8("J\xc3\xb6rg"));
        QCOMPARE(from.at(0).toObject().value(QStringLiteral("address")).toString(), QStringLiteral("jorg@example.org"));
        // An address without a display name has a written null; a missing key would read as
        // undefined and fail here.
        QVERIFY(from.at(1).toObject().value(QStringLiteral("name")).isNull());
        const QJsonArray to = root.value(QStringLiteral("to")).toArray();
        // The group "Team" is flattened into its two members, and the comma inside the quoted name
        // does not split "B, Bee" in two.
        QCOMPARE(to.size(), 2);
        QCOMPARE(to.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("B, Bee"));
        QCOMPARE(root.value(QStringLiteral("cc")).toArray().size(), 1);
        // A missing key would also give size 0 here; that "bcc" is present is checked by
        // keysInTheirOrder().
        QCOMPARE(root.value(QStringLiteral("bcc")).toArray().size(), 0);
        QCOMPARE(root.value(QStringLiteral("subject")).toString(), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e"));
        // The sender's own offset is kept and the time is not converted to UTC; the one-digit day
        // is padded to 07.
        QCOMPARE(root.value(QStringLiteral("date")).toString(), QStringLiteral("2026-04-07T10:00:01+02:00"));
        QCOMPARE(root.value(QStringLiteral("messageId")).toString(), QStringLiteral("id-1@example.org"));
        // Identifiers come without their angle brackets.
        QCOMPARE(root.value(QStringLiteral("inReplyTo")).toArray().at(0).toString(),
            QStringLiteral("parent@example.org"));
        QCOMPARE(root.value(QStringLiteral("references")).toArray().size(), 2);
    }

    // An internationalised address and identifier (RFC 6532) come out as
    // the text the message holds, not as the base64 of Latin-1 bytes.
    void utf8AddressesAndIdentifiers()
    {
        // The literal is cut before "cher" because c is a hex digit and would be drawn into the
        // escape \xBC.
        const auto message = parsedMessage(QByteArray("From: J\xC3\xB6rg <j\xC3\xB6rg@b\xC3\xBC" "cher.example>\n"
                                                      "To: \xE2\x82\xAC@example.org\n"
                                                      "Message-ID: <caf\xC3\xA9.1@example.org>\n"
                                                      "References: <th\xC3\xA9.2@example.org>\n\nbody\n"));
        const QJsonObject root = document(message.get()).value(QStringLiteral("message")).toObject();
        const QJsonObject from = root.value(QStringLiteral("from")).toArray().at(0).toObject();
        QCOMPARE(from.value(QStringLiteral("address")).toString(), QStringLiteral("j\u00F6rg@b\u00FCcher.example"));
        const QJsonObject to = root.value(QStringLiteral("to")).toArray().at(0).toObject();
        // The euro sign has no place in Latin-1, so this address would not survive a path through
        // that encoding, while the umlauts above would.
        QCOMPARE(to.value(QStringLiteral("address")).toString(), QStringLiteral("\u20AC@example.org"));
        QCOMPARE(root.value(QStringLiteral("messageId")).toString(), QStringLiteral("caf\u00E9.1@example.org"));
        QCOMPARE(root.value(QStringLiteral("references")).toArray().at(0).toString(),
            QStringLiteral("th\u00E9.2@example.org"));
    }

    // Goes through the document twice: with the default options, where a part has no "text" key,
    // and then with the text asked for.
    void partsWithAddressesAndSizes()
    {
        const auto message = parsedMessage(sampleMessage);
        const QJsonArray parts
            = document(message.get()).value(QStringLiteral("message")).toObject().value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 2);
        const QJsonObject text = parts.at(0).toObject();
        QCOMPARE(text.value(QStringLiteral("address")).toString(), QStringLiteral("1"));
        QVERIFY(!text.contains(QStringLiteral("from"))); // only message nodes summarise
        QVERIFY(!text.contains(QStringLiteral("text"))); // text only on request
        const QJsonObject data = parts.at(1).toObject();
        QCOMPARE(data.value(QStringLiteral("address")).toString(), QStringLiteral("2"));
        QCOMPARE(data.value(QStringLiteral("fileName")).toString(), QString::fromUtf8("d\xc3\xa4ta.bin"));
        QCOMPARE(data.value(QStringLiteral("contentId")).toString(), QStringLiteral("part@example.org"));
        QCOMPARE(data.value(QStringLiteral("transferEncoding")).toString(), QStringLiteral("base64"));
        QCOMPARE(data.value(QStringLiteral("bodySize")).toInt(), 4); // the LF before the delimiter is its own
        // Four base64 characters without padding carry 3 bytes, so "bodySize" counts the encoded
        // form and "decodedSize" the result.
        QCOMPARE(data.value(QStringLiteral("decodedSize")).toInt(), 3);
        // The field was written as filename* with a charset and percent escapes; it is listed
        // under the plain name "filename" with its value decoded.
        QCOMPARE(data.value(QStringLiteral("dispositionParameters")).toObject().value(QStringLiteral("filename")).toString(),
            QString::fromUtf8("d\xc3\xa4ta.bin"));

        JsonOptions options;
        options.setIncludeText(true);
        const QJsonObject withText = document(message.get(), options)
                                         .value(QStringLiteral("message"))
                                         .toObject()
                                         .value(QStringLiteral("parts"))
                                         .toArray()
                                         .at(0)
                                         .toObject();
        // The quoted-printable and the charset are both undone, and the line end before the next
        // delimiter is not part of the text.
        QCOMPARE(withText.value(QStringLiteral("text")).toString(), QString::fromUtf8("K\xc3\xb6ln"));
    }

    // Every raw field comes back byte for byte, UTF-8 or not.
    void rawFieldsAreLossless()
    {
        const auto message = parsedMessage(sampleMessage);
        const QJsonArray headers
            = document(message.get()).value(QStringLiteral("message")).toObject().value(QStringLiteral("headers")).toArray();
        QByteArray joined;
        for (const QJsonValue &header : headers) {
            const QJsonValue raw = header.toObject().value(QStringLiteral("raw"));
            // A header without a raw field of its own is skipped. bytesOf() would turn its null
            // into an empty array and a stray newline would end up in joined.
            if (!raw.isNull()) {
                joined += bytesOf(raw) + '\n';
            }
        }
        // Comparing with the whole head also catches a field that is lost, doubled or out of
        // order, which a comparison field by field could miss.
        QCOMPARE(joined, message->head());
        // Makes sure that the base64 form was really exercised: fc and df cannot stand in a JSON
        // string as they are.
        QVERIFY(headers.at(8).toObject().value(QStringLiteral("raw")).isObject()); // X-Latin
    }

    // Each header's raw field is its own, also below an mbox separator line;
    // a value the header class cannot read is decoded as it stands.
    void rawAndDecodedOfEachField()
    {
        // The first line is an mbox separator and not a header, so four fields are expected from
        // five lines. "Whenever" is no date, which makes Date the field whose class cannot read
        // its value.
        const auto message = parsedMessage("From someone Sat Jan  3 01:05:34 1996\n"
                                           "Return-Path: <nsb>\n"
                                           "Subject: hi\n"
                                           "Date: Whenever\n"
                                           "Content-Type: text/plain; charset=utf-8\n\nbody\n");
        const QJsonObject top = document(message.get()).value(QStringLiteral("message")).toObject();
        QCOMPARE(top.value(QStringLiteral("parameters")).toObject().value(QStringLiteral("charset")).toString(),
            QStringLiteral("utf-8"));
        const QJsonArray headers = top.value(QStringLiteral("headers")).toArray();
        // Each row holds the name, the raw field and the decoded value, in that order.
        const QList<QStringList> expected = {
            { QStringLiteral("Return-Path"), QStringLiteral("Return-Path: <nsb>"), QStringLiteral("<nsb>") },
            { QStringLiteral("Subject"), QStringLiteral("Subject: hi"), QStringLiteral("hi") },
            { QStringLiteral("Date"), QStringLiteral("Date: Whenever"), QStringLiteral("Whenever") },
            { QStringLiteral("Content-Type"), QStringLiteral("Content-Type: text/plain; charset=utf-8"),
                QStringLiteral("text/plain; charset=utf-8") },
        };
        // The loop runs over the expected rows, so without this check an extra header at the end
        // would go unnoticed.
        QCOMPARE(headers.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QJsonObject field = headers.at(i).toObject();
            QCOMPARE(field.value(QStringLiteral("name")).toString(), expected.at(i).at(0));
            QCOMPARE(field.value(QStringLiteral("raw")).toString(), expected.at(i).at(1));
            QCOMPARE(field.value(QStringLiteral("decoded")).toString(), expected.at(i).at(2));
        }
    }

    void sourceOffsetAndCompact()
    {
        const auto message = parsedMessage("Subject: x\n\nbody\n");
        JsonOptions options;
        options.setSource(QStringLiteral("inbox.mbox:3"));
        // The offset is larger than 32 bits can hold, so a narrowing on the way would show. It is
        // also far below 2^53, so the comparison as a double is exact.
        options.setMailboxOffset(123456789012LL);
        options.setIndented(false);
        const QByteArray json = toJson(message.get(), options);
        // Compact output is a single line; the one newline is the one that ends the document.
        QCOMPARE(json.count('\n'), 1);
        QVERIFY(json.endsWith("}\n"));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value(QStringLiteral("source")).toString(), QStringLiteral("inbox.mbox:3"));
        QCOMPARE(object.value(QStringLiteral("mailboxOffset")).toDouble(), 123456789012.0);
        QCOMPARE(object.value(QStringLiteral("schema")).toInt(), JsonSchemaVersion);

        const QJsonObject plain = document(message.get());
        // Without the options both keys are still there, as null.
        QVERIFY(plain.value(QStringLiteral("source")).isNull());
        QVERIFY(plain.value(QStringLiteral("mailboxOffset")).isNull());
        // Without a node the result is no bytes at all, not a document around a null.
        QVERIFY(toJson(nullptr).isEmpty());
    }

    void warningsArray()
    {
        // Diagnostics are asked for through the options of parse(), so the message is filled and
        // parsed here by hand.
        Message message;
        message.setContent("Content-Type: multipart/mixed; boundary=b\n\n--b\n\nopen\n");
        ParseOptions options;
        options.setCollectDiagnostics(true);
        message.parse(options);
        const QJsonArray warnings
            = document(&message).value(QStringLiteral("message")).toObject().value(QStringLiteral("warnings")).toArray();
        QCOMPARE(warnings.size(), 1);
        const QJsonObject warning = warnings.at(0).toObject();
        QCOMPARE(warning.value(QStringLiteral("code")).toString(), QStringLiteral("unclosed-multipart"));
        // The header line is 41 characters; with its newline and the empty line that makes 43, so
        // the offset points at the first dash of "--b".
        QCOMPARE(warning.value(QStringLiteral("offset")).toInt(), 43); // the last delimiter line
        QCOMPARE(warning.value(QStringLiteral("item")).toString(), QStringLiteral("b"));
    }

    // Strings that need escapes, and bytes that are no UTF-8, stay valid JSON.
    void escapes_data()
    {
        QTest::addColumn<QByteArray>("subject");
        QTest::newRow("quote and backslash") << QByteArray("a \"b\" \\ c");
        QTest::newRow("control bytes") << QByteArray("a\x01\x1f\tb");
        // c3 opens a two-byte sequence but 28 does not continue it, and ff never occurs in UTF-8,
        // so this row comes back through the base64 branch of bytesOf().
        QTest::newRow("invalid UTF-8") << QByteArray("\xc3\x28 \xff");
        // The length is given because the constructor would otherwise stop at the NUL and keep
        // just "a".
        QTest::newRow("NUL") << QByteArray("a\0b", 3);
    }
    void escapes()
    {
        QFETCH(QByteArray, subject);
        const auto message = parsedMessage("Subject: " + subject + "\n\nx\n");
        const QJsonArray headers
            = document(message.get()).value(QStringLiteral("message")).toObject().value(QStringLiteral("headers")).toArray();
        QVERIFY(!headers.isEmpty());
        QCOMPARE(bytesOf(headers.at(0).toObject().value(QStringLiteral("raw"))), "Subject: " + subject);
    }

    // The tree at the nesting limit: written without recursion, valid JSON.
    void deepTree()
    {
        // Wraps messages in messages five levels deeper than the limit, so the parser has to stop
        // before it reaches the innermost one.
        QByteArray raw;
        for (int i = 0; i < Content::MaxNestingDepth + 5; ++i) {
            raw += "Content-Type: message/rfc822\n\n";
        }
        raw += "Subject: deepest\n\nx\n";
        const auto message = parsedMessage(raw);
        QJsonObject node = document(message.get()).value(QStringLiteral("message")).toObject();
        int levels = 0;
        // Follows the first part downwards; a node that was not opened any further has no "parts"
        // key, which ends the walk.
        while (node.contains(QStringLiteral("parts"))) {
            node = node.value(QStringLiteral("parts")).toArray().at(0).toObject();
            ++levels;
        }
        QCOMPARE(levels, Content::MaxNestingDepth);
        // Each level adds one number to the address and a dot between numbers: three levels give
        // "1.1.1", which has two dots.
        QCOMPARE(node.value(QStringLiteral("address")).toString().count(QLatin1Char('.')), levels - 1);
    }

    // writeJson() writes the bytes of toJson() in blocks that do not grow
    // with the document: many parts, a long text cut into slices (an escape
    // and a surrogate pair at the cut), and compact as well as indented.
    void streamedIsToJson_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("indented");
        QByteArray manyParts = "Content-Type: multipart/mixed; boundary=a\n\n";
        for (int i = 0; i < 5000; ++i) {
            // The name holds a character beyond ASCII and the body a quote and a backslash, so
            // escapes turn up all through the output.
            manyParts += "--a\nContent-Type: text/plain; name=\"p\xc3\xa4rt\"\n\nx\"\\\n";
        }
        manyParts += "--a--\n";
        // In UTF-16 units the emoji takes positions 65535 and 65536, so its surrogate pair lies
        // across the 64 Ki boundary. After it and 65533 letters, the control byte, the quote and
        // the umlaut stand at 131070, 131071 and 131072, around the second boundary. Changing
        // either run length moves these characters off the boundaries and the row loses its point.
        const QByteArray longText = "Content-Type: text/plain; charset=utf-8\n\n" + QByteArray(65535, 'a')
            + "\xf0\x9f\x98\x80" + QByteArray(65533, 'b') + "\x01\"\xc3\xa4" + QByteArray(200000, 'c') + "\n";
        QTest::newRow("sample") << sampleMessage << true;
        QTest::newRow("sample, compact") << sampleMessage << false;
        QTest::newRow("many parts") << manyParts << true;
        QTest::newRow("many parts, compact") << manyParts << false;
        QTest::newRow("long text") << longText << true;
        QTest::newRow("long text, compact") << longText << false;
    }
    // toJson() gives the reference and the device records what writeJson() sends, so the same run
    // checks the content and the size of the blocks.
    void streamedIsToJson()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, indented);
        const auto message = parsedMessage(raw);
        JsonOptions options;
        options.setIncludeText(true);
        options.setIndented(indented);
        options.setSource(QStringLiteral("src"));
        const QByteArray whole = toJson(message.get(), options);
        RecordingDevice device;
        QVERIFY(writeJson(message.get(), &device, options));
        // The sizes go first, so a truncated or overlong stream is reported as two numbers.
        QCOMPARE(device.bytes.size(), whole.size());
        QVERIFY(device.bytes == whole);
        // A block is let go of once it holds 64 KiB; the value being
        // written then adds at most one slice of it, escaped (6 bytes for
        // each byte at worst), and a few bytes of keys.
        QVERIFY2(device.largestWrite <= (64 << 10) * 7 + 1024, QByteArray::number(device.largestWrite).constData());
        // A bounded block size means that a large document needs several writes: 1 MiB is sixteen
        // times 64 KiB. Smaller documents may fit in a few blocks, so nothing is asked of them.
        if (whole.size() > (1 << 20)) {
            QVERIFY(device.writes > 4);
        }
    }

    // A device that stops taking writes: false, and nothing written after.
    void streamToFailingDevice()
    {
        QByteArray raw = "Content-Type: multipart/mixed; boundary=a\n\n";
        // With 20000 parts the JSON is far longer than the 100000 bytes the device takes, so the
        // refusal comes in the middle of the document.
        raw += QByteArray("--a\n\n").repeated(20000) + "--a--\n";
        const auto message = parsedMessage(raw);
        RecordingDevice device(100000);
        QVERIFY(!writeJson(message.get(), &device));
        // The device accepts writes again after its refusal, so a writer that went on would push
        // the size past the limit.
        QVERIFY(device.bytes.size() <= 100000);
        QVERIFY(device.bytes.size() > 0);
        // What did arrive must be an unbroken beginning of the full document, with no block left
        // out.
        QVERIFY(toJson(message.get()).startsWith(device.bytes));
        // By now the device takes writes again, so this false comes from the missing node and not
        // from the device.
        QVERIFY(!writeJson(nullptr, &device));
        QVERIFY(!writeJson(message.get(), nullptr));
    }

    // Over real mail: always valid JSON whose node count matches the tree,
    // the same when written again.
    void corpusIsValidJson_data()
    {
        if (!addCorpusMessageRows()) {
            QSKIP("the shared corpus is not there");
        }
    }
    void corpusIsValidJson()
    {
        QFETCH(QString, path);
        const QByteArray raw = readCorpusMessage(path);
        QVERIFY(!raw.isEmpty());
        const auto message = parsedMessage(raw);
        JsonOptions options;
        options.setIncludeText(true);
        QJsonParseError error;
        const QByteArray json = toJson(message.get(), options);
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        // Comparing the texts rather than the codes puts the parser's own message into the test
        // log when the JSON is not valid.
        QCOMPARE(error.errorString(), QJsonParseError().errorString());
        // Writing JSON changes nothing of the tree: the second document is
        // the first, text and sizes included.
        QCOMPARE(toJson(message.get(), options), json);
        QByteArray streamed;
        QBuffer buffer(&streamed);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writeJson(message.get(), &buffer, options));
        QCOMPARE(streamed, json);
        // The JSON nodes and the tree's nodes are kept on two stacks that are pushed and popped in
        // step, so the entries taken together describe the same part. The explicit stacks also
        // spare deep mail a recursion. The pointers are borrowed from message, which must outlive
        // the loop.
        QList<QJsonObject> pending { doc.object().value(QStringLiteral("message")).toObject() };
        QList<Content *> nodes { message.get() };
        while (!pending.isEmpty()) {
            const QJsonObject node = pending.takeLast();
            Content *content = nodes.takeLast();
            const QJsonArray parts = node.value(QStringLiteral("parts")).toArray();
            // A failed QCOMPARE returns from the test, so the index used on contents() below stays
            // in range. A node without a "parts" key reads as an empty array and must have no
            // children in the tree either.
            QCOMPARE(parts.size(), content->contents().size());
            if (parts.isEmpty()) {
                // Checked on leaves: the size reported must be that of the content when it is
                // actually decoded.
                QCOMPARE(content->decodedSize(), content->decodedContent().size());
            }
            for (qsizetype i = 0; i < parts.size(); ++i) {
                pending.append(parts.at(i).toObject());
                nodes.append(content->contents().at(i));
            }
        }
    }
};

QUORVEL_TEST(TestJson)

#include "tst_json.moc"
