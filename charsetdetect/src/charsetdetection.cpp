// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the detectors of the QuorvelCharsetDetection library,
// over the C interfaces of ICU (ucsdet) and uchardet.

#include <quorvel/charsetdetection.h>

#if defined(QUORVEL_HAVE_ICU)
#include <unicode/ucsdet.h>
#endif
#if defined(QUORVEL_HAVE_UCHARDET)
#include <uchardet/uchardet.h>
#endif

#include <climits>
#include <memory>

namespace Quorvel
{
namespace CharsetDetection
{

bool isAvailable(Detector detector)
{
    switch (detector) {
    case Detector::Icu:
#if defined(QUORVEL_HAVE_ICU)
        return true;
#else
        return false;
#endif
    case Detector::Uchardet:
#if defined(QUORVEL_HAVE_UCHARDET)
        return true;
#else
        return false;
#endif
    }
    return false;
}

CharsetGuess detectWithIcu(QByteArrayView text)
{
    CharsetGuess guess;
#if defined(QUORVEL_HAVE_ICU)
    // ICU takes an int32_t length; a longer text is judged by its start.
    const int32_t length = static_cast<int32_t>(qMin<qsizetype>(text.size(), INT_MAX));
    UErrorCode status = U_ZERO_ERROR;
    // A detector per call: ucsdet objects are not to be shared between
    // threads, and opening one costs little beside reading the text.
    const std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector *)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) {
        return guess;
    }
    ucsdet_setText(detector.get(), text.data(), length, &status);
    const UCharsetMatch *match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match) {
        return guess;
    }
    const char *name = ucsdet_getName(match, &status);
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    if (U_SUCCESS(status) && name) {
        guess.charset = QByteArray(name);
        guess.confidence = confidence;
    }
#else
    Q_UNUSED(text);
#endif
    return guess;
}

CharsetGuess detectWithUchardet(QByteArrayView text)
{
    CharsetGuess guess;
#if defined(QUORVEL_HAVE_UCHARDET)
    const std::unique_ptr<struct uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), text.data(), size_t(text.size())) != 0) {
        return guess;
    }
    uchardet_data_end(detector.get());
    const char *name = uchardet_get_charset(detector.get());
    if (name && *name) {
        // uchardet's name of Windows' Unified Hangul Code, the superset of
        // EUC-KR, which Qt knows as windows-949.
        guess.charset = qstricmp(name, "UHC") == 0 ? QByteArrayLiteral("windows-949") : QByteArray(name);
        guess.confidence = 100;
    }
#else
    Q_UNUSED(text);
#endif
    return guess;
}

bool enable(ParseOptions &options, Detector detector)
{
    if (!isAvailable(detector)) {
        return false;
    }
    options.setCharsetDetector(detector == Detector::Icu ? &detectWithIcu : &detectWithUchardet);
    return true;
}

bool enable(ParseOptions &options)
{
    return enable(options, isAvailable(Detector::Uchardet) ? Detector::Uchardet : Detector::Icu);
}

} // namespace CharsetDetection
} // namespace Quorvel
