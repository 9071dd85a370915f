// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the fields of a node's head: the list of them, each
// keeping where its bytes stand in the head and reading its header object
// from them when first asked for; the lookups by name; and the head
// assembled from them, in which a field that did not change is written from
// its own bytes and only a changed or added one is written anew.

#include "content/content_p.h"
#include "headers/base_p.h"
#include "headers/fieldreader_p.h"
#include "util/bytesearch_p.h"
#include "parsing/headbody_p.h"

#include "util/headerwords_p.h"

#include <quorvel/utils.h>

#include <QHash>

#include <cstring>
#include <vector>

namespace Quorvel
{

namespace
{

// qstricmp(type, fieldName) == 0, quicker for the usual cases: the type
// strings of the header classes are compared by address first, and names
// of ASCII without a call.
bool sameFieldName(const char *type, const char *fieldName)
{
    if (type == fieldName) {
        return true;
    }
    if (type && fieldName) {
        // ASCII is compared here; a byte above it is left to qstricmp(),
        // which folds Latin-1 letters too.
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        for (size_t i = 0;; ++i) {
            const auto a = static_cast<unsigned char>(type[i]);
            const auto b = static_cast<unsigned char>(fieldName[i]);
            if (a == b) {
                if (a == 0) {
                    return true;
                }
                continue;
            }
            if ((a | b) >= 0x80) {
                break;
            }
            if (lower(a) != lower(b)) {
                return false;
            }
        }
    }
    return qstricmp(type, fieldName) == 0;
}

// Whether the field, read or not, is called fieldName (of length length).
// A name as read is compared as the object made of it would be: the
// registry and Generic both take the name ignoring ASCII case. A name that
// is empty or holds a NUL is left to the object, whose type() tells.
bool fieldIs(ContentPrivate *d, qsizetype i, const char *fieldName, size_t length)
{
    const HeadField &f = d->fields().at(i);
    if (f.header) {
        return sameFieldName(f.header->type(), fieldName);
    }
    const char *name = d->headBytes.constData() + f.start;
    if (f.nameLength > 0 && size_t(f.nameLength) == length) {
        const auto a = static_cast<unsigned char>(name[0]);
        const auto b = static_cast<unsigned char>(fieldName[0]);
        if (a < 0x80 && b < 0x80 && (a | 0x20) != (b | 0x20)) {
            return false;
        }
        if (equalsIgnoringAsciiCase(name, fieldName, qsizetype(length))) {
            return true;
        }
    }
    if (!f.oddName) {
        return false;
    }
    return sameFieldName(d->headerAt(i)->type(), fieldName);
}

// The plain Content-Type a parsed part without one is read as.
Headers::ContentType *makePlainContentType(quint8 category)
{
    auto *ct = new Headers::ContentType;
    // Literals: every part without a Content-Type shares their bytes.
    ct->setMimeType(QByteArrayLiteral("text/plain"));
    ct->setCharset(QByteArrayLiteral("us-ascii"));
    ct->setCategory(Headers::contentCategory(category));
    return ct;
}

// The fields contentTypeView() gives for the parts that have none, one for
// each category. They are made once and kept for the life of the process:
// threads still reading them at exit find them there.
const Headers::ContentType *plainContentType(quint8 category)
{
    static const Headers::ContentType *const *types = [] {
        auto **made = new const Headers::ContentType *[4];
        for (int i = 0; i < 4; ++i) {
            made[i] = makePlainContentType(quint8(i));
        }
        return made;
    }();
    return types[category < 4 ? category : 0];
}

} // namespace

Headers::Base *ContentPrivate::readField(HeadField &field)
{
    FieldSpan span;
    span.start = field.start;
    span.nameLength = field.nameLength;
    span.valueStart = field.valueStart;
    span.end = field.end;
    span.folded = field.folded;
    field.header = readFieldAt(headBytes, span);
    Headers::settleHeader(field.header);
    return field.header;
}

QList<Headers::Base *> ContentPrivate::allHeaders()
{
    if (Q_UNLIKELY(plainTypePending)) {
        makePlainType();
    }
    QList<Headers::Base *> result;
    if (!lists) {
        return result;
    }
    result.reserve(lists->fields.size());
    for (qsizetype i = 0; i < lists->fields.size(); ++i) {
        result.append(headerAt(i));
    }
    return result;
}

qsizetype ContentPrivate::findField(const char *fieldName, qsizetype from)
{
    if (!lists) {
        return -1;
    }
    const size_t length = fieldName ? std::strlen(fieldName) : 0;
    for (qsizetype i = qMax<qsizetype>(from, 0); i < lists->fields.size(); ++i) {
        if (fieldName ? fieldIs(this, i, fieldName, length) : sameFieldName(headerAt(i)->type(), nullptr)) {
            return i;
        }
    }
    return -1;
}

void ContentPrivate::appendField(Headers::Base *header, bool implied)
{
    HeadField field;
    field.header = header;
    field.implied = implied;
    if (implied) {
        Headers::settleHeader(header);
    }
    record().fields.append(field);
}

void ContentPrivate::clearFields()
{
    if (lists) {
        for (const HeadField &f : std::as_const(lists->fields)) {
            delete f.header;
        }
        lists->fields.clear();
        lists->tailStart = -1;
    }
    fieldsEdited = false;
}

void ContentPrivate::detachFields()
{
    if (!lists) {
        return;
    }
    for (qsizetype i = 0; i < lists->fields.size(); ++i) {
        headerAt(i);
        lists->fields[i].start = -1;
    }
    lists->tailStart = -1;
}

void ContentPrivate::makePlainType()
{
    plainTypePending = false;
    appendField(makePlainContentType(plainTypeCategory), true);
}

bool ContentPrivate::looksForContentType(const char *fieldName)
{
    return sameFieldName(Headers::ContentType::staticType(), fieldName);
}

QList<Headers::Base *> Content::headers() const
{
    // The pending Content-Type is made here, as it would be for a change:
    // the list handed out is the whole of it.
    return const_cast<ContentPrivate *>(d_func())->allHeaders();
}

Headers::Base *Content::headerByType(const char *fieldName) const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    d->prepareLookup(fieldName);
    const qsizetype i = d->findField(fieldName);
    return i < 0 ? nullptr : d->headerAt(i);
}

