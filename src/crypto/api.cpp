// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the public operations of the cryptography library:
// each makes a GpgME backend from its options and runs the MIME side with it.

#include "crypto/crypto_p.h"

namespace Quorvel
{
namespace Crypto
{

// Gives each operation a GpgME backend of its own, made from the caller's options, lent by
// reference to the matching function of the MIME side and destroyed on return. Verification and
// the decryption of a node also hand over the From addresses of the message the node belongs to,
// so that signers can be compared with the sender. Signing and encryption pass their error
// pointers straight through.
VerificationResult verify(Content *node, const Options &options)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    return verifyWith(*backend, node, fromAddressesOf(node));
}

QList<Signature> verifyAll(Content *top, const Options &options)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    return verifyAllWith(*backend, top, fromAddressesOf(top));
}

DecryptionResult decrypt(Content *node, const Options &options)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    return decryptWith(*backend, node, options, fromAddressesOf(node));
}

std::unique_ptr<Message> decryptMessage(Message *message, const Options &options, DecryptionResult *result)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    // No From addresses are passed here: decryptMessageWith takes them from the message itself,
    // once it has found a node to decrypt.
    return decryptMessageWith(*backend, message, options, result);
}

bool sign(Content *node, Protocol protocol, const QStringList &signers, const Options &options, ErrorCode *error,
    QString *errorText)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    return signWith(*backend, node, protocol, signers, error, errorText);
}

bool encrypt(Content *node, Protocol protocol, const QStringList &recipients, const QStringList &signers,
    const Options &options, ErrorCode *error, QString *errorText)
{
    std::unique_ptr<Backend> backend = makeGpgmeBackend(options);
    return encryptWith(*backend, node, protocol, recipients, signers, error, errorText);
}

} // namespace Crypto
} // namespace Quorvel
