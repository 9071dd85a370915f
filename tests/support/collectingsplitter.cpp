// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains CollectingSplitter::parse(): every part of the body,
// cut as the library cuts it, one nextPart() after another.

#include "collectingsplitter.h"

namespace Quorvel
{

bool CollectingSplitter::parse()
{
    m_parts.clear();
    if (!start()) {
        return false;
    }
    QByteArray part;
    while (nextPart(part)) {
        m_parts.append(part);
    }
    return true;
}

} // namespace Quorvel
