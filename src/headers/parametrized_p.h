#ifndef QUORVEL_HEADERS_PARAMETRIZED_P_H
#define QUORVEL_HEADERS_PARAMETRIZED_P_H

#include "headers/base_p.h"

#include <QMap>
#include <QString>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

class ParametrizedPrivate : public StructuredPrivate
{
public:
    QMap<QString, QString> parameterHash; // lower-case names, ordered by name
};

} // namespace Generics
} // namespace Headers
} // namespace Quorvel

#endif
