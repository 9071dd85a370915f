// SPDX-License-Identifier: LGPL-2.1-or-later

// The address headers: From, Sender, To, Cc, Bcc, Reply-To and Return-Path.

#include <quorvel/headerparsing.h>
#include <quorvel/headers.h>

#include "diagnostics/parsecontext_p.h"
#include "headers/addressheaders_p.h"
#include "parsing/address_p.h"
#include "util/headerwords_p.h"

#include <utility>

namespace Quorvel
{
namespace Headers
{
namespace Generics
{

bool stringToMailbox(const QByteArray &address, const QString &displayName, Types::Mailbox &mailbox)
{
    mailbox.setName(displayName);
    Types::AddrSpec addrSpec;
    const char *cursor = address.constData();
    const char *const end = cursor + address.size();
    if (!HeaderParsing::parseAngleAddr(cursor, end, addrSpec)) {
        if (!HeaderParsing::parseAddrSpec(cursor, end, addrSpec)) {
            invalidValueWarning(DiagnosticCode::InvalidAddress, nullptr, address, "stringToMailbox: Invalid address");
            return false;
        }
    }
    mailbox.setAddress(addrSpec);
    return true;
}

namespace
{

QStringList displayNamesOf(const QList<Types::Mailbox> &mailboxes)
{
    QStringList names;
    names.reserve(mailboxes.size());
    for (const Types::Mailbox &mailbox : mailboxes) {
        names.append(mailbox.hasName() ? mailbox.name() : mailbox.addrSpec().asString());
    }
    return names;
}

// Appends the mailboxes as 7-bit text, ", " before each one but the very
// first of the field (first tells, and is cleared once one is written).
// A mailbox that writes nothing (an address of control characters only,
// which are never written) is left out with its comma.
void appendMailboxes(QByteArray &out, const QList<Types::Mailbox> &mailboxes, const QByteArray &charset, bool &first)
{
    for (const Types::Mailbox &mailbox : mailboxes) {
        const QByteArray written = mailbox.as7BitString(charset);
        if (written.isEmpty()) {
            continue;
        }
        if (!first) {
            out += ", ";
        }
        first = false;
        out += written;
    }
}

QList<QByteArray> addressesOf(const QList<Types::Mailbox> &mailboxes)
{
    QList<QByteArray> addresses;
    addresses.reserve(mailboxes.size());
    for (const Types::Mailbox &mailbox : mailboxes) {
        addresses.append(mailbox.address());
    }
    return addresses;
}

} // namespace

//-----<Address>-------------------------------------------------------------

Address::Address()
    : Structured(new AddressPrivate)
{
}

Address::Address(AddressPrivate *dd)
    : Structured(dd)
{
}

Address::~Address() = default;

//-----<MailboxList>---------------------------------------------------------

MailboxList::MailboxList()
    : Address(new MailboxListPrivate)
{
}

MailboxList::MailboxList(MailboxListPrivate *dd)
    : Address(dd)
{
}

MailboxList::~MailboxList() = default;

QByteArray MailboxList::as7BitString(bool withFieldName) const
{
    Q_D(const MailboxList);
    if (d->mailboxList.isEmpty()) {
        return QByteArray();
    }

    QByteArray rv;
    if (withFieldName) {
        rv += typeIntro();
    }
    bool first = true;
    appendMailboxes(rv, d->mailboxList, d->encCS, first);
    // Nothing written after the name: no field, rather than one that reads
    // back empty.
    return first ? QByteArray() : rv;
}

void MailboxList::fromUnicodeString(const QString &text, const QByteArray &charset)
{
    setRFC2047Charset(charset);
    from7BitString(encodeHeaderPhrase(text, charset));
}

QString MailboxList::asUnicodeString() const
{
    Q_D(const MailboxList);
    return Types::Mailbox::listToUnicodeString(d->mailboxList);
}

void MailboxList::clear()
{
    Q_D(MailboxList);
    d->mailboxList.clear();
}

bool MailboxList::isEmpty() const
{
    Q_D(const MailboxList);
    return d->mailboxList.isEmpty();
}

void MailboxList::addAddress(const Types::Mailbox &mailbox)
{
    Q_D(MailboxList);
    d->mailboxList.append(mailbox);
}

void MailboxList::addAddress(const QByteArray &address, const QString &displayName)
{
    Types::Mailbox mailbox;
    if (stringToMailbox(address, displayName, mailbox)) {
        addAddress(mailbox);
    }
}

QList<QByteArray> MailboxList::addresses() const
{
    Q_D(const MailboxList);
    return addressesOf(d->mailboxList);
}

QStringList MailboxList::displayNames() const
{
    Q_D(const MailboxList);
    return displayNamesOf(d->mailboxList);
}

QString MailboxList::displayString() const
{
    Q_D(const MailboxList);
    if (d->mailboxList.size() == 1) {
        const Types::Mailbox &mailbox = d->mailboxList.first();
        return mailbox.hasName() ? mailbox.name() : mailbox.addrSpec().asString();
    }
    return displayNamesOf(d->mailboxList).join(QLatin1String(", "));
}

QList<Types::Mailbox> MailboxList::mailboxes() const
{
    Q_D(const MailboxList);
    return d->mailboxList;
}

bool MailboxList::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(MailboxList);
    // RFC 2822 3.6.2 allows no groups in From; read them anyway and keep
    // their members.
    QList<Types::Address> addressList;
    if (!HeaderParsing::parseAddressList(scursor, send, addressList, isCRLF)) {
        return false;
    }

