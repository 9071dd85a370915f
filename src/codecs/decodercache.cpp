// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains CharsetDecoder: the charset decoders of a thread, kept
// per label so that the converter for a label is set up once, not once per
// field or word that names it.

#include "codecs/varnel_p.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Varnel
{

namespace
{

// Labels longer than this are no charset names anyone registered (the
// longest IANA names have about 45 characters); they are not kept.
constexpr qsizetype kLongestKeptLabel = 64;
// Labels kept per thread. Mail names a handful; a message of invented
// labels must not make the cache grow without bound.
constexpr std::size_t kKeptLabels = 32;

struct KeptDecoder
{
    QByteArray label; // as first asked for; compared without case
    QStringConverter::Flags flags;
    QStringDecoder decoder;
    bool asciiAsLatin1 = false;
    bool usAscii = false;
};

bool sameLabel(const QByteArray &kept, QByteArrayView label)
{
    return kept.size() == label.size() && qstrnicmp(kept.constData(), label.data(), label.size()) == 0;
}

// The ASCII supersets by the converter's own name: for these, bytes below
// 0x80 are the characters of the same codes, which is what lets a value
// that is all ASCII skip the converter. Others (UTF-7, UTF-16, ISO-2022,
// HZ...) give ASCII bytes meanings of their own.
bool asciiSuperset(const char *name)
{
    if (!name) {
        return false;
    }
    static const char *const exact[] = { "UTF-8", "US-ASCII", "ISO-8859-1", "KOI8-R", "KOI8-U", "Big5", "GBK",
        "GB18030", "EUC-KR", "EUC-JP", "Shift_JIS", "windows-949", "TIS-620" };
    for (const char *candidate : exact) {
        if (qstricmp(name, candidate) == 0) {
            return true;
        }
    }
    return qstrnicmp(name, "ISO-8859-", 9) == 0 || qstrnicmp(name, "windows-125", 11) == 0;
}

// Proves the name list against the converter itself: every ASCII byte must
// come back as its own code.
bool provenAsciiAsLatin1(QStringDecoder &decoder)
{
    if (!decoder.isValid() || !asciiSuperset(decoder.name())) {
        return false;
    }
    char ascii[0x80];
    for (int i = 0; i < 0x80; ++i) {
        ascii[i] = char(i);
    }
    decoder.resetState();
    const QString text = decoder.decode(QByteArrayView(ascii, sizeof ascii));
    decoder.resetState();
    return text == QLatin1String(ascii, sizeof ascii);
}

std::vector<std::unique_ptr<KeptDecoder>> &keptDecoders()
{
    thread_local std::vector<std::unique_ptr<KeptDecoder>> kept;
    return kept;
}

} // namespace

CharsetDecoder::CharsetDecoder(QByteArrayView charset, QStringConverter::Flags flags)
{
    m_decoder = &m_own;
    if (charset.isEmpty()) {
        return;
    }
    if (charset.size() > kLongestKeptLabel) {
        m_own = decoderForCharset(charset, flags);
        m_usAscii = isUsAsciiDecoder(m_own);
        m_asciiAsLatin1 = provenAsciiAsLatin1(m_own);
        return;
    }
    std::vector<std::unique_ptr<KeptDecoder>> &kept = keptDecoders();
    // A label comes back as it was written nearly always (the fallback
    // charset of every field): the same bytes are looked for first, then
    // the label in any case.
    KeptDecoder *found = nullptr;
    for (const std::unique_ptr<KeptDecoder> &entry : kept) {
        if (entry->flags == flags && entry->label.size() == charset.size()
            && std::memcmp(entry->label.constData(), charset.data(), std::size_t(charset.size())) == 0) {
            found = entry.get();
            break;
        }
    }
    for (auto it = kept.cbegin(); !found && it != kept.cend(); ++it) {
        if ((*it)->flags == flags && sameLabel((*it)->label, charset)) {
            found = it->get();
        }
    }
    if (found) {
        m_decoder = &found->decoder;
        m_asciiAsLatin1 = found->asciiAsLatin1;
        m_usAscii = found->usAscii;
        m_decoder->resetState();
        return;
    }
    auto entry = std::make_unique<KeptDecoder>();
    entry->label = charset.toByteArray();
    entry->flags = flags;
    entry->decoder = decoderForCharset(charset, flags);
    entry->usAscii = isUsAsciiDecoder(entry->decoder);
    entry->asciiAsLatin1 = provenAsciiAsLatin1(entry->decoder);
    m_asciiAsLatin1 = entry->asciiAsLatin1;
    m_usAscii = entry->usAscii;
    if (kept.size() >= kKeptLabels) {
        m_own = std::move(entry->decoder);
        return;
    }
    m_decoder = &entry->decoder;
    kept.push_back(std::move(entry));
}

} // namespace Varnel
