// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_HEADERS_MIMEHEADERS_P_H
#define QUORVEL_HEADERS_MIMEHEADERS_P_H

// This file contains the private records of Content-Type,
// Content-Disposition and Content-Transfer-Encoding.

#include "headers/parametrizedheader_p.h"
#include "headers/tokenheaders_p.h"

#include <QByteArray>

namespace Quorvel
{
namespace Headers
{

class ContentTypePrivate : public Generics::ParametrizedPrivate
{
public:
    QByteArray mimeType; // type "/" subtype; empty means the header is empty
    contentCategory category = CatSingle;
};

class ContentDispositionPrivate : public Generics::ParametrizedPrivate
{
public:
    contentDisposition disposition = DispositionNone;
};

class ContentTransferEncodingPrivate : public Generics::TokenPrivate
{
public:
    contentEncoding encoding = Enc7Bit;
    bool decoded = true; // the node holds the body decoded, not in this encoding
};

} // namespace Headers
} // namespace Quorvel

#endif
