// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_FUZZCOMMON_H
#define QUORVEL_FUZZCOMMON_H

// This file contains what the fuzz targets share: the record of a broken
// property, the list of known faults that the bounded run of the test command
// tolerates, exact-size copies of the input and the walk of a node tree.
//
// Every target is a header of inline functions (fuzz/target_*.h), so that the
// libFuzzer programs and the regression test (tests/fuzzregress) run the same
// code without a library of their own.

#include <quorvel/content.h>

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace QuorvelFuzz
{

// A property that did not hold. check names the property ("writing.stable-
// parse"); known faults are matched on it.
struct Problem
{
    const char *check;
    QString text;
};
using Problems = QList<Problem>;

// Checks that find faults already known and being mended. The bounded run
// of the test command (and the regression replay) drops problems of these
// checks, so that the run stays green until the mend is merged;
// QUORVEL_FUZZ_STRICT=1 in the environment reports them all. Add an entry
// only with the fault it stands for in fuzz/README.md, and remove it when
// the fault is mended. None is open now.
inline constexpr std::array<const char *, 0> knownFaultChecks {};

inline bool strict()
{
    static const bool on = [] {
        const char *value = std::getenv("QUORVEL_FUZZ_STRICT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return on;
}

inline bool isKnownFault(const char *check)
{
    if (strict()) {
        return false;
    }
    for (const char *known : knownFaultChecks) {
        if (std::strcmp(known, check) == 0) {
            return true;
        }
    }
    return false;
}

// The problems that are not known faults. QUORVEL_FUZZ_ONLY=<check> keeps
// the problems of that one check only, known or not: with libFuzzer's
// -minimize_crash=1 it makes the smallest input that breaks that check.
inline Problems unexpected(const Problems &problems)
{
    static const QByteArray only = qgetenv("QUORVEL_FUZZ_ONLY");
    Problems left;
    for (const Problem &p : problems) {
        if (only.isEmpty() ? !isKnownFault(p.check) : only == p.check) {
            left.append(p);
        }
    }
    return left;
}

// The input in a buffer of exactly its size: a read at or past the end is a
// heap overflow that AddressSanitizer reports, not a silent read of Qt's
// terminating NUL.
class ExactCopy
{
public:
    ExactCopy(const std::uint8_t *data, std::size_t size)
        : m_bytes(new char[size ? size : 1])
        , m_size(size)
    {
        if (size) {
            std::memcpy(m_bytes.get(), data, size);
        }
    }
    const char *begin() const { return m_bytes.get(); }
    const char *end() const { return m_bytes.get() + m_size; }
    qsizetype size() const { return qsizetype(m_size); }
    // A QByteArray over the same bytes, not NUL-terminated.
    QByteArray bytes() const { return QByteArray::fromRawData(m_bytes.get(), qsizetype(m_size)); }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size;
};

// Keeps results alive so that no call is optimised away.
struct Sink
{
    std::size_t total = 0;
    void add(const QByteArray &b) { total += std::size_t(b.size()); }
    void add(const QString &s) { total += std::size_t(s.size()); }
    void add(bool b) { total += b ? 1 : 0; }
    void add(qsizetype n) { total += std::size_t(n); }
};

// Every node of the tree, top first, in depth-first order, encapsulated
// messages included, without recursion.
inline QList<Quorvel::Content *> allNodes(Quorvel::Content *top, std::vector<QSharedPointer<Quorvel::Message>> *keep)
{
    QList<Quorvel::Content *> nodes;
    std::vector<Quorvel::Content *> stack { top };
    while (!stack.empty()) {
        Quorvel::Content *node = stack.back();
        stack.pop_back();
        nodes.append(node);
        const QList<Quorvel::Content *> children = node->contents();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            stack.push_back(*it);
        }
        if (keep && children.isEmpty() && node->bodyIsMessage()) {
            QSharedPointer<Quorvel::Message> inner = node->bodyAsMessage();
            if (inner) {
                keep->push_back(inner);
                stack.push_back(inner.data());
            }
        }
    }
    return nodes;
}

} // namespace QuorvelFuzz

#endif