    d->mailboxList.clear();
    if (addressList.size() > 1) {
        qsizetype count = 0;
        for (const Types::Address &address : std::as_const(addressList)) {
            count += address.members.size();
        }
        d->mailboxList.reserve(count);
    }
    for (Types::Address &address : addressList) {
        if (!address.groupName.isEmpty()) {
            tokenizerWarning(DiagnosticCode::InvalidAddress, nullptr, QByteArrayView(type()),
                "mailbox groups in header disallowing them! Name: \"", address.groupName, "\"", Qt::endl);
        }
        // The list of a lone address becomes the field's: a From of one
        // mailbox is one list, not two; several are gathered into a list
        // made once at its size.
        if (addressList.size() == 1) {
            d->mailboxList = std::move(address.members);
        } else {
            d->mailboxList += address.members;
        }
    }
    return true;
}

//-----<SingleMailbox>-------------------------------------------------------

SingleMailbox::SingleMailbox() = default;

SingleMailbox::~SingleMailbox() = default;

bool SingleMailbox::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    if (!MailboxList::parse(scursor, send, isCRLF)) {
        return false;
    }
    if (mailboxes().size() > 1) {
        tokenizerWarning(DiagnosticCode::InvalidAddress, nullptr, QByteArrayView(type()),
            "multiple mailboxes in header allowing only a single one!", Qt::endl);
    }
    return true;
}

//-----<AddressList>---------------------------------------------------------

AddressList::AddressList()
    : Address(new AddressListPrivate)
{
}

AddressList::AddressList(AddressListPrivate *dd)
    : Address(dd)
{
}

AddressList::~AddressList() = default;

QByteArray AddressList::as7BitString(bool withFieldName) const
{
    Q_D(const AddressList);
    if (d->addressList.isEmpty()) {
        return QByteArray();
    }

    QByteArray rv;
    if (withFieldName) {
        rv += typeIntro();
    }
    // Groups are flattened: their names and delimiters are not written. A
    // group without members is the exception ("undisclosed-recipients:;",
    // RFC 5322 3.4): flattened, it would leave the field empty, and a field
    // written empty is gone when read again.
    bool first = true;
    for (const Types::Address &address : d->addressList) {
        if (address.members.isEmpty() && !address.groupName.isEmpty()) {
            if (!first) {
                rv += ", ";
            }
            first = false;
            rv += encodeDisplayName(address.groupName, d->encCS);
            rv += ":;";
            continue;
        }
        appendMailboxes(rv, address.members, d->encCS, first);
    }
    return first ? QByteArray() : rv;
}

void AddressList::fromUnicodeString(const QString &text, const QByteArray &charset)
{
    setRFC2047Charset(charset);
    from7BitString(encodeHeaderPhrase(text, charset));
}

QString AddressList::asUnicodeString() const
{
    return Types::Mailbox::listToUnicodeString(mailboxes());
}

void AddressList::clear()
{
    Q_D(AddressList);
    d->addressList.clear();
}

bool AddressList::isEmpty() const
{
    Q_D(const AddressList);
    return d->addressList.isEmpty();
}

void AddressList::addAddress(const Types::Mailbox &mailbox)
{
    Q_D(AddressList);
    Types::Address address;
    address.members.append(mailbox);
    d->addressList.append(address);
}

void AddressList::addAddress(const QByteArray &address, const QString &displayName)
{
    Types::Mailbox mailbox;
    if (stringToMailbox(address, displayName, mailbox)) {
        addAddress(mailbox);
    }
}

QList<QByteArray> AddressList::addresses() const
{
    return addressesOf(mailboxes());
}

QStringList AddressList::displayNames() const
{
    return displayNamesOf(mailboxes());
}

QString AddressList::displayString() const
{
    return displayNames().join(QLatin1String(", "));
}

QList<Types::Mailbox> AddressList::mailboxes() const
{
    Q_D(const AddressList);
    // One address, the usual case, hands out its members shared.
    if (d->addressList.size() == 1) {
        return d->addressList.first().members;
    }
    QList<Types::Mailbox> result;
    qsizetype count = 0;
    for (const Types::Address &address : d->addressList) {
        count += address.members.size();
    }
    result.reserve(count);
    for (const Types::Address &address : d->addressList) {
        result += address.members;
    }
    return result;
}

bool AddressList::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(AddressList);
    QList<Types::Address> addressList;
    if (!HeaderParsing::parseAddressList(scursor, send, addressList, isCRLF)) {
        return false;
    }
    d->addressList = std::move(addressList);
    return true;
}

} // namespace Generics

