// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CONTENT_H
#define QUORVEL_CONTENT_H

// The content tree: Content (one MIME entity), Message and NewsArticle at the
// top of a tree, and ContentIndex, the address of a node in its tree.

#include <quorvel/diagnostics.h>
#include <quorvel/headers.h>
#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>
#include <QSharedPointer>
#include <QString>

#include <memory>

/// The MIME message library: the content tree, the header classes, the
/// header grammar, address values, utilities, disposition notifications and
/// the date formatter.
namespace Quorvel
{

class ContentPrivate;
class ContentIndex;
class Message;

/// One MIME entity: a head of header objects, a body and, for a multipart
/// entity, a preamble, child nodes and an epilogue; for a message/rfc822
/// entity, the encapsulated message. A node owns its headers and children.
/// The parent pointer does not own; the encapsulated message is shared.
/// Not copyable; a tree is used by one thread at a time.
///
/// Sizes are 64-bit: a message may be larger than 2 GiB (an mbox extract of
/// big attachments). The sizes that came in the first 6.x versions as int
/// (size(), storageSize()) each have a twin of the same name with the suffix
/// 64 that gives the whole qsizetype (size64(), storageSize64()); the int one
/// gives the same value clamped to INT_MAX, never a wrapped or negative one.
/// Every size and offset added since is a qsizetype or qint64 alone.
class QUORVEL_EXPORT Content
{
public:
    /// A new empty node whose parent is parent (not added to its children).
    explicit Content(Content *parent = nullptr);
    /// Deletes the headers and the whole subtree below the node (without
    /// recursion, so a tree of any depth) and lets go of the encapsulated
    /// message. The parent is not told: take the node out of it first.
    virtual ~Content();

    // ---- raw parts -------------------------------------------------------
    /// The raw head as read, set or last assembled (LF line ends; a shared copy).
    QByteArray head() const;
    /// Stores head, adding a final LF when it is missing.
    void setHead(const QByteArray &head);
    /// The raw body: encoded as read, or decoded when the node's
    /// Content-Transfer-Encoding says so; empty for a parsed multipart or
    /// message/rfc822 node, whose content lives in contents().
    QByteArray body() const;
    /// Stores body unchanged; the Content-Transfer-Encoding is not touched.
    void setBody(const QByteArray &body);
    /// The text before the first boundary line of a multipart body.
    QByteArray preamble() const;
    /// Stores preamble unchanged; written before the first boundary line.
    void setPreamble(const QByteArray &preamble);
    /// The text after the closing boundary line of a multipart body.
    QByteArray epilogue() const;
    /// Stores epilogue unchanged; written after the closing boundary line.
    void setEpilogue(const QByteArray &epilogue);
    /// Splits raw bytes (LF line ends) into head and body as
    /// HeaderParsing::extractHeaderAndBody() does. When no empty line stood
    /// between them, none is written back until the body is replaced.
    /// Nothing is parsed; headers and children stay as they were until
    /// parse().
    void setContent(const QByteArray &content);
    /// Whether the head or the body is not empty, or contents() is not.
    bool hasContent() const;
    /// The encapsulated message alone when there is one, else the children.
    /// The nodes stay owned by this node (the message by its shared pointer).
    QList<Content *> contents() const;
    /// Deletes headers and children, empties head and body.
    /// Preamble, epilogue and the frozen flag stay.
    void clear();
    /// Deletes (or, with false, only detaches) the children and drops the
    /// encapsulated message.
    /// Detached children keep their parent pointer; the caller owns them then.
    void clearContents(bool deleteNodes = true);
    /// Freezes the node: assemble() leaves it and everything below it alone,
    /// parse() keeps a copy of the body as read and freezes the nodes it makes,
    /// and output writes that copy (or the body) without the children.
    void setFrozen(bool frozen = true);
    /// Whether the node is frozen; see setFrozen().
    bool isFrozen() const;

    // ---- header list -----------------------------------------------------
    /// The header objects in field order, still owned by the node.
    QList<Headers::Base *> headers() const;
    /// The first header called fieldName, ignoring ASCII case; null when there
    /// is none. Owned by the node.
    Headers::Base *headerByType(const char *fieldName) const;
    /// Every header called fieldName, ignoring ASCII case, in field order;
    /// owned by the node.
    QList<Headers::Base *> headersByType(const char *fieldName) const;
    /// Whether there is a header called fieldName, ignoring ASCII case.
    bool hasHeader(const char *fieldName) const;
    /// Appends and takes ownership.
    /// header must not be null, nor be listed already.
    void appendHeader(Headers::Base *header);
    /// Deletes the first header called fieldName, ignoring ASCII case; false
    /// when there is none.
    bool removeHeader(const char *fieldName);
    /// Replaces the first header of the same type; the new one goes to the end.
    /// The old one is deleted; the node owns the new one (not null).
    void setHeader(Headers::Base *header);

