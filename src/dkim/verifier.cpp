// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the checking of DKIM-Signature fields (RFC 6376
// section 6, RFC 8301, RFC 8463): each field's tags, its key, its body hash
// and its signature, and the fields it leaves unsigned (section 8.15).

#include "verifier_p.h"

#include <QDateTime>
#include <QVarLengthArray>

#include <iterator>

namespace Quorvel
{
namespace Dkim
{

// There is no default label, so a compiler that checks switches can point out a status added
// later. PermError leaves the switch and shares the last return with a value outside the
// enumeration.
QByteArray statusName(Status status)
{
    switch (status) {
    case Status::Pass:
        return "pass";
    case Status::Fail:
        return "fail";
    case Status::Neutral:
        return "neutral";
    case Status::TempError:
        return "temperror";
    case Status::PermError:
        break;
    }
    return "permerror";
}

// None gives an empty text, and so does a value outside the enumeration, through the return after
// the switch.
QByteArray reasonText(Reason reason)
{
    switch (reason) {
    case Reason::None:
        return QByteArray();
    case Reason::BodyHashMismatch:
        return "body hash mismatch";
    case Reason::SignatureMismatch:
        return "signature mismatch";
    case Reason::Expired:
        return "signature expired";
    case Reason::KeyRevoked:
        return "key revoked";
    case Reason::KeyTooShort:
        return "key too short";
    case Reason::WeakAlgorithm:
        return "rsa-sha1 is too weak";
    case Reason::UnsignedDuplicate:
        return "unsigned instance of a signed field";
    case Reason::BodyTooShort:
        return "body shorter than l=";
    case Reason::MalformedTagList:
        return "malformed tag list";
    case Reason::MissingTag:
        return "missing required tag";
    case Reason::BadVersion:
        return "unknown version";
    case Reason::UnknownAlgorithm:
        return "unknown algorithm";
    case Reason::UnknownCanonicalization:
        return "unknown canonicalization";
    case Reason::FromNotSigned:
        return "From not signed";
    case Reason::IdentityMismatch:
        return "i= not within d=";
    case Reason::TimestampAfterExpiry:
        return "x= before t=";
    case Reason::KeySyntax:
        return "key syntax";
    case Reason::KeyMismatch:
        return "key not for this signature";
    case Reason::KeyNotFound:
        return "no key";
    case Reason::KeyLookupFailed:
        return "key lookup failed";
    case Reason::TooManySignatures:
        return "too many signatures";
    }
    return QByteArray();
}

// For "From: a" the colon is at 4 and the result is 5. Without a colon the result is the size,
// which callers can still slice at to get an empty value.
qsizetype valueOffsetOf(QByteArrayView fieldText)
{
    const qsizetype colon = fieldText.indexOf(':');
    return colon < 0 ? fieldText.size() : colon + 1;
}

// A setting of zero or below selects the system clock.
qint64 currentTime(qint64 setting)
{
    return setting > 0 ? setting : QDateTime::currentSecsSinceEpoch();
}

void appendSignedHeaderData(QByteArray &out, const RawMessage &raw, const QList<QByteArrayView> &names,
    QByteArrayView signatureField, const Tag &bTag, qsizetype valueOffset, bool relaxed)
{
    // For each distinct name, how many of its fields (from the bottom) are
    // taken already. A short head is searched from the bottom for each
    // name; a long one is looked up in its index, and a long list of names
    // by hash.
    struct Taken {
        // A view into the caller's names, so their text has to outlive the call.
        QByteArrayView name;
        int count = 0;
    };
    // The inline room of 16 matches the limit below, up to which names are compared one by one.
    QVarLengthArray<Taken, 16> taken;
    // Lower-cased name to slot in taken; it stays empty until 16 distinct names are known.
    QHash<QByteArray, qsizetype> byName;
    const bool indexed = raw.fields.size() > RawMessage::IndexedFields;
    for (QByteArrayView name : names) {
        qsizetype slot = -1;
        if (taken.size() < 16) {
            for (qsizetype i = 0; i < taken.size() && slot < 0; ++i) {
                if (equalsIgnoringCase(taken[i].name, name))
                    slot = i;
            }
        } else {
            // Built once, by the first name that comes after 16 distinct ones. From then on the
            // append below must keep it in step with taken, or a repeated name would get a second
            // slot and start again at the lowest field.
            if (byName.isEmpty()) {
                for (qsizetype i = 0; i < taken.size(); ++i)
                    byName.insert(taken[i].name.toByteArray().toLower(), i);
            }
            slot = byName.value(name.toByteArray().toLower(), -1);
        }
        if (slot < 0) {
            slot = taken.size();
            taken.append(Taken { name, 0 });
            if (!byName.isEmpty())
                byName.insert(name.toByteArray().toLower(), slot);
        }
        // The reference holds for the rest of this round because taken is not appended to again
        // before the next one.
        Taken &t = taken[slot];
        int field = -1;
        if (indexed) {
            const auto found = raw.byName.constFind(name.toByteArray().toLower());
            // With fields 2, 5 and 9 of this name and one already taken, the place is 3 - 1 - 1 =
            // 1, which is field 5, the next one up.
            if (found != raw.byName.constEnd() && t.count < found->size())
                field = found->at(found->size() - 1 - t.count);
        } else {
            int skip = t.count;
            for (qsizetype i = raw.fields.size() - 1; i >= 0 && field < 0; --i) {
                // The count drops only on fields of this name, since && skips the right side
                // otherwise. With one taken, the lowest match lowers skip from 1 to 0 and the next
                // one up is chosen.
                if (equalsIgnoringCase(raw.fields[i].name, name) && skip-- == 0)
                    field = int(i);
            }
        }
        if (field >= 0)
            appendCanonicalField(out, raw.fields[field].text, relaxed);
        // Counted even when no field was left. With h=from:from and a single From, the second name
        // adds nothing now, but a From added later would be picked up and change the signed data.
        ++t.count;
    }
    // The signature field with b= emptied: everything from after "b=" to
    // the ';' that ends the tag, folding and blanks included.
    const qsizetype cutStart = valueOffset + bTag.afterEquals;
    // Tag offsets count from the start of the value, hence valueOffset. In the value "b=abc; d=x"
    // the cut runs from 2 to 5 and leaves "b=; d=x", with the ';' kept.
    const qsizetype cutEnd = valueOffset + bTag.end;
    QVarLengthArray<char, 1024> own;
    own.append(signatureField.data(), cutStart);
    own.append(signatureField.data() + cutEnd, signatureField.size() - cutEnd);
    appendCanonicalField(out, QByteArrayView(own.data(), own.size()), relaxed, false);
}

// The canonical body goes straight into the digest, so no canonical copy of it is built here. The
// base64 form serves for reporting and the binary one for comparing.
QByteArray computeBodyHash(
    const RawMessage &raw, bool relaxed, HashKind hash, qint64 limit, qint64 &total, QByteArray *binary)
{
    Digest digest(hash);
    total = canonicalizeBody(
        raw.body, relaxed, limit, [&digest](const char *data, size_t size) { digest.update(data, size); });
    const QByteArray value = digest.finish();
    if (binary)
        *binary = value;
    return value.toBase64();
}

namespace
{

// Fields that RFC 5322 and RFC 2045 allow once: a second one that the
// signature leaves out could be what a reader shows (RFC 6376 section 8.15).
const QByteArrayView onceOnlyFields[] = { "from", "sender", "reply-to", "to", "cc", "bcc", "message-id", "in-reply-to",
    "references", "subject", "date", "mime-version", "content-type", "content-transfer-encoding" };

// The place of name in onceOnlyFields, or -1.
int onceOnlyIndex(QByteArrayView name)
{
    for (int i = 0; i < int(std::size(onceOnlyFields)); ++i) {
        if (equalsIgnoringCase(name, onceOnlyFields[i]))
            return i;
    }
    return -1;
}

// One computed body hash. The first three members are the key it is found by, the others the
// result. It is valid for a single message only.
struct BodyHashEntry {
    bool relaxed;
    HashKind hash;
    qint64 limit;
    QByteArray value; ///< base64
    // The hash bytes, compared with the decoded bh=.
    QByteArray raw;
    qint64 total;
};

// A single word sets the header form and leaves the body simple: "relaxed" means relaxed/simple.
// More than two parts are refused. Reading parts[0] relies on splitTrimmed giving at least one
// piece.
bool readCanonicalization(QByteArrayView value, bool &headerRelaxed, bool &bodyRelaxed)
{
    const QList<QByteArrayView> parts = splitTrimmed(value, '/');
    if (parts.size() > 2)
        return false;
    auto read = [](QByteArrayView name, bool &relaxed) {
        if (name == "simple")
            relaxed = false;
        else if (name == "relaxed")
            relaxed = true;
        else
            return false;
        return true;
    };
    headerRelaxed = bodyRelaxed = false;
    if (!read(parts[0], headerRelaxed))
        return false;
    return parts.size() < 2 || read(parts[1], bodyRelaxed);
}

// The byte before the suffix must be a dot: for example.org, mail.example.org has it at 16 - 11 -
// 1 = 4, while badexample.org has a 'd' at 2 and is refused. The size test comes first to keep
// that index from going negative.
bool isWithinDomain(QByteArrayView host, QByteArrayView domain)
{
    if (equalsIgnoringCase(host, domain))
        return true;
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.'
        && equalsIgnoringCase(host.last(domain.size()), domain);
}

} // namespace

class VerifierPrivate
{
public:
    // Set only when the caller gave no resolver; one given by the caller is not owned here.
    std::unique_ptr<DnsResolver> ownResolver;
    KeyCache keys;
    // Points at keys and at the resolver in use, so this object must not be copied or moved.
    // Through the keys pointer the const check() can still fill the cache.
    CheckSettings settings;

