// SPDX-License-Identifier: LGPL-2.1-or-later

// Content::parse: from the raw head and body of a node to header objects
// and, by Content-Type, child nodes, an encapsulated message or the files
// found in a text body.

#include "content/binaryconversion_p.h"
#include "content/content_p.h"
#include "content/decodedcontent_p.h"
#include "diagnostics/parsecontext_p.h"
#include "util/bytefinder_p.h"
#include "util/bytesearch_p.h"
#include "headers/base_p.h"
#include "headers/fieldreader_p.h"
#include "parsing/headbody_p.h"
#include "scanners/multipartsplitter_p.h"
#include "util/sharedbytes_p.h"

#include <quorvel/utils.h>

#include <QVarLengthArray>

#include <cstring>
#include <memory>
#include <utility>

namespace Quorvel
{

namespace
{

// How many levels the node stands below the top of its tree, counted up to
// the limit only.
int nestingDepth(const Content *node)
{
    int depth = 0;
    for (const Content *p = node->parent(); p && depth < Content::MaxNestingDepth; p = p->parent()) {
        ++depth;
    }
    return depth;
}

// RFC 2046 5.1.5: in a multipart/digest a part without a Content-Type is a
// message/rfc822, not text.
bool isDigestPart(const Content *node)
{
    Content *parent = node->parent();
    if (!parent) {
        return false;
    }
    const Headers::ContentType *ct = parent->contentType(false);
    return ct && ct->isMediatype("multipart") && ct->isSubtype("digest");
}

// Takes what parse() did to the fields of d (the category of a part, the
// type of a part without one, the encoding of an empty field) as what the
// bytes hold: none of it is a change to write.
Q_NEVER_INLINE void settleFields(ContentPrivate *d)
{
    if (!d->lists) {
        return;
    }
    for (const HeadField &f : d->fields()) {
        if (f.header) {
            Headers::settleHeader(f.header);
        }
    }
}

// parse() recurses down a tree up to MaxNestingDepth levels, so its frame
// must stay small: the work done only for a collecting parse lives in these
// functions, kept out of it.
Q_NEVER_INLINE void reportWithMimeType(DiagnosticCode code, const char *where, const Headers::ContentType *ct)
{
    reportMalformed(code, where, ct->mimeType());
}

Q_NEVER_INLINE void reportNoParts(const QByteArray &body, const QByteArray &boundary)
{
    reportMalformed(DiagnosticCode::NoMultipartParts, body.constData(), boundary);
}

Q_NEVER_INLINE void dropDiagnostics(ContentPrivate *d)
{
    d->dropDiagnostics();
}

// Starts cutting a multipart body into its parts; null, changing nothing,
// when there is no part. The splitter lives on the heap, as it stays while
// the parts parse, each of which may come back here: the frame of
// readMultipartParts, on the stack once per level, holds a pointer to it.
Q_NEVER_INLINE std::unique_ptr<MultipartSplitter> startSplit(ContentPrivate *d, const QByteArray &boundary)
{
    auto splitter = std::make_unique<MultipartSplitter>(d->bodyBytes, boundary);
    if (!splitter->start()) {
        reportNoParts(d->bodyBytes, boundary);
        return nullptr;
    }
    return splitter;
}

// The message a message/rfc822 body carries as it is. Where more empty lines
// follow the node's head, the body begins with the empty line that ends the
// head (the head/body split leaves it there); that line is the node's, not
// the message's, which would else gain an empty line at its start.
QByteArray messageText(const ContentPrivate *d)
{
    const QByteArray &body = d->bodyBytes;
    if (!d->separatorMissing && !d->headBytes.isEmpty() && !d->headBytes.endsWith("\n\n") && body.startsWith('\n')) {
        return sharedSlice(body, 1);
    }
    return body;
}

// Keeps the preamble and epilogue the splitter found, once it has given its
// last part.
Q_NEVER_INLINE void keepPreambleAndEpilogue(ContentPrivate *d, const MultipartSplitter &splitter)
{
    if (!splitter.preamble().isEmpty() || !splitter.epilogue().isEmpty()) {
        d->extras().preambleBytes = splitter.preamble();
        d->extras().epilogueBytes = splitter.epilogue();
    } else if (ContentExtra *extra = d->extra()) {
        extra->preambleBytes.clear();
        extra->epilogueBytes.clear();
    }
}

// Whether a part that parse() read as text for want of parts is a
// multipart of the boundary of the multipart it stands in: its own
// delimiter lines are then the outer one's, and cut it short (malware mail
// hides attachments from scanners so).
Q_NEVER_INLINE bool reusesBoundary(Content *child, const QByteArray &boundary)
{
    const ContentPrivate *cd = privateOf(child);
    if (!cd->multipartUnsplit || !cd->children().isEmpty()) {
        return false;
    }
    const Headers::ContentType *view = child->contentTypeView();
    return view && view->boundary() == boundary;
}

// Reads such a part again, now running over the delimiter lines up to the
// first closing one, so that no delimiter line and no part is lost.
// While the parts read so are unchanged, the text they were read from is
// what is written, as for files found in a text: written as a tree, their
// delimiter lines would be read again otherwise.
Q_NEVER_INLINE void readWithReusedBoundary(Content *child, const QByteArray &part, const QByteArray &boundary)
{
    child->setContent(part);
    ContentPrivate *cd = privateOf(child);
    const QByteArray body = cd->bodyBytes;
    child->parse();
    if (!cd->children().isEmpty()) {
        cd->keepConvertedBody(body.isNull() ? QByteArray("") : body);
    }
    reportMalformed(DiagnosticCode::ReusedBoundary, part.constData(), boundary);
}

// Cuts a multipart body into parsed children, each made as the splitter
// finds its part, so that no list of all the parts is held beside them;
// false, changing nothing, when there is no boundary or no part.
bool readMultipartParts(ContentPrivate *d, Content *node)
{
    Headers::ContentType *ct = node->contentType(true);
    std::unique_ptr<MultipartSplitter> splitter;
    {
        const QByteArray boundary = ct->boundary();
        if (boundary.isEmpty()) {
            reportWithMimeType(DiagnosticCode::MissingBoundary, nullptr, ct);
            return false;
        }
        splitter = startSplit(d, boundary);
        if (!splitter) {
            return false;
        }
    }

    const Headers::contentCategory category
        = ct->isSubtype("alternative") ? Headers::CatAlternativeChild : Headers::CatMixedChild;
    const qsizetype bodySize = d->bodyBytes.size();
    d->bodyBytes.clear(); // the splitter and the parts share its bytes

    // The parts of the whole message are counted against one bound, which
    // the outermost body being split sets up, from its size, for the bodies
    // below it.
    qint64 ownPartsLeft = 0;
    struct BudgetScope {
        bool outermost;
        ~BudgetScope()
        {
            if (outermost) {
                Detail::partsLeft = nullptr;
            }
        }
    } scope { Detail::partsLeft == nullptr };
    if (scope.outermost) {
        const ParseContext *context = currentParseContext();
        ownPartsLeft = partBudget(context ? context->maxParts : ParseOptions::DefaultMaxParts, bodySize);
        Detail::partsLeft = &ownPartsLeft;
    }
    qint64 &partsLeft = *Detail::partsLeft;

    QList<Content *> &children = d->editChildren();
    QByteArray part;
    // Past the bound the rest of the body stays whole in one last part.
    while (partsLeft > 1 ? splitter->nextPart(part) : splitter->restAsOnePart(part)) {
        --partsLeft;
        auto *child = new Content(node);
        child->setContent(part);
        part = QByteArray(); // the child holds its own copy now
        child->setFrozen(d->frozenFlag);
        child->parse();
        if (Q_UNLIKELY(reusesBoundary(child, splitter->boundary())) && splitter->extendPart(part)) {
            readWithReusedBoundary(child, part, splitter->boundary());
            part = QByteArray();
        }
        ContentPrivate *cd = privateOf(child);
        if (cd->plainTypePending) {
            cd->plainTypeCategory = quint8(category);
        } else {
            child->contentType(true)->setCategory(category);
            settleFields(cd);
        }
        children.append(child);
    }
    // The list grew as the parts came: give back what growing left over,
    // where that is more than a few slots (a list of a handful of parts is
    // not worth one more allocation).
    if (children.capacity() - children.size() > 32) {
        children.squeeze();
    }
    keepPreambleAndEpilogue(d, *splitter);
    d->closingTakenByPart = splitter->closingTakenByPart();
    return true;
}

// Whether the name of a field, as read, is one that parse() itself reads
// (Content-Type and Content-Transfer-Encoding): those are read at once.
bool parseReadsField(const char *name, qsizetype length)
{
    if ((length != 12 && length != 25) || (name[0] | 0x20) != 'c' || !equalsIgnoringAsciiCase(name, "content-", 8)) {
        return false;
    }
    return length == 12 ? equalsIgnoringAsciiCase(name + 8, "type", 4)
                        : equalsIgnoringAsciiCase(name + 8, "transfer-encoding", 17);
}

// The head cut into fields: where each stands and what it is called. Only
// the fields that parse() reads itself are made into header objects; each
// other one is read when first asked for. A collecting parse, or one that
// reads text otherwise than by default (a fall-back charset of its own,
// labels taken as they stand, a charset detector), reads every field now, so
// that each field's complaints are told and its text is read as the parse
// was asked to. A UTF-8 byte order mark before the first field stays in the
// head, and the fields are read after it.
Q_NEVER_INLINE void readHead(ContentPrivate *d, ParseContext *context)
{
    const QByteArray &head = d->headBytes;
    const qsizetype bom = HeaderParsing::byteOrderMarkLength(head);
    // The fields are found in the head after the mark, where an mbox
    // separator line may stand first.
    const QByteArrayView fields = QByteArrayView(head).sliced(bom);
    const char *const data = fields.data();
    const qsizetype size = fields.size();
    const bool collect = context && context->collect;
    const bool readAll = collect
        || (context
            && (context->fallbackCharset != Content::defaultCharset() || !context->charsetReading.isDefault()));
    if (collect && bom > 0) {
        reportMalformed(DiagnosticCode::ByteOrderMark, head.constData());
    }
    qsizetype pos = 0;
    FieldSpan span;
    // Gathered here first, so that the node's list is made once at its size.
    QVarLengthArray<HeadField, 48> found;
    ByteFinder lineEnds(data, size, '\n');
    while (pos < size && locateFieldAt(fields, pos, span, &lineEnds)) {
        HeadField field;
        field.start = bom + span.start;
        field.end = bom + span.end;
        field.valueStart = bom + span.valueStart;
        field.nameLength = span.nameLength;
        field.folded = span.folded;
        field.oddName = span.nameLength == 0 || std::memchr(data + span.start, '\0', size_t(span.nameLength));
        if (readAll || parseReadsField(data + span.start, span.nameLength)) {
            if (collect) {
                context->fieldOffset = context->offsetOf(data + pos);
            }
            field.header = readFieldAt(fields, span);
            Headers::settleHeader(field.header);
            if (collect) {
                const char *const name = field.header->type();
                if (name && std::strchr(name, '\n')) {
                    reportMalformed(DiagnosticCode::MalformedHeaderLine, data + pos, QByteArrayView(name));
                }
                for (qsizetype i = pos; i < span.end && i < size; ++i) {
                    if (static_cast<unsigned char>(data[i]) >= 0x80) {
                        reportMalformed(DiagnosticCode::EightBitHeader, data + i, QByteArrayView(name ? name : ""));
                        break;
                    }
                }
            }
        }
        found.append(field);
        pos = span.end + 1;
    }
    if (collect && pos < size) {
        context->fieldOffset = context->offsetOf(data + pos);
        qsizetype lineEnd = pos;
        while (lineEnd < size && data[lineEnd] != '\n') {
            ++lineEnd;
        }
        if (lineEnd > pos) {
            reportMalformed(DiagnosticCode::MalformedHeaderLine, data + pos, QByteArrayView(data + pos, lineEnd - pos));
        }
    }
    if (collect) {
        context->fieldOffset = -1;
        // The head stopped at a line that is no field (a garbage first line
        // makes every line below it body).
        if (d->separatorMissing && !d->bodyBytes.isEmpty()) {
            const QByteArray &body = d->bodyBytes;
            const char *const lineEnd
                = static_cast<const char *>(std::memchr(body.constData(), '\n', size_t(body.size())));
            const qsizetype length = lineEnd ? lineEnd - body.constData() : body.size();
            reportMalformed(
                DiagnosticCode::MalformedHeaderLine, body.constData(), QByteArrayView(body.constData(), length));
        }
    }
    if (!found.isEmpty() || head.size() > 0) {
        // Appended rather than assigned: the move assignment of Qt 6.4's
        // QVarLengthArray loses a block it held before.
        HeadFields &kept = d->editFields();
        kept.clear();
        kept.append(found.constData(), found.size());
        d->lists->tailStart = bom + headTailStart(fields, pos);
    }
}

// Keeps on the node that a parse with options reads how its text bodies are
// to be read after the parse, where that is not the default.
void keepCharsetReading(ContentPrivate *d, const CharsetReading &reading)
{
    if (!reading.isDefault()) {
        d->extras().keepsCharsetReading = true;
        d->extras().charsetReading = reading;
    } else if (ContentExtra *extra = d->extra()) {
        extra->keepsCharsetReading = false;
    }
}

// The first byte of a base64 body that no decoder can make sense of: one
// outside the alphabet, data after the padding, or a last group of one
// character; null when there is none.
const char *findBadBase64(const QByteArray &body)
{
    const char *p = body.constData();
    const char *const end = p + body.size();
    qsizetype significant = 0;
    bool padded = false;
    const char *last = nullptr;
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            padded = true;
            continue;
        }
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
        if (!alphabet || padded) {
            return p;
        }
        ++significant;
        last = p;
    }
    return significant % 4 == 1 ? last : nullptr;
}

