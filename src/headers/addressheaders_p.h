// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_ADDRESSHEADERS_P_H
#define QUORVEL_HEADERS_ADDRESSHEADERS_P_H

// This file contains the private records of the address families and of
// Return-Path, and stringToMailbox(), which the address headers share.

#include "headers/base_p.h"

#include <quorvel/headers.h>
#include <quorvel/types.h>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

class AddressPrivate : public StructuredPrivate
{
};

class MailboxListPrivate : public AddressPrivate
{
public:
    QList<Types::Mailbox> mailboxList;
};

class AddressListPrivate : public AddressPrivate
{
public:
    QList<Types::Address> addressList;
};

// Fills mailbox from an angle address or a plain addr-spec and the display
// name; logs "stringToMailbox: Invalid address" and gives false when the
// address cannot be read.
bool stringToMailbox(const QByteArray &address, const QString &displayName, Types::Mailbox &mailbox);

} // namespace Generics

class ReturnPathPrivate : public Generics::AddressPrivate
{
public:
    Types::Mailbox mailbox;
};

} // namespace Headers
} // namespace Quorvel

#endif
