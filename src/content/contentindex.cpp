// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains ContentIndex, the address of a node in its tree
// ("1.2.3"), an implicitly shared value.

#include <quorvel/content.h>

#include <QHashFunctions>
#include <QStringList>

namespace Quorvel
{

class ContentIndexPrivate : public QSharedData
{
public:
    QList<unsigned int> numbers; // the first is the step from the top
};

ContentIndex::ContentIndex()
    : d(new ContentIndexPrivate)
{
}

ContentIndex::ContentIndex(QStringView address)
    : d(new ContentIndexPrivate)
{
    // Split keeps empty pieces, so "", "1..2" and "1." all fail below.
    const QList<QStringView> pieces = address.split(u'.');
    d->numbers.reserve(pieces.size());
    for (const QStringView piece : pieces) {
        bool ok = false;
        const unsigned int number = piece.toUInt(&ok, 10);
        if (!ok) {
            d->numbers.clear();
            return;
        }
        d->numbers.append(number);
    }
}

ContentIndex::ContentIndex(const ContentIndex &other) = default;
ContentIndex::ContentIndex(ContentIndex &&other) noexcept = default;
ContentIndex::~ContentIndex() = default;
ContentIndex &ContentIndex::operator=(const ContentIndex &other) = default;
ContentIndex &ContentIndex::operator=(ContentIndex &&other) noexcept = default;

// A moved-from index has no data; the readers treat it as empty and the
// writers give it data again, so misuse never dereferences null.

bool ContentIndex::isValid() const
{
    return d && !d->numbers.isEmpty();
}

void ContentIndex::push(unsigned int number)
{
    if (!d) {
        d = new ContentIndexPrivate;
    }
    d->numbers.prepend(number);
}

unsigned int ContentIndex::pop()
{
    if (!isValid()) {
        return 0;
    }
    return d->numbers.takeFirst();
}

unsigned int ContentIndex::up()
{
    if (!isValid()) {
        return 0;
    }
    return d->numbers.takeLast();
}

QString ContentIndex::toString() const
{
    if (!isValid()) {
        return QString();
    }
    QStringList pieces;
    pieces.reserve(d->numbers.size());
    for (unsigned int number : std::as_const(d->numbers)) {
        pieces.append(QString::number(number));
    }
    return pieces.join(u'.');
}

bool ContentIndex::operator==(const ContentIndex &index) const
{
    const bool valid = isValid();
    if (valid != index.isValid()) {
        return false;
    }
    return !valid || d->numbers == index.d->numbers;
}

bool ContentIndex::operator!=(const ContentIndex &index) const
{
    return !(*this == index);
}

size_t qHash(const ContentIndex &key, size_t seed)
{
    return qHash(key.toString(), seed);
}

} // namespace Quorvel
