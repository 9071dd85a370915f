// SPDX-License-Identifier: LGPL-2.1-or-later

// News and control headers (RFC 1036, and the Mail-Copies-To convention):
// Control, Mail-Copies-To, Newsgroups, Followup-To and Lines.

#include "headers/newsheaders_p.h"
#include "parsing/scanner_p.h"

#include "util/headerwords_p.h"

#include <quorvel/headerparsing.h>

#include <QByteArrayView>

namespace Quorvel
{
namespace Headers
{

namespace
{

// Space and the control characters TAB to CR end a word of these headers.
bool isWordEnd(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isKeyword(const char *cursor, const char *end, const char *keyword)
{
    const QByteArrayView word(keyword);
    return end - cursor == word.size() && qstrnicmp(cursor, word.size(), word.data(), word.size()) == 0;
}

} // namespace

// Control

Control::Control()
    : Generics::Structured(new ControlPrivate)
{
}

Control::~Control() = default;

QByteArray Control::as7BitString(bool withFieldName) const
{
    if (isEmpty()) {
        return {};
    }
    // Written so that it reads back as written. Controls go out as blanks;
    // the reader takes the type up to the first blank and skips the blanks
    // and comments before the argument. So a type that now holds a blank is
    // cut there and its rest begins the argument, blanks before the argument
    // are left out, and a '(' that would begin the type (once a control
    // before it is a blank) or the argument goes out as '_': the reader
    // would skip it as a comment. The rest of the argument stays byte for
    // byte.
    const ControlPrivate *d = d_func();
    QByteArray text = withoutControls(d->typeBytes);
    if (!d->parameterBytes.isEmpty()) {
        text += ' ';
        text += withoutControls(d->parameterBytes);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    qsizetype at = 0;
    while (at < text.size() && isBlank(text.at(at))) {
        ++at;
    }
    const qsizetype typeStart = at;
    while (at < text.size() && !isBlank(text.at(at))) {
        ++at;
    }
    if (at == typeStart) {
        return {}; // nothing that would be read back as a command
    }
    QByteArray type = text.mid(typeStart, at - typeStart);
    if (type.startsWith('(')) {
        type[0] = '_';
    }
    while (at < text.size() && isBlank(text.at(at))) {
        ++at;
    }
    QByteArray argument = text.mid(at);
    if (argument.startsWith('(')) {
        argument[0] = '_';
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += type;
    if (!argument.isEmpty()) {
        result += ' ';
        result += argument;
    }
    return result;
}

void Control::clear()
{
    ControlPrivate *d = d_func();
    d->typeBytes.clear();
    d->parameterBytes.clear();
}

bool Control::isEmpty() const
{
    return d_func()->typeBytes.isEmpty();
}

QByteArray Control::controlType() const
{
    return d_func()->typeBytes;
}

QByteArray Control::parameter() const
{
    return d_func()->parameterBytes;
}

bool Control::isCancel() const
{
    return d_func()->typeBytes.toLower() == "cancel";
}

void Control::setCancel(const QByteArray &messageId)
{
    ControlPrivate *d = d_func();
    d->typeBytes = "cancel";
    d->parameterBytes = messageId;
}

bool Control::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    ControlPrivate *d = d_func();
    clear();
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    if (scursor == send) {
        return false;
    }
    const char *const typeStart = scursor;
    while (scursor != send && !isWordEnd(*scursor)) {
        ++scursor;
    }
    d->typeBytes = QByteArray(typeStart, scursor - typeStart);

    // The rest is the command's argument, kept byte for byte.
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    d->parameterBytes = QByteArray(scursor, send - scursor);
    scursor = send;
    return true;
}

// MailCopiesTo

MailCopiesTo::MailCopiesTo()
    : Generics::AddressList(new MailCopiesToPrivate)
{
}

MailCopiesTo::~MailCopiesTo() = default;

QByteArray MailCopiesTo::as7BitString(bool withFieldName) const
{
    const MailCopiesToPrivate *d = d_func();
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    if (!AddressList::isEmpty()) {
        result += AddressList::as7BitString(false);
    } else if (d->alwaysFlag) {
        result += "poster";
    } else if (d->neverFlag) {
        result += "nobody";
    }
    return result;
}

QString MailCopiesTo::asUnicodeString() const
{
    const MailCopiesToPrivate *d = d_func();
    if (!AddressList::isEmpty()) {
        return AddressList::asUnicodeString();
    }
    if (d->alwaysFlag) {
        return QStringLiteral("poster");
    }
    if (d->neverFlag) {
        return QStringLiteral("nobody");
    }
    return QString();
}

void MailCopiesTo::clear()
{
    MailCopiesToPrivate *d = d_func();
    AddressList::clear();
    d->alwaysFlag = false;
    d->neverFlag = false;
}

bool MailCopiesTo::isEmpty() const
{
    const MailCopiesToPrivate *d = d_func();
    return AddressList::isEmpty() && !d->alwaysFlag && !d->neverFlag;
}

bool MailCopiesTo::alwaysCopy() const
{
    return !AddressList::isEmpty() || d_func()->alwaysFlag;
}

void MailCopiesTo::setAlwaysCopy()
{
    clear();
    d_func()->alwaysFlag = true;
}

bool MailCopiesTo::neverCopy() const
{
    return d_func()->neverFlag;
}

void MailCopiesTo::setNeverCopy()
{
    clear();
    d_func()->neverFlag = true;
}

bool MailCopiesTo::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    MailCopiesToPrivate *d = d_func();
    clear();
    // The keywords must fill the value exactly; with blanks around them they
    // are read as an address list.
    if (isKeyword(scursor, send, "never") || isKeyword(scursor, send, "nobody")) {
        d->neverFlag = true;
        scursor = send;
        return true;
    }
    if (isKeyword(scursor, send, "always") || isKeyword(scursor, send, "poster")) {
        d->alwaysFlag = true;
        scursor = send;
        return true;
    }
    return AddressList::parse(scursor, send, isCRLF);
}

// Newsgroups

Newsgroups::Newsgroups()
    : Generics::Structured(new NewsgroupsPrivate)
{
}

Newsgroups::~Newsgroups() = default;

QByteArray Newsgroups::as7BitString(bool withFieldName) const
{
    if (isEmpty()) {
        return {};
    }
    // A group name holds no blanks: the reader ends a name at a blank or a
    // comma. Controls go out as blanks, so a name that holds either is
    // written as the names the reader will find in it; and a '(' after a
    // blank would start a comment there, so it goes out as '_'. An empty
    // name between two others stays the empty element it was read from
    // ("a,,b").
    QList<QByteArray> written;
    qsizetype length = 0;
    bool anyName = false;
    for (const QByteArray &name : d_func()->groupNames) {
        const QByteArray text = withoutControls(name).simplified();
        if (text.isEmpty()) {
            written.append(QByteArray());
            continue;
        }
        for (const QByteArray &piece : text.split(' ')) {
            written.append(piece.startsWith('(') ? '_' + piece.mid(1) : piece);
            length += piece.size() + 1;
            anyName = true;
        }
    }
    // Blanks and commas alone would be read as no group at all; and the
    // reader finds no empty element before the first name or after the last.
    if (!anyName) {
        return QByteArray();
    }
    while (written.first().isEmpty()) {
        written.removeFirst();
    }
    while (written.last().isEmpty()) {
        written.removeLast();
    }
    // A list too long for one line gets a blank after each comma (RFC 5536
    // 3.1.4 allows folding there), so that it can be folded.
    const QByteArray separator = length > 60 ? QByteArrayLiteral(", ") : QByteArrayLiteral(",");
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += written.join(separator);
    return result;
}

void Newsgroups::fromUnicodeString(const QString &text, const QByteArray &charset)
{
    Q_UNUSED(charset)
    // Group names are read and written as UTF-8; the caller's charset has
    // no say.
    from7BitString(text.toUtf8());
    d_func()->encCS = internCharset("UTF-8");
}

QString Newsgroups::asUnicodeString() const
{
    return QString::fromUtf8(as7BitString(false));
}

void Newsgroups::clear()
{
    d_func()->groupNames.clear();
}

bool Newsgroups::isEmpty() const
{
    return d_func()->groupNames.isEmpty();
}

QList<QByteArray> Newsgroups::groups() const
{
    return d_func()->groupNames;
}

void Newsgroups::setGroups(const QList<QByteArray> &groups)
{
    d_func()->groupNames = groups;
}

bool Newsgroups::isCrossposted() const
{
    return d_func()->groupNames.size() > 1;
}

bool Newsgroups::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    NewsgroupsPrivate *d = d_func();
    clear();
    // One state for the whole value keeps many "(=?a?b?c)" comments linear.
    HeaderParsing::ScanState state;
    while (true) {
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor != send && *scursor == ',') {
            ++scursor;
        }
        HeaderParsing::eatCFWS(scursor, send, isCRLF, state);
        if (scursor == send) {
            return true;
        }
        // Two commas in a row give an empty name; the next round steps over
        // the second comma.
        const char *const start = scursor;
        while (scursor != send && !isWordEnd(*scursor) && *scursor != ',') {
            ++scursor;
        }
        if (scursor == start && *scursor != ',') {
            // A line end or other control byte that the comment skipper
            // leaves alone would stop every round here; step over it, or the
            // loop would append empty names for ever.
            ++scursor;
            continue;
        }
        d->groupNames.append(QByteArray(start, scursor - start));
    }
}

FollowUpTo::FollowUpTo() = default;
FollowUpTo::~FollowUpTo() = default;

// Lines

Lines::Lines()
    : Generics::Structured(new LinesPrivate)
{
}

Lines::~Lines() = default;

QByteArray Lines::as7BitString(bool withFieldName) const
{
    if (isEmpty()) {
        return {};
    }
    QByteArray result;
    if (withFieldName) {
        result = typeIntro();
    }
    result += QByteArray::number(d_func()->count);
    return result;
}

QString Lines::asUnicodeString() const
{
    if (isEmpty()) {
        return QString();
    }
    return QString::number(d_func()->count);
}

void Lines::clear()
{
    d_func()->count = -1;
}

bool Lines::isEmpty() const
{
    return d_func()->count == -1;
}

int Lines::numberOfLines() const
{
    return d_func()->count;
}

void Lines::setNumberOfLines(int lines)
{
    d_func()->count = lines;
}

bool Lines::parse(const char *&scursor, const char *const send, bool isCRLF)
{
    HeaderParsing::eatCFWS(scursor, send, isCRLF);
    // parseDigits refuses numbers beyond the int range.
    if (HeaderParsing::parseDigits(scursor, send, d_func()->count) == 0) {
        clear();
        return false;
    }
    return true;
}

} // namespace Headers
} // namespace Quorvel
