// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_DATEHEADER_P_H
#define QUORVEL_HEADERS_DATEHEADER_P_H

// This file contains DatePrivate, the private record of the Date field.

#include "headers/base_p.h"

#include <QDateTime>

namespace Quorvel
{
namespace Headers
{

class DatePrivate : public Generics::StructuredPrivate
{
public:
    QDateTime when; // null until set
};

} // namespace Headers
} // namespace Quorvel

#endif
