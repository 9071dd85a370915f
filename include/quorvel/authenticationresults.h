// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_AUTHENTICATIONRESULTS_H
#define QUORVEL_AUTHENTICATIONRESULTS_H

// This file contains the Authentication-Results field (RFC 8601) as a typed
// value: read from a field value and written back. The DKIM library writes
// one for its results (Dkim::Verifier::addAuthenticationResults()).

#include <quorvel/quorvel_dkim_export.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace Quorvel
{
namespace Dkim
{

/// One property of a method result: ptype.property=value, as
/// "header.d=example.com".
struct AuthProperty {
    QByteArray type; ///< "smtp", "header", "body", "policy", ...
    QByteArray property;
    QByteArray value; ///< unquoted
};

/// One method's result: "dkim=pass", with its reason and properties.
struct QUORVEL_DKIM_EXPORT AuthMethodResult {
    QByteArray method; ///< lower case, as "dkim", "spf", "arc"
    int methodVersion = 0; ///< the version after '/', 0 when none is written
    QByteArray result; ///< lower case, as "pass"
    QByteArray reason; ///< unquoted; empty when none
    QList<AuthProperty> properties;

    /// The value of the first property type.property, ignoring case; null when none.
    QByteArray property(QByteArrayView type, QByteArrayView property) const;
};

/// An Authentication-Results field value.
struct QUORVEL_DKIM_EXPORT AuthenticationResults {
    QByteArray authservId;
    int version = 0; ///< written after the authserv-id; 0 when none
    QList<AuthMethodResult> results; ///< empty for "none"

    /// Reads the value of a field (the bytes after its colon; folding and
    /// comments allowed). False when it is no Authentication-Results value:
    /// no authserv-id, a method without '=' and result, a property without
    /// its type or value. An ARC-Authentication-Results value starts with
    /// "i=N;", which arc receives when not null (0 when absent).
    static bool parse(QByteArrayView value, AuthenticationResults &out, int *arc = nullptr);
    /// The value as written: "authserv-id; dkim=pass header.d=..." (or
    /// "authserv-id; none"), each method on a line of its own, folded with
    /// eol and a tab; values quoted where they need it.
    QByteArray toValue(const QByteArray &eol = QByteArray("\r\n")) const;
};

} // namespace Dkim
} // namespace Quorvel

#endif
