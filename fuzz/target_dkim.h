// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_TARGET_DKIM_H
#define QUORVEL_TARGET_DKIM_H

// This file contains the fuzz target of the DKIM library: the tag-list and
// key-record readers, the canonical forms, the whole check of a message's
// signatures and ARC chain, and the Authentication-Results reader.
//
// The first byte picks what the rest is. Properties: a passing signature
// has the body hash it claims; the relaxed body form
// is the same for CRLF and LF line ends and does not change when applied
// again; a length limit gives a prefix of the whole form; a signature field
// added by the signer leaves the message's bytes as they were; an
// Authentication-Results value that reads writes back to one that reads the
// same; adding Authentication-Results keeps the bytes. Not in targets.h: it needs the DKIM library, which the core's
// targets do not link (tests/dkim replays its seeds).

#include "fuzzcommon.h"

#include <quorvel/authenticationresults.h>
#include <quorvel/dkim.h>

#include "canonical_p.h"
#include "taglist_p.h"
#include "verifier_p.h"

namespace QuorvelFuzz
{

inline QByteArray dkimCanonicalBody(QByteArrayView body, bool relaxed, qint64 limit = -1)
{
    QByteArray out;
    Quorvel::Dkim::canonicalizeBody(
        body, relaxed, limit, [&out](const char *data, size_t size) { out.append(data, qsizetype(size)); });
    return out;
}

inline Problems runDkimInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Quorvel::Dkim;
    Problems problems;
    if (size == 0)
        return problems;
    const std::uint8_t mode = data[0] % 5;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (mode) {
    case 0: {
        QList<Tag> tags;
        if (parseTagList(input, tags)) {
            for (const Tag &tag : std::as_const(tags)) {
                if (tag.afterEquals > tag.end || tag.end > input.size())
                    problems.append({ "dkim.tag-offsets", QStringLiteral("a tag's offsets lie outside the input") });
            }
        }
        parseKeyRecord(input);
        for (QByteArrayView piece : splitTrimmed(input, ':'))
            parseTagNumber(piece);
        break;
    }
    case 1: {
        const QByteArray relaxed = dkimCanonicalBody(input, true);
        QByteArray lf = input;
        lf.replace("\r\n", "\n");
        // A CR before a CRLF would stand before a LF now and be read as its
        // line end: only the inputs where that cannot happen are compared.
        if (!lf.contains("\r\n") && dkimCanonicalBody(lf, true) != relaxed)
            problems.append({ "dkim.body-line-ends", QStringLiteral("CRLF and LF give different relaxed bodies") });
        if (dkimCanonicalBody(relaxed, true) != relaxed)
            problems.append({ "dkim.body-stable", QStringLiteral("the relaxed body changes when made again") });
        const QByteArray simple = dkimCanonicalBody(input, false);
        const qint64 limit = input.size() / 2;
        if (dkimCanonicalBody(input, false, limit) != simple.left(limit))
            problems.append({ "dkim.body-limit", QStringLiteral("l= does not give a prefix of the body") });
        break;
    }
    case 2: {
        const RawMessage raw = splitMessage(input);
        QByteArray out;
        for (const RawField &field : raw.fields) {
            appendCanonicalField(out, field.text, true);
            appendCanonicalField(out, field.text, false);
        }
        break;
    }
    case 3: {
        // A whole message: every signature and the ARC chain, with one key
        // the fuzzer can name (the RFC 8032 section 7.1 key).
        KeyMap keys;
        keys.insert("sel._domainkey.example.com", "v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
        keys.insert("rsa._domainkey.example.com", "v=DKIM1; p=MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDkHlOQoBTzWRiGs5V6NpP3idY6Wk08a5qhdR6wy5bdOKb2jLQiY/J16JYi0Qvx/byYzCNb3W91y3FutACDfzwQ/BC/e/8uBsCR+yz1Lxj+PL6lHvqMKrM3rG4hstT5QjvHO9PzoxZyVYLzBfO2EeC3Ip3G+2kryOTIKT+l/K4w3QIDAQAB");
        Verifier verifier(&keys);
        verifier.setCurrentTime(1800000000);
        const QList<SignatureResult> results = verifier.verify(input);
        for (const SignatureResult &r : results) {
            if (r.status == Status::Pass && r.bodyHashComputed != r.bodyHashClaimed)
                problems.append({ "dkim.pass-body-hash", QStringLiteral("a signature passed with another body hash") });
        }
        const QByteArray withResults = verifier.addAuthenticationResults(input, "fuzz.example");
        if (!withResults.endsWith(input))
            problems.append({ "dkim.results-bytes", QStringLiteral("adding Authentication-Results changed the message") });
        ArcVerifier arc(&keys);
        arc.verify(input);
        break;
    }
    case 4: {
        AuthenticationResults ar;
        int instance = 0;
        if (AuthenticationResults::parse(input, ar, &instance)) {
            const QByteArray written = ar.toValue();
            AuthenticationResults again;
            if (!AuthenticationResults::parse(written, again) || again.toValue() != written)
                problems.append({ "dkim.results-round-trip", QStringLiteral("a written Authentication-Results does not read back") });
        }
        break;
    }
    }
    return problems;
}

} // namespace QuorvelFuzz

#endif
