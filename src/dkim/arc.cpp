// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the checking of an ARC chain (RFC 8617 section 5.2):
// the sets of ARC-Seal, ARC-Message-Signature and ARC-Authentication-Results
// fields, the cv= of each seal, the newest message signature and every seal.

#include "verifier_p.h"

namespace Quorvel
{
namespace Dkim
{

// Checks the ARC chain of a message and reports none, pass or fail, with the failing instance and
// a reason. verify() splits the message, sorts its ARC fields into sets by instance number, and
// tests that the sets are complete and their cv= values right before a key is asked for. It then
// checks the message signature of the newest set and the seal of every set, newest first, and the
// first failure ends the work. The sets hold indexes into the split message, so both checks need
// that same RawMessage. Resolver, key cache and limits are shared through the private object's
// settings.
QByteArray arcOutcomeName(ArcResult::Outcome outcome)
{
    switch (outcome) {
    case ArcResult::None:
        return "none";
    case ArcResult::Pass:
        return "pass";
    case ArcResult::Fail:
        break;
    }
    return "fail";
}

namespace
{

// RFC 8617 section 4.2.1: at most 50 sets.
constexpr int MaxInstances = 50;

// The set for instance N stands at position N - 1 of the list in verify(). A field of it may index
// raw.fields only once verify() has found all three present.
struct ArcSet {
    int seal = -1; ///< field indexes, -1 when missing
    int signature = -1;
    int results = -1;
};

// The i= of an ARC-Authentication-Results value: "i=N;" at its start.
int aarInstance(QByteArrayView value)
{
    // Only the prefix is scanned, by hand, because what follows it is Authentication-Results
    // syntax and not a tag list: " i=2; mx.example.org; spf=pass" gives 2. Blanks and folds may
    // stand around each piece.
    qsizetype p = 0;
    auto blanks = [&]() {
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t' || value[p] == '\r' || value[p] == '\n'))
            ++p;
    };
    blanks();
    if (p >= value.size() || value[p] != 'i')
        return -1;
    ++p;
    blanks();
    if (p >= value.size() || value[p] != '=')
        return -1;
    ++p;
    blanks();
    const qsizetype start = p;
    while (p < value.size() && value[p] >= '0' && value[p] <= '9')
        ++p;
    const qint64 n = parseTagNumber(value.sliced(start, p - start));
    blanks();
    if (p >= value.size() || value[p] != ';')
        return -1;
    // The upper bound also limits how far verify() grows its list of sets for one field: 50 is
    // accepted, while 0 and 51 give -1.
    return n > 0 && n <= MaxInstances ? int(n) : -1;
}

// The key that the d= and s= tags of an ARC field name; false, with why
// made of the field's prefix and the reason, when there is none.
bool fetchArcKey(const CheckSettings &settings, const char *prefix, const Tag &d, const Tag &s,
    const AlgorithmInfo &algorithm, Key &key, QByteArray &why)
{
    // Only the reason goes on to the caller, as text behind the prefix; the status is not passed
    // on.
    Status status;
    Reason reason;
    if (!fetchKey(settings, d.value, s.value, algorithm, QByteArrayView(), key, status, reason)) {
        why = prefix + reasonText(reason);
        return false;
    }
    return true;
}

} // namespace

// The settings hold plain pointers to keys and, when there is one, to ownResolver. A copied or
// moved object would still point at the old members, so the pointers would have to be set again.
class ArcVerifierPrivate
{
public:
    // Stays null when the caller brings a resolver of its own.
    std::unique_ptr<DnsResolver> ownResolver;
    KeyCache keys;
    CheckSettings settings;

