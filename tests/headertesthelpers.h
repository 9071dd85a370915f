#ifndef QUORVEL_TESTS_HEADERTESTHELPERS_H
#define QUORVEL_TESTS_HEADERTESTHELPERS_H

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