    SignatureResult check(const RawMessage &raw, int index, QList<BodyHashEntry> &bodyHashes) const;
};

// Copies what the field claims into the result first, so that a failure still reports it. Then
// come the tag checks, the body hash, expiry, the key, and last the signature. bodyHashes carries
// hashes from one call to the next and must belong to the same message.
SignatureResult VerifierPrivate::check(const RawMessage &raw, int index, QList<BodyHashEntry> &bodyHashes) const
{
    SignatureResult r;
    r.fieldIndex = index;
    const QByteArrayView field = raw.fields[index].text;
    const qsizetype valueOffset = valueOffsetOf(field);
    const QByteArrayView value = field.sliced(valueOffset);
    // Returns a copy of r with all that was filled in so far.
    auto fail = [&r](Status status, Reason reason) {
        r.status = status;
        r.reason = reason;
        return r;
    };

    QList<Tag> tags;
    if (!parseTagList(value, tags))
        return fail(Status::PermError, Reason::MalformedTagList);
    // The pointers it gives point into tags, which therefore must stay unchanged until the end of
    // the method.
    auto tag = [&tags](QByteArrayView name) { return findTag(tags, name); };
    const Tag *v = tag("v");
    const Tag *a = tag("a");
    const Tag *b = tag("b");
    const Tag *bh = tag("bh");
    const Tag *dTag = tag("d");
    const Tag *h = tag("h");
    const Tag *s = tag("s");
    if (dTag)
        r.domain = dTag->value.toByteArray();
    if (s)
        r.selector = s->value.toByteArray();
    if (a)
        r.algorithm = a->value.toByteArray();
    // The blanks of folding have to go before decodeBase64, which refuses them.
    if (bh)
        r.bodyHashClaimed = stripBlanks(bh->value);
    if (b)
        r.signature = stripBlanks(b->value);
    // The names of h= as they stand in the field.
    QList<QByteArrayView> names;
    if (h) {
        names = splitTrimmed(h->value, ':');
        r.signedFields.reserve(names.size());
        for (QByteArrayView name : names)
            r.signedFields.append(name.toByteArray());
    }
    // Without i= the identity is "@" and the d= domain, which then passes the '@' and domain
    // checks below like a given one.
    if (const Tag *i = tag("i"))
        r.identity = i->value.toByteArray();
    else if (dTag)
        r.identity = "@" + r.domain;
    const Tag *c = tag("c");
    r.canonicalization = c ? c->value.toByteArray() : QByteArray("simple/simple");
    // For the report only: "relaxed" becomes "relaxed/simple". The forms actually used are read
    // from c= further down.
    if (!c || !r.canonicalization.contains('/'))
        r.canonicalization += c ? "/simple" : "";

    if (!v || !a || !b || !bh || !dTag || !h || !s)
        return fail(Status::PermError, Reason::MissingTag);
    if (v->value != "1")
        return fail(Status::PermError, Reason::BadVersion);
    const AlgorithmInfo algorithm = algorithmOf(a->value);
    if (!algorithm.known)
        return fail(Status::PermError, Reason::UnknownAlgorithm);
    bool headerRelaxed = false;
    bool bodyRelaxed = false;
    if (c && !readCanonicalization(c->value, headerRelaxed, bodyRelaxed))
        return fail(Status::PermError, Reason::UnknownCanonicalization);
    // These tags are present but hold nothing usable, which the null checks above do not catch.
    if (r.domain.isEmpty() || r.selector.isEmpty() || r.signedFields.isEmpty())
        return fail(Status::PermError, Reason::MalformedTagList);
    bool fromSigned = false;
    for (QByteArrayView name : std::as_const(names)) {
        if (name.isEmpty())
            return fail(Status::PermError, Reason::MalformedTagList);
        fromSigned = fromSigned || equalsIgnoringCase(name, "from");
    }
    if (!fromSigned)
        return fail(Status::PermError, Reason::FromNotSigned);
    // The last '@' is the one that counts, since a quoted local part may contain another. "user@"
    // gives an empty domain, which then fails as an identity mismatch.
    const qsizetype at = r.identity.lastIndexOf('@');
    if (at < 0)
        return fail(Status::PermError, Reason::MalformedTagList);
    const QByteArrayView identityDomain = QByteArrayView(r.identity).sliced(at + 1);
    if (!isWithinDomain(identityDomain, r.domain))
        return fail(Status::PermError, Reason::IdentityMismatch);
    // A negative number is parseTagNumber's failure. The tests further down likewise take a
    // negative l=, t= or x= as not given.
    if (const Tag *l = tag("l")) {
        r.bodyLength = parseTagNumber(l->value);
        if (r.bodyLength < 0)
            return fail(Status::PermError, Reason::MalformedTagList);
    }
    if (const Tag *t = tag("t")) {
        r.timestamp = parseTagNumber(t->value);
        if (r.timestamp < 0)
            return fail(Status::PermError, Reason::MalformedTagList);
    }
    if (const Tag *x = tag("x")) {
        r.expiration = parseTagNumber(x->value);
        if (r.expiration < 0)
            return fail(Status::PermError, Reason::MalformedTagList);
        // Equal times are accepted: with t=100, x=100 passes and x=99 does not.
        if (r.timestamp >= 0 && r.expiration < r.timestamp)
            return fail(Status::PermError, Reason::TimestampAfterExpiry);
    }
    QByteArray claimed;
    QByteArray signature;
    // Both are decoded before any hashing or key lookup, so malformed base64 costs neither.
    if (!decodeBase64(r.bodyHashClaimed, claimed) || !decodeBase64(r.signature, signature))
        return fail(Status::PermError, Reason::MalformedTagList);

    // The body hash is computed whatever else is wrong: it is reported, and
    // several signatures of one form share it.
    const BodyHashEntry *entry = nullptr;
    // At most one entry can match, because one is added only when none was found.
    for (const BodyHashEntry &e : std::as_const(bodyHashes)) {
        if (e.relaxed == bodyRelaxed && e.hash == algorithm.hash && e.limit == r.bodyLength)
            entry = &e;
    }
    if (!entry) {
        qint64 total = 0;
        QByteArray binary;
        const QByteArray hash = computeBodyHash(raw, bodyRelaxed, algorithm.hash, r.bodyLength, total, &binary);
        bodyHashes.append({ bodyRelaxed, algorithm.hash, r.bodyLength, hash, binary, total });
        // Taken after the append, which may move the list's storage. Nothing is appended while
        // entry is in use.
        entry = &bodyHashes.last();
    }
    r.bodyHashComputed = entry->value;
    // With l=100 and a canonical body of 130 bytes, 30 are unsigned; a body shorter than l= gives
    // 0.
    if (r.bodyLength >= 0)
        r.unsignedBodyBytes = qMax<qint64>(0, entry->total - r.bodyLength);
    // Without l= the length is negative and this is false. The result is kept for after the key
    // lookup.
    const bool bodyTooShort = r.bodyLength > entry->total;
    const bool bodyMatches = entry->raw == claimed;

    // Checked before the key is fetched, so an expired signature costs no lookup. A signature
    // whose x= equals the current time still counts as valid.
    if (r.expiration >= 0 && r.expiration < currentTime(settings.now))
        return fail(Status::Fail, Reason::Expired);

    Key key;
    Status status = Status::PermError;
    Reason reason = Reason::None;
    // identityDomain goes along for keys with t=s, which restrict it. On failure, status and
    // reason come from fetchKey.
    if (!fetchKey(settings, r.domain, r.selector, algorithm, identityDomain, key, status, reason, &r.testing))
        return fail(status, reason);
    r.keyBits = key.bits();

    // Body failures are returned only now, so a key problem takes precedence and the result
    // already holds the key's size and testing flag. The length comes first because it names the
    // cause more exactly than a hash mismatch.
    if (bodyTooShort)
        return fail(Status::Fail, Reason::BodyTooShort);
    if (!bodyMatches)
        return fail(Status::Fail, Reason::BodyHashMismatch);

    QByteArray data;
    data.reserve(2048);
    appendSignedHeaderData(data, raw, names, field, *b, valueOffset, headerRelaxed);
    // Ed25519 signs the SHA-256 hash of the data (RFC 8463), so that hash is its message. For RSA
    // the data itself is passed, with the hash kind beside it.
    const QByteArray signedInput = algorithm.key == KeyKind::Ed25519 ? hashOf(HashKind::Sha256, data) : data;
    if (!key.verify(algorithm.hash, signedInput, signature))
        return fail(Status::Fail, Reason::SignatureMismatch);
    // Tested after verification, so this reason tells that the signature itself matched; a broken
    // rsa-sha1 signature reports a mismatch instead.
    if (algorithm.hash == HashKind::Sha1)
        return fail(Status::Fail, Reason::WeakAlgorithm);

    // One pass over h= and one over the head, counting the fields allowed once.
    constexpr int onceOnlyCount = int(std::size(onceOnlyFields));
    // Both arrays are indexed by the place in onceOnlyFields.
    qsizetype listed[onceOnlyCount] = {};
    qsizetype present[onceOnlyCount] = {};
    bool anyListed = false;
    for (QByteArrayView name : std::as_const(names)) {
        const int at = onceOnlyIndex(name);
        if (at >= 0) {
            ++listed[at];
            anyListed = true;
        }
    }
    if (anyListed) {
        for (const RawField &f : raw.fields) {
            const int at = onceOnlyIndex(f.name);
            if (at >= 0)
                ++present[at];
        }
        for (int i = 0; i < onceOnlyCount; ++i) {
            // With h=from:subject and two Subject fields, 2 > 1 fails; h=from:subject:subject
            // covers both and passes. A name that h= does not list is not tested.
            if (listed[i] > 0 && present[i] > listed[i])
                return fail(Status::Fail, Reason::UnsignedDuplicate);
        }
    }
    r.status = Status::Pass;
    return r;
}

// A null resolver is replaced by a DnsResolver owned here. One passed in is kept as a plain
// pointer and must outlive the verifier.
Verifier::Verifier(KeyResolver *resolver)
    : d(new VerifierPrivate)
{
    if (!resolver) {
        d->ownResolver.reset(new DnsResolver);
        resolver = d->ownResolver.get();
    }
    d->settings.resolver = resolver;
    d->settings.keys = &d->keys;
}

Verifier::~Verifier() = default;

// Zero or a negative value goes back to the system clock, see currentTime().
void Verifier::setCurrentTime(qint64 secondsSinceEpoch)
{
    d->settings.now = secondsSinceEpoch;
}

// Reaches fetchKey with the settings; until this is called, 1024 applies.
void Verifier::setMinimumRsaBits(int bits)
{
    d->settings.minimumRsaBits = bits;
}

// Gives one result for each DKIM-Signature field, in field order, and an empty list when there is
// none.
QList<SignatureResult> Verifier::verify(const QByteArray &message) const
{
    const RawMessage raw = splitMessage(message);
    QList<SignatureResult> results;
    // Lives for this message only, since its entries do not record which body they belong to.
    QList<BodyHashEntry> bodyHashes;
    for (qsizetype i = 0; i < raw.fields.size(); ++i) {
        if (!equalsIgnoringCase(raw.fields[i].name, "DKIM-Signature"))
            continue;
        // Skipped fields count here too, so once the limit is reached the later ones are listed
        // without being checked, with no hashing or key lookup spent on them.
        if (results.size() < MaxSignatures) {
            results.append(d->check(raw, int(i), bodyHashes));
        } else {
            SignatureResult skipped;
            skipped.reason = Reason::TooManySignatures;
            skipped.fieldIndex = int(i);
            results.append(skipped);
        }
    }
    return results;
}

} // namespace Dkim
} // namespace Quorvel