    bool checkSignature(const RawMessage &raw, int index, QByteArray &why) const;
    bool checkSeal(const RawMessage &raw, const QList<ArcSet> &sets, int instance, QByteArray &why) const;
};

// Tests run from cheap to costly: tags, algorithm, canonicalization and base64 first, then the
// key, the body hash and last the signature. Each return of false sets why first. The index must
// be that of an existing field, which verify() ensures by testing for complete sets.
bool ArcVerifierPrivate::checkSignature(const RawMessage &raw, int index, QByteArray &why) const
{
    const QByteArrayView field = raw.fields[index].text;
    const qsizetype valueOffset = valueOffsetOf(field);
    QList<Tag> tags;
    if (!parseTagList(field.sliced(valueOffset), tags)) {
        why = "ARC-Message-Signature: malformed tag list";
        return false;
    }
    const Tag *a = findTag(tags, "a");
    const Tag *b = findTag(tags, "b");
    const Tag *bh = findTag(tags, "bh");
    const Tag *d = findTag(tags, "d");
    const Tag *h = findTag(tags, "h");
    const Tag *s = findTag(tags, "s");
    if (!a || !b || !bh || !d || !h || !s) {
        why = "ARC-Message-Signature: missing required tag";
        return false;
    }
    const AlgorithmInfo algorithm = algorithmOf(a->value);
    // SHA-1 is refused although algorithmOf() can name it; both cases share one reason text.
    if (!algorithm.known || algorithm.hash == HashKind::Sha1) {
        why = "ARC-Message-Signature: unknown algorithm";
        return false;
    }
    // Simple is the default for both halves, and a c= with one word speaks of the header alone:
    // "relaxed" gives a relaxed header and a simple body, "relaxed/relaxed" relaxes both. The
    // words are compared with case.
    bool headerRelaxed = false;
    bool bodyRelaxed = false;
    if (const Tag *c = findTag(tags, "c")) {
        const QList<QByteArrayView> parts = splitTrimmed(c->value, '/');
        auto read = [](QByteArrayView v, bool &relaxed) {
            relaxed = v == "relaxed";
            return relaxed || v == "simple";
        };
        // The size is tested before parts[1] is read, so a lone header word does not reach past
        // the list.
        if (parts.size() > 2 || !read(parts[0], headerRelaxed) || (parts.size() == 2 && !read(parts[1], bodyRelaxed))) {
            why = "ARC-Message-Signature: unknown canonicalization";
            return false;
        }
    }
    QByteArray claimed;
    QByteArray signature;
    // Base64 values may be folded over several lines, so blanks are taken out before decoding.
    if (!decodeBase64(stripBlanks(bh->value), claimed) || !decodeBase64(stripBlanks(b->value), signature)) {
        why = "ARC-Message-Signature: malformed tag list";
        return false;
    }
    Key key;
    if (!fetchArcKey(settings, "ARC-Message-Signature: ", *d, *s, algorithm, key, why)) {
        return false;
    }
    qint64 total = 0;
    qint64 limit = -1;
    if (const Tag *l = findTag(tags, "l"))
        limit = parseTagNumber(l->value);
    QByteArray computed;
    computeBodyHash(raw, bodyRelaxed, algorithm.hash, limit, total, &computed);
    // The signature checked below covers header fields and this field with its bh=, not the body
    // itself. This comparison is what ties the body to the signature; without it a changed body
    // would go unnoticed.
    if (computed != claimed) {
        why = "ARC-Message-Signature: body hash mismatch";
        return false;
    }
    QByteArray data;
    appendSignedHeaderData(data, raw, splitTrimmed(h->value, ':'), field, *b, valueOffset, headerRelaxed);
    // Ed25519 signs the SHA-256 digest of the data (RFC 8463), so the digest is made here; for
    // other keys the data goes in whole along with the hash to use.
    if (!key.verify(algorithm.hash, algorithm.key == KeyKind::Ed25519 ? hashOf(HashKind::Sha256, data) : data,
            signature)) {
        why = "ARC-Message-Signature: signature mismatch";
        return false;
    }
    return true;
}

// The instance counts from 1. Every set up to it must be complete, since the field indexes are
// used here without a test for -1.
bool ArcVerifierPrivate::checkSeal(const RawMessage &raw, const QList<ArcSet> &sets, int instance, QByteArray &why) const
{
    const int index = sets[instance - 1].seal;
    const QByteArrayView field = raw.fields[index].text;
    const qsizetype valueOffset = valueOffsetOf(field);
    QList<Tag> tags;
    // The return value needs no test: verify() has already read the tag list of every seal and
    // failed on a malformed one.
    parseTagList(field.sliced(valueOffset), tags);
    const Tag *a = findTag(tags, "a");
    const Tag *b = findTag(tags, "b");
    const Tag *d = findTag(tags, "d");
    const Tag *s = findTag(tags, "s");
    if (!a || !b || !d || !s) {
        why = "ARC-Seal: missing required tag";
        return false;
    }
    // A seal signs a fixed sequence of fields, so it has no list of signed names to give.
    if (findTag(tags, "h")) {
        why = "ARC-Seal: h= is not allowed";
        return false;
    }
    const AlgorithmInfo algorithm = algorithmOf(a->value);
    if (!algorithm.known || algorithm.hash == HashKind::Sha1) {
        why = "ARC-Seal: unknown algorithm";
        return false;
    }
    QByteArray signature;
    if (!decodeBase64(stripBlanks(b->value), signature)) {
        why = "ARC-Seal: malformed tag list";
        return false;
    }
    Key key;
    if (!fetchArcKey(settings, "ARC-Seal: ", *d, *s, algorithm, key, why)) {
        return false;
    }
    // Every set up to this one, oldest first, in the order AAR, AMS, AS;
    // relaxed always; this seal last, its b= empty.
    QByteArray data;
    // For instance 3 this adds the three fields of set 1, then those of set 2; the lines after the
    // loop add set 3. The order is part of what was signed, so changing it makes valid seals fail.
    for (int i = 1; i < instance; ++i) {
        appendCanonicalField(data, raw.fields[sets[i - 1].results].text, true);
        appendCanonicalField(data, raw.fields[sets[i - 1].signature].text, true);
        appendCanonicalField(data, raw.fields[sets[i - 1].seal].text, true);
    }
    appendCanonicalField(data, raw.fields[sets[instance - 1].results].text, true);
    appendCanonicalField(data, raw.fields[sets[instance - 1].signature].text, true);
    // With an empty list of names, no header fields beyond the seal itself are added.
    appendSignedHeaderData(data, raw, {}, field, *b, valueOffset, true);
    if (!key.verify(algorithm.hash, algorithm.key == KeyKind::Ed25519 ? hashOf(HashKind::Sha256, data) : data,
            signature)) {
        why = "ARC-Seal: signature mismatch";
        return false;
    }
    return true;
}

// A resolver passed in is kept as a plain pointer and not owned, so it must live as long as the
// verifier. Null makes the verifier create and own a DnsResolver.
ArcVerifier::ArcVerifier(KeyResolver *resolver)
    : d(new ArcVerifierPrivate)
{
    if (!resolver) {
        d->ownResolver.reset(new DnsResolver);
        resolver = d->ownResolver.get();
    }
    d->settings.resolver = resolver;
    // The key cache belongs to the verifier, so it lasts from one verify() call to the next.
    d->settings.keys = &d->keys;
}

ArcVerifier::~ArcVerifier() = default;

void ArcVerifier::setCurrentTime(qint64 secondsSinceEpoch)
{
    d->settings.now = secondsSinceEpoch;
}

void ArcVerifier::setMinimumRsaBits(int bits)
{
    d->settings.minimumRsaBits = bits;
}

// The structure of the whole chain is judged before the first key is fetched, so a message with
// broken sets causes no lookups.
ArcResult ArcVerifier::verify(const QByteArray &message) const
{
    ArcResult result;
    const RawMessage raw = splitMessage(message);
    QList<ArcSet> sets;
    // Fills the shared result and returns a copy, so that each failure below is a single return
    // statement.
    auto fail = [&result](int instance, const QByteArray &why) {
        result.outcome = ArcResult::Fail;
        result.failedInstance = instance;
        result.reason = why;
        return result;
    };
    bool any = false;
    for (qsizetype i = 0; i < raw.fields.size(); ++i) {
        const QByteArrayView name = raw.fields[i].name;
        int kind;
        if (equalsIgnoringCase(name, "ARC-Seal"))
            kind = 0;
        else if (equalsIgnoringCase(name, "ARC-Message-Signature"))
            kind = 1;
        else if (equalsIgnoringCase(name, "ARC-Authentication-Results"))
            kind = 2;
        else
            continue;
        any = true;
        const QByteArrayView field = raw.fields[i].text;
        const QByteArrayView value = field.sliced(valueOffsetOf(field));
        int instance = -1;
        if (kind == 2) {
            instance = aarInstance(value);
        } else {
            QList<Tag> tags;
            if (parseTagList(value, tags)) {
                if (const Tag *t = findTag(tags, "i")) {
                    const qint64 n = parseTagNumber(t->value);
                    instance = n > 0 && n <= MaxInstances ? int(n) : -1;
                }
            }
        }
        // Reported as instance 0, since no set can be named.
        if (instance < 0)
            return fail(0, "an ARC field without a readable instance");
        // Fields may come in any order. If instance 3 is met first, three empty sets are made and
        // the first two wait to be filled. The list must grow before slot is bound below, as
        // appending can move the elements.
        while (sets.size() < instance)
            sets.append(ArcSet());
        int &slot = kind == 0 ? sets[instance - 1].seal
            : kind == 1       ? sets[instance - 1].signature
                              : sets[instance - 1].results;
        // A second field of the same kind would leave open which one counts, so it fails the chain
        // and does not replace the first.
        if (slot >= 0)
            return fail(instance, "two ARC fields of one kind for an instance");
        slot = int(i);
    }
    if (!any)
        return result;
    // Set only once every field has been sorted in; a failure before this point leaves instances
    // at its initial value.
    result.instances = int(sets.size());
    for (qsizetype i = 0; i < sets.size(); ++i) {
        // Gaps in the numbering show up here too: fields for instances 1 and 3 alone leave set 2
        // empty, and the chain fails at 2.
        if (sets[i].seal < 0 || sets[i].signature < 0 || sets[i].results < 0)
            return fail(int(i + 1), "an instance lacks one of its three fields");
    }
    // cv= of each seal: none for the first, pass for the others; a newest
    // seal that says fail ends the chain.
    for (qsizetype i = sets.size(); i >= 1; --i) {
        const QByteArrayView field = raw.fields[sets[i - 1].seal].text;
        QList<Tag> tags;
        if (!parseTagList(field.sliced(valueOffsetOf(field)), tags))
            return fail(int(i), "ARC-Seal: malformed tag list");
        const Tag *cv = findTag(tags, "cv");
        // A missing cv= becomes an empty value, which is neither "none" nor "pass" and so fails
        // below.
        const QByteArrayView value = cv ? cv->value : QByteArrayView();
        // Tested before the general rule so that a chain already declared broken gets its own
        // reason. For three sets the accepted values are pass, pass, none, read from the newest.
        if (i == sets.size() && equalsIgnoringCase(value, "fail"))
            return fail(int(i), "the newest seal says cv=fail");
        if (!equalsIgnoringCase(value, i == 1 ? "none" : "pass"))
            return fail(int(i), "ARC-Seal: wrong cv=");
    }
    QByteArray why;
    const int newest = int(sets.size());
    // Only the newest message signature has to match: a later handler may have altered the
    // message, which breaks older ones. Their text is still covered by the seals.
    if (!d->checkSignature(raw, sets[newest - 1].signature, why))
        return fail(newest, why);
    // Going from the newest down, failedInstance names the highest instance whose seal does not
    // verify.
    for (int i = newest; i >= 1; --i) {
        if (!d->checkSeal(raw, sets, i, why))
            return fail(i, why);
    }
    result.outcome = ArcResult::Pass;
    return result;
}

} // namespace Dkim
} // namespace Quorvel