//-----<ReturnPath>----------------------------------------------------------

ReturnPath::ReturnPath()
    : Generics::Address(new ReturnPathPrivate)
{
}

ReturnPath::~ReturnPath() = default;

QByteArray ReturnPath::as7BitString(bool withFieldName) const
{
    Q_D(const ReturnPath);
    if (isEmpty()) {
        return QByteArray();
    }

    QByteArray rv;
    if (withFieldName) {
        rv += typeIntro();
    }
    // A return path carries no display name (RFC 2822 3.6.7): a name read
    // from a sloppy field is kept but not written back.
    rv += '<';
    // Text above ASCII as UTF-8 (RFC 6532), which reads back as written.
    const QByteArray address = d->mailbox.addrSpec().asString().toUtf8();
    if (address.startsWith('@')) {
        rv += "\"\""; // an empty local part, which "<@domain>" would not be read as
    }
    rv += address;
    rv += '>';
    return rv;
}

void ReturnPath::clear()
{
    Q_D(ReturnPath);
    d->mailbox.setAddress(Types::AddrSpec());
    d->mailbox.setName(QString());
}

bool ReturnPath::isEmpty() const
{
    Q_D(const ReturnPath);
    // Only the address is written: a return path of a name alone, or of an
    // address of control characters alone, would go out as "<>" and read
    // back as no path.
    return d->mailbox.addrSpec().asString().isEmpty();
}

bool ReturnPath::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    Q_D(ReturnPath);
    HeaderParsing::ScanState state;
    HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
    if (scursor == send) {
        return false;
    }

    const char *const start = scursor;
    Types::Mailbox mailbox;
    if (!HeaderParsing::parseMailbox(scursor, send, mailbox, isCRLF, state)) {
        // The empty path "<>" is no mailbox.
        scursor = start;
        if (*scursor != '<') {
            return false;
        }
        ++scursor;
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send || *scursor != '>') {
            return false;
        }
        ++scursor;
        mailbox = Types::Mailbox();
    } else if (mailbox.hasName()) {
        tokenizerWarning(DiagnosticCode::InvalidAddress, start, QByteArrayView(type()), "display-name \"",
            mailbox.name(), "\" in Return-Path!", Qt::endl);
    }

    d->mailbox = mailbox;

    HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
    if (scursor != send) {
        tokenizerWarning(DiagnosticCode::InvalidAddress, scursor, QByteArrayView(type()),
            "trailing garbage after angle-addr in Return-Path!", Qt::endl);
    }
    return true;
}

//-----<concrete address headers>--------------------------------------------

From::From() = default;
From::~From() = default;

Sender::Sender() = default;
Sender::~Sender() = default;

To::To() = default;
To::~To() = default;

Cc::Cc() = default;
Cc::~Cc() = default;

Bcc::Bcc() = default;
Bcc::~Bcc() = default;

ReplyTo::ReplyTo() = default;
ReplyTo::~ReplyTo() = default;

} // namespace Headers
} // namespace Quorvel
