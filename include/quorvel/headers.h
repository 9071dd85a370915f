#ifndef QUORVEL_HEADERS_H
#define QUORVEL_HEADERS_H

// The header classes: every field of a message is an object of a class
// under Headers::Base. A Content owns its header objects.

#include <quorvel/quorvel_export.h>
#include <quorvel/types.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>

namespace Quorvel
{
class Content;

// Declares the field name of a concrete header class: staticType() and type()
// give the same C string.
#define QUORVEL_HEADER_TYPE(name)                                                                                      \
public:                                                                                                                \
    static const char *staticType()                                                                                    \
    {                                                                                                                  \
        return name;                                                                                                   \
    }                                                                                                                  \
    const char *type() const override                                                                                  \
    {                                                                                                                  \
        return staticType();                                                                                           \
    }

namespace Headers
{

class BasePrivate;

/// The root of every header class. Converts a field value in four directions:
/// raw 7-bit bytes in and out, unicode text in and out.
class QUORVEL_EXPORT Base
{
public:
    Base();
    virtual ~Base();

    /// Reads the raw value; the bytes need to stay valid for the call only.
    virtual void from7BitString(const char *data, size_t length);
    virtual void from7BitString(const QByteArray &value) = 0;
    /// The value as 7-bit text, preceded by "Name: " when withFieldName is true.
    /// Never contains a line end and is never folded.
    virtual QByteArray as7BitString(bool withFieldName = true) const = 0;
    virtual void fromUnicodeString(const QString &text, const QByteArray &charset) = 0;
    virtual QString asUnicodeString() const = 0;
    virtual void clear() = 0;
    virtual bool isEmpty() const = 0;
    /// The field name; "" for Base.
    virtual const char *type() const;

    /// The stored RFC 2047 charset, or Content::defaultCharset() when none is set.
    QByteArray rfc2047Charset() const;
    void setRFC2047Charset(const QByteArray &charset);

    /// type() followed by ": ".
    QByteArray typeIntro() const;
    /// Whether name equals type(), ignoring ASCII case.
    bool is(const char *name) const;
    /// Whether type() begins with "Content-", ignoring case.
    bool isMimeHeader() const;

protected:
    explicit Base(BasePrivate *dd);
    std::unique_ptr<BasePrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(Base)
    Q_DISABLE_COPY(Base)
};

namespace Generics
{

class UnstructuredPrivate;

/// Free text in which RFC 2047 encoded words may stand anywhere.
class QUORVEL_EXPORT Unstructured : public Base
{
public:
    Unstructured();
    ~Unstructured() override;

    using Base::from7BitString;
    void from7BitString(const QByteArray &value) override;
    QByteArray as7BitString(bool withFieldName = true) const override;
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

protected:
    explicit Unstructured(UnstructuredPrivate *dd);

private:
    Q_DECLARE_PRIVATE(Unstructured)
};

class StructuredPrivate;

/// A value read with the header grammar; the families below fill in parse().
class QUORVEL_EXPORT Structured : public Base
{
public:
    Structured();
    ~Structured() override;

    void from7BitString(const char *data, size_t length) override;
    void from7BitString(const QByteArray &value) override;
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    QString asUnicodeString() const override;

protected:
    explicit Structured(StructuredPrivate *dd);
    /// Reads the value from cursor to end; crlf says whether line ends are CRLF.
    virtual bool parse(const char *&cursor, const char *end, bool crlf = false) = 0;

private:
    Q_DECLARE_PRIVATE(Structured)
};

// @@ generics: structured families (token, phrase list, dot-atom, parametrized)

class TokenPrivate;

/// One RFC 2045 token.
class QUORVEL_EXPORT Token : public Structured
{
public:
    Token();
    ~Token() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    bool isEmpty() const override;

