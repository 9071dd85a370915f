/*
 * Plain records that add the values of news header fields to the shared private bases, with no
 * logic of their own.
 */
#ifndef QUORVEL_HEADERS_NEWS_P_H
#define QUORVEL_HEADERS_NEWS_P_H

#include "headers/address_p.h"
#include "headers/base_p.h"

#include <QByteArray>
#include <QList>

namespace Quorvel
{
namespace Headers
{

class ControlData : public Generics::StructuredPrivate
{
public:
    QByteArray typeBytes;
    QByteArray parameterBytes;
};

class MailCopiesToData : public Generics::AddressListPrivate
{
public:
    // Both flags start false, so a new record states neither choice.
    bool alwaysFlag = false;
    bool neverFlag = false;
};

class NewsgroupsData : public Generics::StructuredPrivate
{
public:
    QList<QByteArray> groupNames;
};

class LinesData : public Generics::StructuredPrivate
{
public:
    // Zero stays a real count, distinct from empty.
    int count = -1; // -1: empty
};

} // namespace Headers
} // namespace Quorvel

#endif
