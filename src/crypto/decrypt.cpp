// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains decryption on the MIME side: which nodes are
// encrypted, the cipher text each holds, the decrypted entity parsed as a
// tree (and verified when signed), and a message with its encrypted node
// replaced by what it decrypts to.

#include "crypto/crypto_p.h"

#include <quorvel/mimeheaders.h>
#include <quorvel/utils.h>

namespace Quorvel
{
namespace Crypto
{

namespace
{

// Finds encrypted content in a MIME tree, hands its cipher text to a Backend and turns the plain
// text back into nodes. isDecryptable judges a node by its type or by an armour line in its text,
// and decryptWith picks the cipher text along the same lines and gathers content, recipients and
// signatures in one result. decryptMessageWith searches a message for the first such node, runs
// decryptWith on it and builds a new message around what comes out.
const char messageMarker[] = "-----BEGIN PGP MESSAGE-----";
const char messageEndMarker[] = "-----END PGP MESSAGE-----";

// Sets the error pair only, so recipients and sessionKeyFound stored before a failure stay in the
// result.
void fail(DecryptionResultPrivate *r, ErrorCode code, const QString &text)
{
    r->error = code;
    r->errorText = text;
}

} // namespace

// Judges by form alone, so true does not promise success: a multipart/encrypted with a single part
// passes here but ends as Malformed in decryptWith.
bool isDecryptable(Content *node)
{
    const Headers::ContentType *type = typeOf(node);
    if (!node) {
        return false;
    }
    if (type && type->isMimeType("multipart/encrypted")) {
        return true;
    }
    if (isPkcs7Mime(type)) {
        const QByteArray kind = smimeType(node);
        // A missing smime-type counts as encrypted; a kind such as signed-data does not.
        return kind.isEmpty() || kind == "enveloped-data" || kind == "authenveloped-data";
    }
    if (isPlainTextNode(node) && node->contents().isEmpty()) {
        return findLine(node->decodedContent(), messageMarker) >= 0;
    }
    return false;
}

DecryptionResult decryptWith(
    Backend &backend, Content *node, const Options &options, const QList<QByteArray> &fromAddresses)
{
    DecryptionResult result;
    DecryptionResultPrivate *r = ResultBuilder::data(result);
    const Headers::ContentType *type = typeOf(node);
    if (!node) {
        fail(r, ErrorCode::NotApplicable, QStringLiteral("no node"));
        return result;
    }
    const bool verify = options.verifyDecrypted();
    BackendOutcome outcome;
    bool isText = false;
    if (type && type->isMimeType("multipart/encrypted")) {
        const QList<Content *> parts = node->contents();
        const QByteArray declared = type->parameter(QStringLiteral("protocol")).toLatin1().toLower();
        if (!declared.isEmpty() && declared != "application/pgp-encrypted") {
            fail(r, ErrorCode::NotApplicable, QStringLiteral("an encryption protocol other than OpenPGP"));
            return result;
        }
        // Looked up with a guard because the part count is tested only on the next line, and an
        // empty multipart has no part 0.
        const Headers::ContentType *control = parts.isEmpty() ? nullptr : typeOf(parts.at(0));
        if (parts.size() != 2 || !control || !control->isMimeType("application/pgp-encrypted")) {
            fail(r, ErrorCode::Malformed, QStringLiteral("multipart/encrypted needs a control part and the cipher text"));
            return result;
        }
        outcome = backend.decrypt(Protocol::OpenPGP, parts.at(1)->decodedContent(), verify);
    } else if (isPkcs7Mime(type) && isDecryptable(node)) {
        // isDecryptable repeats the smime-type test, so a signed-data node falls through to the
        // last branch and gives NotApplicable.
        outcome = backend.decrypt(Protocol::SMIME, node->decodedContent(), verify);
    } else if (isPlainTextNode(node) && node->contents().isEmpty()) {
        const QByteArray text = node->decodedContent();
        const qsizetype start = findLine(text, messageMarker);
        if (start < 0) {
            fail(r, ErrorCode::NotApplicable, QStringLiteral("the text holds no encrypted block"));
            return result;
        }
        // Text before the armour is dropped: with "Hi" and an LF in front of the marker, start is
        // 3.
        QByteArray block = text.mid(start);
        const qsizetype end = findLine(block, messageEndMarker);
        if (end >= 0) {
            const qsizetype lf = block.indexOf('\n', end);
            // Keeps the end line with its LF and cuts what follows. Without an end line nothing is
            // cut, and the engine judges the block as it stands.
            block.truncate(lf < 0 ? block.size() : lf + 1);
        }
        outcome = backend.decrypt(Protocol::OpenPGP, block, verify);
        isText = true;
    } else {
        fail(r, ErrorCode::NotApplicable, QStringLiteral("the node is not encrypted"));
        return result;
    }
    // Stored before the error test, so that a failed decryption still tells which keys the data
    // was encrypted to.
    r->recipients = outcome.recipients;
    r->sessionKeyFound = outcome.sessionKeyFound;
    if (outcome.error != ErrorCode::NoError) {
        fail(r, outcome.error, outcome.errorText);
        return result;
    }
    if (isText) {
        r->content = textContentFrom(node, outcome.output);
    } else {
        r->content = std::make_unique<Content>();
        // encryptWith encrypts text with CR LF line ends; they go back to LF before the entity is
        // parsed.
        r->content->setContent(CRLFtoLF(outcome.output));
        r->content->parse();
    }
    // The backend leaves matchesFrom unset. One shared address is enough, and the comparison is
    // exact, so both sides must be in lower case.
    for (Signature &signature : outcome.signatures) {
        SignaturePrivate *p = SignatureBuilder::data(signature);
        for (const QString &email : std::as_const(p->emails)) {
            if (fromAddresses.contains(email.toUtf8())) {
                p->matchesFrom = true;
                break;
            }
        }
    }
    r->signatures = outcome.signatures;
    if (verify) {
        // Adds the signatures found inside the decrypted tree after those the engine found in the
        // encryption layer itself.
        r->signatures.append(verifyAllWith(backend, r->content.get(), fromAddresses));
    }
    return result;
}

// Returns null when nothing is encrypted, decryption fails or the node cannot be replaced; the
// result tells these apart, as it holds content in the last case.
std::unique_ptr<Message> decryptMessageWith(
    Backend &backend, Message *message, const Options &options, DecryptionResult *resultOut)
{
    DecryptionResult result;
    if (!message) {
        ResultBuilder::data(result)->error = ErrorCode::NotApplicable;
        if (resultOut) {
            *resultOut = std::move(result);
        }
        return nullptr;
    }
    // The first encrypted node in tree order; encrypted nodes are not
    // looked into.
    Content *target = nullptr;
    QList<Content *> stack {message};
    while (!stack.isEmpty() && !target) {
        Content *node = stack.takeLast();
        if (isDecryptable(node)) {
            target = node;
            break;
        }
        const QList<Content *> children = node->contents();
        // Pushed in reverse because the stack gives back the last one first: children A, B, C go
        // on as C, B, A, and A is visited next.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.append(*it);
        }
    }
    if (!target) {
        ResultBuilder::data(result)->error = ErrorCode::NotApplicable;
        ResultBuilder::data(result)->errorText = QStringLiteral("nothing is encrypted");
        if (resultOut) {
            *resultOut = std::move(result);
        }
        return nullptr;
    }
    result = decryptWith(backend, target, options, fromAddressesOf(message));
    std::unique_ptr<Message> out;
    if (result.content()) {
        const QByteArray entity = result.content()->encodedContent(false);
        QByteArray bytes;
        if (target == message) {
            QByteArray head;
            QByteArray body;
            splitEntity(message->encodedContent(false), &head, &body);
            // The message's own Content-* fields describe the cipher text, so they are left out
            // and the decrypted entity brings its own.
            bytes = splitHead(head).otherFields + entity;
        } else {
            // A copy of the message with the node replaced; the copy's other
            // nodes are written as they were read.
            Message copy;
            copy.setContent(message->encodedContent(false));
            copy.parse();
            Content *old = copy.content(message->indexForContent(target));
            Content *parent = old ? old->parent() : nullptr;
            // Where the node is missing from the copy or is the body of an embedded message, bytes
            // stays empty and no message is made.
            if (parent && parent->contents().contains(old) && !parent->bodyIsMessage()) {
                auto *replacement = new Content;
                replacement->setContent(entity);
                replacement->parse();
                // Taken out and put back in order, the new node in the old one's place.
                const QList<Content *> children = parent->contents();
                for (Content *child : children) {
                    parent->takeContent(child);
                }
                for (Content *child : children) {
                    parent->appendContent(child == old ? replacement : child);
                }
                // Taken out and not put back, the old node no longer belongs to the tree, so it is
                // deleted here; the replacement went to the parent.
                delete old;
                bytes = copy.encodedContent(false);
            }
        }
        if (!bytes.isEmpty()) {
            out = std::make_unique<Message>();
            out->setContent(bytes);
            out->parse();
        }
    }
    // Moved only at the end, since the code above still reads result.content().
    if (resultOut) {
        *resultOut = std::move(result);
    }
    return out;
}

} // namespace Crypto
} // namespace Quorvel