    QByteArray token() const;
    /// Stores token unchanged, without any check.
    void setToken(const QByteArray &token);

protected:
    explicit Token(TokenPrivate *dd);
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(Token)
};

class PhraseListPrivate;

/// A comma-separated list of phrases, held decoded.
class QUORVEL_EXPORT PhraseList : public Structured
{
public:
    PhraseList();
    ~PhraseList() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    QStringList phrases() const;

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(PhraseList)
};

class DotAtomPrivate;

/// One dot-atom, set by from7BitString or fromUnicodeString.
class QUORVEL_EXPORT DotAtom : public Structured
{
public:
    DotAtom();
    ~DotAtom() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(DotAtom)
};

class ParametrizedPrivate;

/// A value that is, or ends with, a list of parameters. Names are held in
/// lower case and written in name order.
class QUORVEL_EXPORT Parametrized : public Structured
{
public:
    Parametrized();
    ~Parametrized() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    bool isEmpty() const override;

    /// The value under the lower-cased name; null when there is none.
    QString parameter(const QString &key) const;
    bool hasParameter(const QString &key) const;
    void setParameter(const QString &key, const QString &value);

protected:
    explicit Parametrized(ParametrizedPrivate *dd);
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(Parametrized)
};

// @@ generics: address families

class AddressPrivate;

/// The root of the address families; adds nothing of its own.
class QUORVEL_EXPORT Address : public Structured
{
public:
    Address();
    ~Address() override;

protected:
    explicit Address(AddressPrivate *dd);

private:
    Q_DECLARE_PRIVATE(Address)
};

class MailboxListPrivate;

/// A list of mailboxes (RFC 2822 mailbox-list). Groups met while reading are
/// flattened into their members.
class QUORVEL_EXPORT MailboxList : public Address
{
public:
    MailboxList();
    ~MailboxList() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as an address field whose non-ASCII runs are RFC 2047
    /// encoded in charset.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    void addAddress(const Types::Mailbox &mailbox);
    /// Appends a mailbox made of an angle address or addr-spec and a display
    /// name; nothing is appended (and a warning is logged) when the address
    /// cannot be read.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    QList<QByteArray> addresses() const;
    /// The display name of each mailbox, or its address when it has none.
    QStringList displayNames() const;
    QString displayString() const;
    QList<Types::Mailbox> mailboxes() const;

protected:
    explicit MailboxList(MailboxListPrivate *dd);
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(MailboxList)
};

/// A mailbox list meant to hold one mailbox; more are kept, with a debug message.
class QUORVEL_EXPORT SingleMailbox : public MailboxList
{
public:
    SingleMailbox();
    ~SingleMailbox() override;

protected:
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;
};

class AddressListPrivate;

/// A list of addresses (RFC 2822 address-list): single mailboxes and groups.
class QUORVEL_EXPORT AddressList : public Address
{
public:
    AddressList();
    ~AddressList() override;

    /// The mailboxes of every address; group names and delimiters are not written.
    QByteArray as7BitString(bool withFieldName = true) const override;
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    QString asUnicodeString() const override;
    void clear() override;
    /// False as soon as there is an address, also an empty group.
    bool isEmpty() const override;

    void addAddress(const Types::Mailbox &mailbox);
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    QList<QByteArray> addresses() const;
    QStringList displayNames() const;
    QString displayString() const;
    /// The mailboxes of all addresses in order, group members included.
    QList<Types::Mailbox> mailboxes() const;

protected:
    explicit AddressList(AddressListPrivate *dd);
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(AddressList)
};

// @@ generics: identifier families

class IdentPrivate;

/// A list of message identifiers (RFC 2822 msg-id), each held as an addr-spec.
class QUORVEL_EXPORT Ident : public Address
{
public:
    Ident();
    ~Ident() override;

    /// The identifiers between angle brackets, separated by one space.
    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    bool isEmpty() const override;