    /// The first header of T's field name, without a type check; with create,
    /// a new empty one is appended when there is none.
    /// Null when there is none and create is false; owned by the node.
    template<typename T> T *header(bool create = false)
    {
        Headers::Base *h = headerByType(T::staticType());
        if (!h && create) {
            h = new T;
            appendHeader(h);
        }
        return static_cast<T *>(h);
    }

    // ---- assembly --------------------------------------------------------
    /// The head written from the header objects, lines folded.
    /// One line per header that is not empty, each ended by LF, lines folded at
    /// blanks to 78 characters where they can be; the node is not changed.
    virtual QByteArray assembleHeaders();
    /// Rewrites the head of this node and every node below it (not frozen ones).
    /// A frozen node keeps its head, and so does everything below it.
    void assemble();

    /// The bytes held: the head plus, for a node without contents(), the body,
    /// else the storageSize64() of each node of contents(); preamble and
    /// epilogue are not counted. The walk runs without recursion.
    qsizetype storageSize64() const;
    /// storageSize64() clamped to INT_MAX: a tree holding more bytes gives
    /// INT_MAX. Use storageSize64() for the size itself.
    int storageSize() const;
    /// "ISO-8859-1"; every call gives the same shared bytes.
    static QByteArray defaultCharset();

    /// How deep parse() goes: a node this many levels below the top keeps
    /// its body raw and unparsed, so a hostile message nested thousands of
    /// levels deep cannot exhaust the stack of parse(), output, destruction or
    /// any other recursive walk of the tree (each stays well inside a 256 KB
    /// thread stack). The top-level node is at level 0.
    static constexpr int MaxNestingDepth = 100;
    /// Reads the header objects from the head and, by Content-Type, the
    /// multipart children, the encapsulated message or the uuencoded and yEnc
    /// files of a text body; every node made is parsed in turn.
    /// The old headers and children are deleted first. A missing or empty
    /// Content-Type becomes text/plain; charset=us-ascii, and a multipart body
    /// without a boundary or parts becomes text/plain. Never fails: what cannot
    /// be read stays raw in the body.
    void parse();
    /// As parse(), reading as options say: with collectDiagnostics() each
    /// node of the tree keeps what was found malformed in it (diagnostics()),
    /// and raw 8-bit header text that is not UTF-8 is read in
    /// fallbackCharset(). Without collecting, the cost is that of parse().
    void parse(const ParseOptions &options);
    /// What the last parse with collectDiagnostics() found malformed in this
    /// node itself (not below it), in the order found; empty after any other
    /// parse and for a node made by hand. At most Diagnostic::MaxPerNode + 1.
    QList<Diagnostic> diagnostics() const;

    /// Head, separator and transfer-encoded body; with crlfLineEnds every LF
    /// becomes CRLF.
    /// The head is written as held: call assemble() first after changing
    /// the headers of a parsed node. A tree made by hand (its top node never
    /// given raw bytes through setContent() or setHead()) needs no
    /// assemble(): each of its nodes without a head is written with one
    /// assembled from its header objects. The empty line between head and
    /// body is left out when one is already there. Like encodedBody(), it may add missing Content-Type and
    /// Content-Transfer-Encoding headers to the nodes it writes.
    QByteArray encodedContent(bool crlfLineEnds = false);
    /// The transfer-encoded body, multipart parts and encapsulated message
    /// included.
    /// A decoded body is encoded as its Content-Transfer-Encoding says
    /// (quoted-printable or base64), any other body written as held; a frozen
    /// node gives its body as read. A multipart node without a boundary is
    /// written with an empty one. The tree is walked without recursion.
    QByteArray encodedBody();
    /// Moves the body to wantedEncoding where it can. A text body is decoded
    /// and held so, the Content-Transfer-Encoding set to wantedEncoding for
    /// output; any other body changes only to base64, encoded at once. For
    /// another encoding a non-text node is left as it is, and so is a node
    /// already in wantedEncoding.
    void changeEncoding(Headers::contentEncoding wantedEncoding);

