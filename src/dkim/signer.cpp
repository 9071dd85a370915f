// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the signer: it writes one DKIM-Signature field for the
// message's bytes as they stand and puts it in front of them, so that every
// other byte stays as it was.

#include "verifier_p.h"

#include <QDateTime>

namespace Quorvel
{
namespace Dkim
{

// Builds a DKIM-Signature field from the settings kept here and places it before the message.
// signatureField() checks the settings, lists the header fields to sign, hashes the body, and
// writes the whole field with an empty b= last. It then signs the chosen headers together with
// that unfinished field and appends the signature to it. The text must therefore be final before
// signing, apart from the value of b=. sign() only joins the field and the untouched message; both
// return an empty array on failure.
class SignerPrivate
{
public:
    Key key;
    QByteArray domain;
    QByteArray selector;
    QByteArray identity;
    bool headerRelaxed = true;
    bool bodyRelaxed = true;
    QList<QByteArray> signedFields { "From", "To", "Cc", "Subject", "Date", "Message-ID", "Reply-To", "Sender",
        "In-Reply-To", "References", "MIME-Version", "Content-Type", "Content-Transfer-Encoding", "List-Id" };
    // Listed in h= once more than they occur, so that a field of that name added later breaks the
    // signature.
    QList<QByteArray> overSigned { "From", "Subject", "To", "Date" };
    // Zero means the time of signing; a negative value leaves t= out.
    qint64 timestamp = 0;
    qint64 validity = 0;
    bool bodyLengthTag = false;
};

Signer::Signer()
    : d(new SignerPrivate)
{
}

Signer::~Signer() = default;

bool Signer::setPrivateKey(const QByteArray &pem)
{
    // Replaces the earlier key even when the PEM cannot be read, so after a false return signing
    // fails until a good key is set.
    d->key = Key::fromPrivatePem(pem);
    return !d->key.isNull();
}

void Signer::setDomain(const QByteArray &domain)
{
    d->domain = domain;
}

void Signer::setSelector(const QByteArray &selector)
{
    d->selector = selector;
}

void Signer::setIdentity(const QByteArray &identity)
{
    d->identity = identity;
}

void Signer::setCanonicalization(Canonicalization header, Canonicalization body)
{
    d->headerRelaxed = header == Canonicalization::Relaxed;
    d->bodyRelaxed = body == Canonicalization::Relaxed;
}

void Signer::setSignedFields(const QList<QByteArray> &names)
{
    d->signedFields = names;
}

void Signer::setOverSignedFields(const QList<QByteArray> &names)
{
    d->overSigned = names;
}

void Signer::setTimestamp(qint64 secondsSinceEpoch)
{
    d->timestamp = secondsSinceEpoch;
}

void Signer::setValidity(qint64 seconds)
{
    d->validity = seconds;
}

void Signer::setBodyLengthTag(bool on)
{
    d->bodyLengthTag = on;
}

namespace
{

// Accepts 0x21 to 0x7E except ';', and refuses an empty value. A ';' would end the tag early, and
// a line end could break out of the field.
bool isTagSafe(const QByteArray &value)
{
    if (value.isEmpty())
        return false;
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == ';')
            return false;
    }
    return true;
}

// Writes tags into lines of at most about 78 bytes, breaking between tags
// and, inside h=, after a colon.
class FieldWriter
{
public:
    explicit FieldWriter(const QByteArray &eol)
        : m_eol(eol)
    {
        m_text = "DKIM-Signature:";
        m_column = m_text.size();
    }
    void piece(const QByteArray &text, bool spaceBefore)
    {
        // At column 70 a piece of 5 with its space makes 76 and stays; one of 6 makes 77 and goes
        // to a new line. The column test avoids a line holding only a tab, so an overlong piece is
        // written whole. The tab also stands in for the space.
        if (m_column + text.size() + (spaceBefore ? 1 : 0) > 76 && m_column > 1) {
            m_text += m_eol + '\t';
            m_column = 1;
        } else if (spaceBefore) {
            m_text += ' ';
            ++m_column;
        }
        m_text += text;
        m_column += text.size();
    }
    void tag(const QByteArray &name, const QByteArray &value)
    {
        piece(name + '=' + value + ';', true);
    }
    void breakLine()
    {
        m_text += m_eol + '\t';
        m_column = 1;
    }
    // A reference, so the caller can append the signature to the same buffer; the writer must
    // outlive its use.
    QByteArray &text()
    {
        return m_text;
    }

private:
    QByteArray m_eol;
    QByteArray m_text;
    qsizetype m_column;
};

} // namespace