Q_NEVER_INLINE void checkBase64Body(const Headers::ContentTransferEncoding *cte, const QByteArray &body)
{
    if (cte && cte->encoding() == Headers::EncBase64) {
        if (const char *bad = findBadBase64(body)) {
            reportMalformed(DiagnosticCode::BadBase64, bad);
        }
    }
}

// A Content-Transfer-Encoding field whose value could not be read says
// nothing, and the node's body is read as 7bit. Written, such a field gives
// no line, and a later Content-Transfer-Encoding field of the same head
// would take its place: a body read as it stands would read back under
// that field's encoding (a message read raw, then decoded from Base64). So
// an empty field with another after it is given the 7bit it reads as, as an
// empty Content-Type is given text/plain; both fields are written.
Q_NEVER_INLINE void settleShadowingTransferEncoding(Headers::ContentTransferEncoding *first, ContentPrivate *d)
{
    // Found by name, as the node's accessor finds the first.
    const char *const name = Headers::ContentTransferEncoding::staticType();
    for (qsizetype i = d->findField(name); i >= 0; i = d->findField(name, i + 1)) {
        const Headers::Base *h = d->headerAt(i);
        if (h != first && !h->isEmpty()) {
            first->setEncoding(Headers::Enc7Bit);
            return;
        }
    }
}

