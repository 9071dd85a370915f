// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains verification on the MIME side: which nodes carry a
// signature, which bytes are signed (the first part of multipart/signed
// exactly as the tree holds it, with CRLF line ends), and the entity that an
// opaque S/MIME or an inline OpenPGP signature covers.

#include "crypto/crypto_p.h"

#include <quorvel/mimeheaders.h>
#include <quorvel/utils.h>

namespace Quorvel
{
namespace Crypto
{

namespace
{

// Decides whether a MIME node carries a signature, gathers the bytes that it covers and has a
// Backend check them. verifyAllWith walks a tree, asks isVerifiable about the nodes it reaches and
// calls verifyWith on those that qualify. verifyWith handles three forms, multipart/signed, opaque
// S/MIME and an inline OpenPGP block, and turns the BackendOutcome into a VerificationResult.
// Before that, finish adds what the MIME side knows: the node's index and the From match. Nodes
// passed in are borrowed, while content built from a backend's output belongs to the result.
const char signedMarker[] = "-----BEGIN PGP SIGNED MESSAGE-----";
const char signatureEndMarker[] = "-----END PGP SIGNATURE-----";

// The protocol of a detached signature part's media type, or false.
bool detachedProtocol(const QByteArray &mimeType, Protocol *protocol)
{
    const QByteArray type = mimeType.toLower();
    if (type == "application/pgp-signature") {
        *protocol = Protocol::OpenPGP;
        return true;
    }
    if (type == "application/pkcs7-signature" || type == "application/x-pkcs7-signature") {
        *protocol = Protocol::SMIME;
        return true;
    }
    // *protocol is left untouched here, so callers must check the return value before relying on
    // it.
    return false;
}

// A text part's block from marker to the end of the line that begins with
// endMarker (or to the end of the text).
QByteArray armouredBlock(const QByteArray &text, qsizetype start, const char *endMarker)
{
    QByteArray block = text.mid(start);
    // The offset counts from the start of block, not of text, because the part before the marker
    // is already cut off.
    const qsizetype end = findLine(block, endMarker);
    if (end >= 0) {
        const qsizetype lf = block.indexOf('\n', end);
        // Keeps the line feed of the end line. If that line starts at 200, its 27 characters fill
        // 200 to 226, the feed is at 227 and 228 bytes remain. With no feed the block stays whole.
        block.truncate(lf < 0 ? block.size() : lf + 1);
    }
    return block;
}

// The charset of a text node as a safe token, for the text/plain made of
// what an inline block holds.
QByteArray charsetToken(const Content *node)
{
    const Headers::ContentType *type = typeOf(node);
    QByteArray charset = type ? type->charset() : QByteArray();
    for (char c : charset) {
        // The result is put between quotes in a header by textContentFrom, so a quote, blank or
        // line end must not get through. One such character discards the whole name in favour of
        // utf-8.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                || c == '.' || c == ':')) {
            return QByteArrayLiteral("utf-8");
        }
    }
    return charset.isEmpty() ? QByteArrayLiteral("utf-8") : charset;
}

// Must run before the signatures are copied into the result, as it changes the list in place.
void finish(QList<Signature> &signatures, Content *node, const QList<QByteArray> &fromAddresses)
{
    const ContentIndex part = node->index();
    for (Signature &signature : signatures) {
        SignaturePrivate *p = SignatureBuilder::data(signature);
        p->part = part;
        for (const QString &email : std::as_const(p->emails)) {
            // The comparison is byte for byte. fromAddressesOf() lower-cases its addresses, so an
            // email containing capitals would not match that list.
            if (fromAddresses.contains(email.toUtf8())) {
                p->matchesFrom = true;
                break;
            }
        }
    }
}

void fail(VerificationResultPrivate *r, ErrorCode code, const QString &text)
{
    r->error = code;
    r->errorText = text;
}

} // namespace

std::unique_ptr<Content> textContentFrom(const Content *original, const QByteArray &text)
{
    auto content = std::make_unique<Content>();
    // The blank line ends the head, so nothing in text can be read as a header field. CRLFtoLF
    // gives the text the same bare line feeds as the head written here.
    content->setContent("Content-Type: text/plain; charset=\"" + charsetToken(original) + "\"\n\n" + CRLFtoLF(text));
    content->parse();
    return content;
}

bool isVerifiable(Content *node)
{
    // typeOf() accepts null, so this may come before the node check.
    const Headers::ContentType *type = typeOf(node);
    if (!node) {
        return false;
    }
    if (type && type->isMimeType("multipart/signed")) {
        return true;
    }
    if (isPkcs7Mime(type)) {
        // Other smime-type values, or none, make the node not verifiable. smimeType() lower-cases
        // the value, so "Signed-Data" matches too.
        return smimeType(node) == "signed-data";
    }
    // A node with no type or an empty one counts as plain text here, so an inline block is found
    // in it as well.
    if (isPlainTextNode(node) && node->contents().isEmpty()) {
        return findLine(node->decodedContent(), signedMarker) >= 0;
    }
    return false;
}

// The branches follow the same order and tests as isVerifiable(), so a new signed form needs a
// change in both. This function is stricter: a multipart/signed with three parts is verifiable
// there but gives Malformed here.
VerificationResult verifyWith(Backend &backend, Content *node, const QList<QByteArray> &fromAddresses)
{
    VerificationResult result;
    VerificationResultPrivate *r = ResultBuilder::data(result);
    const Headers::ContentType *type = typeOf(node);
    if (!node) {
        fail(r, ErrorCode::NotApplicable, QStringLiteral("no node"));
        return result;
    }
    BackendOutcome outcome;
    if (type && type->isMimeType("multipart/signed")) {
        const QList<Content *> parts = node->contents();
        if (parts.size() != 2) {
            fail(r, ErrorCode::Malformed, QStringLiteral("multipart/signed needs exactly two parts"));
            return result;
        }
        const Headers::ContentType *signatureType = typeOf(parts.at(1));
        Protocol protocol = Protocol::OpenPGP;
        if (!signatureType || !detachedProtocol(signatureType->mimeType(), &protocol)) {
            fail(r, ErrorCode::Malformed, QStringLiteral("the second part is no signature"));
            return result;
        }
        // The protocol parameter, when given, must name the signature part's type.
        const QByteArray declared = type->parameter(QStringLiteral("protocol")).toLatin1();
        Protocol declaredProtocol = protocol;
        // Protocols are compared, not strings: application/x-pkcs7-signature declared for an
        // application/pkcs7-signature part passes, as both mean SMIME. An unknown declared type
        // fails.
        if (!declared.isEmpty() && (!detachedProtocol(declared, &declaredProtocol) || declaredProtocol != protocol)) {
            fail(r, ErrorCode::Malformed, QStringLiteral("the protocol parameter does not match the signature part"));
            return result;
        }
        // Bare line feeds become CRLF because the signature is made over that form: "a\nb\r\n" is
        // checked as "a\r\nb\r\n".
        const QByteArray signedBytes = canonicalLineEnds(parts.at(0)->encodedContent(false));
        outcome = backend.verifyDetached(protocol, signedBytes, parts.at(1)->decodedContent());
    } else if (isPkcs7Mime(type) && smimeType(node) == "signed-data") {
        outcome = backend.verifyOpaque(Protocol::SMIME, node->decodedContent());
        // NoError does not mean a good signature. That is told by the status of each signature in
        // the outcome.
        if (outcome.error == ErrorCode::NoError) {
            r->signedContent = std::make_unique<Content>();
            r->signedContent->setContent(CRLFtoLF(outcome.output));
            r->signedContent->parse();
        }
    } else if (isPlainTextNode(node) && node->contents().isEmpty()) {
        const QByteArray text = node->decodedContent();
        const qsizetype start = findLine(text, signedMarker);
        if (start < 0) {
            fail(r, ErrorCode::NotApplicable, QStringLiteral("the text holds no signed block"));
            return result;
        }
        // Takes the first signed block only; text around it and any later block are not passed to
        // the backend.
        outcome = backend.verifyOpaque(Protocol::OpenPGP, armouredBlock(text, start, signatureEndMarker));
        if (outcome.error == ErrorCode::NoError) {
            r->signedContent = textContentFrom(node, outcome.output);
        }
    } else {
        fail(r, ErrorCode::NotApplicable, QStringLiteral("the node is not signed"));
        return result;
    }
    if (outcome.error != ErrorCode::NoError) {
        fail(r, outcome.error, outcome.errorText);
        return result;
    }
    // Ensures that a result returned from here with NoError holds at least one signature.
    if (outcome.signatures.isEmpty()) {
        fail(r, ErrorCode::Malformed, QStringLiteral("no signature found"));
        return result;
    }
    finish(outcome.signatures, node, fromAddresses);
    r->signatures = outcome.signatures;
    return result;
}

QList<Signature> verifyAllWith(Backend &backend, Content *top, const QList<QByteArray> &fromAddresses)
{
    QList<Signature> signatures;
    if (!top) {
        return signatures;
    }
    // Depth first in tree order, without recursion.
    QList<Content *> stack {top};
    while (!stack.isEmpty()) {
        Content *node = stack.takeLast();
        if (isVerifiable(node)) {
            VerificationResult result = verifyWith(backend, node, fromAddresses);
            if (result.error() != ErrorCode::NoError) {
                // A failed verification still adds an entry, with status Error, so that isGood()
                // is false for it and the node does not vanish from the list.
                Signature failed;
                SignaturePrivate *p = SignatureBuilder::data(failed);
                p->status = SignatureStatus::Error;
                p->part = node->index();
                p->errorText = result.errorText();
                const Headers::ContentType *type = typeOf(node);
                p->protocol = type && type->parameter(QStringLiteral("protocol")).contains(QLatin1String("pgp"))
                    ? Protocol::OpenPGP
                    : (type && !type->isMediatype("text") ? Protocol::SMIME : Protocol::OpenPGP);
                signatures.append(failed);
            } else {
                signatures.append(result.signatures());
            }
        }
        const Headers::ContentType *type = typeOf(node);
        // The children of an encrypted node are skipped, and the walk goes on with its siblings.
        if (type && type->isMimeType("multipart/encrypted")) {
            continue;
        }
        const QList<Content *> children = node->contents();
        // Pushed in reverse because takeLast() takes from the end: children A, B, C go in as C, B,
        // A, so A and all below it come before B.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.append(*it);
        }
    }
    return signatures;
}

} // namespace Crypto
} // namespace Quorvel