    /// The body without its transfer encoding; the node is not changed.
    /// (Apart from a Content-Transfer-Encoding header made when missing.)
    /// Empty for an empty body. The body and nothing else: its final line
    /// break is kept whatever the encoding, and the LF that the head/body
    /// split puts in front of a body beginning with an empty line is left
    /// out. Undecodable input gives what the decoder could make of it.
    QByteArray decodedContent();
    /// The size of decodedContent(). For a body without a transfer encoding
    /// (7bit, 8bit, binary) it is counted, not made: a part that shares its
    /// message's buffer is then not given a copy of its body to keep.
    qsizetype decodedSize();
    /// The body of a text node as text in its charset (null for other
    /// nodes); leaves the body held decoded.
    /// stripTrailingSpace drops all trailing white space, else
    /// stripTrailingNewlines all trailing LFs, else one final LF is dropped.
    /// A body in a charset Qt does not know, and one that names no charset,
    /// or US-ASCII, but holds 8-bit bytes, is read as UTF-8 when it is valid
    /// UTF-8, else in defaultCharset(). A charset Qt does not know is then
    /// replaced in the Content-Type by the one the body was read in.
    QString decodedText(bool stripTrailingSpace = false, bool stripTrailingNewlines = false);
    /// The text decodedText() gives with both flags false, for reading only:
    /// the body stays in its transfer encoding and a charset Qt does not know
    /// stays in the Content-Type, so what the node writes does not change.
    /// (Apart from the headers decodedContent() makes when missing.)
    QString decodedTextView();
    /// Sets the body to text in the node's charset, held decoded.
    /// The charset is the Content-Type's (made when missing, ISO-8859-1 by
    /// default); one Qt does not know is replaced there by "UTF-8".
    void fromUnicodeString(const QString &text);
    /// The first text node at or below this node, or null.
    /// Depth first in order; a node without a Content-Type counts as text
    /// (and gains an empty one). Owned by its tree.
    Content *textContent();

    /// Adds node as a child (taking ownership). A single-part node first
    /// becomes multipart/mixed: its Content-* headers and body move into a
    /// new first child, and it gets a fresh boundary. A node with nothing to
    /// move (no body, no encapsulated message, no Content-* header with a
    /// value, as a fresh Message) gets no such first child.
    /// An encapsulated message moves with the body. The node leaves the
    /// children of its old parent. Null is ignored; a node that is already a
    /// child must not be added again.
    void addContent(Content *node, bool atFront = false);
    /// Appends node to the children, without any conversion.
    /// Takes ownership and takes node out of its old parent; null is ignored.
    void appendContent(Content *node);
    /// Puts node in front of the children, without any conversion.
    /// Takes ownership and takes node out of its old parent; null is ignored.
    void prependContent(Content *node);
    /// Takes node out of the children and deletes it or, with deleteNode
    /// false, hands it to the caller. A node left with one child takes over
    /// that child's headers and body (and its children, preamble, epilogue
    /// and encapsulated message, if it has them) and becomes single-part.
    /// Nothing happens when node is null or not a child.
    void removeContent(Content *node, bool deleteNode = false);
    /// Takes node out of the children and gives it to the caller; null when
    /// it is not a child.
    /// Its parent pointer is cleared; no conversion happens.
    Content *takeContent(Content *node);
    /// Deletes oldNode, a child, and appends newNode at the end.
    /// Nothing happens when oldNode is null, not a child or newNode itself; a
    /// null newNode only deletes oldNode. The node owns newNode.
    void replaceContent(Content *oldNode, Content *newNode);
    /// Moves the node from its old parent's children to those of newParent;
    /// a parent without children only gets the pointer.
    /// An encapsulated message is only repointed, never listed as a child.
    /// Null makes the node top-level, and the caller its owner.
    void setParent(Content *newParent);
    /// The parent node, not owning; null for a top-level node.
    Content *parent() const;
    /// Whether the node has no parent.
    bool isTopLevel() const;
    /// The node at the top of this node's tree (this node when top-level).
    Content *topLevel() const;
    /// The address of this node from its top-level node; invalid for that one.
    /// Invalid too when the node is not reachable through its parents' contents().
    ContentIndex index() const;
    /// The address of node below this one (depth first); invalid when absent.
    ContentIndex indexForContent(Content *node) const;
    /// The node at address below this one; this node for an invalid address,
    /// null when the address runs past the tree.
    Content *content(const ContentIndex &address) const;
    /// The attachment parts below this node, through nested multipart nodes
    /// other than multipart/related.
    /// In tree order, as isAttachment() judges them; empty unless this node is
    /// such a multipart node. The nodes stay owned by the tree.
    QList<Content *> attachments();