// Makes a parse context current for the running thread, and restores the
// one before it (none, normally) when done, also when parsing throws.
class ContextScope
{
public:
    explicit ContextScope(ParseContext *context)
        : m_outer(std::exchange(Detail::currentParse, context))
    {
    }
    ~ContextScope() { Detail::currentParse = m_outer; }
    Q_DISABLE_COPY(ContextScope)

private:
    ParseContext *m_outer;
};

quintptr address(const char *p)
{
    return reinterpret_cast<quintptr>(p);
}

// Turns the uuencoded or yEnc files of a text body into child nodes, and
// keeps the text they came from for output while the tree is unchanged.
void convertFoundFiles(ContentPrivate *d, Content *node)
{
    const QByteArray body = d->bodyBytes;
    const bool separatorMissing = d->separatorMissing;
    if (convertFoundFileBodies(d, node)) {
        // The parts made of the files get their heads now, as if read: then
        // assemble() leaves them be while they are not changed, and the text
        // they came from is still what is written.
        for (Content *child : d->children()) {
            child->assemble();
            privateOf(child)->rawHead = true;
        }
        d->keepConvertedBody(body.isNull() ? QByteArray("") : body);
        // Written unchanged, the body read goes out after the head read, and
        // so without an empty line where it had none (re-encoding the found
        // file forgot that).
        d->separatorMissing = separatorMissing;
    }
}

} // namespace

