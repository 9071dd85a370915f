// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_EXPORT_H
#define QUORVEL_EXPORT_H

// This file contains QUORVEL_EXPORT, the mark of the public API. It is
// separate so that every public header can carry the mark without pulling in
// any other header.

/// The library is built with hidden visibility; only what carries this macro
/// is exported from the shared library. The library's own sources are built
/// with QUORVEL_BUILDING (export); the tests and the fuzz target link the
/// static internal archive, which defines QUORVEL_STATIC_INTERNAL, so nothing
/// is imported from a shared library there; everyone else imports.
#if defined(QUORVEL_BUILDING)
#if defined(_WIN32)
#define QUORVEL_EXPORT __declspec(dllexport)
#else
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#endif
#elif defined(QUORVEL_STATIC_INTERNAL)
#define QUORVEL_EXPORT
#elif defined(_WIN32)
#define QUORVEL_EXPORT __declspec(dllimport)
#else
// On ELF an imported declaration must keep default visibility too: a user
// built with -fvisibility=hidden would otherwise bind to hidden copies of
// the type information and vtables.
#define QUORVEL_EXPORT __attribute__((visibility("default")))
#endif

#endif
