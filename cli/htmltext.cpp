// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the HTML to plain text conversion of the text command:
// a single forward pass over the characters with a small writer that
// collapses white space and line breaks.

#include "htmltext.h"

#include <algorithm>

namespace QuorvelCli
{

namespace
{

struct NamedEntity {
    const char *name;
    char16_t value;
};

// The entities that mail actually uses; others stay as written.
constexpr NamedEntity NamedEntities[] = {
    { "amp", u'&' },       { "lt", u'<' },        { "gt", u'>' },        { "quot", u'"' },
    { "apos", u'\'' },     { "nbsp", 0x00A0 },    { "copy", 0x00A9 },    { "reg", 0x00AE },
    { "trade", 0x2122 },   { "hellip", 0x2026 },  { "mdash", 0x2014 },   { "ndash", 0x2013 },
    { "lsquo", 0x2018 },   { "rsquo", 0x2019 },   { "ldquo", 0x201C },   { "rdquo", 0x201D },
    { "laquo", 0x00AB },   { "raquo", 0x00BB },   { "bull", 0x2022 },    { "middot", 0x00B7 },
    { "euro", 0x20AC },    { "pound", 0x00A3 },   { "cent", 0x00A2 },    { "yen", 0x00A5 },
    { "deg", 0x00B0 },     { "times", 0x00D7 },   { "shy", 0x00AD },     { "sect", 0x00A7 },
    { "auml", 0x00E4 },    { "ouml", 0x00F6 },    { "uuml", 0x00FC },    { "Auml", 0x00C4 },
    { "Ouml", 0x00D6 },    { "Uuml", 0x00DC },    { "szlig", 0x00DF },   { "eacute", 0x00E9 },
    { "egrave", 0x00E8 },  { "ecirc", 0x00EA },   { "aacute", 0x00E1 },  { "agrave", 0x00E0 },
    { "acirc", 0x00E2 },   { "ccedil", 0x00E7 },  { "ntilde", 0x00F1 },  { "oacute", 0x00F3 },
    { "uacute", 0x00FA },  { "iacute", 0x00ED },  { "Eacute", 0x00C9 },  { "zwnj", 0x200C },
    { "zwj", 0x200D },     { "thinsp", 0x2009 },  { "ensp", 0x2002 },    { "emsp", 0x2003 },
};

constexpr qsizetype MaxEntityName = 8;

// Elements whose content is never shown.
bool isHiddenElement(const QString &name)
{
    return name == u"script" || name == u"style" || name == u"head" || name == u"template";
}

// Line breaks an element's start or end puts around its content: 2 for a
// paragraph, 1 for other blocks, 0 for inline elements.
int breaksAround(const QString &name)
{
    static const char16_t *const paragraphs[] = { u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6",
                                                 u"blockquote", u"pre", u"table", u"ul", u"ol", u"dl" };
    static const char16_t *const blocks[] = { u"div", u"li", u"tr", u"hr", u"section", u"article", u"header",
                                             u"footer", u"form", u"dt", u"dd", u"address", u"center",
                                             u"caption", u"nav", u"aside", u"main", u"figure", u"body" };
    for (const char16_t *p : paragraphs) {
        if (name == p) {
            return 2;
        }
    }
    for (const char16_t *b : blocks) {
        if (name == b) {
            return 1;
        }
    }
    return 0;
}

class TextWriter
{
public:
    void character(QChar c)
    {
        if (m_preDepth == 0 && c.isSpace() && c != QChar(0x00A0)) {
            m_space = true;
            return;
        }
        if (c == QLatin1Char('\n')) {
            m_out += c;
            m_breaks = 0;
            m_space = false;
            return;
        }
        flush();
        m_out += c;
    }
    void text(const QString &text)
    {
        for (QChar c : text) {
            character(c);
        }
    }
    /// Asks for at least n line breaks before the next text.
    void breakAtLeast(int n)
    {
        m_breaks = std::max(m_breaks, n);
        m_space = false;
    }
    /// One more line break (<br>), at most two in a row.
    void lineBreak()
    {
        m_breaks = std::min(m_breaks + 1, 2);
        if (lineEndsInOutput() + m_breaks > 2) {
            m_breaks = std::max(0, 2 - lineEndsInOutput());
        }
        m_space = false;
    }
    /// A separation between cells of a table row.
    void cellBreak()
    {
        if (!m_out.isEmpty() && !m_out.endsWith(QLatin1Char('\n'))) {
            m_space = true;
        }
    }
    void enterPre() { ++m_preDepth; }
    void leavePre() { m_preDepth = std::max(0, m_preDepth - 1); }

