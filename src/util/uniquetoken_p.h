// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_UNIQUETOKEN_P_H
#define QUORVEL_UNIQUETOKEN_P_H

// This file contains uniqueToken(), the random part of generated message
// identifiers and boundaries.

#include <QByteArray>

namespace Quorvel
{

// A token for message identifiers and boundaries: one to ten decimal digits
// made of the process id and the time, a full stop, and ten random
// characters of [0-9a-vx-zA-Z].
QByteArray uniqueToken();

} // namespace Quorvel

#endif
