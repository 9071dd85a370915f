// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of DKIM verification and signing inside the
// library: the canonical forms, the tag-list reader, and a table of messages
// signed here and then changed, each checked with CRLF and with LF line
// ends; malformed signatures and key records; the signer's output bytes.

#include "dkim/dkimtesthelpers.h"
#include "testregistry.h"

#include <quorvel/authenticationresults.h>
#include <quorvel/dkim.h>

#include "canonical_p.h"
#include "taglist_p.h"

#include "../../fuzz/target_dkim.h"

#include <QDirIterator>

#include <QDateTime>
#include <QTest>

using namespace Quorvel::Dkim;

Q_DECLARE_METATYPE(Quorvel::Dkim::Status)
Q_DECLARE_METATYPE(Quorvel::Dkim::Reason)

namespace
{

QByteArray canonicalBody(const QByteArray &body, bool relaxed, qint64 limit = -1)
{
    QByteArray out;
    canonicalizeBody(body, relaxed, limit, [&out](const char *data, size_t size) { out.append(data, qsizetype(size)); });
    return out;
}

// The message with its first field whose line starts with name replaced by line.
QByteArray replaceField(const QByteArray &message, const QByteArray &name, const QByteArray &line)
{
    const qsizetype at = message.indexOf("\r\n" + name) + 2;
    qsizetype end = message.indexOf("\r\n", at);
    while (message.at(end + 2) == ' ' || message.at(end + 2) == '\t')
        end = message.indexOf("\r\n", end + 2);
    return message.left(at) + line + message.mid(end);
}

// Gives signer its key, domain and selector; false when the key is refused.
bool prepare(Signer &signer, const QByteArray &pem, const QByteArray &domain, const QByteArray &selector)
{
    signer.setDomain(domain);
    signer.setSelector(selector);
    return signer.setPrivateKey(pem);
}

} // namespace

