// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains ParseOptions, what Content::parse(const ParseOptions &)
// is asked to do: collect diagnostics, read the head alone, the fallback
// charset, the charset reading and the bound on parts.

#include "codecs/charsetchoice_p.h"
#include "diagnostics/parsecontext_p.h"

#include <algorithm>

namespace Quorvel
{

// Parse settings live in one reference-counted block that the getters read and the setters write
// through d. Numeric limits are clamped when they are set, while the fallback charset is stored as
// given and resolved only when read. The settings for charset reading start from the defaults of
// CharsetReading itself.
class ParseOptionsPrivate : public QSharedData
{
public:
    bool collect = false;
    bool headOnly = false;
    QByteArray fallbackCharset;
    CharsetReading charsetReading;
    qint64 maxParts = ParseOptions::DefaultMaxParts;
};

ParseOptions::ParseOptions()
    : d(new ParseOptionsPrivate)
{
}

// Copying and destroying d need the complete ParseOptionsPrivate, so these members are defaulted
// here, below its definition.
ParseOptions::ParseOptions(const ParseOptions &other) = default;
ParseOptions &ParseOptions::operator=(const ParseOptions &other) = default;
ParseOptions::~ParseOptions() = default;

bool ParseOptions::collectDiagnostics() const
{
    return d->collect;
}

void ParseOptions::setCollectDiagnostics(bool collect)
{
    d->collect = collect;
}

QByteArray ParseOptions::fallbackCharset() const
{
    // Empty means "not set": defaultCharset() is asked on each call, so setting an empty charset
    // brings the default back.
    return d->fallbackCharset.isEmpty() ? defaultCharset() : d->fallbackCharset;
}

void ParseOptions::setFallbackCharset(const QByteArray &charset)
{
    d->fallbackCharset = charset;
}

bool ParseOptions::headOnly() const
{
    return d->headOnly;
}

void ParseOptions::setHeadOnly(bool headOnly)
{
    d->headOnly = headOnly;
}

bool ParseOptions::relabelCharsets() const
{
    return d->charsetReading.relabel;
}

void ParseOptions::setRelabelCharsets(bool relabel)
{
    d->charsetReading.relabel = relabel;
}

CharsetDetector ParseOptions::charsetDetector() const
{
    return d->charsetReading.detector;
}

void ParseOptions::setCharsetDetector(CharsetDetector detector)
{
    d->charsetReading.detector = detector;
}

int ParseOptions::minimumDetectionConfidence() const
{
    return d->charsetReading.minimumConfidence;
}

void ParseOptions::setMinimumDetectionConfidence(int confidence)
{
    // Kept within 0 to 100: 150 is stored as 100 and -5 as 0.
    d->charsetReading.minimumConfidence = qBound(0, confidence, 100);
}

int ParseOptions::minimumDetectionLength() const
{
    return d->charsetReading.minimumLength;
}

void ParseOptions::setMinimumDetectionLength(int length)
{
    // A negative length is stored as 0.
    d->charsetReading.minimumLength = qMax(0, length);
}

qint64 ParseOptions::maxParts() const
{
    return d->maxParts;
}

void ParseOptions::setMaxParts(qint64 parts)
{
    // At least one part is always allowed: 0 and -1 both become 1, so neither can stand for "no
    // limit". The explicit qint64 is needed because the literal 1 is an int and std::max would not
    // deduce a common type.
    d->maxParts = std::max<qint64>(parts, 1);
}

} // namespace Quorvel