    /// Copies charset, identifiers and cached text of other (not null).
    void fromIdent(const Ident *other);
    /// The identifiers without angle brackets.
    QList<QByteArray> identifiers() const;
    /// Appends id, with or without its angle brackets. Logs the warning
    /// "Unable to parse address spec!" when it cannot be read.
    void appendIdentifier(const QByteArray &id);

protected:
    explicit Ident(IdentPrivate *dd);
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(Ident)
};

class SingleIdentPrivate;

/// An identifier field meant to hold one msg-id; more are kept, with a debug message.
class QUORVEL_EXPORT SingleIdent : public Ident
{
public:
    SingleIdent();
    ~SingleIdent() override;

    /// The first identifier without angle brackets; null when there is none.
    QByteArray identifier() const;
    /// Replaces the identifiers with id (brackets optional).
    void setIdentifier(const QByteArray &id);

protected:
    explicit SingleIdent(SingleIdentPrivate *dd);
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(SingleIdent)
};

} // namespace Generics

class GenericPrivate;

/// A field whose name has no class of its own; keeps the name as it appeared.
class QUORVEL_EXPORT Generic : public Generics::Unstructured
{
public:
    Generic();
    /// A negative length takes the whole NUL-terminated name.
    Generic(const char *name, int length = -1);
    ~Generic() override;

    void clear() override;
    bool isEmpty() const override;
    /// The stored name; null when there is none.
    const char *type() const override;
    void setType(const char *name, int length = -1);

private:
    Q_DECLARE_PRIVATE(Generic)
};

class QUORVEL_EXPORT Subject : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Subject")
public:
    Subject();
    ~Subject() override;
};

class QUORVEL_EXPORT Organization : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Organization")
public:
    Organization();
    ~Organization() override;
};

class QUORVEL_EXPORT UserAgent : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("User-Agent")
public:
    UserAgent();
    ~UserAgent() override;
};

class QUORVEL_EXPORT ContentDescription : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Description")
public:
    ContentDescription();
    ~ContentDescription() override;
};

class QUORVEL_EXPORT ContentLocation : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Location")
public:
    ContentLocation();
    ~ContentLocation() override;
};

// @@ headers: token, phrase list, dot-atom, parametrized, Content-Type, Content-Disposition, Content-Transfer-Encoding

// The enumerations have a fixed underlying type: their setters store any
// value, and without it a value beyond the enumerators' bit range would be
// undefined behaviour.

/// The transfer encodings of RFC 2045 (and x-uuencode).
enum contentEncoding : int {
    Enc7Bit = 0,
    Enc8Bit = 1,
    EncQuotedPrintable = 2,
    EncBase64 = 3,
    EncUuencode = 4,
    EncBinary = 5,
};

/// The place of an entity in a tree; never written to a field.
enum contentCategory : int {
    CatSingle = 0,
    CatContainer = 1,
    CatMixedChild = 2,
    CatAlternativeChild = 3,
};

/// The disposition types of RFC 2183 that the library knows.
enum contentDisposition : int {
    DispositionNone = 0,
    DispositionInline = 1,
    DispositionAttachment = 2,
};

class QUORVEL_EXPORT Keywords : public Generics::PhraseList
{
    QUORVEL_HEADER_TYPE("Keywords")
public:
    Keywords();
    ~Keywords() override;
};

class QUORVEL_EXPORT MIMEVersion : public Generics::DotAtom
{
    QUORVEL_HEADER_TYPE("MIME-Version")
public:
    MIMEVersion();
    ~MIMEVersion() override;
};

class ContentTypePrivate;

/// The media type of an entity (RFC 2045) with its parameters.
class QUORVEL_EXPORT ContentType : public Generics::Parametrized
{
    QUORVEL_HEADER_TYPE("Content-Type")
public:
    ContentType();
    ~ContentType() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    /// True when there is no MIME type; parameters do not count.
    bool isEmpty() const override;

    QByteArray mimeType() const;
    /// Stores mimeType unchanged; the category follows the media type.
    void setMimeType(const QByteArray &mimeType);
    QByteArray mediaType() const;
    QByteArray subType() const;
    bool isMediatype(const char *mediatype) const;
    bool isSubtype(const char *subtype) const;
    bool isMimeType(const char *mimeType) const;