class TestDkim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyCanonicalization_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("simple");
        QTest::addColumn<QByteArray>("relaxed");
        // RFC 6376 section 3.4.6.
        QTest::newRow("rfc example") << QByteArray(" C \r\nD \t E\r\n\r\n\r\n") << QByteArray(" C \r\nD \t E\r\n")
                                     << QByteArray(" C\r\nD E\r\n");
        QTest::newRow("empty body") << QByteArray() << QByteArray("\r\n") << QByteArray();
        QTest::newRow("only empty lines") << QByteArray("\r\n\r\n") << QByteArray("\r\n") << QByteArray();
        QTest::newRow("no final line end") << QByteArray("abc") << QByteArray("abc\r\n") << QByteArray("abc\r\n");
        QTest::newRow("LF line ends") << QByteArray(" C \nD \t E\n\n") << QByteArray(" C \r\nD \t E\r\n")
                                      << QByteArray(" C\r\nD E\r\n");
        QTest::newRow("blank-only line inside") << QByteArray("a\r\n \t\r\nb\r\n") << QByteArray("a\r\n \t\r\nb\r\n")
                                                << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("trailing blank line of blanks") << QByteArray("a\r\n  \r\n") << QByteArray("a\r\n  \r\n")
                                                       << QByteArray("a\r\n");
        QTest::newRow("bare CR kept") << QByteArray("a\rb\r\n") << QByteArray("a\rb\r\n") << QByteArray("a\rb\r\n");
    }
    void bodyCanonicalization()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, simple);
        QFETCH(QByteArray, relaxed);
        QCOMPARE(canonicalBody(body, false), simple);
        QCOMPARE(canonicalBody(body, true), relaxed);
        // The length limit cuts the canonical form, whatever the pieces.
        for (qint64 limit : { qint64(0), qint64(1), qint64(3) }) {
            QCOMPARE(canonicalBody(body, false, limit), simple.left(limit));
            QCOMPARE(canonicalBody(body, true, limit), relaxed.left(limit));
        }
    }

    void bodyCanonicalizationOfLargeBody()
    {
        // Longer than the pieces the hash is fed in, with lines of every length.
        QByteArray body;
        for (int i = 0; i < 3000; ++i)
            body += QByteArray(i % 97, 'x') + "  \t" + QByteArray(i % 13, 'y') + "\r\n";
        QByteArray relaxed;
        for (int i = 0; i < 3000; ++i) {
            QByteArray line = QByteArray(i % 97, 'x') + (i % 13 ? " " + QByteArray(i % 13, 'y') : QByteArray());
            if (i % 97 == 0 && i % 13 == 0)
                line = QByteArray();
            else if (i % 97 == 0)
                line = " " + QByteArray(i % 13, 'y');
            relaxed += line + "\r\n";
        }
        QCOMPARE(canonicalBody(body, false), body);
        QCOMPARE(canonicalBody(body, true), relaxed);
        QCOMPARE(canonicalBody(DkimTest::toLf(body), true), relaxed);
    }

    void headerCanonicalization_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("simple");
        QTest::addColumn<QByteArray>("relaxed");
        QTest::newRow("rfc A") << QByteArray("A: X") << QByteArray("A: X\r\n") << QByteArray("a:X\r\n");
        QTest::newRow("rfc B") << QByteArray("B : Y\t\r\n\tZ  ") << QByteArray("B : Y\t\r\n\tZ  \r\n")
                               << QByteArray("b:Y Z\r\n");
        QTest::newRow("LF folding") << QByteArray("Subject: a\n b") << QByteArray("Subject: a\r\n b\r\n")
                                    << QByteArray("subject:a b\r\n");
        QTest::newRow("empty value") << QByteArray("X-Empty:") << QByteArray("X-Empty:\r\n") << QByteArray("x-empty:\r\n");
        QTest::newRow("value on next line") << QByteArray("To:\r\n  bob") << QByteArray("To:\r\n  bob\r\n")
                                            << QByteArray("to:bob\r\n");
    }
    void headerCanonicalization()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, simple);
        QFETCH(QByteArray, relaxed);
        QByteArray out;
        appendCanonicalField(out, field, false);
        QCOMPARE(out, simple);
        out.clear();
        appendCanonicalField(out, field, true);
        QCOMPARE(out, relaxed);
    }

    void splitKeepsFieldsAsReceived()
    {
        const QByteArray message = "From sender Sun Jan  3 10:00:00 2027\nSubject : a\n\tb\nTo: c\nno colon\n\nbody\n";
        const RawMessage raw = splitMessage(message);
        QCOMPARE(raw.fields.size(), 3);
        QCOMPARE(raw.fields[0].name.toByteArray(), QByteArray("Subject"));
        QCOMPARE(raw.fields[0].text.toByteArray(), QByteArray("Subject : a\n\tb"));
        QCOMPARE(raw.fields[1].text.toByteArray(), QByteArray("To: c"));
        QVERIFY(raw.fields[2].name.isEmpty());
        QCOMPARE(raw.body.toByteArray(), QByteArray("body\n"));
        QVERIFY(!raw.crlf);
        QVERIFY(splitMessage("A: b\r\n\r\n").crlf);
        QVERIFY(splitMessage("A: b\r\n").body.isEmpty());
    }

    void tagList_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("names");
        QTest::newRow("plain") << QByteArray("v=1; a=rsa-sha256") << true << QByteArray("v,a");
        QTest::newRow("final semicolon and blanks") << QByteArray(" v = 1 ;\r\n a=b ;  ") << true << QByteArray("v,a");
        QTest::newRow("folded value") << QByteArray("b=abc\r\n def; c=x") << true << QByteArray("b,c");
        QTest::newRow("empty value") << QByteArray("p=; k=rsa") << true << QByteArray("p,k");
        QTest::newRow("underscore and digit") << QByteArray("a_1=x") << true << QByteArray("a_1");
        QTest::newRow("empty list") << QByteArray("") << true << QByteArray();
        QTest::newRow("no equals") << QByteArray("v=1; a") << false << QByteArray();
        QTest::newRow("empty tag between") << QByteArray("v=1;; a=b") << false << QByteArray();
        QTest::newRow("name starts with digit") << QByteArray("1a=b") << false << QByteArray();
        QTest::newRow("no name") << QByteArray("=b") << false << QByteArray();
        QTest::newRow("duplicate") << QByteArray("a=b; a=c") << false << QByteArray();
        QTest::newRow("control byte") << QByteArray("a=b\x01") << false << QByteArray();
        QTest::newRow("8-bit byte") << QByteArray("a=\xc3\xa9") << false << QByteArray();
        QTest::newRow("blank inside name") << QByteArray("a b=c") << false << QByteArray();
        // Values long enough to be checked sixteen bytes at a time.
        QByteArray every;
        for (int u = 0x21; u <= 0x7e; ++u) {
            if (u != ';')
                every += char(u);
            if (u % 20 == 0)
                every += " \t\r\n ";
        }
        QTest::newRow("long value, every byte allowed") << "a=" + every + "; c=1" << true << QByteArray("a,c");
        const QByteArray x20(20, 'x');
        QTest::newRow("control byte in a long value") << "a=" + x20 + '\x01' + x20 << false << QByteArray();
        QTest::newRow("DEL in a long value") << "a=" + x20 + '\x7f' + x20 << false << QByteArray();
        QTest::newRow("8-bit byte in a long value") << "a=" + x20 + '\x80' + x20 << false << QByteArray();
        QTest::newRow("0xFF in a long value") << "a=" + x20 + '\xff' + x20 << false << QByteArray();
        QTest::newRow("NUL in a long value") << "a=" + x20 + QByteArray(1, '\0') + x20 << false << QByteArray();
        QByteArray many;
        QByteArrayList manyNames;
        for (int i = 0; i < 40; ++i) {
            many += "t" + QByteArray::number(i) + "=x; ";
            manyNames.append("t" + QByteArray::number(i));
        }
        QTest::newRow("many tags") << many << true << manyNames.join(',');
        QTest::newRow("duplicate after many tags") << many + "t3=y" << false << QByteArray();
    }
    void tagList()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, names);
        QList<Tag> tags;
        QCOMPARE(parseTagList(text, tags), valid);
        if (!valid)
            return;
        QByteArrayList got;
        for (const Tag &tag : std::as_const(tags))
            got.append(tag.name.toByteArray());
        QCOMPARE(got.join(','), names);
        if (const Tag *b = findTag(tags, "b"))
            QCOMPARE(stripBlanks(b->value), QByteArray("abcdef"));
    }

    void base64_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("one byte padded") << QByteArray("YQ==") << true;
        QTest::newRow("one byte unpadded") << QByteArray("YQ") << true;
        QTest::newRow("two bytes padded") << QByteArray("YWI=") << true;
        QTest::newRow("two bytes unpadded") << QByteArray("YWI") << true;
        QTest::newRow("three bytes") << QByteArray("YWJj") << true;
        QTest::newRow("all letters") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") << true;
        QTest::newRow("lone char") << QByteArray("YWJjZ") << false;
        QTest::newRow("padding inside") << QByteArray("YQ==YWJj") << false;
        QTest::newRow("padding too short") << QByteArray("YQ=") << false;
        QTest::newRow("three pads") << QByteArray("Y===") << false;
        QTest::newRow("url alphabet") << QByteArray("YW-_") << false;
        QTest::newRow("blank") << QByteArray("YW Jj") << false;
        QTest::newRow("8-bit") << QByteArray("YW\xc3\xa9") << false;
    }
    void base64()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QByteArray out;
        QCOMPARE(decodeBase64(text, out), valid);
        if (valid) {
            // As Qt decodes it.
            QCOMPARE(out, QByteArray::fromBase64(text));
        }
    }

    // Messages signed here, changed, and checked; each with CRLF and with
    // LF line ends, which must give the same result and body hash.
    void signedAndChanged_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("change");
        QTest::addColumn<Status>("status");
        QTest::addColumn<Reason>("reason");
        const Status pass = Status::Pass;
        const Status fail = Status::Fail;
        QTest::newRow("rsa relaxed intact") << "rsa" << "" << pass << Reason::None;
        QTest::newRow("ed25519 relaxed intact") << "ed" << "" << pass << Reason::None;
        QTest::newRow("rsa simple intact") << "rsa simple" << "" << pass << Reason::None;
        QTest::newRow("ed25519 simple intact") << "ed simple" << "" << pass << Reason::None;
        QTest::newRow("one body byte changed") << "rsa" << "body byte" << fail << Reason::BodyHashMismatch;
        QTest::newRow("ed25519 body byte changed") << "ed" << "body byte" << fail << Reason::BodyHashMismatch;
        QTest::newRow("signed field changed") << "rsa" << "subject" << fail << Reason::SignatureMismatch;
        QTest::newRow("ed25519 signed field changed") << "ed" << "subject" << fail << Reason::SignatureMismatch;
        QTest::newRow("signed absent field added") << "rsa oversign reply-to" << "add reply-to" << fail
                                                   << Reason::SignatureMismatch;
        QTest::newRow("unsigned field added") << "rsa" << "add x-extra" << pass << Reason::None;
        QTest::newRow("header blanks and folding, relaxed") << "rsa" << "header blanks" << pass << Reason::None;
        QTest::newRow("header blanks and folding, simple") << "rsa simple" << "header blanks" << fail
                                                           << Reason::SignatureMismatch;
        QTest::newRow("body blanks, relaxed") << "rsa" << "body blanks" << pass << Reason::None;
        QTest::newRow("body blanks, simple") << "rsa simple" << "body blanks" << fail << Reason::BodyHashMismatch;
        QTest::newRow("empty lines appended to body, simple") << "rsa simple" << "append empty lines" << pass
                                                              << Reason::None;
        QTest::newRow("l= with appended text") << "rsa length" << "append text" << pass << Reason::None;
        QTest::newRow("appended text without l=") << "rsa" << "append text" << fail << Reason::BodyHashMismatch;
        QTest::newRow("l= body cut short") << "rsa length" << "cut body" << fail << Reason::BodyTooShort;
        QTest::newRow("over-signed From added") << "rsa" << "add from" << fail << Reason::SignatureMismatch;
        QTest::newRow("over-signed From added below") << "rsa" << "add from below" << fail
                                                      << Reason::SignatureMismatch;
        QTest::newRow("From added above, h= lists it once") << "rsa no oversign" << "add from" << fail
                                                            << Reason::UnsignedDuplicate;
        QTest::newRow("Subject added above, h= lists it once") << "rsa no oversign" << "add subject" << fail
                                                               << Reason::UnsignedDuplicate;
        QTest::newRow("To added above, h= lists it once") << "rsa no oversign" << "add to" << fail
                                                          << Reason::UnsignedDuplicate;
        QTest::newRow("Date added above, h= lists it once") << "rsa no oversign" << "add date" << fail
                                                            << Reason::UnsignedDuplicate;
        QTest::newRow("no oversigning intact") << "rsa no oversign" << "" << pass << Reason::None;
        QTest::newRow("expired") << "rsa expired" << "" << fail << Reason::Expired;
        QTest::newRow("revoked key") << "rsa" << "revoke key" << fail << Reason::KeyRevoked;
        QTest::newRow("512-bit key") << "rsa512" << "" << fail << Reason::KeyTooShort;
        QTest::newRow("no key") << "rsa" << "drop key" << Status::PermError << Reason::KeyNotFound;
        QTest::newRow("ed25519 key for rsa signature") << "rsa" << "ed key for rsa" << Status::PermError
                                                       << Reason::KeyMismatch;
        QTest::newRow("key allows only sha1") << "rsa" << "key h=sha1" << Status::PermError << Reason::KeyMismatch;
        QTest::newRow("key garbled") << "rsa" << "key garbled" << Status::PermError << Reason::KeySyntax;
        QTest::newRow("key record wrong version") << "rsa" << "key v=DKIM2" << Status::PermError
                                                  << Reason::KeySyntax;
        QTest::newRow("signature b= altered") << "rsa" << "alter b" << fail << Reason::SignatureMismatch;
    }
    void signedAndChanged()
    {
        QFETCH(QString, setup);
        QFETCH(QString, change);
        QFETCH(Status, status);
        QFETCH(Reason, reason);
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");

        const DkimTest::TestKey &key = setup.startsWith(QLatin1String("rsa512")) ? keys.rsa512
            : setup.startsWith(QLatin1String("ed"))                             ? keys.ed
                                                                                : keys.rsa;
        Signer signer;
        QVERIFY(prepare(signer, key.pem, "example.com", "sel"));
        if (setup.contains(QLatin1String("simple")))
            signer.setCanonicalization(Canonicalization::Simple, Canonicalization::Simple);
        if (setup.contains(QLatin1String("length")))
            signer.setBodyLengthTag(true);
        if (setup.contains(QLatin1String("no oversign")))
            signer.setOverSignedFields({});
        if (setup.contains(QLatin1String("oversign reply-to")))
            signer.setOverSignedFields({ "From", "Subject", "To", "Date", "Reply-To" });
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (setup.contains(QLatin1String("expired"))) {
            signer.setTimestamp(now - 1000);
            signer.setValidity(10);
        }
        QString error;
        QByteArray message = signer.sign(DkimTest::sampleMessage(), &error);
        QVERIFY2(!message.isEmpty(), qPrintable(error));

        KeyMap map;
        QByteArray record = key.record;
        if (change == QLatin1String("revoke key"))
            record = "v=DKIM1; k=rsa; p=";
        else if (change == QLatin1String("ed key for rsa"))
            record = keys.ed.record;
        else if (change == QLatin1String("key h=sha1"))
            record = "v=DKIM1; h=sha1; k=rsa; p=" + key.publicBase64;
        else if (change == QLatin1String("key garbled"))
            record = "v=DKIM1; k=rsa; p=" + key.publicBase64.left(40);
        else if (change == QLatin1String("key v=DKIM2"))
            record = "v=DKIM2; k=rsa; p=" + key.publicBase64;
        if (change != QLatin1String("drop key"))
            map.insert("sel._domainkey.example.com", record);

        const qsizetype bodyAt = message.indexOf("\r\n\r\n") + 4;
        if (change == QLatin1String("body byte"))
            message[message.indexOf("bye", bodyAt)] = 'B';
        else if (change == QLatin1String("subject"))
            message = replaceField(message, "Subject", "Subject: Hello there, changed");
        else if (change == QLatin1String("add reply-to"))
            message.insert(bodyAt - 2, "Reply-To: mallory@example.net\r\n");
        else if (change == QLatin1String("add x-extra"))
            message.insert(bodyAt - 2, "X-Extra: added in transit\r\n");
        else if (change == QLatin1String("header blanks"))
            message = replaceField(message, "Subject", "Subject:\tHello \t there\r\n\t\tfolded  ");
        else if (change == QLatin1String("body blanks"))
            message.replace("Hello Bob,  \r\n", "Hello   Bob, \t\r\n");
        else if (change == QLatin1String("append empty lines"))
            message += "\r\n\r\n";
        else if (change == QLatin1String("append text"))
            message += "unsigned text\r\n";
        else if (change == QLatin1String("cut body"))
            message.chop(8);
        else if (change == QLatin1String("add from"))
            message.prepend("From: Mallory <mallory@example.net>\r\n");
        else if (change == QLatin1String("add from below"))
            message.insert(bodyAt - 2, "From: Mallory <mallory@example.net>\r\n");
        else if (change == QLatin1String("add subject"))
            message.prepend("Subject: Pay now\r\n");
        else if (change == QLatin1String("add to"))
            message.prepend("To: someone@example.net\r\n");
        else if (change == QLatin1String("add date"))
            message.prepend("Date: Mon, 4 Jan 2027 10:00:00 +0000\r\n");
        else if (change == QLatin1String("alter b")) {
            const qsizetype b = message.indexOf("b=", message.indexOf("bh=") + 3) + 2;
            message[b + 10] = message[b + 10] == 'A' ? 'B' : 'A';
        }

        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(message);
        QCOMPARE(results.size(), 1);
        const SignatureResult &r = results.first();
        QCOMPARE(statusName(r.status), statusName(status));
        QCOMPARE(reasonText(r.reason), reasonText(reason));
        QCOMPARE(r.domain, QByteArray("example.com"));
        QCOMPARE(r.selector, QByteArray("sel"));
        QCOMPARE(r.identity, QByteArray("@example.com"));
        QCOMPARE(r.algorithm, QByteArray(setup.startsWith(QLatin1String("ed")) ? "ed25519-sha256" : "rsa-sha256"));
        QCOMPARE(r.fieldIndex, change.startsWith(QLatin1String("add")) && !change.contains(QLatin1String("below"))
                && change != QLatin1String("add reply-to") && change != QLatin1String("add x-extra")
                ? 1
                : 0);
        QCOMPARE(r.bodyHashComputed == r.bodyHashClaimed, reason != Reason::BodyHashMismatch && reason != Reason::BodyTooShort);
        if (change == QLatin1String("append text") && setup.contains(QLatin1String("length")))
            QCOMPARE(r.unsignedBodyBytes, qint64(19)); // the two empty lines before it count now
        else
            QCOMPARE(r.unsignedBodyBytes, qint64(0));

        // The same bytes with LF line ends give the same.
        const QList<SignatureResult> lf = verifier.verify(DkimTest::toLf(message));
        QCOMPARE(lf.size(), 1);
        QCOMPARE(statusName(lf.first().status), statusName(r.status));
        QCOMPARE(reasonText(lf.first().reason), reasonText(r.reason));
        QCOMPARE(lf.first().bodyHashComputed, r.bodyHashComputed);
    }

    void malformedSignature_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Reason>("reason");
        const QByteArray rest = " bh=AAAA; b=AAAA";
        QTest::newRow("missing d=") << "v=1; a=rsa-sha256; s=sel; h=from;" + rest << Reason::MissingTag;
        QTest::newRow("missing bh=") << QByteArray("v=1; a=rsa-sha256; d=example.com; s=sel; h=from; b=AAAA")
                                     << Reason::MissingTag;
        QTest::newRow("duplicate tag") << "v=1; a=rsa-sha256; a=rsa-sha256; d=example.com; s=sel; h=from;" + rest
                                       << Reason::MalformedTagList;
        QTest::newRow("tag without equals") << "v=1; a=rsa-sha256; d=example.com; s; h=from;" + rest
                                            << Reason::MalformedTagList;
        QTest::newRow("empty tag") << "v=1;; a=rsa-sha256; d=example.com; s=sel; h=from;" + rest
                                   << Reason::MalformedTagList;
        QTest::newRow("version 2") << "v=2; a=rsa-sha256; d=example.com; s=sel; h=from;" + rest << Reason::BadVersion;
        QTest::newRow("unknown algorithm") << "v=1; a=rsa-md5; d=example.com; s=sel; h=from;" + rest
                                           << Reason::UnknownAlgorithm;
        QTest::newRow("unknown canonicalization") << "v=1; a=rsa-sha256; c=fancy; d=example.com; s=sel; h=from;" + rest
                                                  << Reason::UnknownCanonicalization;
        QTest::newRow("From not signed") << "v=1; a=rsa-sha256; d=example.com; s=sel; h=to:subject;" + rest
                                         << Reason::FromNotSigned;
        QTest::newRow("i= outside d=") << "v=1; a=rsa-sha256; d=example.com; i=@badexample.com; s=sel; h=from;" + rest
                                       << Reason::IdentityMismatch;
        QTest::newRow("x= before t=") << "v=1; a=rsa-sha256; d=example.com; s=sel; t=100; x=50; h=from;" + rest
                                      << Reason::TimestampAfterExpiry;
        QTest::newRow("l= not a number") << "v=1; a=rsa-sha256; d=example.com; s=sel; l=ten; h=from;" + rest
                                         << Reason::MalformedTagList;
        QTest::newRow("b= not base64") << QByteArray("v=1; a=rsa-sha256; d=example.com; s=sel; h=from; bh=AAAA; b=A*A")
                                       << Reason::MalformedTagList;
    }
    void malformedSignature()
    {
        QFETCH(QByteArray, value);
        QFETCH(Reason, reason);
        KeyMap map;
        Verifier verifier(&map);
        const QList<SignatureResult> results
            = verifier.verify("DKIM-Signature: " + value + "\r\nFrom: a@example.com\r\n\r\nbody\r\n");
        QCOMPARE(results.size(), 1);
        QCOMPARE(statusName(results.first().status), QByteArray("permerror"));
        QCOMPARE(reasonText(results.first().reason), reasonText(reason));
    }

    void everySignatureInOrder()
    {
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        Signer first;
        QVERIFY(prepare(first, keys.rsa.pem, "example.com", "sel"));
        Signer second;
        QVERIFY(prepare(second, keys.ed.pem, "example.org", "gone"));
        const QByteArray message = second.sign(first.sign(DkimTest::sampleMessage()));
        KeyMap map;
        map.insert("sel._domainkey.example.com", keys.rsa.record);
        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(message);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].domain, QByteArray("example.org"));
        QCOMPARE(statusName(results[0].status), QByteArray("permerror"));
        QCOMPARE(results[0].reason, Reason::KeyNotFound);
        QCOMPARE(results[1].domain, QByteArray("example.com"));
        QCOMPARE(results[1].status, Status::Pass);
        QCOMPARE(results[1].fieldIndex, 1);
        QVERIFY(verifier.verify(DkimTest::sampleMessage()).isEmpty());
    }

    // The fuzz target's seeds and kept findings, through the target with
    // its properties, in every test run.
    void fuzzInputsReplay_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *dir : { "seeds/dkim", "corpus-regressions/dkim" }) {
            QDirIterator it(QStringLiteral(QUORVEL_DKIM_TEST_DIR "/../../fuzz/") + QLatin1String(dir), QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(QLatin1String(dir) + QLatin1Char('/') + it.fileName())) << path;
            }
        }
    }
    void fuzzInputsReplay()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QuorvelFuzz::Problems problems
            = QuorvelFuzz::runDkimInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size()));
        for (const QuorvelFuzz::Problem &p : problems)
            qWarning("%s: %s", p.check, qPrintable(p.text));
        QVERIFY(problems.isEmpty());
    }

    void signaturesPastTheLimitAreNotChecked()
    {
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        Signer signer;
        QVERIFY(prepare(signer, keys.ed.pem, "example.com", "sel"));
        QByteArray message = DkimTest::sampleMessage();
        for (int i = 0; i < Verifier::MaxSignatures + 3; ++i)
            message = signer.sign(message);
        KeyMap map;
        map.insert("sel._domainkey.example.com", keys.ed.record);
        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(message);
        QCOMPARE(results.size(), Verifier::MaxSignatures + 3);
        // Each signs the ones below it, which h= does not list: all hold.
        for (int i = 0; i < results.size(); ++i) {
            QCOMPARE(results[i].fieldIndex, i);
            QCOMPARE(results[i].status, i < Verifier::MaxSignatures ? Status::Pass : Status::PermError);
            QCOMPARE(results[i].reason, i < Verifier::MaxSignatures ? Reason::None : Reason::TooManySignatures);
        }
    }

    void longSignedFieldListOverManyFields()
    {
        // h= naming one field thousands of times over a head with thousands
        // of them: each name costs no pass over the head.
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        QByteArray head;
        for (int i = 0; i < 20000; ++i)
            head += "X-Trace: hop " + QByteArray::number(i) + "\r\n";
        const QByteArray message = head + DkimTest::sampleMessage();
        QList<QByteArray> fields(20000, "X-Trace");
        fields.prepend("From");
        Signer signer;
        QVERIFY(prepare(signer, keys.ed.pem, "example.com", "sel"));
        signer.setSignedFields(fields);
        const QByteArray signedMessage = signer.sign(message);
        QVERIFY(!signedMessage.isEmpty());
        KeyMap map;
        map.insert("sel._domainkey.example.com", keys.ed.record);
        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(signedMessage);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().status, Status::Pass);
        QCOMPARE(results.first().signedFields.size(), 20000 + 2 * 4); // From, Subject, To and Date over-signed
    }

    void signingAddsOneFieldAndKeepsEveryByte_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CRLF") << DkimTest::sampleMessage() << QByteArray("\r\n");
        QTest::newRow("LF") << DkimTest::toLf(DkimTest::sampleMessage()) << QByteArray("\n");
        QTest::newRow("no body") << QByteArray("From: a@example.com\r\nSubject: x\r\n") << QByteArray("\r\n");
        QTest::newRow("odd bytes") << QByteArray("From: a@example.com\nSubject: \xff\x00x\n\n\xfe\r\x00\n")
                                   << QByteArray("\n");
    }
    void signingAddsOneFieldAndKeepsEveryByte()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, eol);
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        Signer signer;
        QVERIFY(prepare(signer, keys.rsa.pem, "example.com", "sel"));
        signer.setTimestamp(1799000000);
        const QByteArray field = signer.signatureField(message);
        QVERIFY(field.startsWith("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.com; s=sel;"));
        QVERIFY(field.endsWith(eol));
        QCOMPARE(field.count("\r\n"), eol == "\r\n" ? field.count('\n') : qsizetype(0));
        const QByteArray signedMessage = signer.sign(message);
        QCOMPARE(signedMessage, field + message);
        const RawMessage raw = splitMessage(signedMessage);
        QCOMPARE(raw.fields.size(), splitMessage(message).fields.size() + 1);
        for (const QByteArray &line : field.split('\n'))
            QVERIFY(line.size() <= 80);
        KeyMap map;
        map.insert("sel._domainkey.example.com", keys.rsa.record);
        Verifier verifier(&map);
        const QList<SignatureResult> results = verifier.verify(signedMessage);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().status, Status::Pass);
        QCOMPARE(results.first().timestamp, qint64(1799000000));
        QCOMPARE(results.first().signedFields.mid(0, 2), QList<QByteArray>({ "from", "from" }));
    }

    void signerRefuses()
    {
        Signer signer;
        QString error;
        QVERIFY(signer.sign("From: a\r\n\r\n", &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(!signer.setPrivateKey("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        QVERIFY(prepare(signer, keys.ed.pem, "exa mple.com", "sel"));
        QVERIFY(signer.sign("From: a\r\n\r\n", &error).isEmpty());
        signer.setDomain("example.com");
        signer.setSignedFields({ "Subject" });
        signer.setOverSignedFields({});
        QVERIFY(signer.sign("From: a\r\n\r\n", &error).isEmpty());
    }

    void keyMapReadsLines()
    {
        KeyMap map;
        QString error;
        QCOMPARE(map.read("# keys\n\nsel._domainkey.Example.COM \"v=DKIM1; k=rsa; \" \"p=AB\"\n"
                          "ed._domainkey.example.com. v=DKIM1; k=ed25519; p=CD\n",
                     &error),
            2);
        KeyLookup found = map.lookup("SEL._domainkey.example.com");
        QCOMPARE(found.outcome, KeyLookup::Found);
        QCOMPARE(found.records, QList<QByteArray>({ "v=DKIM1; k=rsa; p=AB" }));
        QCOMPARE(map.lookup("ed._domainkey.example.com").records.first(), QByteArray("v=DKIM1; k=ed25519; p=CD"));
        QCOMPARE(map.lookup("other._domainkey.example.com").outcome, KeyLookup::NotFound);
        QCOMPARE(map.read("name-only\n", &error), -1);
        QVERIFY(error.contains(QLatin1String("line 1")));
    }

    void authenticationResults_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("none") << QByteArray("mx.example.org; none") << true << QByteArray("mx.example.org|");
        QTest::newRow("version and comment") << QByteArray("mx.example.org 1; (checked)\r\n dkim=pass (good) header.d=example.com header.s=sel")
                                             << true << QByteArray("mx.example.org|dkim=pass[header.d=example.com,header.s=sel]");
        QTest::newRow("several methods and reason")
            << QByteArray("example.net; spf=fail smtp.mailfrom=a@example.com; dkim=fail reason=\"body hash mismatch\" header.i=@example.com")
            << true << QByteArray("example.net|spf=fail[smtp.mailfrom=a@example.com]dkim=fail(body hash mismatch)[header.i=@example.com]");
        QTest::newRow("method version") << QByteArray("x; dkim/1=pass") << true << QByteArray("x|dkim=pass");
        QTest::newRow("quoted authserv-id") << QByteArray("\"a b\"; arc=pass") << true << QByteArray("a b|arc=pass");
        QTest::newRow("no result") << QByteArray("x; dkim") << false << QByteArray();
        QTest::newRow("no id") << QByteArray("; dkim=pass") << false << QByteArray();
        QTest::newRow("property without value") << QByteArray("x; dkim=pass header.d=") << false << QByteArray();
        QTest::newRow("unclosed comment") << QByteArray("x; dkim=pass (oops") << true << QByteArray("x|dkim=pass");
    }
    void authenticationResults()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        QFETCH(QByteArray, summary);
        AuthenticationResults ar;
        QCOMPARE(AuthenticationResults::parse(value, ar), valid);
        if (!valid)
            return;
        auto summarize = [](const AuthenticationResults &ar) {
            QByteArray s = ar.authservId + '|';
            for (const AuthMethodResult &m : ar.results) {
                s += m.method + '=' + m.result;
                if (!m.reason.isEmpty())
                    s += '(' + m.reason + ')';
                QByteArrayList props;
                for (const AuthProperty &p : m.properties)
                    props.append(p.type + '.' + p.property + '=' + p.value);
                if (!props.isEmpty())
                    s += '[' + props.join(',') + ']';
            }
            return s;
        };
        QCOMPARE(summarize(ar), summary);
        // What is written reads back the same.
        AuthenticationResults again;
        QVERIFY(AuthenticationResults::parse(ar.toValue(), again));
        QCOMPARE(summarize(again), summary);
    }

    void addAuthenticationResults()
    {
        DkimTest::TestKeys &keys = DkimTest::keys();
        if (!keys.ok)
            QSKIP("the openssl tool is needed to make keys");
        Signer signer;
        QVERIFY(prepare(signer, keys.ed.pem, "example.com", "sel"));
        const QByteArray message = signer.sign(DkimTest::toLf(DkimTest::sampleMessage()));
        KeyMap map;
        map.insert("sel._domainkey.example.com", keys.ed.record);
        Verifier verifier(&map);
        const QByteArray out = verifier.addAuthenticationResults(message, "mx.example.net");
        QVERIFY(out.endsWith(message));
        const QByteArray field = out.left(out.size() - message.size());
        QVERIFY(field.startsWith("Authentication-Results: mx.example.net;\n\tdkim=pass header.d=example.com"));
        QVERIFY(!field.contains('\r'));
        AuthenticationResults ar;
        QVERIFY(AuthenticationResults::parse(field.mid(field.indexOf(':') + 1), ar));
        QCOMPARE(ar.results.size(), 1);
        QCOMPARE(ar.results.first().property("header", "s"), QByteArray("sel"));
        QCOMPARE(ar.results.first().property("HEADER", "a"), QByteArray("ed25519-sha256"));
        // The added field is not signed: the signature still holds.
        QCOMPARE(verifier.verify(out).first().status, Status::Pass);
    }
};

QUORVEL_TEST(TestDkim)
#include "tst_dkim.moc"