const Headers::ContentType *Content::contentTypeView() const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    if (d->plainTypePending) {
        return plainContentType(d->plainTypeCategory);
    }
    const qsizetype i = d->findField(Headers::ContentType::staticType());
    return i < 0 ? nullptr : static_cast<const Headers::ContentType *>(d->headerAt(i));
}

QList<Headers::Base *> Content::headersByType(const char *fieldName) const
{
    QList<Headers::Base *> result;
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    d->prepareLookup(fieldName);
    for (qsizetype i = d->findField(fieldName); i >= 0; i = d->findField(fieldName, i + 1)) {
        result.append(d->headerAt(i));
    }
    return result;
}

bool Content::hasHeader(const char *fieldName) const
{
    ContentPrivate *d = const_cast<ContentPrivate *>(d_func());
    if (d->plainTypePending && ContentPrivate::looksForContentType(fieldName)) {
        return true;
    }
    return d->findField(fieldName) >= 0;
}

void Content::appendHeader(Headers::Base *header)
{
    // A pending Content-Type stays pending: it is never written unless
    // changed, and until made it counts as the last field.
    d_func()->appendField(header);
}

bool Content::removeHeader(const char *fieldName)
{
    ContentPrivate *d = d_func();
    d->prepareLookup(fieldName);
    const qsizetype i = d->findField(fieldName);
    if (i < 0) {
        return false;
    }
    HeadFields &list = d->editFields();
    const HeadField field = list.at(i);
    list.remove(i);
    if (field.hasBytes()) {
        d->fieldsEdited = true;
    }
    delete field.header;
    return true;
}

void Content::setHeader(Headers::Base *header)
{
    removeHeader(header->type());
    appendHeader(header);
}

