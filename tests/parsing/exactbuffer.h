// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_EXACTBUFFER_H
#define QUORVEL_TESTS_EXACTBUFFER_H

// This file contains ExactBuffer, a heap copy of bytes with nothing after
// them, so that the sanitizer build catches any read past the end of an
// input.

#include <QByteArray>

#include <cstring>
#include <memory>

// A heap copy of bytes with nothing after them, not even a terminating zero,
// so that the sanitizer build reports any read at or past the end.
class ExactBuffer
{
public:
    explicit ExactBuffer(QByteArrayView bytes)
        : m_data(new char[bytes.size() > 0 ? bytes.size() : 1])
        , m_size(bytes.size())
    {
        if (m_size > 0) {
            std::memcpy(m_data.get(), bytes.data(), m_size);
        }
    }
    const char *begin() const { return m_data.get(); }
    const char *end() const { return m_data.get() + m_size; }

private:
    std::unique_ptr<char[]> m_data;
    qsizetype m_size;
};

#endif
