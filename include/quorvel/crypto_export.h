// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CRYPTO_EXPORT_H
#define QUORVEL_CRYPTO_EXPORT_H

// This file contains QUORVEL_CRYPTO_EXPORT, the mark of the public API of
// libQuorvelCrypto, the optional cryptography library.

/// Built with QUORVEL_CRYPTO_BUILDING the library exports; the tests link the
/// internal archive (QUORVEL_STATIC_INTERNAL) and import nothing.
#if defined(QUORVEL_CRYPTO_BUILDING)
#define QUORVEL_CRYPTO_EXPORT __attribute__((visibility("default")))
#elif defined(QUORVEL_STATIC_INTERNAL)
#define QUORVEL_CRYPTO_EXPORT
#else
#define QUORVEL_CRYPTO_EXPORT __attribute__((visibility("default")))
#endif

#endif
