// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_DKIM_EXPORT_H
#define QUORVEL_DKIM_EXPORT_H

// This file contains QUORVEL_DKIM_EXPORT, the mark of the public API of the
// DKIM library (libQuorvelDkim), kept apart from the core's mark since the
// two libraries are built and loaded separately.

/// Built with QUORVEL_DKIM_BUILDING, the library exports what carries the
/// mark; the tests link the internal archive (QUORVEL_DKIM_STATIC_INTERNAL).
#if defined(QUORVEL_DKIM_BUILDING)
#define QUORVEL_DKIM_EXPORT __attribute__((visibility("default")))
#elif defined(QUORVEL_DKIM_STATIC_INTERNAL)
#define QUORVEL_DKIM_EXPORT
#else
#define QUORVEL_DKIM_EXPORT __attribute__((visibility("default")))
#endif

#endif
