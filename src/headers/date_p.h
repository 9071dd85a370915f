#ifndef QUORVEL_HEADERS_DATE_P_H
#define QUORVEL_HEADERS_DATE_P_H

#include "headers/base_p.h"

#include <QDateTime>

namespace Quorvel
{
namespace Headers
{

class DateData : public Generics::StructuredPrivate
{
public:
    QDateTime when; // null until set
};

} // namespace Headers
} // namespace Quorvel

#endif