namespace
{

// Where an assembled head puts a field: its own bytes, a line written anew
// from its object, or nothing.
enum class Placing { Bytes, Anew, Omitted };

Placing placingOf(const HeadField &f, bool mimeAnew)
{
    if (f.hasBytes()) {
        const bool changed = f.header && Headers::headerChanged(f.header);
        return changed || (mimeAnew && f.header && f.header->isMimeHeader()) ? Placing::Anew : Placing::Bytes;
    }
    if (f.implied && !Headers::headerChanged(f.header) && !(mimeAnew && f.header->isMimeHeader())) {
        return Placing::Omitted;
    }
    return Placing::Anew;
}

// For each field written anew, whether it is the first of its name, empty,
// and followed by a namesake that is written: the first of a name is the one
// read, so dropping the empty one would bring the later value to light.
// Linear in the number of fields.
std::vector<bool> emptyFieldsHidingLater(ContentPrivate *d, bool mimeAnew)
{
    const HeadFields &fields = d->fields();
    std::vector<bool> result(size_t(fields.size()), false);
    QHash<QByteArray, qsizetype> firstOfName; // the index of the first, -1 once a written namesake came
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const Placing placing = placingOf(fields.at(i), mimeAnew);
        if (placing == Placing::Omitted) {
            continue;
        }
        const Headers::Base *h = d->headerAt(i);
        const char *name = h->type();
        const QByteArray key = QByteArray(name ? name : "").toLower();
        const bool written = placing == Placing::Bytes || !h->isEmpty();
        const auto it = firstOfName.find(key);
        if (it == firstOfName.end()) {
            firstOfName.insert(key, i);
        } else if (*it >= 0 && written) {
            result[size_t(*it)] = placingOf(fields.at(*it), mimeAnew) == Placing::Anew && d->headerAt(*it)->isEmpty();
            *it = -1;
        }
    }
    return result;
}

// Where the fields of a head assembled stand in it, one for each field, for
// assemble() to point the fields at (start -1 for a field not written), and
// where the bytes after the fields begin.
struct PlacedField {
    qsizetype start;
    qsizetype end;
};
struct Placement {
    std::vector<PlacedField> fields;
    qsizetype tailStart = -1;
};

// Set by assemble() around its call of assembleHeaders(), which then tells
// where each field went (the call is virtual, and a subclass may add fields
// before it writes the head).
thread_local Placement *pendingPlacement = nullptr;

} // namespace

bool headWrittenAnew(ContentPrivate *d, bool mimeAnew, bool mimeOnly)
{
    if (d->fieldsEdited) {
        return !mimeOnly;
    }
    for (const HeadField &f : d->fields()) {
        if (placingOf(f, mimeAnew) != Placing::Anew) {
            continue;
        }
        // A field made or handed in empty writes nothing (it stands last,
        // so it hides no later namesake).
        if (!f.hasBytes() && f.header->isEmpty()) {
            continue;
        }
        if (!mimeOnly || (f.header && f.header->isMimeHeader())) {
            return true;
        }
    }
    return false;
}

QByteArray Content::assembleHeaders()
{
    ContentPrivate *d = d_func();
    if (Q_UNLIKELY(d->plainTypePending)) {
        d->makePlainType();
    }
    // A part whose text was found to hold files was made a multipart of
    // them; once that tree changed, its Content-* fields say so anew.
    const bool mimeAnew = d->convertedBodyChanged();
    const HeadFields &fields = d->fields();
    const QByteArray &head = d->headBytes;
    Placement *placement = std::exchange(pendingPlacement, nullptr);
    std::vector<PlacedField> *placed = placement ? &placement->fields : nullptr;
    if (placed) {
        placed->assign(size_t(fields.size()), PlacedField { -1, 0 });
    }

    QByteArray result;
    // What the head holds before its first field (an mbox separator left at
    // its top) and after its last (the lines from one that is no field on,
    // where reading the head stopped) stays where it was.
    qsizetype tailStart = head.size();
    if (d->lists && d->lists->tailStart >= 0) {
        tailStart = qMin(d->lists->tailStart, head.size());
        // A byte order mark, then perhaps the separator line.
        const qsizetype bom = HeaderParsing::byteOrderMarkLength(head);
        const qsizetype fieldsBegin = qMin(headFieldsBegin(head), tailStart);
        result.reserve(head.size() + 64);
        result.append(head.constData(), fieldsBegin);
        if (fieldsBegin > bom && !result.endsWith('\n')) {
            result += '\n'; // a separator line that was all the head
        }
    }

    std::vector<bool> keepEmpty;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const HeadField &f = fields.at(i);
        const Placing placing = placingOf(f, mimeAnew);
        if (placing == Placing::Omitted) {
            continue;
        }
        const qsizetype start = result.size();
        if (placing == Placing::Bytes) {
            result.append(head.constData() + f.start, qMin(f.end, head.size()) - f.start);
            if (placed) {
                (*placed)[size_t(i)] = PlacedField { start, result.size() };
            }
            result += '\n';
            continue;
        }
        const Headers::Base *h = d->headerAt(i);
        if (h->isEmpty()) {
            if (keepEmpty.empty()) {
                keepEmpty = emptyFieldsHidingLater(d, mimeAnew);
            }
            if (keepEmpty[size_t(i)]) {
                // Written with no value, it still hides the later one.
                const char *name = h->type();
                result += writtenFieldName(name ? name : "");
                result += ':';
                if (placed) {
                    (*placed)[size_t(i)] = PlacedField { start, result.size() };
                }
                result += '\n';
            }
            continue;
        }
        const QByteArray field = h->as7BitString(true);
        // A header with nothing it can write gives no line at all: an empty
        // line would end the head there.
        if (field.isEmpty()) {
            continue;
        }
        result += foldFieldLine(field);
        if (placed) {
            (*placed)[size_t(i)] = PlacedField { start, result.size() };
        }
        result += '\n';
    }
    if (placement) {
        placement->tailStart = result.size();
    }
    result.append(head.constData() + tailStart, head.size() - tailStart);
    return result;
}

