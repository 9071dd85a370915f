// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_NEWSHEADERS_P_H
#define QUORVEL_HEADERS_NEWSHEADERS_P_H

// This file contains the private records of the news fields: Control,
// Mail-Copies-To, Newsgroups and Lines.

#include "headers/addressheaders_p.h"
#include "headers/base_p.h"

#include <QByteArray>
#include <QList>

namespace Quorvel
{
namespace Headers
{

class ControlPrivate : public Generics::StructuredPrivate
{
public:
    QByteArray typeBytes;
    QByteArray parameterBytes;
};

class MailCopiesToPrivate : public Generics::AddressListPrivate
{
public:
    bool alwaysFlag = false;
    bool neverFlag = false;
};

class NewsgroupsPrivate : public Generics::StructuredPrivate
{
public:
    QList<QByteArray> groupNames;
};

class LinesPrivate : public Generics::StructuredPrivate
{
public:
    int count = -1; // -1: empty
};

} // namespace Headers
} // namespace Quorvel

#endif