void Content::parse(const ParseOptions &options)
{
    ContentPrivate *d = d_func();
    ParseContext context;
    context.collect = options.collectDiagnostics();
    context.headOnly = options.headOnly();
    context.fallbackCharset = options.fallbackCharset();
    context.charsetReading.relabel = options.relabelCharsets();
    context.charsetReading.detector = options.charsetDetector();
    context.charsetReading.minimumConfidence = options.minimumDetectionConfidence();
    context.charsetReading.minimumLength = options.minimumDetectionLength();
    // The text bodies are read after the parse: the tree keeps how.
    keepCharsetReading(d, context.charsetReading);
    context.maxParts = options.maxParts();

    // The head and the body of a message given to setContent() are slices of
    // one buffer, the body starting after the empty line; then one range
    // covers both. Otherwise the body is counted as if it followed the head
    // and its empty line (if it has one), which the split leaves in the body
    // when more empty lines follow (the body then starts with LF).
    const QByteArray &head = d->headBytes;
    const QByteArray &body = d->bodyBytes;
    context.headBegin = head.constData();
    context.headEnd = head.constData() + head.size();
    const quintptr bodyStart = address(body.constData());
    if (!head.isEmpty() && !body.isEmpty()
        && (bodyStart == address(context.headEnd) || bodyStart == address(context.headEnd) + 1)) {
        context.headEnd = body.constData() + body.size();
    } else if (!body.isEmpty()) {
        context.bodyBegin = body.constData();
        context.bodyEnd = body.constData() + body.size();
        // A head that runs into its body has no empty line between them.
        context.bodyOffset = head.size() + (d->separatorMissing || body.startsWith('\n') ? 0 : 1);
    }
    if (head.isEmpty()) {
        context.headBegin = context.headEnd = nullptr;
    }

    const ContextScope scope(&context);
    parse();
}

