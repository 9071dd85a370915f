// This file contains the head/body split that also says whether an empty
// line stood between them.
// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADBODY_P_H
#define QUORVEL_HEADBODY_P_H

#include <QByteArray>

namespace Quorvel
{
namespace HeaderParsing
{

// extractHeaderAndBody, giving false when no empty line ended the head: the
// head ran straight into its body, or the entity is all head or empty. The
// caller remembers it, so that writing back adds no empty line that was not
// there.
bool splitHeadAndBody(const QByteArray &content, QByteArray &head, QByteArray &body);

} // namespace HeaderParsing
} // namespace Quorvel

#endif
