// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TESTS_HEADERTESTHELPERS_H
#define QUORVEL_TESTS_HEADERTESTHELPERS_H

// This file contains the helpers of the header tests: ParseOpen, which opens
// up the protected parse() of a header class, and the functions that run it
// over a whole value.

#include <QByteArray>

// A header class with its protected parse() opened up, so a test can feed it
// a field value and see whether the grammar took it.
template<typename Header> class ParseOpen : public Header
{
public:
    using Header::parse;
};

// Runs the header's parser over the whole of value.
template<typename Header> bool parseValue(Header &header, const QByteArray &value)
{
    const char *cursor = value.constData();
    return header.parse(cursor, value.constData() + value.size());
}

#endif