    /// An empty header counts as text/plain.
    bool isText() const;
    bool isPlainText() const;
    bool isHTMLText() const;
    bool isImage() const;
    bool isMultipart() const;
    bool isPartial() const;

    /// The charset parameter, or Content::defaultCharset() when it is missing.
    QByteArray charset() const;
    void setCharset(const QByteArray &charset);
    QByteArray boundary() const;
    void setBoundary(const QByteArray &boundary);
    QString name() const;
    void setName(const QString &name, const QByteArray &charset);
    QByteArray id() const;
    void setId(const QByteArray &id);
    /// -1 when the parameter is missing or empty, 0 when it is no number.
    int partialNumber() const;
    int partialCount() const;
    void setPartialParams(int total, int number);

    contentCategory category() const;
    void setCategory(contentCategory category);

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(ContentType)
};

class ContentDispositionPrivate;

/// Inline or attachment (RFC 2183), with parameters such as filename.
class QUORVEL_EXPORT ContentDisposition : public Generics::Parametrized
{
    QUORVEL_HEADER_TYPE("Content-Disposition")
public:
    ContentDisposition();
    ~ContentDisposition() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    /// True for DispositionNone; parameters do not count.
    bool isEmpty() const override;

    contentDisposition disposition() const;
    void setDisposition(contentDisposition disp);
    QString filename() const;
    void setFilename(const QString &filename);

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(ContentDisposition)
};

class ContentTransferEncodingPrivate;

/// The transfer encoding of a body, and whether the node holds the body
/// decoded or still encoded.
class QUORVEL_EXPORT ContentTransferEncoding : public Generics::Token
{
    QUORVEL_HEADER_TYPE("Content-Transfer-Encoding")
public:
    ContentTransferEncoding();
    ~ContentTransferEncoding() override;

    void clear() override;

    contentEncoding encoding() const;
    /// For one of the six encodings the token becomes its name; any other
    /// value is stored and the token left alone.
    void setEncoding(contentEncoding encoding);
    bool isDecoded() const;
    void setDecoded(bool isDecoded = true);
    /// Decoded and quoted-printable or base64.
    bool needToEncode() const;

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(ContentTransferEncoding)
};

// @@ headers: address headers

class ReturnPathPrivate;

/// The Return-Path field: one angle address, possibly empty ("<>").
class QUORVEL_EXPORT ReturnPath : public Generics::Address
{
    QUORVEL_HEADER_TYPE("Return-Path")
public:
    ReturnPath();
    ~ReturnPath() override;

    /// The angle address alone; empty for the empty path.
    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    bool isEmpty() const override;

protected:
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(ReturnPath)
};

class QUORVEL_EXPORT From : public Generics::MailboxList
{
    QUORVEL_HEADER_TYPE("From")
public:
    From();
    ~From() override;
};

class QUORVEL_EXPORT Sender : public Generics::SingleMailbox
{
    QUORVEL_HEADER_TYPE("Sender")
public:
    Sender();
    ~Sender() override;
};

class QUORVEL_EXPORT To : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("To")
public:
    To();
    ~To() override;
};

class QUORVEL_EXPORT Cc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Cc")
public:
    Cc();
    ~Cc() override;
};

class QUORVEL_EXPORT Bcc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Bcc")
public:
    Bcc();
    ~Bcc() override;
};

class QUORVEL_EXPORT ReplyTo : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Reply-To")
public:
    ReplyTo();
    ~ReplyTo() override;
};

// @@ headers: identifier headers

class QUORVEL_EXPORT MessageID : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Message-ID")
public:
    MessageID();
    ~MessageID() override;

    /// Sets a new unique identifier in the domain fqdn (not checked).
    void generate(const QByteArray &fqdn);
};

class QUORVEL_EXPORT Supersedes : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Supersedes")
public:
    Supersedes();
    ~Supersedes() override;
};

class ContentIDPrivate;

