// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_MEDIATYPEGUESS_P_H
#define QUORVEL_MEDIATYPEGUESS_P_H

// This file contains guessMediaType(), shared by the uuencode and yEnc
// scanners.

#include <QByteArray>

namespace Quorvel
{

// The media type that a file name's extension suggests;
// "application/octet-stream" when it suggests none.
QByteArray guessMediaType(const QByteArray &fileName);

} // namespace Quorvel

#endif