QByteArray Signer::signatureField(const QByteArray &message, QString *error) const
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (d->key.isNull())
        return failed(QStringLiteral("no private key"));
    if (!isTagSafe(d->domain) || !isTagSafe(d->selector))
        return failed(QStringLiteral("the domain and the selector must be given, without blanks or ';'"));
    if (!d->identity.isEmpty() && !isTagSafe(d->identity))
        return failed(QStringLiteral("the identity holds blanks or ';'"));

    const RawMessage raw = splitMessage(message);
    // Folds use the message's own line ends, so the result does not mix two kinds.
    const QByteArray eol = raw.crlf ? "\r\n" : "\n";
    const bool ed = d->key.kind() == KeyKind::Ed25519;

    // Each field to sign once per occurrence; an over-signed one once more.
    QList<QByteArray> names;
    auto occurrences = [&raw](const QByteArray &name) { return int(raw.countNamed(name)); };
    auto listed = [](const QList<QByteArray> &list, const QByteArray &name) {
        for (const QByteArray &n : list) {
            if (equalsIgnoringCase(n, name))
                return true;
        }
        return false;
    };
    for (const QByteArray &name : std::as_const(d->signedFields)) {
        if (listed(names, name))
            continue;
        // With two To fields and To over-signed, "to" is listed three times. A field that is
        // absent and not over-signed is listed zero times and so left out.
        const int count = occurrences(name) + (listed(d->overSigned, name) ? 1 : 0);
        for (int i = 0; i < count; ++i)
            names.append(name.toLower());
    }
    // Over-signed names missing from the signed fields still get their occurrences plus one; those
    // already listed are skipped.
    for (const QByteArray &name : std::as_const(d->overSigned)) {
        if (listed(names, name))
            continue;
        for (int i = occurrences(name) + 1; i > 0; --i)
            names.append(name.toLower());
    }
    if (!listed(names, "from"))
        return failed(QStringLiteral("From must be signed"));

    qint64 total = 0;
    // Also fills total, which l= reports below.
    const QByteArray bodyHash = computeBodyHash(raw, d->bodyRelaxed, HashKind::Sha256, -1, total);

    FieldWriter w(eol);
    w.tag("v", "1");
    w.tag("a", ed ? "ed25519-sha256" : "rsa-sha256");
    w.tag("c", QByteArray(d->headerRelaxed ? "relaxed" : "simple") + '/' + (d->bodyRelaxed ? "relaxed" : "simple"));
    w.tag("d", d->domain);
    w.tag("s", d->selector);
    // With a timestamp of 1000 and a validity of 600, t= is 1000 and x= is 1600.
    const qint64 now = d->timestamp == 0 ? QDateTime::currentSecsSinceEpoch() : d->timestamp;
    if (d->timestamp >= 0)
        w.tag("t", QByteArray::number(now));
    if (d->validity > 0)
        w.tag("x", QByteArray::number(now + d->validity));
    if (!d->identity.isEmpty())
        w.tag("i", d->identity);
    if (d->bodyLengthTag)
        w.tag("l", QByteArray::number(total));
    w.breakLine();
    w.piece("h=", false);
    // Each name carries its own separator, so a fold falls only after a colon; the last one closes
    // the tag with ';'.
    for (qsizetype i = 0; i < names.size(); ++i)
        w.piece(names[i] + (i + 1 < names.size() ? ":" : ";"), false);
    w.breakLine();
    w.piece("bh=" + bodyHash + ';', false);
    w.breakLine();
    // Last and without ';', so the signature can simply be appended to the text.
    w.piece("b=", false);
    QByteArray &text = w.text();

    // The field as the verifier sees it: b= empty, no line end.
    QList<Tag> tags;
    const qsizetype valueOffset = valueOffsetOf(text);
    // Reading the field back checks that it is well formed and gives the place of b=. The tags are
    // views into text, which must not change until the data to sign is gathered.
    if (!parseTagList(QByteArrayView(text).sliced(valueOffset), tags) || !findTag(tags, "b"))
        return failed(QStringLiteral("the signature field could not be written"));
    QByteArray data;
    QList<QByteArrayView> views;
    for (const QByteArray &name : std::as_const(names))
        views.append(name);
    appendSignedHeaderData(data, raw, views, text, *findTag(tags, "b"), valueOffset, d->headerRelaxed);
    const QByteArray signature
        = d->key.sign(HashKind::Sha256, ed ? hashOf(HashKind::Sha256, data) : data).toBase64();
    if (signature.isEmpty())
        return failed(QStringLiteral("signing failed"));
    // An Ed25519 signature of 64 bytes is 88 base64 characters, written as lines of 64 and 24.
    // These folds come after signing but lie within b=, whose value is not part of the signed
    // data.
    for (qsizetype i = 0; i < signature.size(); i += 64) {
        if (i > 0)
            text += eol + '\t';
        text += signature.mid(i, 64);
    }
    // Ends the field, so that the message can follow directly.
    text += eol;
    return text;
}

QByteArray Signer::sign(const QByteArray &message, QString *error) const
{
    const QByteArray field = signatureField(message, error);
    if (field.isEmpty())
        return QByteArray();
    return field + message;
}

} // namespace Dkim
} // namespace Quorvel