/// The Content-ID field; besides msg-ids it accepts "<" dot-atom ">" without
/// an at sign, as some mailers write.
class QUORVEL_EXPORT ContentID : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Content-ID")
public:
    ContentID();
    ~ContentID() override;

protected:
    explicit ContentID(ContentIDPrivate *dd);
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(ContentID)
};

class QUORVEL_EXPORT InReplyTo : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("In-Reply-To")
public:
    InReplyTo();
    ~InReplyTo() override;
};

class QUORVEL_EXPORT References : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("References")
public:
    References();
    ~References() override;
};

// @@ headers: Date, Lines, news and control headers

class ControlData;

/// The control command of a news control message (RFC 1036).
class QUORVEL_EXPORT Control : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Control")
public:
    Control();
    ~Control() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    bool isEmpty() const override;

    QByteArray controlType() const;
    QByteArray parameter() const;
    /// Whether the control type is "cancel", ignoring case.
    bool isCancel() const;
    void setCancel(const QByteArray &messageId);

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    ControlData *d_func();
    const ControlData *d_func() const;
};

class MailCopiesToData;

/// Whether answers are to be copied to the author: addresses, "poster"
/// (always) or "nobody" (never).
class QUORVEL_EXPORT MailCopiesTo : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Mail-Copies-To")
public:
    MailCopiesTo();
    ~MailCopiesTo() override;

    /// Without the addresses or a flag, gives the field name alone when asked for it.
    QByteArray as7BitString(bool withFieldName = true) const override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    /// True when the header holds addresses or says "poster".
    bool alwaysCopy() const;
    void setAlwaysCopy();
    bool neverCopy() const;
    void setNeverCopy();

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    MailCopiesToData *d_func();
    const MailCopiesToData *d_func() const;
};

class DateData;

/// The origination date of a message (RFC 2822).
class QUORVEL_EXPORT Date : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Date")
public:
    Date();
    ~Date() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    void clear() override;
    /// True when the date-time is null or not valid.
    bool isEmpty() const override;

    QDateTime dateTime() const;
    void setDateTime(const QDateTime &dateTime);
    /// Days from the stored date to today's local date; positive for the past.
    int ageInDays() const;

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    DateData *d_func();
    const DateData *d_func() const;
};

class NewsgroupsData;

/// The newsgroups of an article (RFC 1036).
class QUORVEL_EXPORT Newsgroups : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Newsgroups")
public:
    Newsgroups();
    ~Newsgroups() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as UTF-8; the header's charset becomes UTF-8, whatever charset says.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    QString asUnicodeString() const override;
    void clear() override;
    bool isEmpty() const override;

    QList<QByteArray> groups() const;
    void setGroups(const QList<QByteArray> &groups);
    /// More than one group.
    bool isCrossposted() const;

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    NewsgroupsData *d_func();
    const NewsgroupsData *d_func() const;
};

/// The groups that answers go to; "poster" has no special meaning here.
class QUORVEL_EXPORT FollowUpTo : public Newsgroups
{
    QUORVEL_HEADER_TYPE("Followup-To")
public:
    FollowUpTo();
    ~FollowUpTo() override;
};

class LinesData;

/// The number of body lines of a news article.
class QUORVEL_EXPORT Lines : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Lines")
public:
    Lines();
    ~Lines() override;

    QByteArray as7BitString(bool withFieldName = true) const override;
    QString asUnicodeString() const override;
    void clear() override;
    /// True when the count is -1.
    bool isEmpty() const override;

    int numberOfLines() const;
    /// -1 empties the header; other numbers are stored as given.
    void setNumberOfLines(int lines);

protected:
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    LinesData *d_func();
    const LinesData *d_func() const;
};

/// A new, empty header object of the class registered for type, owned by the
/// caller; null when the name has no class of its own (also for "").
QUORVEL_EXPORT Base *createHeader(const QByteArray &type);

} // namespace Headers
} // namespace Quorvel

#endif
