// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CHARSETDETECTION_H
#define QUORVEL_CHARSETDETECTION_H

// This file contains the charset detection of the optional
// QuorvelCharsetDetection library: detectors for 8-bit text that names no
// charset, to be set in ParseOptions.

#include <quorvel/diagnostics.h>

#include <QByteArrayView>

#if defined(QUORVEL_CHARSETDETECTION_BUILDING)
#define QUORVEL_CHARSETDETECTION_EXPORT __attribute__((visibility("default")))
#else
#define QUORVEL_CHARSETDETECTION_EXPORT
#endif

namespace Quorvel
{
/// Guessing the charset of unlabelled 8-bit text, with ICU's detector
/// (ucsdet) or uchardet, each there when the library was built with it.
namespace CharsetDetection
{

/// The detectors the library may hold. Measured on the test set of this
/// library (69 texts in 18 charsets, tests/tst_charsetdetection.cpp),
/// uchardet read back 95 % of the short texts (subjects of 16 to 59 bytes)
/// and all long ones; ICU 71 % of the short ones and all long ones, and
/// fewer above its own confidence 50. uchardet is therefore the default.
enum class Detector {
    Uchardet, ///< uchardet (Mozilla's detector): the default
    Icu, ///< ICU's ucsdet
};

/// Whether the library was built with detector.
QUORVEL_CHARSETDETECTION_EXPORT bool isAvailable(Detector detector);

/// ICU's guess at text; an empty charset when ICU is not built in or has
/// none. The confidence is ICU's own, from 0 to 100.
QUORVEL_CHARSETDETECTION_EXPORT CharsetGuess detectWithIcu(QByteArrayView text);

/// uchardet's guess at text; an empty charset when uchardet is not built in
/// or cannot tell. uchardet gives no confidence of its own (it names a
/// charset only past its own threshold): a charset it names comes with 100.
/// Its names that Qt does not know are given as Qt's ("UHC" as
/// "windows-949").
QUORVEL_CHARSETDETECTION_EXPORT CharsetGuess detectWithUchardet(QByteArrayView text);

/// Makes options guess the charset of unlabelled 8-bit text with detector
/// (ParseOptions::setCharsetDetector()); false, leaving options as they
/// were, when the library was built without it.
QUORVEL_CHARSETDETECTION_EXPORT bool enable(ParseOptions &options, Detector detector);
/// The same with uchardet, or ICU when the library was built without
/// uchardet.
QUORVEL_CHARSETDETECTION_EXPORT bool enable(ParseOptions &options);

} // namespace CharsetDetection
} // namespace Quorvel

#endif
