// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains signing and encryption on the MIME side: the entity to
// protect is first written in a form that transport leaves as it is, then
// signed (detached) or encrypted, and the node becomes the multipart/signed,
// multipart/encrypted or application/pkcs7-mime that carries it.

#include "crypto/crypto_p.h"

#include <quorvel/mimeheaders.h>
#include <quorvel/utils.h>

#include <cstring>

namespace Quorvel
{
namespace Crypto
{

namespace
{

// Whether a body as it would be written could be changed on its way: 8-bit
// or control bytes, a bare CR, blanks at a line's end, a line beginning
// "From " or one longer than 998 bytes.
bool needsProtection(const QByteArray &body)
{
    const char *p = body.constData();
    const char *end = p + body.size();
    const char *line = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            if (p > line && (p[-1] == ' ' || p[-1] == '\t')) {
                return true;
            }
            if (p - line > 998) {
                return true;
            }
            line = p + 1;
            if (end - line >= 5 && std::memcmp(line, "From ", 5) == 0) {
                return true;
            }
        } else if (c >= 0x80 || c == '\r' || c == 0) {
            return true;
        }
    }
    if (line == body.constData() && body.startsWith("From ")) {
        return true;
    }
    return end > line && (end[-1] == ' ' || end[-1] == '\t' || end - line > 998);
}

// Moves every body below top that needs it to quoted-printable (text) or
// Base64 and rewrites the heads of the nodes it changed.
void makeTransportSafe(Content *top)
{
    QList<Content *> stack {top};
    while (!stack.isEmpty()) {
        Content *node = stack.takeLast();
        const QList<Content *> children = node->contents();
        if (!children.isEmpty()) {
            stack.append(children);
            continue;
        }
        if (!needsProtection(node->encodedBody())) {
            continue;
        }
        const Headers::ContentType *type = typeOf(node);
        if (!type || type->isEmpty() || type->isText()) {
            node->changeEncoding(Headers::EncQuotedPrintable);
        }
        if (needsProtection(node->encodedBody())) {
            node->changeEncoding(Headers::EncBase64);
        }
        node->assemble();
    }
}

QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out.append(encoded.constData() + i, qMin<qsizetype>(76, encoded.size() - i));
        out.append('\n');
    }
    return out;
}

// A boundary that no line of content begins with.
QByteArray freshBoundary(const QByteArray &content)
{
    for (;;) {
        const QByteArray boundary = multiPartBoundary();
        if (!content.contains(boundary)) {
            return boundary;
        }
    }
}

// The node's entity split for protection: the fields that stay outside (a
// top-level node's fields other than Content-*) and the entity to protect,
// made transport-safe.
struct Prepared {
    QByteArray outerFields;
    QByteArray entity;
    bool settled = false;
};

constexpr int MaxSettlingRounds = 4;

BackendOutcome unsettled()
{
    BackendOutcome outcome;
    outcome.error = ErrorCode::Malformed;
    outcome.errorText = QStringLiteral("the entity does not read back as it is written");
    return outcome;
}

Prepared prepare(Content *node)
{
    Prepared prepared;
    QByteArray head;
    QByteArray body;
    splitEntity(node->encodedContent(false), &head, &body);
    QByteArray innerHead = head;
    if (node->isTopLevel()) {
        SplitHead split = splitHead(head);
        prepared.outerFields = split.otherFields;
        innerHead = split.contentFields;
        if (findLine(prepared.outerFields, "MIME-Version:") < 0 && findLine(prepared.outerFields, "Mime-Version:") < 0) {
            prepared.outerFields.append("MIME-Version: 1.0\n");
        }
    }
    Content inner;
    inner.setContent(innerHead + '\n' + body);
    inner.parse();
    makeTransportSafe(&inner);
    prepared.entity = inner.encodedContent(false);
    // What is signed must be what the tree writes back once it is read
    // again. A body moved to another encoding can read back other than it
    // was made (a text that looks like a multipart gains a closing
    // delimiter, say), so the entity is read and written until it stays the
    // same; an entity that will not is refused.
    for (int round = 0; round < MaxSettlingRounds; ++round) {
        Content again;
        again.setContent(prepared.entity);
        again.parse();
        QByteArray written = again.encodedContent(false);
        if (written == prepared.entity) {
            prepared.settled = true;
            break;
        }
        prepared.entity = std::move(written);
    }
    return prepared;
}

bool report(ErrorCode *error, QString *errorText, const BackendOutcome &outcome)
{
    if (error) {
        *error = outcome.error;
    }
    if (errorText) {
        *errorText = outcome.errorText;
    }
    return outcome.error == ErrorCode::NoError;
}

