#ifndef QUORVEL_EXPORT_H
#define QUORVEL_EXPORT_H

/// The library is built with hidden visibility; only what carries this macro
/// is exported from the shared library.
#define QUORVEL_EXPORT __attribute__((visibility("default")))

#endif
