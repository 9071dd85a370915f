// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_COLLECTINGSPLITTER_H
#define QUORVEL_COLLECTINGSPLITTER_H

// This file contains CollectingSplitter, a MultipartSplitter that cuts the
// whole body at once and keeps every part in a list, for the tests and the
// fuzz targets that compare the parts. The library takes one part at a time
// (start(), nextPart()) and never holds the list.

#include "scanners/multipartsplitter_p.h"

#include <QByteArray>
#include <QList>

namespace Quorvel
{

class CollectingSplitter : public MultipartSplitter
{
public:
    using MultipartSplitter::MultipartSplitter;

    // True when at least one part was found; parts(), preamble() and
    // epilogue() are meaningful only then.
    bool parse();
    QList<QByteArray> parts() const { return m_parts; }

private:
    QList<QByteArray> m_parts;
};

} // namespace Quorvel

#endif
