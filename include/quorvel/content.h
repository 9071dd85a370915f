#ifndef QUORVEL_CONTENT_H
#define QUORVEL_CONTENT_H

// The content tree: Content (one MIME entity), Message and NewsArticle at the
// top of a tree, and ContentIndex, the address of a node in its tree.

#include <quorvel/headers.h>
#include <quorvel/quorvel_export.h>

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Quorvel
{

class ContentData;
class ContentIndex;
class Message;

/// One MIME entity: a head of header objects, a body and, for a multipart
/// entity, a preamble, child nodes and an epilogue; for a message/rfc822
/// entity, the encapsulated message. A node owns its headers and children.
class QUORVEL_EXPORT Content
{
public:
    /// A new empty node whose parent is parent (not added to its children).
    explicit Content(Content *parent = nullptr);
    virtual ~Content();

    // ---- raw parts -------------------------------------------------------
    QByteArray head() const;
    /// Stores head, adding a final LF when it is missing.
    void setHead(const QByteArray &head);
    QByteArray body() const;
    void setBody(const QByteArray &body);
    QByteArray preamble() const;
    void setPreamble(const QByteArray &preamble);
    QByteArray epilogue() const;
    void setEpilogue(const QByteArray &epilogue);
    /// Splits raw bytes (LF line ends) at the first empty line into head and body.
    void setContent(const QByteArray &content);
    bool hasContent() const;
    /// The encapsulated message alone when there is one, else the children.
    QList<Content *> contents() const;
    /// Deletes headers and children, empties head and body.
    void clear();
    /// Deletes (or, with false, only detaches) the children and drops the
    /// encapsulated message.
    void clearContents(bool deleteNodes = true);
    void setFrozen(bool frozen = true);
    bool isFrozen() const;

    // ---- header list -----------------------------------------------------
    QList<Headers::Base *> headers() const;
    Headers::Base *headerByType(const char *fieldName) const;
    QList<Headers::Base *> headersByType(const char *fieldName) const;
    bool hasHeader(const char *fieldName) const;
    /// Appends and takes ownership.
    void appendHeader(Headers::Base *header);
    bool removeHeader(const char *fieldName);
    /// Replaces the first header of the same type; the new one goes to the end.
    void setHeader(Headers::Base *header);

    /// The first header of T's field name, without a type check; with create,
    /// a new empty one is appended when there is none.
    template<typename T>
    T *header(bool create = false)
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
    virtual QByteArray assembleHeaders();
    /// Rewrites the head of this node and every node below it (not frozen ones).
    void assemble();

    int storageSize() const;
    /// "ISO-8859-1", the shared cached name.
    static QByteArray defaultCharset();

    // @@ content: parsing
    /// How deep parse() goes: a node this many levels below the top keeps
    /// its body raw and unparsed, so a hostile message nested thousands of
    /// levels deep cannot exhaust the stack of parse(), output, destruction or
    /// any other recursive walk of the tree (each stays well inside a 256 KB
    /// thread stack). The top-level node is at level 0.
    static constexpr int MaxNestingDepth = 100;
    /// Reads the header objects from the head and, by Content-Type, the
    /// multipart children, the encapsulated message or the uuencoded and yEnc
    /// files of a text body; every node made is parsed in turn.
    void parse();

    // @@ content: encoded output
    /// Head, separator and transfer-encoded body; with crlfLineEnds every LF
    /// becomes CRLF.
    QByteArray encodedContent(bool crlfLineEnds = false);
    /// The transfer-encoded body, multipart parts and encapsulated message
    /// included.
    QByteArray encodedBody();
    void changeEncoding(Headers::contentEncoding wantedEncoding);

    // @@ content: decoded content
    /// The body without its transfer encoding; the node is not changed.
    QByteArray decodedContent();
    /// The body of a text node as text in its charset (null for other
    /// nodes); leaves the body held decoded.
    QString decodedText(bool stripTrailingSpace = false, bool stripTrailingNewlines = false);
    /// Sets the body to text in the node's charset, held decoded.
    void fromUnicodeString(const QString &text);
    /// The first text node at or below this node, or null.
    Content *textContent();

    // @@ content: tree editing and navigation
    /// Adds node as a child (taking ownership). A single-part node first
    /// becomes multipart/mixed: its Content-* headers and body move into a
    /// new first child, and it gets a fresh boundary.
    void addContent(Content *node, bool atFront = false);
    /// Appends node to the children, without any conversion.
    void appendContent(Content *node);
    /// Puts node in front of the children, without any conversion.
    void prependContent(Content *node);
    /// Takes node out of the children and deletes it or, with deleteNode
    /// false, hands it to the caller. A node left with one child takes over
    /// that child's headers and body (and its children, preamble, epilogue
    /// and encapsulated message, if it has them) and becomes single-part.
    void removeContent(Content *node, bool deleteNode = false);
    /// Takes node out of the children and gives it to the caller; null when
    /// it is not a child.
    Content *takeContent(Content *node);
    /// Deletes oldNode, a child, and appends newNode at the end.
    void replaceContent(Content *oldNode, Content *newNode);
    /// Moves the node from its old parent's children to those of newParent;
    /// a parent without children only gets the pointer.
    void setParent(Content *newParent);
    Content *parent() const;
    bool isTopLevel() const;
    Content *topLevel() const;
    /// The address of this node from its top-level node; invalid for that one.
    ContentIndex index() const;
    /// The address of node below this one (depth first); invalid when absent.
    ContentIndex indexForContent(Content *node) const;
    /// The node at address below this one; this node for an invalid address,
    /// null when the address runs past the tree.
    Content *content(const ContentIndex &address) const;
    /// The attachment parts below this node, through nested multipart nodes
    /// other than multipart/related.
    QList<Content *> attachments();

    // @@ content: MIME accessors
    Headers::ContentType *contentType(bool create = true);
    Headers::ContentTransferEncoding *contentTransferEncoding(bool create = true);
    Headers::ContentDisposition *contentDisposition(bool create = true);
    Headers::ContentDescription *contentDescription(bool create = true);
    Headers::ContentLocation *contentLocation(bool create = true);
    /// Whether a Content-Type header (never created) says message/rfc822.
    bool bodyIsMessage() const;
    /// The encapsulated message when bodyIsMessage(); else null.
    QSharedPointer<Message> bodyAsMessage() const;
    /// The body length, or the Base64 encoded size bound for a base64 node.
    int size();

    // @@ content: identifiers
    /// The Content-ID field of this node; with create a missing one is made
    /// empty and appended at the end of the header list.
    Headers::ContentID *contentID(bool create = true);

protected:
    ContentData *d_func() { return d_ptr.get(); }
    const ContentData *d_func() const { return d_ptr.get(); }

private:
    Q_DISABLE_COPY(Content)
    std::unique_ptr<ContentData> d_ptr;
};

// @@ content: ContentIndex

class ContentIndexData;

/// The address of a node in its tree: child numbers counted from 1, the
/// first choosing among the children of the top-level node. Written as
/// "1.2.3". Implicitly shared; the empty index is invalid. A moved-from index
/// may only be assigned to or destroyed.
class QUORVEL_EXPORT ContentIndex
{
public:
    ContentIndex();
    /// Reads the "1.2.3" form; any piece that is not a 32-bit unsigned
    /// decimal number (an empty one included) gives an invalid index.
    explicit ContentIndex(QStringView address);
    ContentIndex(const ContentIndex &other);
    ContentIndex(ContentIndex &&other) noexcept;
    ~ContentIndex();
    ContentIndex &operator=(const ContentIndex &other);
    ContentIndex &operator=(ContentIndex &&other) noexcept;

    bool isValid() const;
    /// Adds a step at the top.
    void push(unsigned int number);
    /// Takes the top step off; only for a valid index (else 0).
    unsigned int pop();
    /// Takes the last step off, leaving the parent's index; only for a valid
    /// index (else 0).
    unsigned int up();
    /// "1.2.3"; empty for an invalid index.
    QString toString() const;

    bool operator==(const ContentIndex &index) const;
    bool operator!=(const ContentIndex &index) const;

private:
    QSharedDataPointer<ContentIndexData> d;
};

/// Hashes the text form, so equal indexes hash equally.
QUORVEL_EXPORT size_t qHash(const ContentIndex &key, size_t seed = 0);

// @@ content: Message and NewsArticle

/// The top node of a mail message; also the node made for every
/// message/rfc822 body.
class QUORVEL_EXPORT Message : public Content
{
public:
    explicit Message(Content *parent = nullptr);
    ~Message() override;

    QByteArray assembleHeaders() override;

    // @@ message: typed accessors and main body part
    /// "message/rfc822".
    static QString mimeType();
    /// The part holding the main content: down the first parts of nested
    /// multipart nodes to a single part or a multipart/alternative node, whose
    /// direct parts are then chosen from. With wantedType, only a part of
    /// exactly that MIME type qualifies; null when none does.
    Content *mainBodyPart(const QByteArray &wantedType = QByteArray());

    // Each accessor finds the header of its field name; with create a
    // missing one is made empty and appended to the header list.
    Headers::Date *date(bool create = true);
    Headers::From *from(bool create = true);
    Headers::Sender *sender(bool create = true);
    Headers::ReplyTo *replyTo(bool create = true);
    Headers::To *to(bool create = true);
    Headers::Cc *cc(bool create = true);
    Headers::Bcc *bcc(bool create = true);
    Headers::Subject *subject(bool create = true);
    Headers::Organization *organization(bool create = true);
    Headers::MessageID *messageID(bool create = true);
    Headers::References *references(bool create = true);
    Headers::InReplyTo *inReplyTo(bool create = true);
    Headers::UserAgent *userAgent(bool create = true);
};

/// The top node of a news article.
class QUORVEL_EXPORT NewsArticle : public Message
{
public:
    explicit NewsArticle(Content *parent = nullptr);
    ~NewsArticle() override;

    QByteArray assembleHeaders() override;

    // @@ newsarticle: typed accessors
    Headers::Newsgroups *newsgroups(bool create = true);
    Headers::FollowUpTo *followUpTo(bool create = true);
    Headers::Control *control(bool create = true);
    Headers::Supersedes *supersedes(bool create = true);
    Headers::MailCopiesTo *mailCopiesTo(bool create = true);
    Headers::Lines *lines(bool create = true);
};

} // namespace Quorvel

#endif