QList<Diagnostic> Content::diagnostics() const
{
    const ContentPrivate *d = d_func();
    return d->diagnostics() ? d->diagnostics()->list : QList<Diagnostic>();
}

void Content::parse()
{
    ContentPrivate *d = d_func();
    // The running parse, if any, reports into this node until it is done.
    // No guard object restores the outer node: parse() recurses, and its
    // frame must stay small. Should parsing throw, the context dies with the
    // entry point that made it anyway.
    ParseContext *const context = currentParseContext();
    ContentPrivate *outerNode = nullptr;
    if (context) {
        outerNode = context->node;
        context->node = d;
    }
    if (Q_UNLIKELY(d->diagnostics())) {
        dropDiagnostics(d);
    }

    d->plainTypePending = false;
    d->plainTypeCategory = Headers::CatSingle;
    d->multipartUnsplit = false;
    d->closingTakenByPart = false;
    d->clearFields();
    if (!d->headBytes.isEmpty() || (context && context->collect)) {
        readHead(d, context);
    }

    if (d->frozenFlag) {
        d->extras().frozenCopy = d->bodyBytes;
    }
    clearContents(true);
    if (context && context->headOnly && !parent()) {
        // The head alone: the body stays as it came, unread.
        d->plainTypePending = !contentType(false);
        settleFields(d);
        context->node = outerNode;
        return;
    }

    if (Headers::ContentTransferEncoding *cte = contentTransferEncoding(false); cte && cte->isEmpty()) {
        settleShadowingTransferEncoding(cte, d);
    }
    Headers::ContentType *ct = contentType(false);
    if (!ct && !isDigestPart(this)) {
        // A text/plain part, the bulk of a message of many tiny parts: its
        // Content-Type object is made when asked for, and until then the
        // node is read as any text is.
        d->plainTypePending = true;
        if (nestingDepth(this) < MaxNestingDepth) {
            convertFoundFiles(d, this);
            if (context && context->collect && d->children().isEmpty()) {
                checkBase64Body(contentTransferEncoding(false), d->bodyBytes);
                reportBodyCharset(this);
            }
        }
        settleFields(d);
        if (context) {
            context->node = outerNode;
        }
        return;
    }
    if (!ct) {
        // The type the part is read as, never written unless changed.
        ct = new Headers::ContentType;
        d->appendField(ct, true);
    }
    if (ct->isEmpty()) {
        // Literals: every part without a Content-Type shares their bytes.
        if (isDigestPart(this)) {
            ct->setMimeType(QByteArrayLiteral("message/rfc822"));
        } else {
            ct->setMimeType(QByteArrayLiteral("text/plain"));
            ct->setCharset(QByteArrayLiteral("us-ascii"));
        }
    }

    // The one place that bounds the depth of a parsed tree. A node at the
    // limit is split no further: it keeps its body raw, so its bytes are all
    // still there and are written back as they came.
    if (nestingDepth(this) >= MaxNestingDepth) {
        if (ct->isMediatype("multipart") || bodyIsMessage()) {
            reportWithMimeType(DiagnosticCode::DepthLimitReached, d->bodyBytes.constData(), ct);
        }
        settleFields(d);
        if (context) {
            context->node = outerNode;
        }
        return;
    }

    if (ct->isEmpty() || ct->isMediatype("text")) {
        convertFoundFiles(d, this);
    } else if (ct->isMediatype("multipart")) {
        if (!readMultipartParts(d, this)) {
            d->multipartUnsplit = true;
            ct->setMimeType("text/plain");
            ct->setCharset("US-ASCII");
            // Read as any text is, so that the tree does not change once the
            // head, assembled, says text/plain.
            convertFoundFiles(d, this);
        }
    } else if (bodyIsMessage()) {
        // The parent is set before the message parses, so that its own
        // depth is counted from here.
        auto *message = new Message(this);
        d->extras().encapsulated.reset(message);
        const Headers::ContentTransferEncoding *cte = contentTransferEncoding(false);
        const QByteArray decoded
            = cte && !cte->isDecoded() ? decodedMessageBody(cte->encoding(), d->bodyBytes) : QByteArray();
        if (decoded.isNull()) {
            message->setContent(messageText(d));
        } else {
            // Read the message it carries, in the LF form the parser works
            // on; the body as read is kept to be written back.
            d->extras().encodedMessage = d->bodyBytes;
            message->setContent(CRLFtoLF(decoded));
        }
        message->setFrozen(d->frozenFlag);
        d->bodyBytes.clear();
        message->parse();
    }

    if (context && context->collect && d->children().isEmpty() && !d->encapsulated()) {
        checkBase64Body(contentTransferEncoding(false), d->bodyBytes);
        reportBodyCharset(this);
    }
    settleFields(d);
    if (context) {
        context->node = outerNode;
    }
}

} // namespace Quorvel
