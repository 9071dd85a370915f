// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the reading and writing of Authentication-Results
// values (RFC 8601), and the field the verifier writes for its results.

#include <quorvel/authenticationresults.h>
#include <quorvel/dkim.h>

#include "canonical_p.h"

namespace Quorvel
{
namespace Dkim
{

namespace
{

// tspecials of RFC 2045 and the controls end a token; '/' and '=' too.
bool isTokenChar(char c)
{
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control in the
    // next test. As unsigned it is above 0x7f and counts as a token character.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f)
        return false;
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
        return false;
    default:
        return true;
    }
}

// A cursor over a value. Comments nest; a depth counter, no recursion.
class Reader
{
public:
    // Holds a view and a position only, so the bytes must outlive it and a copy is cheap. parse()
    // uses copies to look ahead and drops them when the guess was wrong.
    explicit Reader(QByteArrayView v)
        : m_v(v)
    {
    }
    void skipCfws()
    {
        while (m_pos < m_v.size()) {
            const char c = m_v[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '(') {
                // The loop below reads the opening parenthesis again and raises the depth to 1. In
                // "(a (b) c)" the depth goes 1, 2, 1, 0 and the comment ends at the last byte. An
                // unclosed comment runs to the end of the value.
                int depth = 0;
                while (m_pos < m_v.size()) {
                    const char d = m_v[m_pos++];
                    // The byte after a backslash is passed over, so "\)" does not close a comment.
                    if (d == '\\' && m_pos < m_v.size())
                        ++m_pos;
                    else if (d == '(')
                        ++depth;
                    else if (d == ')' && --depth == 0)
                        break;
                }
            } else {
                break;
            }
        }
    }
    bool atEnd()
    {
        skipCfws();
        return m_pos >= m_v.size();
    }
    // When another character is next, only blanks and comments have been passed, so the caller can
    // go on to try something else.
    bool take(char c)
    {
        skipCfws();
        if (m_pos < m_v.size() && m_v[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    char peek()
    {
        skipCfws();
        // '\0' marks the end; it equals none of the characters parse() compares with.
        return m_pos < m_v.size() ? m_v[m_pos] : '\0';
    }
    // A Keyword of RFC 8601: letters, digits, '-' and '_'.
    QByteArray token()
    {
        // Stops at the first byte outside the set, so "header.d" yields "header" and leaves the
        // dot for take(). An empty result means no keyword starts here.
        skipCfws();
        const qsizetype start = m_pos;
        while (m_pos < m_v.size()) {
            const char c = m_v[m_pos];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                break;
            ++m_pos;
        }
        return m_v.sliced(start, m_pos - start).toByteArray();
    }
    // A quoted string, or a run of bytes up to a blank, ';' or '(' (so an
    // address or a domain, as pvalue allows).
    QByteArray value(bool &ok)
    {
        skipCfws();
        // Stays false until a value is complete. A quoted empty string is a value and sets it to
        // true; an empty bare run does not.
        ok = false;
        QByteArray out;
        if (m_pos < m_v.size() && m_v[m_pos] == '"') {
            ++m_pos;
            while (m_pos < m_v.size() && m_v[m_pos] != '"') {
                // A backslash is dropped and the byte after it kept, even a quote. One that is the
                // very last byte has nothing to escape and is kept itself.
                if (m_v[m_pos] == '\\' && m_pos + 1 < m_v.size())
                    ++m_pos;
                // Line breaks inside a quoted string come from folding and are left out; the blank
                // after them stays.
                if (m_v[m_pos] != '\r' && m_v[m_pos] != '\n')
                    out.append(m_v[m_pos]);
                ++m_pos;
            }
            // No closing quote was found: the text read so far is returned with ok still false.
            if (m_pos >= m_v.size())
                return out;
            ++m_pos;
            ok = true;
            return out;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_v.size()) {
            const char c = m_v[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '(' || c == '"')
                break;
            ++m_pos;
        }
        out = m_v.sliced(start, m_pos - start).toByteArray();
        ok = !out.isEmpty();
        return out;
    }

private:
    QByteArrayView m_v;
    qsizetype m_pos = 0;
};

bool isAllDigits(const QByteArray &s)
{
    // Nine digits at most, so that toInt() cannot overflow: 999999999 fits in 32 bits, while ten
    // digits might not.
    if (s.isEmpty() || s.size() > 9)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QByteArray quotedIfNeeded(const QByteArray &value, bool allowAt)
{
    bool plain = !value.isEmpty();
    for (char c : value) {
        if (!isTokenChar(c) && !(allowAt && (c == '@' || c == '/' || c == '=')))
            plain = false;
    }
    if (plain)
        return value;
    QByteArray out = "\"";
    for (char c : value) {
        // Quote and backslash get a backslash in front, which value() removes again on reading.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace

// The first match wins when a property occurs twice. An absent property and one with an empty
// value both give an empty result.
QByteArray AuthMethodResult::property(QByteArrayView type, QByteArrayView name) const
{
    for (const AuthProperty &p : properties) {
        if (equalsIgnoringCase(p.type, type) && equalsIgnoringCase(p.property, name))
            return p.value;
    }
    return QByteArray();
}

bool AuthenticationResults::parse(QByteArrayView text, AuthenticationResults &out, int *arc)
{
    // Clears what an earlier call left. On a return of false, out may hold the part read so far,
    // so it is of use only after true.
    out = AuthenticationResults();
    Reader r(text);
    if (arc) {
        *arc = 0;
        // "i=N;" of ARC-Authentication-Results.
        Reader probe = r;
        // The prefix is tried on a copy. Without "i=" the reader stays at the start and *arc stays
        // 0; once "i=" is seen, a bad number or a missing ';' is an error. "i=2; mx.example.org;
        // none" sets 2 and goes on at the host name.
        if (probe.token() == "i" && probe.take('=')) {
            const QByteArray n = probe.token();
            if (!isAllDigits(n) || !probe.take(';'))
                return false;
            *arc = n.toInt();
            r = probe;
        }
    }
    bool ok = false;
    out.authservId = r.value(ok);
    if (!ok)
        return false;
    // The version is optional: "mx.example.org 1;" has one, "mx.example.org;" leaves the default.
    if (r.peek() >= '0' && r.peek() <= '9') {
        const QByteArray version = r.token();
        if (!isAllDigits(version))
            return false;
        out.version = version.toInt();
    }
    if (!r.take(';'))
        return false;
    {
        Reader probe = r;
        // "none" must stand alone, apart from a closing ';'. It gives true with no results, while
        // "none; dkim=pass" gives false. If '=' follows the word, the copy is dropped and the loop
        // reads it as a method.
        if (probe.token().toLower() == "none" && (probe.atEnd() || probe.take(';'))) {
            return probe.atEnd();
        }
    }
    while (true) {
        AuthMethodResult m;
        m.method = r.token().toLower();
        if (m.method.isEmpty())
            return false;
        if (r.take('/')) {
            const QByteArray version = r.token();
            if (!isAllDigits(version))
                return false;
            m.methodVersion = version.toInt();
        }
        if (!r.take('='))
            return false;
        m.result = r.token().toLower();
        if (m.result.isEmpty())
            return false;
        while (!r.atEnd() && r.peek() != ';') {
            const QByteArray word = r.token();
            if (word.isEmpty())
                return false;
            // The '=' tells the reason from a property whose type is called "reason", which would
            // have a dot next.
            if (equalsIgnoringCase(word, "reason") && r.peek() == '=') {
                r.take('=');
                m.reason = r.value(ok);
                if (!ok)
                    return false;
                continue;
            }
            AuthProperty p;
            // In "header.d=example.org" the type is "header", the property "d" and the value
            // "example.org". Only the type is lowered in case; property() ignores case for both.
            p.type = word.toLower();
            if (!r.take('.'))
                return false;
            p.property = r.token();
            if (p.property.isEmpty() || !r.take('='))
                return false;
            p.value = r.value(ok);
            if (!ok)
                return false;
            m.properties.append(p);
        }
        out.results.append(m);
        // The inner loop stops only at ';' or at the end, so a failure here means the end was
        // reached. A ';' with nothing after it is accepted by the test that follows.
        if (!r.take(';'))
            break;
        if (r.atEnd())
            break;
    }
    return r.atEnd();
}

// Each result goes on a line of its own, begun by eol and a tab, so eol decides how the value is
// folded. Method, result, type and property names are written as they are and must already be
// keywords; only the free values are quoted. Versions of 0 are left out.
QByteArray AuthenticationResults::toValue(const QByteArray &eol) const
{
    QByteArray out = quotedIfNeeded(authservId, false);
    if (version > 0)
        out += ' ' + QByteArray::number(version);
    // The form parse() reads back as an empty list of results.
    if (results.isEmpty())
        return out + "; none";
    for (qsizetype i = 0; i < results.size(); ++i) {
        const AuthMethodResult &m = results[i];
        out += ';' + eol + '\t' + m.method;
        if (m.methodVersion > 0)
            out += '/' + QByteArray::number(m.methodVersion);
        out += '=' + m.result;
        if (!m.reason.isEmpty())
            out += " reason=" + quotedIfNeeded(m.reason, false);
        for (const AuthProperty &p : m.properties)
            out += ' ' + p.type + '.' + p.property + '=' + quotedIfNeeded(p.value, true);
    }
    return out;
}

QByteArray Verifier::authenticationResults(const QByteArray &authservId, const QList<SignatureResult> &results)
{
    AuthenticationResults ar;
    ar.authservId = authservId;
    for (const SignatureResult &r : results) {
        AuthMethodResult m;
        m.method = "dkim";
        m.result = statusName(r.status);
        m.reason = reasonText(r.reason);
        auto add = [&m](const char *property, const QByteArray &value) {
            // Properties the signature did not supply are left out, so that no empty quoted value
            // is written.
            if (!value.isEmpty())
                m.properties.append(AuthProperty { "header", property, value });
        };
        add("d", r.domain);
        add("s", r.selector);
        add("i", r.identity);
        add("a", r.algorithm);
        // The first eight characters of b= tell apart signatures of one domain (RFC 6008).
        add("b", r.signature.left(8));
        ar.results.append(m);
    }
    // A message without signatures is reported as "dkim=none", which says that DKIM was checked;
    // an empty list would give a plain "none" with no method named.
    if (results.isEmpty()) {
        AuthMethodResult none;
        none.method = "dkim";
        none.result = "none";
        ar.results.append(none);
    }
    // Folded with CRLF and without a line break at its end; the caller adds that.
    return "Authentication-Results: " + ar.toValue("\r\n");
}

QByteArray Verifier::addAuthenticationResults(const QByteArray &message, const QByteArray &authservId) const
{
    const RawMessage raw = splitMessage(message);
    const QByteArray eol = raw.crlf ? "\r\n" : "\n";
    // The message is verified as it came in, before the new field is put on top of it.
    QByteArray field = authenticationResults(authservId, verify(message));
    // The field was folded with CRLF; in a message with bare LF its inner breaks are changed to
    // match, so that the result does not mix line endings.
    if (!raw.crlf)
        field.replace("\r\n", "\n");
    return field + eol + message;
}

} // namespace Dkim
} // namespace Quorvel