    /// The Content-Type field, owned by the node; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::ContentType *contentType(bool create = true);
    /// The Content-Type field for reading, making none: the node's own; for a
    /// parsed node that has none, a shared read-only field that reads as the
    /// one contentType() would make for it (text/plain, charset us-ascii, the
    /// node's category); else null. Reading the type of every part of a
    /// message of many parts so costs no field for each part.
    const Headers::ContentType *contentTypeView() const;
    /// The Content-Transfer-Encoding field, owned by the node; with create a
    /// missing one is made (Enc7Bit, decoded) and appended, else a missing one
    /// gives null.
    Headers::ContentTransferEncoding *contentTransferEncoding(bool create = true);
    /// The Content-Disposition field, owned by the node; with create a missing
    /// one is made empty and appended, else a missing one gives null.
    Headers::ContentDisposition *contentDisposition(bool create = true);
    /// The Content-Description field, owned by the node; with create a missing
    /// one is made empty and appended, else a missing one gives null.
    Headers::ContentDescription *contentDescription(bool create = true);
    /// The Content-Location field, owned by the node; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::ContentLocation *contentLocation(bool create = true);
    /// Whether a Content-Type header (never created) says message/rfc822,
    /// message/global or message/news: a body that is a whole message.
    bool bodyIsMessage() const;
    /// The encapsulated message when bodyIsMessage(); else null.
    /// A shared reference: the message lives as long as one is held.
    QSharedPointer<Message> bodyAsMessage() const;
    /// The body length, or the Base64 encoded size bound for a base64 node.
    /// Counts the body as held (also an already encoded one). Reads the
    /// Content-Transfer-Encoding without making one: a node without it
    /// counts as not base64.
    qsizetype size64() const;
    /// size64() clamped to INT_MAX: a larger body gives INT_MAX. Use size64()
    /// for the size itself. Changes nothing in the node.
    int size();

    /// The Content-ID field of this node; with create a missing one is made
    /// empty and appended at the end of the header list.
    /// Owned by the node; null when missing and create is false.
    Headers::ContentID *contentID(bool create = true);

protected:
    /// The private record, owned by the node.
    ContentPrivate *d_func() { return d_ptr.get(); }
    /// The private record, owned by the node.
    const ContentPrivate *d_func() const { return d_ptr.get(); }

private:
    Q_DISABLE_COPY(Content)
    std::unique_ptr<ContentPrivate> d_ptr;
};

class ContentIndexPrivate;

/// The address of a node in its tree: child numbers counted from 1, the
/// first choosing among the children of the top-level node. Written as
/// "1.2.3". Implicitly shared; the empty index is invalid. A moved-from index
/// may only be assigned to or destroyed.
class QUORVEL_EXPORT ContentIndex
{
public:
    /// The empty, invalid index.
    ContentIndex();
    /// Reads the "1.2.3" form; any piece that is not a 32-bit unsigned
    /// decimal number (an empty one included) gives an invalid index.
    /// Blanks around a piece and a leading '+' are tolerated.
    explicit ContentIndex(QStringView address);
    /// Shares the steps of other.
    ContentIndex(const ContentIndex &other);
    /// Takes the steps of other, which may then only be assigned to or destroyed.
    ContentIndex(ContentIndex &&other) noexcept;
    ~ContentIndex();
    /// Shares the steps of other.
    ContentIndex &operator=(const ContentIndex &other);
    /// Takes the steps of other, which may then only be assigned to or destroyed.
    ContentIndex &operator=(ContentIndex &&other) noexcept;

    /// Whether there is at least one step.
    bool isValid() const;
    /// Adds a step at the top.
    /// The top is the step taken first from the top-level node.
    void push(unsigned int number);
    /// Takes the top step off; only for a valid index (else 0).
    unsigned int pop();
    /// Takes the last step off, leaving the parent's index; only for a valid
    /// index (else 0).
    unsigned int up();
    /// "1.2.3"; empty for an invalid index.
    QString toString() const;