    QString finish()
    {
        while (!m_out.isEmpty() && m_out.back().isSpace()) {
            m_out.chop(1);
        }
        if (!m_out.isEmpty()) {
            m_out += QLatin1Char('\n');
        }
        return m_out;
    }

private:
    int lineEndsInOutput() const
    {
        int n = 0;
        for (qsizetype i = m_out.size() - 1; i >= 0 && m_out.at(i) == QLatin1Char('\n') && n < 2; --i) {
            ++n;
        }
        return n;
    }
    void flush()
    {
        if (m_out.isEmpty()) {
            m_breaks = 0;
            m_space = false;
            return;
        }
        const int wanted = std::max(0, m_breaks - lineEndsInOutput());
        if (m_breaks > 0) {
            m_out += QString(wanted, QLatin1Char('\n'));
        } else if (m_space && !m_out.endsWith(QLatin1Char('\n'))) {
            m_out += QLatin1Char(' ');
        }
        m_breaks = 0;
        m_space = false;
    }

    QString m_out;
    int m_breaks = 0;
    bool m_space = false;
    int m_preDepth = 0;
};

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The value of c as a decimal or hexadecimal digit; -1 when it is none.
int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (hex && u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (hex && u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Reads an entity that starts at html[i] == '&'. Gives the text it stands for
// and moves i past it; "&" alone when it is no entity it knows.
QString readEntity(const QString &html, qsizetype &i)
{
    const qsizetype start = i + 1;
    const qsizetype size = html.size();
    if (start < size && html.at(start) == QLatin1Char('#')) {
        qsizetype j = start + 1;
        const bool hex = j < size && (html.at(j) == QLatin1Char('x') || html.at(j) == QLatin1Char('X'));
        if (hex) {
            ++j;
        }
        char32_t value = 0;
        const qsizetype digitsStart = j;
        for (; j < size && j - digitsStart < 8; ++j) {
            const int digit = digitValue(html.at(j), hex);
            if (digit < 0) {
                break;
            }
            value = value * (hex ? 16 : 10) + char32_t(digit);
        }
        if (j == digitsStart) {
            i = start;
            return QStringLiteral("&");
        }
        if (j < size && html.at(j) == QLatin1Char(';')) {
            ++j;
        }
        i = j;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            value = 0xFFFD;
        }
        return QString::fromUcs4(&value, 1);
    }
    qsizetype j = start;
    while (j < size && j - start < MaxEntityName && isAsciiAlnum(html.at(j))) {
        ++j;
    }
    const QString name = html.mid(start, j - start);
    for (const NamedEntity &entity : NamedEntities) {
        if (name == QLatin1String(entity.name)) {
            if (j < size && html.at(j) == QLatin1Char(';')) {
                ++j;
            }
            i = j;
            return QString(QChar(entity.value));
        }
    }
    i = start;
    return QStringLiteral("&");
}

// Moves i past the '>' that ends the tag starting at html[i] == '<', minding
// quoted attribute values; to the end when there is none.
void skipTag(const QString &html, qsizetype &i)
{
    QChar quote;
    for (++i; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            ++i;
            return;
        }
    }
}

// Moves i past the end tag </name>, the end of a hidden element's content;
// to the end when there is none.
void skipHiddenContent(const QString &html, qsizetype &i, const QString &name)
{
    const QString closing = QLatin1String("</") + name;
    const qsizetype found = html.indexOf(closing, i, Qt::CaseInsensitive);
    if (found < 0) {
        i = html.size();
        return;
    }
    i = found;
    skipTag(html, i);
}

} // namespace

QString htmlToText(const QString &html)
{
    TextWriter writer;
    const qsizetype size = html.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            writer.text(readEntity(html, i));
            continue;
        }
        if (c != QLatin1Char('<')) {
            writer.character(c);
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        const qsizetype nameStart = i + 1 + (i + 1 < size && html.at(i + 1) == QLatin1Char('/') ? 1 : 0);
        const bool closing = nameStart == i + 2;
        if (nameStart >= size || !isAsciiLetter(html.at(nameStart))) {
            if (nameStart < size && (html.at(nameStart) == QLatin1Char('!') || html.at(nameStart) == QLatin1Char('?'))) {
                skipTag(html, i); // <!DOCTYPE ...>, <?xml ...?>
            } else {
                writer.character(c); // a '<' that starts no tag is text
                ++i;
            }
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && isAsciiAlnum(html.at(nameEnd))) {
            ++nameEnd;
        }
        const QString name = html.mid(nameStart, nameEnd - nameStart).toLower();
        skipTag(html, i);
        if (!closing && isHiddenElement(name)) {
            skipHiddenContent(html, i, name);
            continue;
        }
        if (name == u"br") {
            writer.lineBreak();
        } else if (name == u"td" || name == u"th") {
            writer.cellBreak();
        } else if (const int breaks = breaksAround(name)) {
            writer.breakAtLeast(breaks);
            if (name == u"pre") {
                closing ? writer.leavePre() : writer.enterPre();
            } else if (name == u"li" && !closing) {
                writer.text(QStringLiteral("- "));
            }
        }
    }
    return writer.finish();
}

} // namespace QuorvelCli