// The multipart/signed entity over entity, or an empty array on failure.
QByteArray signedEntity(Backend &backend, const QByteArray &entity, Protocol protocol, const QStringList &signers,
    BackendOutcome &outcome)
{
    outcome = backend.sign(protocol, canonicalLineEnds(entity), signers);
    if (outcome.error != ErrorCode::NoError) {
        return QByteArray();
    }
    const QByteArray boundary = freshBoundary(entity);
    QByteArray out;
    const bool pgp = protocol == Protocol::OpenPGP;
    out += "Content-Type: multipart/signed; boundary=\"" + boundary + "\";\n micalg=" + outcome.micalg
        + "; protocol=\"" + (pgp ? "application/pgp-signature" : "application/pkcs7-signature") + "\"\n\n";
    out += "--" + boundary + '\n';
    out += entity;
    out += "\n--" + boundary + '\n';
    if (pgp) {
        out += "Content-Type: application/pgp-signature; name=\"signature.asc\"\n"
               "Content-Description: OpenPGP digital signature\n"
               "Content-Disposition: attachment; filename=\"signature.asc\"\n\n";
        QByteArray armour = CRLFtoLF(outcome.output);
        if (!armour.endsWith('\n')) {
            armour.append('\n');
        }
        out += armour;
    } else {
        out += "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\n"
               "Content-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"smime.p7s\"\n"
               "Content-Description: S/MIME cryptographic signature\n\n";
        out += base64Lines(outcome.output);
    }
    out += "\n--" + boundary + "--\n";
    return out;
}

void replaceNode(Content *node, const QByteArray &outerFields, const QByteArray &entity)
{
    node->clear();
    node->setPreamble(QByteArray());
    node->setEpilogue(QByteArray());
    node->setContent(outerFields + entity);
    node->parse();
}

} // namespace

bool signWith(Backend &backend, Content *node, Protocol protocol, const QStringList &signers, ErrorCode *error,
    QString *errorText)
{
    if (!node) {
        BackendOutcome none;
        none.error = ErrorCode::NotApplicable;
        return report(error, errorText, none);
    }
    const Prepared prepared = prepare(node);
    if (!prepared.settled) {
        return report(error, errorText, unsettled());
    }
    BackendOutcome outcome;
    const QByteArray entity = signedEntity(backend, prepared.entity, protocol, signers, outcome);
    if (!report(error, errorText, outcome)) {
        return false;
    }
    replaceNode(node, prepared.outerFields, entity);
    return true;
}

bool encryptWith(Backend &backend, Content *node, Protocol protocol, const QStringList &recipients,
    const QStringList &signers, ErrorCode *error, QString *errorText)
{
    BackendOutcome outcome;
    if (!node) {
        outcome.error = ErrorCode::NotApplicable;
        return report(error, errorText, outcome);
    }
    const Prepared prepared = prepare(node);
    if (!prepared.settled) {
        return report(error, errorText, unsettled());
    }
    QByteArray plain = prepared.entity;
    if (!signers.isEmpty()) {
        plain = signedEntity(backend, plain, protocol, signers, outcome);
        if (!report(error, errorText, outcome)) {
            return false;
        }
    }
    outcome = backend.encrypt(protocol, canonicalLineEnds(plain), recipients);
    if (!report(error, errorText, outcome)) {
        return false;
    }
    QByteArray entity;
    if (protocol == Protocol::OpenPGP) {
        const QByteArray boundary = freshBoundary(QByteArray());
        QByteArray armour = CRLFtoLF(outcome.output);
        if (!armour.endsWith('\n')) {
            armour.append('\n');
        }
        entity = "Content-Type: multipart/encrypted; boundary=\"" + boundary
            + "\";\n protocol=\"application/pgp-encrypted\"\n\n"
              "--"
            + boundary
            + "\n"
              "Content-Type: application/pgp-encrypted\n"
              "Content-Description: PGP/MIME version identification\n\n"
              "Version: 1\n\n"
              "--"
            + boundary
            + "\n"
              "Content-Type: application/octet-stream; name=\"encrypted.asc\"\n"
              "Content-Description: OpenPGP encrypted message\n"
              "Content-Disposition: inline; filename=\"encrypted.asc\"\n\n"
            + armour + "\n--" + boundary + "--\n";
    } else {
        entity = "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"\n"
                 "Content-Transfer-Encoding: base64\n"
                 "Content-Disposition: attachment; filename=\"smime.p7m\"\n"
                 "Content-Description: S/MIME encrypted message\n\n"
            + base64Lines(outcome.output);
    }
    replaceNode(node, prepared.outerFields, entity);
    return true;
}

} // namespace Crypto
} // namespace Quorvel