namespace
{

// Whether bytes hold a line that starts with "--" and boundary, which a
// reader would take for a delimiter line of the multipart around them.
bool holdsDelimiter(const QByteArray &bytes, const QByteArray &boundary)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    const qsizetype n = boundary.size();
    for (;;) {
        if (end - p >= n + 2 && p[0] == '-' && p[1] == '-' && std::memcmp(p + 2, boundary.constData(), size_t(n)) == 0) {
            return true;
        }
        const void *lf = std::memchr(p, '\n', size_t(end - p));
        if (!lf) {
            return false;
        }
        p = static_cast<const char *>(lf) + 1;
    }
}

// A multipart that was read keeps its boundary, so that the parts it had
// keep their delimiter lines; a part added by hand that holds one of them
// would be cut by every reader, and the multipart then gets a fresh one.
void keepBoundaryFree(Content *node, ContentPrivate *d)
{
    if (!d->rawHead || d->children().isEmpty()) {
        return;
    }
    const Headers::ContentType *view = node->contentTypeView();
    if (!view || !view->isMultipart() || view->boundary().isEmpty()) {
        return;
    }
    const QByteArray boundary = view->boundary();
    for (Content *child : d->children()) {
        if (!privateOf(child)->rawHead && holdsDelimiter(child->encodedContent(false), boundary)) {
            node->contentType()->setBoundary(multiPartBoundary());
            return;
        }
    }
}

} // namespace

void Content::assemble()
{
    // Depth first, each head before the heads below it, without recursion.
    QList<Content *> pending { this };
    Placement placement;
    while (!pending.isEmpty()) {
        Content *node = pending.takeLast();
        if (node->isFrozen()) {
            continue;
        }
        ContentPrivate *d = node->d_func();
        keepBoundaryFree(node, d);
        const bool convertedChanged = d->convertedBodyChanged();
        // A head whose fields all stand as read is kept as it is, shared
        // with the input: only a node that changed costs anything here.
        if (!d->rawHead || convertedChanged || headWrittenAnew(d, false, false)) {
            placement = Placement();
            pendingPlacement = &placement;
            const QByteArray head = node->assembleHeaders();
            const bool told = pendingPlacement == nullptr; // an override may not have asked Content's
            pendingPlacement = nullptr;
            const std::vector<PlacedField> &placed = placement.fields;
            HeadFields &fields = d->editFields();
            for (qsizetype i = 0; i < fields.size(); ++i) {
                HeadField &f = fields[i];
                if (told && size_t(i) < placed.size() && placed[size_t(i)].start >= 0) {
                    const PlacedField &p = placed[size_t(i)];
                    if (!f.header) {
                        // Unread, and moved along with its bytes.
                        f.valueStart += p.start - f.start;
                    }
                    f.start = p.start;
                    f.end = p.end;
                    f.implied = false;
                } else {
                    d->headerAt(i); // read from the head it stood in
                    f.start = -1;
                }
                if (f.header && !f.implied) {
                    Headers::settleHeader(f.header);
                }
            }
            if (d->lists) {
                d->lists->tailStart = told ? placement.tailStart : -1;
            }
            d->headBytes = head;
            d->fieldsEdited = false;
            if (!d->rawHead) {
                // A head made anew is a whole head: the empty line after it
                // is written.
                d->separatorMissing = false;
            }
        }
        // The head now describes the tree parse() made of found files; the
        // tree is written from here on, not the text it came from, once
        // that tree changed.
        if (convertedChanged) {
            d->dropConvertedBody();
        }
        const QList<Content *> nodes = node->contents();
        for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
            pending.append(*it);
        }
    }
}

} // namespace Quorvel
