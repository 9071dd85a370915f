// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of labels that lie in the usual way: text
// labelled ISO-8859-1 or US-ASCII holding bytes 0x80 to 0x9F, read as
// windows-1252, and text under a label Qt does not know that is valid
// UTF-8, read as UTF-8; each with its diagnostic, and the option that takes
// labels as they stand.

#include "testregistry.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>

#include <QTest>

#include <memory>

using namespace Quorvel;

namespace
{

// Diagnostics are collected in both modes, so an empty list from a parse with relabelling off
// means that nothing was relabelled, not that nothing was recorded. The caller owns the message.
std::unique_ptr<Message> parsedWith(const QByteArray &raw, bool relabel)
{
    auto message = std::make_unique<Message>();
    message->setContent(raw);
    ParseOptions options;
    options.setCollectDiagnostics(true);
    options.setRelabelCharsets(relabel);
    message->parse(options);
    return message;
}

// The text a row looks at: the body, the subject or the attachment's name.
QString textOf(Message *message, const QString &what)
{
    // The header pointer is checked before use, so a message without a subject gives an empty
    // string and a failed comparison instead of a crash. The file name below is handled alike.
    if (what == QLatin1String("subject")) {
        return message->subject(false) ? message->subject(false)->asUnicodeString() : QString();
    }
    if (what == QLatin1String("filename")) {
        return message->contentDisposition(false) ? message->contentDisposition(false)->filename() : QString();
    }
    // Any other value of what, a misspelt one included, ends up here and reads the body.
    return message->decodedTextView();
}

// Takes the items of the relabelling diagnostics on this node, in their order. Other codes are
// passed over, so an unrelated diagnostic does not fail a row.
QStringList relabellings(Content *node)
{
    QStringList items;
    for (const Diagnostic &d : node->diagnostics()) {
        if (d.code == DiagnosticCode::CharsetRelabelled) {
            items << QString::fromLatin1(d.item);
        }
    }
    return items;
}

// This and the next string are the same bytes read two ways: 0x93 is U+201C in windows-1252 but
// the control U+0093 in ISO-8859-1, and 0x80 is the euro sign or U+0080.
const QString quoted = QStringLiteral("\u201cHi\u201d \u20ac5 \u2013 ok");
const QString controls = QStringLiteral("\u0093Hi\u0094 \u00805 \u0096 ok");

} // namespace

class TestCharsetLabels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void labelsThatLie_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("relabelled");
        QTest::addColumn<QString>("item"); // the diagnostic, "" for none
        QTest::addColumn<QString>("asLabelled");

        // The literal is split after \x80 because a hex escape takes as many digits as follow:
        // joined, the "5" would become part of the escape.
        const QByteArray c1("\x93Hi\x94 \x80" "5 \x96 ok");
        QTest::newRow("ISO-8859-1 body with C1 bytes")
            << QByteArray("Content-Type: text/plain; charset=iso-8859-1\n\n" + c1 + "\n") << "body" << quoted
            << "iso-8859-1 as windows-1252" << controls;
        // The item repeats the label as the message spells it, here the alias latin1.
        QTest::newRow("latin1 alias, quoted-printable body")
            << QByteArray("Content-Type: text/plain; charset=latin1\nContent-Transfer-Encoding: quoted-printable\n\n"
                          "=93Hi=94 =805 =96 ok\n")
            << "body" << quoted << "latin1 as windows-1252" << controls;
        QTest::newRow("US-ASCII body with C1 bytes")
            << QByteArray("Content-Type: text/plain; charset=us-ascii\n\n" + c1 + "\n") << "body" << quoted
            << "us-ascii as windows-1252" << controls;
        // 0xE9 lies outside 0x80 to 0x9F and is the same letter in both charsets, so neither the
        // text nor the diagnostics may change.
        QTest::newRow("ISO-8859-1 body without C1 bytes is as labelled")
            << QByteArray("Content-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9\n") << "body"
            << QStringLiteral("caf\u00e9") << "" << QStringLiteral("caf\u00e9");
        // With relabelling off, the two bytes C3 A9 come out as two characters, U+00C3 and U+00A9,
        // one for each byte.
        QTest::newRow("unknown label, UTF-8 body")
            << QByteArray("Content-Type: text/plain; charset=x-mac-unknown\n\ncaf\xc3\xa9\n") << "body"
            << QStringLiteral("caf\u00e9") << "x-mac-unknown as UTF-8" << QStringLiteral("caf\u00c3\u00a9");
        QTest::newRow("ISO-8859-1 encoded word")
            << QByteArray("Subject: =?iso-8859-1?Q?=93Hi=94_=805_=96_ok?=\n\nx\n") << "subject" << quoted
            << "iso-8859-1 as windows-1252" << controls;
        QTest::newRow("unknown label, UTF-8 encoded word")
            << QByteArray("Subject: =?x-unknown?Q?caf=C3=A9?=\n\nx\n") << "subject" << QStringLiteral("caf\u00e9")
            << "x-unknown as UTF-8" << QStringLiteral("caf\u00c3\u00a9");
        // There is no label here at all; the item names the fallback charset, in upper case.
        QTest::newRow("raw 8-bit subject in the ISO-8859-1 fallback")
            << QByteArray("Subject: " + c1 + "\n\nx\n") << "subject" << quoted << "ISO-8859-1 as windows-1252"
            << controls;
        // The item has the charset in upper case though the parameter writes it in lower case.
        // "%805" is the escape %80 followed by a literal 5.
        QTest::newRow("RFC 2231 file name")
            << QByteArray("Content-Type: application/pdf\nContent-Disposition: attachment; "
                          "filename*=iso-8859-1''%93Hi%94%20%805.pdf\n\nx\n")
            << "filename" << QStringLiteral("\u201cHi\u201d \u20ac5.pdf") << "ISO-8859-1 as windows-1252"
            << QStringLiteral("\u0093Hi\u0094 \u00805.pdf");
    }
    void labelsThatLie()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, what);
        QFETCH(QString, relabelled);
        QFETCH(QString, item);
        QFETCH(QString, asLabelled);

        const auto on = parsedWith(raw, true);
        QCOMPARE(textOf(on.get(), what), relabelled);
        // The whole list is compared, so a second diagnostic for the same text would fail the row
        // as surely as a missing one.
        QCOMPARE(relabellings(on.get()), item.isEmpty() ? QStringList() : QStringList { item });

        const auto off = parsedWith(raw, false);
        QCOMPARE(textOf(off.get(), what), asLabelled);
        QCOMPARE(relabellings(off.get()), QStringList());

        // A plain parse reads as the default does: relabelled.
        auto plain = std::make_unique<Message>();
        plain->setContent(raw);
        plain->parse();
        QCOMPARE(textOf(plain.get(), what), relabelled);
    }
};

// Q_OBJECT in a .cpp file needs its moc output included after the class, which the next line does.
QUORVEL_TEST(TestCharsetLabels)
#include "tst_charsetlabels.moc"