    /// Same steps; any two invalid indexes are equal.
    bool operator==(const ContentIndex &index) const;
    /// Not operator==().
    bool operator!=(const ContentIndex &index) const;

private:
    QSharedDataPointer<ContentIndexPrivate> d;
};

/// Hashes the text form, so equal indexes hash equally.
QUORVEL_EXPORT size_t qHash(const ContentIndex &key, size_t seed = 0);

/// The top node of a mail message; also the node made for every
/// message/rfc822 body.
class QUORVEL_EXPORT Message : public Content
{
public:
    /// An empty message; see Content::Content().
    explicit Message(Content *parent = nullptr);
    ~Message() override;

    /// As Content::assembleHeaders(), after appending empty Date and From
    /// fields when they are missing (left out while empty) and setting
    /// MIME-Version to "1.0", appended when missing. So it changes the header list.
    QByteArray assembleHeaders() override;

    /// "message/rfc822".
    static QString mimeType();
    /// The part holding the main content: down the first parts of nested
    /// multipart nodes to a single part or a multipart/alternative node, whose
    /// direct parts are then chosen from. With wantedType, only a part of
    /// exactly that MIME type qualifies; null when none does.
    /// wantedType is compared byte for byte with the MIME type as held (lower
    /// case when read).
    /// Without it, the first part of an alternative is given. A multipart node
    /// without parts gives null. Nodes on the way gain an empty Content-Type
    /// when they have none; the part is owned by the tree.
    Content *mainBodyPart(const QByteArray &wantedType = QByteArray());

    // Each accessor finds the header of its field name; with create a
    // missing one is made empty and appended to the header list.

    /// The Date field, owned by the message; with create a missing one is made
    /// empty and appended, else a missing one gives null.
    Headers::Date *date(bool create = true);
    /// The From field, owned by the message; with create a missing one is made
    /// empty and appended, else a missing one gives null.
    Headers::From *from(bool create = true);
    /// The Sender field, owned by the message; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::Sender *sender(bool create = true);
    /// The Reply-To field, owned by the message; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::ReplyTo *replyTo(bool create = true);
    /// The To field, owned by the message; with create a missing one is made
    /// empty and appended, else a missing one gives null.
    Headers::To *to(bool create = true);
    /// The Cc field, owned by the message; with create a missing one is made
    /// empty and appended, else a missing one gives null.
    Headers::Cc *cc(bool create = true);
    /// The Bcc field, owned by the message; with create a missing one is made
    /// empty and appended, else a missing one gives null.
    Headers::Bcc *bcc(bool create = true);
    /// The Subject field, owned by the message; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::Subject *subject(bool create = true);
    /// The Organization field, owned by the message; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::Organization *organization(bool create = true);
    /// The Message-ID field, owned by the message; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::MessageID *messageID(bool create = true);
    /// The References field, owned by the message; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::References *references(bool create = true);
    /// The In-Reply-To field, owned by the message; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::InReplyTo *inReplyTo(bool create = true);
    /// The User-Agent field, owned by the message; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::UserAgent *userAgent(bool create = true);
};

/// The top node of a news article.
class QUORVEL_EXPORT NewsArticle : public Message
{
public:
    /// An empty article; see Content::Content().
    explicit NewsArticle(Content *parent = nullptr);
    ~NewsArticle() override;

    /// As Message::assembleHeaders(), after first appending an empty Lines
    /// field when it is missing (left out while empty).
    QByteArray assembleHeaders() override;

    /// The Newsgroups field, owned by the article; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::Newsgroups *newsgroups(bool create = true);
    /// The Followup-To field, owned by the article; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::FollowUpTo *followUpTo(bool create = true);
    /// The Control field, owned by the article; with create a missing one is
    /// made empty and appended, else a missing one gives null.
    Headers::Control *control(bool create = true);
    /// The Supersedes field, owned by the article; with create a missing one
    /// is made empty and appended, else a missing one gives null.
    Headers::Supersedes *supersedes(bool create = true);
    /// The Mail-Copies-To field, owned by the article; with create a missing
    /// one is made empty and appended, else a missing one gives null.
    Headers::MailCopiesTo *mailCopiesTo(bool create = true);
    /// The Lines field, owned by the article; with create a missing one is
    /// made empty (count -1) and appended, else a missing one gives null.
    Headers::Lines *lines(bool create = true);
};

} // namespace Quorvel

#endif
