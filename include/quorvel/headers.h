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

/// Declares the field name of a concrete header class: staticType() and type()
/// give the same static C string, which is never to be freed.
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

/// The header classes, the enumerations of the MIME fields and createHeader().
namespace Headers
{

class BasePrivate;

/// The root of every header class. Converts a field value in four directions:
/// raw 7-bit bytes in and out, unicode text in and out. Not copyable; a header
/// handed to a Content is owned by that node.
class QUORVEL_EXPORT Base
{
public:
    /// A header with no value and no charset of its own.
    Base();
    virtual ~Base();

    /// Reads the raw value; the bytes need to stay valid for the call only.
    /// Base hands them, uncopied, to the QByteArray overload.
    virtual void from7BitString(const char *data, size_t length);
    /// Reads the raw value (unfolded, LF line ends, without the field name).
    /// What an unreadable value leaves behind is said by each class's parse().
    virtual void from7BitString(const QByteArray &value) = 0;
    /// The value as 7-bit text, preceded by "Name: " when withFieldName is true.
    /// Never folded. It holds a line end only where the value itself does:
    /// free text set with an LF in it is written with that LF.
    virtual QByteArray as7BitString(bool withFieldName = true) const = 0;
    /// Sets the value from text; charset is the one non-US-ASCII text is to be
    /// written in, and is stored as the header's charset.
    virtual void fromUnicodeString(const QString &text, const QByteArray &charset) = 0;
    /// The value as text for display, encoded words decoded.
    virtual QString asUnicodeString() const = 0;
    /// Empties the value; the charset stays.
    virtual void clear() = 0;
    /// Whether the header has no value; Content::assembleHeaders() leaves such
    /// headers out.
    virtual bool isEmpty() const = 0;
    /// The field name; "" for Base. A static string, or one owned by the
    /// header (Generic); never to be freed by the caller.
    virtual const char *type() const;

    /// The stored RFC 2047 charset, or Content::defaultCharset() when none is set.
    QByteArray rfc2047Charset() const;
    /// Stores the shared upper-case copy of charset; an empty or null one
    /// brings back the default.
    void setRFC2047Charset(const QByteArray &charset);

    /// type() followed by ": "; ": " alone for a Generic without a name.
    QByteArray typeIntro() const;
    /// Whether name equals type(), ignoring ASCII case.
    bool is(const char *name) const;
    /// Whether type() begins with "Content-", ignoring case.
    bool isMimeHeader() const;

protected:
    /// For subclasses: takes ownership of dd, their larger private record.
    explicit Base(BasePrivate *dd);
    /// The private record of the whole class family; owned by the header.
    std::unique_ptr<BasePrivate> d_ptr;

private:
    Q_DECLARE_PRIVATE(Base)
    Q_DISABLE_COPY(Base)
};

/// The abstract families the concrete header classes are built on.
namespace Generics
{

class UnstructuredPrivate;

/// Free text in which RFC 2047 encoded words may stand anywhere; held decoded.
class QUORVEL_EXPORT Unstructured : public Base
{
public:
    /// An empty text header.
    Unstructured();
    ~Unstructured() override;

    using Base::from7BitString;
    /// Decodes the encoded words; bytes outside them are read as ISO-8859-1.
    /// The charset of the last encoded word, else "ISO-8859-1", becomes the
    /// header's charset. Never fails.
    void from7BitString(const QByteArray &value) override;
    /// The text, with the stretch of words from the first to the last that
    /// needs it written as one RFC 2047 encoded word in the stored charset (Q
    /// for ISO-8859 charsets, else B); UTF-8 when no charset is stored, Qt does
    /// not know it or it cannot hold the text. An empty header still gives
    /// "Name: " when withFieldName is true.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Stores text unchanged and the shared upper-case copy of charset.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The decoded text.
    QString asUnicodeString() const override;
    /// Empties the text; the charset stays.
    void clear() override;
    /// True when the text is empty.
    bool isEmpty() const override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit Unstructured(UnstructuredPrivate *dd);

private:
    Q_DECLARE_PRIVATE(Unstructured)
};

class StructuredPrivate;

/// A value read with the header grammar; the families below fill in parse().
class QUORVEL_EXPORT Structured : public Base
{
public:
    /// An empty structured header.
    Structured();
    ~Structured() override;

    /// Runs parse() over the bytes (LF line ends), first giving the header the
    /// charset "ISO-8859-1" when it has none. The result of parse() is not
    /// passed on: what an unreadable value leaves is said by each parse().
    void from7BitString(const char *data, size_t length) override;
    /// As the pointer overload; a null array reads as an empty value.
    void from7BitString(const QByteArray &value) override;
    /// Stores the shared upper-case copy of charset, then reads text as
    /// Latin-1 bytes (other characters become '?') with from7BitString().
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// as7BitString(false) read as Latin-1.
    QString asUnicodeString() const override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit Structured(StructuredPrivate *dd);
    /// Reads the value from cursor to end; crlf says whether line ends are CRLF.
    /// True when the value was read; the cursor is left where reading stopped.
    virtual bool parse(const char *&cursor, const char *end, bool crlf = false) = 0;

private:
    Q_DECLARE_PRIVATE(Structured)
};

// @@ generics: structured families (token, phrase list, dot-atom, parametrized)

class TokenPrivate;

/// One RFC 2045 token, kept as read.
class QUORVEL_EXPORT Token : public Structured
{
public:
    /// A header without a token.
    Token();
    ~Token() override;

    /// The token, after "Name: " when withFieldName is true; empty (no field
    /// name either) when there is no token.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the token.
    void clear() override;
    /// True when there is no token.
    bool isEmpty() const override;

    /// The token as read or set; null when there is none.
    QByteArray token() const;
    /// Stores token unchanged, without any check.
    void setToken(const QByteArray &token);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Token(TokenPrivate *dd);
    /// Reads one token between blanks and comments; anything after it is
    /// ignored (with a debug message). A value without a token leaves the
    /// header empty.
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(Token)
};

class PhraseListPrivate;

/// A comma-separated list of phrases, held decoded.
class QUORVEL_EXPORT PhraseList : public Structured
{
public:
    /// An empty list.
    PhraseList();
    ~PhraseList() override;

    /// The phrases joined by ", ", each written unquoted with encoded words
    /// where needed, so a phrase holding a comma reads back as two. Empty (no
    /// field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The phrases joined by ", ".
    QString asUnicodeString() const override;
    /// Drops every phrase.
    void clear() override;
    /// True when there is no phrase.
    bool isEmpty() const override;

    /// The decoded phrases in field order (a shared copy).
    QStringList phrases() const;

protected:
    /// Reads the phrases, replacing the old ones; empty elements are skipped.
    /// On a bad element it fails and keeps the phrases read before it.
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    Q_DECLARE_PRIVATE(PhraseList)
};

class DotAtomPrivate;

/// One dot-atom, set by from7BitString or fromUnicodeString.
class QUORVEL_EXPORT DotAtom : public Structured
{
public:
    /// A header without a value.
    DotAtom();
    ~DotAtom() override;

    /// The dot-atom; empty (no field name either) when there is none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The dot-atom as Latin-1 text.
    QString asUnicodeString() const override;
    /// Drops the dot-atom.
    void clear() override;
    /// True when there is no dot-atom.
    bool isEmpty() const override;

protected:
    /// Reads one dot-atom after blanks and comments; anything after it is
    /// ignored (with a debug message). A value that is no dot-atom keeps the
    /// old one.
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
    /// A header without parameters.
    Parametrized();
    ~Parametrized() override;

    /// The parameters joined by "; ": a US-ASCII value without line ends as
    /// name="value" (quoted, backslash escapes), any other as an RFC 2231
    /// extended value name*=charset''%XX in the header's charset; with no
    /// charset stored, the bytes are UTF-8 and no charset name is written.
    /// Empty (no field name either) when there are no parameters.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops every parameter.
    void clear() override;
    /// True when there are no parameters.
    bool isEmpty() const override;

    /// The value under the lower-cased name; null when there is none.
    QString parameter(const QString &key) const;
    /// Whether there is a value under the lower-cased name.
    bool hasParameter(const QString &key) const;
    /// Stores value under the lower-cased name, replacing an old one; an empty
    /// value is kept and written as "".
    void setParameter(const QString &key, const QString &value);
    /// Whether values that need an encoded form (text that is not US-ASCII,
    /// control characters) are written as RFC 2047 encoded words inside a
    /// quoted string (name="=?UTF-8?B?...?="), as older mail
    /// programs read file names, rather than in the RFC 2231 form
    /// (name*=UTF-8''...) that the standard asks for. Off by default; reading
    /// takes both forms.
    bool writesEncodedWordValues() const;
    /// See writesEncodedWordValues().
    void setWritesEncodedWordValues(bool encodedWords);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Parametrized(ParametrizedPrivate *dd);
    /// Reads a parameter list, replacing the old parameters; the charset of
    /// the last extended or encoded value (as spelled; none when there was no
    /// such value) becomes the header's charset. On failure the header is
    /// left without parameters.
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
    /// An empty address header.
    Address();
    ~Address() override;

protected:
    /// For subclasses: takes ownership of dd.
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
    /// An empty list.
    MailboxList();
    ~MailboxList() override;

    /// The mailboxes joined by ", ", each as Types::Mailbox::as7BitString() in
    /// the header's charset; empty (no field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as an address field whose non-ASCII runs are RFC 2047
    /// encoded in charset; the specials stay plain for the grammar to read.
    /// Text that is no address list keeps the old mailboxes.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The pretty forms of the mailboxes joined by ", ".
    QString asUnicodeString() const override;
    /// Drops every mailbox.
    void clear() override;
    /// True when there is no mailbox.
    bool isEmpty() const override;

    /// Appends a copy of mailbox, unchecked.
    void addAddress(const Types::Mailbox &mailbox);
    /// Appends a mailbox made of an angle address or addr-spec and a display
    /// name; nothing is appended (and the warning "stringToMailbox: Invalid
    /// address" is logged) when the address cannot be read.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    /// The addr-spec of each mailbox as Latin-1 bytes; null for one without.
    QList<QByteArray> addresses() const;
    /// The display name of each mailbox, or its address when it has none.
    QStringList displayNames() const;
    /// displayNames() joined by ", "; empty for an empty list.
    QString displayString() const;
    /// A copy of the mailboxes in field order.
    QList<Types::Mailbox> mailboxes() const;

protected:
    /// For subclasses: takes ownership of dd.
    explicit MailboxList(MailboxListPrivate *dd);
    /// Reads an address list; the members of a group join the list (with a
    /// debug message per group). A value that cannot be read keeps the old
    /// mailboxes.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(MailboxList)
};

/// A mailbox list meant to hold one mailbox; more are kept, with a debug message.
class QUORVEL_EXPORT SingleMailbox : public MailboxList
{
public:
    /// An empty field.
    SingleMailbox();
    ~SingleMailbox() override;

protected:
    /// As MailboxList::parse(), with a debug message when more than one
    /// mailbox was read.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;
};

class AddressListPrivate;

/// A list of addresses (RFC 2822 address-list): single mailboxes and groups.
class QUORVEL_EXPORT AddressList : public Address
{
public:
    /// An empty list.
    AddressList();
    ~AddressList() override;

    /// The mailboxes of every address; group names and delimiters are not written.
    /// Joined by ", " in the header's charset; empty (no field name either)
    /// when there is no address, and "Name: " alone for empty groups only.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// As MailboxList::fromUnicodeString(); groups are kept as groups.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// The pretty forms of all mailboxes joined by ", "; group names are left out.
    QString asUnicodeString() const override;
    /// Drops every address.
    void clear() override;
    /// False as soon as there is an address, also an empty group.
    bool isEmpty() const override;

    /// Appends mailbox as an address of its own (no group).
    void addAddress(const Types::Mailbox &mailbox);
    /// As MailboxList::addAddress(): nothing is appended, and the warning
    /// "stringToMailbox: Invalid address" is logged, when the address cannot
    /// be read.
    void addAddress(const QByteArray &address, const QString &displayName = QString());
    /// The addr-spec of every mailbox, group members included, as Latin-1 bytes.
    QList<QByteArray> addresses() const;
    /// The display name, or else the address, of every mailbox, group members
    /// included.
    QStringList displayNames() const;
    /// displayNames() joined by ", ".
    QString displayString() const;
    /// The mailboxes of all addresses in order, group members included.
    QList<Types::Mailbox> mailboxes() const;

protected:
    /// For subclasses: takes ownership of dd.
    explicit AddressList(AddressListPrivate *dd);
    /// Reads an address list, groups kept as groups. A value that cannot be
    /// read keeps the old addresses.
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
    /// A field without identifiers.
    Ident();
    ~Ident() override;

    /// The identifiers between angle brackets, separated by one space.
    /// Empty (no field name either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops every identifier.
    void clear() override;
    /// True when there is no identifier.
    bool isEmpty() const override;

    /// Copies charset, identifiers and cached text of other (not null).
    void fromIdent(const Ident *other);
    /// The identifiers without angle brackets, in field order, as Latin-1 bytes.
    QList<QByteArray> identifiers() const;
    /// Appends id, with or without its angle brackets. Logs the warning
    /// "Unable to parse address spec!" when it cannot be read.
    void appendIdentifier(const QByteArray &id);

protected:
    /// For subclasses: takes ownership of dd.
    explicit Ident(IdentPrivate *dd);
    /// Reads msg-ids in angle brackets, separated by blanks, comments or
    /// commas, replacing the old ones. On a bad one it fails and keeps only
    /// the identifiers read before it.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(Ident)
};

class SingleIdentPrivate;

/// An identifier field meant to hold one msg-id; more are kept, with a debug message.
class QUORVEL_EXPORT SingleIdent : public Ident
{
public:
    /// A field without an identifier.
    SingleIdent();
    ~SingleIdent() override;

    /// The first identifier without angle brackets; null when there is none.
    QByteArray identifier() const;
    /// Replaces the identifiers with id (brackets optional). An id that cannot
    /// be read leaves the field empty and logs "Unable to parse address spec!".
    void setIdentifier(const QByteArray &id);

protected:
    /// For subclasses: takes ownership of dd.
    explicit SingleIdent(SingleIdentPrivate *dd);
    /// As Ident::parse(), with a debug message when more than one identifier
    /// was read; all of them are kept.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(SingleIdent)
};

} // namespace Generics

class GenericPrivate;

/// A field whose name has no class of its own; keeps the name as it appeared.
/// Its value is free text, as in Generics::Unstructured.
class QUORVEL_EXPORT Generic : public Generics::Unstructured
{
public:
    /// A field without a name: type() is null until setType().
    Generic();
    /// A negative length takes the whole NUL-terminated name.
    /// The name is copied as by setType().
    Generic(const char *name, int length = -1);
    ~Generic() override;

    /// Empties the text and also drops the name.
    void clear() override;
    /// True when there is no name or no text.
    bool isEmpty() const override;
    /// The stored name; null when there is none.
    /// Owned by the header and valid until the next setType() or clear().
    const char *type() const override;
    /// Stores a NUL-terminated copy of the first length bytes of name (all of
    /// it for a negative length; a NUL in name ends it sooner). A null name
    /// drops the stored one.
    void setType(const char *name, int length = -1);

private:
    Q_DECLARE_PRIVATE(Generic)
};

/// The Subject field: free text.
class QUORVEL_EXPORT Subject : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Subject")
public:
    /// An empty field.
    Subject();
    ~Subject() override;
};

/// The Organization field: free text naming the sender's organization.
class QUORVEL_EXPORT Organization : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Organization")
public:
    /// An empty field.
    Organization();
    ~Organization() override;
};

/// The User-Agent field: free text naming the program that wrote the message.
class QUORVEL_EXPORT UserAgent : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("User-Agent")
public:
    /// An empty field.
    UserAgent();
    ~UserAgent() override;
};

/// The Content-Description field: free text describing an entity.
class QUORVEL_EXPORT ContentDescription : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Description")
public:
    /// An empty field.
    ContentDescription();
    ~ContentDescription() override;
};

/// The Content-Location field, held as free text (the URI is not checked).
class QUORVEL_EXPORT ContentLocation : public Generics::Unstructured
{
    QUORVEL_HEADER_TYPE("Content-Location")
public:
    /// An empty field.
    ContentLocation();
    ~ContentLocation() override;
};

// @@ headers: token, phrase list, dot-atom, parametrized, Content-Type, Content-Disposition, Content-Transfer-Encoding

// The enumerations have a fixed underlying type: their setters store any
// value, and without it a value beyond the enumerators' bit range would be
// undefined behaviour.

/// The transfer encodings of RFC 2045 (and x-uuencode).
enum contentEncoding : int {
    Enc7Bit = 0, ///< "7Bit": short lines of US-ASCII, unencoded
    Enc8Bit = 1, ///< "8Bit": short lines that may hold bytes 128 to 255
    EncQuotedPrintable = 2, ///< "quoted-printable"
    EncBase64 = 3, ///< "base64"
    EncUuencode = 4, ///< "x-uuencode"
    EncBinary = 5, ///< "binary": any bytes, no line limit; counts as encoded when read
};

/// The place of an entity in a tree; never written to a field.
enum contentCategory : int {
    CatSingle = 0, ///< a single part, also at the top
    CatContainer = 1, ///< a multipart node
    CatMixedChild = 2, ///< a part of a multipart node other than multipart/alternative
    CatAlternativeChild = 3, ///< a part of a multipart/alternative node
};

/// The disposition types of RFC 2183 that the library knows.
enum contentDisposition : int {
    DispositionNone = 0, ///< no disposition: the header is empty
    DispositionInline = 1, ///< "inline"
    DispositionAttachment = 2, ///< "attachment"
};

/// The Keywords field: a comma-separated list of phrases.
class QUORVEL_EXPORT Keywords : public Generics::PhraseList
{
    QUORVEL_HEADER_TYPE("Keywords")
public:
    /// An empty field.
    Keywords();
    ~Keywords() override;
};

/// The MIME-Version field, a dot-atom such as "1.0"; Message::assembleHeaders()
/// always sets "1.0".
class QUORVEL_EXPORT MIMEVersion : public Generics::DotAtom
{
    QUORVEL_HEADER_TYPE("MIME-Version")
public:
    /// An empty field.
    MIMEVersion();
    ~MIMEVersion() override;
};

class ContentTypePrivate;

/// The media type of an entity (RFC 2045) with its parameters.
class QUORVEL_EXPORT ContentType : public Generics::Parametrized
{
    QUORVEL_HEADER_TYPE("Content-Type")
public:
    /// A header without a MIME type, category CatSingle.
    ContentType();
    ~ContentType() override;

    /// The MIME type, then "; " and the parameters when there are any; empty
    /// (no field name either) when there is no MIME type.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the MIME type and the parameters; the category becomes CatSingle.
    void clear() override;
    /// True when there is no MIME type; parameters do not count.
    bool isEmpty() const override;

    /// "type/subtype", lower case when read, as given when set; empty when
    /// there is none.
    QByteArray mimeType() const;
    /// Stores mimeType unchanged; the category follows the media type.
    void setMimeType(const QByteArray &mimeType);
    /// The part before the '/', or the whole MIME type when it has no '/'.
    QByteArray mediaType() const;
    /// The part after the '/'; null when there is no '/'.
    QByteArray subType() const;
    /// Whether the media type is mediatype, ignoring ASCII case.
    bool isMediatype(const char *mediatype) const;
    /// Whether the subtype is subtype, ignoring ASCII case; false without a '/'.
    bool isSubtype(const char *subtype) const;
    /// Whether the MIME type is mimeType, ignoring ASCII case.
    bool isMimeType(const char *mimeType) const;

    /// An empty header counts as text/plain.
    bool isText() const;
    /// text/plain, or an empty header.
    bool isPlainText() const;
    /// text/html.
    bool isHTMLText() const;
    /// Media type image.
    bool isImage() const;
    /// Media type multipart.
    bool isMultipart() const;
    /// message/partial.
    bool isPartial() const;

    /// The charset parameter, or Content::defaultCharset() when it is missing.
    QByteArray charset() const;
    /// Sets the charset parameter, read as Latin-1 and stored as given.
    void setCharset(const QByteArray &charset);
    /// The boundary parameter as Latin-1 bytes; empty when it is missing.
    QByteArray boundary() const;
    /// Sets the boundary parameter, unchecked.
    void setBoundary(const QByteArray &boundary);
    /// The name parameter; null when it is missing.
    QString name() const;
    /// Sets the name parameter; charset becomes the header's charset, the one
    /// every non-US-ASCII parameter value is then written in.
    void setName(const QString &name, const QByteArray &charset);
    /// The id parameter (of message/partial) as Latin-1 bytes.
    QByteArray id() const;
    /// Sets the id parameter.
    void setId(const QByteArray &id);
    /// -1 when the parameter is missing or empty, 0 when it is no number.
    int partialNumber() const;
    /// The total parameter: -1 when it is missing or empty, 0 when it is no number.
    int partialCount() const;
    /// Sets the number and total parameters of message/partial, unchecked.
    void setPartialParams(int total, int number);

    /// The place of the entity in its tree, as set by parsing or editing the
    /// tree; not read from or written to the field.
    contentCategory category() const;
    /// Stores category, any value.
    void setCategory(contentCategory category);

protected:
    /// Reads type "/" subtype (blanks and comments allowed around the slash)
    /// in lower case and, after a ';', the parameters. The old value is
    /// dropped first, so a value without type and subtype leaves the header
    /// empty; text after them other than ';', or bad parameters, fail but keep
    /// the type, without parameters and with category CatSingle.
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
    /// A header with DispositionNone and no parameters.
    ContentDisposition();
    ~ContentDisposition() override;

    /// "inline" or "attachment", then "; " and the parameters when there are
    /// any; empty (no field name either) for DispositionNone or a value
    /// outside the enumeration.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Back to DispositionNone, without parameters.
    void clear() override;
    /// True for DispositionNone; parameters do not count.
    bool isEmpty() const override;

    /// The disposition type; DispositionNone when the header is empty.
    contentDisposition disposition() const;
    /// Stores disp, any value.
    void setDisposition(contentDisposition disp);
    /// The filename parameter; null when it is missing.
    QString filename() const;
    /// Sets the filename parameter; a non-US-ASCII name is written in the
    /// header's charset (see Generics::Parametrized::as7BitString()).
    void setFilename(const QString &filename);

protected:
    /// Reads "inline" or "attachment" (any case) and, after a ';', the
    /// parameters. The old value is dropped first; another type, or text after
    /// the type that does not start with ';', fails.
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
    /// An empty header: Enc7Bit, decoded, no token.
    ContentTransferEncoding();
    ~ContentTransferEncoding() override;

    /// Back to Enc7Bit and decoded, without a token.
    void clear() override;

    /// The encoding; Enc7Bit for an empty header or an unknown token.
    contentEncoding encoding() const;
    /// For one of the six encodings the token becomes its name; any other
    /// value is stored and the token left alone.
    void setEncoding(contentEncoding encoding);
    /// Whether the node holds its body decoded, so that output must still
    /// apply the encoding, rather than already in this encoding.
    bool isDecoded() const;
    /// Marks the body decoded or not; the encoding stays.
    void setDecoded(bool isDecoded = true);
    /// Decoded and quoted-printable or base64.
    bool needToEncode() const;

protected:
    /// Reads the token as Token::parse() does and sets the encoding by its
    /// name, ignoring case; an unknown token is kept and gives Enc7Bit. The body
    /// counts as decoded only for 7bit and 8bit (and unknown tokens). A failed
    /// read leaves the header empty.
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
    /// An empty field.
    ReturnPath();
    ~ReturnPath() override;

    /// The angle address alone; empty for the empty path.
    /// A display name read from a sloppy field is kept but not written. The
    /// empty path "<>" counts as empty, so it gives nothing (no field name
    /// either) and is left out when the head is assembled.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the address and the display name.
    void clear() override;
    /// True when there is neither an address nor a display name.
    bool isEmpty() const override;

protected:
    /// Reads a mailbox (a display name gives a debug message) or the empty path
    /// "<>"; anything after it is ignored with a debug message. A value that is
    /// neither keeps the old one.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(ReturnPath)
};

/// The From field: the authors, one or more mailboxes.
class QUORVEL_EXPORT From : public Generics::MailboxList
{
    QUORVEL_HEADER_TYPE("From")
public:
    /// An empty field.
    From();
    ~From() override;
};

/// The Sender field: the one mailbox that sent the message.
class QUORVEL_EXPORT Sender : public Generics::SingleMailbox
{
    QUORVEL_HEADER_TYPE("Sender")
public:
    /// An empty field.
    Sender();
    ~Sender() override;
};

/// The To field: the primary recipients.
class QUORVEL_EXPORT To : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("To")
public:
    /// An empty field.
    To();
    ~To() override;
};

/// The Cc field: the recipients of copies.
class QUORVEL_EXPORT Cc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Cc")
public:
    /// An empty field.
    Cc();
    ~Cc() override;
};

/// The Bcc field: the recipients of blind copies.
class QUORVEL_EXPORT Bcc : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Bcc")
public:
    /// An empty field.
    Bcc();
    ~Bcc() override;
};

/// The Reply-To field: where answers are to go.
class QUORVEL_EXPORT ReplyTo : public Generics::AddressList
{
    QUORVEL_HEADER_TYPE("Reply-To")
public:
    /// An empty field.
    ReplyTo();
    ~ReplyTo() override;
};

// @@ headers: identifier headers

/// The Message-ID field: the unique identifier of a message.
class QUORVEL_EXPORT MessageID : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Message-ID")
public:
    /// An empty field.
    MessageID();
    ~MessageID() override;

    /// Sets a new unique identifier in the domain fqdn (not checked).
    /// An fqdn that does not make a valid msg-id leaves the field empty and
    /// logs "Unable to parse address spec!".
    void generate(const QByteArray &fqdn);
};

/// The Supersedes field: the identifier of the article this one replaces.
class QUORVEL_EXPORT Supersedes : public Generics::SingleIdent
{
    QUORVEL_HEADER_TYPE("Supersedes")
public:
    /// An empty field.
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
    /// An empty field.
    ContentID();
    ~ContentID() override;

protected:
    /// For subclasses: takes ownership of dd.
    explicit ContentID(ContentIDPrivate *dd);
    /// Reads the value as msg-ids; when that fails, reads it again from the
    /// start as "<" dot-atom ">" identifiers (held as a local part without
    /// domain). When both fail, the identifiers read before the bad one stay.
    bool parse(const char *&scursor, const char *const send, bool isCRLF = false) override;

private:
    Q_DECLARE_PRIVATE(ContentID)
};

/// The In-Reply-To field: the identifiers of the messages answered.
class QUORVEL_EXPORT InReplyTo : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("In-Reply-To")
public:
    /// An empty field.
    InReplyTo();
    ~InReplyTo() override;
};

/// The References field: the identifiers of the thread, oldest first, separated
/// by blanks.
class QUORVEL_EXPORT References : public Generics::Ident
{
    QUORVEL_HEADER_TYPE("References")
public:
    /// An empty field.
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
    /// An empty field.
    Control();
    ~Control() override;

    /// The control type, then a space and the argument when there is one;
    /// empty (no field name either) when there is no control type.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops control type and argument.
    void clear() override;
    /// True when there is no control type.
    bool isEmpty() const override;

    /// The command word as read ("cancel", "newgroup" and so on); empty when none.
    QByteArray controlType() const;
    /// The rest of the value after the command word and its blanks, byte for
    /// byte; empty when there is none.
    QByteArray parameter() const;
    /// Whether the control type is "cancel", ignoring case.
    bool isCancel() const;
    /// Makes the field "cancel" with messageId as argument, unchecked.
    void setCancel(const QByteArray &messageId);

protected:
    /// Takes the first word (up to a space, tab or line-end byte) as the control
    /// type and the rest as the argument. Fails, leaving the field empty, only
    /// for a value of nothing but blanks and comments.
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
    /// An empty field: no addresses, neither flag.
    MailCopiesTo();
    ~MailCopiesTo() override;

    /// The addresses when there are any, else "poster" or "nobody" for the flags.
    /// Without the addresses or a flag, gives the field name alone when asked for it.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// As as7BitString(false), the addresses in their pretty forms; null when empty.
    QString asUnicodeString() const override;
    /// Drops the addresses and both flags.
    void clear() override;
    /// True without addresses and without either flag.
    bool isEmpty() const override;

    /// True when the header holds addresses or says "poster".
    bool alwaysCopy() const;
    /// Drops the addresses and says "poster".
    void setAlwaysCopy();
    /// True when the header says "nobody" (or "never").
    bool neverCopy() const;
    /// Drops the addresses and says "nobody".
    void setNeverCopy();

protected:
    /// A value of exactly "nobody" or "never" sets the never flag, exactly
    /// "poster" or "always" the always flag (any case, no blanks around);
    /// anything else is read as an address list. The old value is dropped
    /// first, so a value that cannot be read leaves the field empty.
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
    /// A field without a date-time.
    Date();
    ~Date() override;

    /// The RFC 2822 form with an English weekday, "Fri, 21 Nov 1997 09:55:06
    /// -0600", in the date-time's own offset; empty (no field name either)
    /// when the date-time is not valid.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Drops the date-time.
    void clear() override;
    /// True when the date-time is null or not valid.
    bool isEmpty() const override;

    /// The date-time as read (UTC or a fixed offset) or set; null when empty.
    QDateTime dateTime() const;
    /// Stores dateTime as given; an invalid one empties the field.
    void setDateTime(const QDateTime &dateTime);
    /// Days from the stored date to today's local date; positive for the past.
    /// Clamped to the int range; 0 for an empty field.
    int ageInDays() const;

protected:
    /// Reads an RFC 2822 date-time; when that fails, reads the value again as
    /// "dd/MM/yy HH:mm:ss" (the cursor stays where the first reading stopped).
    /// When both fail the field is left empty.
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
    /// A field without groups.
    Newsgroups();
    ~Newsgroups() override;

    /// The group names joined by "," without blanks; empty (no field name
    /// either) when there are none.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// Reads text as UTF-8; the header's charset becomes UTF-8, whatever charset says.
    void fromUnicodeString(const QString &text, const QByteArray &charset) override;
    /// as7BitString(false) read as UTF-8.
    QString asUnicodeString() const override;
    /// Drops every group.
    void clear() override;
    /// True when there is no group.
    bool isEmpty() const override;

    /// The group names in field order, as read (a shared copy).
    QList<QByteArray> groups() const;
    /// Replaces the groups with groups, unchecked.
    void setGroups(const QList<QByteArray> &groups);
    /// More than one group.
    bool isCrossposted() const;

protected:
    /// Reads the names between commas, blanks and comments; two commas in a
    /// row give an empty name. Never fails.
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
    /// An empty field.
    FollowUpTo();
    ~FollowUpTo() override;
};

class LinesData;

/// The number of body lines of a news article.
class QUORVEL_EXPORT Lines : public Generics::Structured
{
    QUORVEL_HEADER_TYPE("Lines")
public:
    /// An empty field (count -1).
    Lines();
    ~Lines() override;

    /// The count in decimal; empty (no field name either) for -1.
    QByteArray as7BitString(bool withFieldName = true) const override;
    /// The count in decimal; null for -1.
    QString asUnicodeString() const override;
    /// Sets the count to -1.
    void clear() override;
    /// True when the count is -1.
    bool isEmpty() const override;

    /// The count; -1 when the field is empty.
    int numberOfLines() const;
    /// -1 empties the header; other numbers are stored as given.
    void setNumberOfLines(int lines);

protected:
    /// Reads a decimal number after blanks and comments; what follows it is
    /// ignored. No digits, or a number beyond the int range, empties the field.
    bool parse(const char *&cursor, const char *end, bool crlf = false) override;

private:
    LinesData *d_func();
    const LinesData *d_func() const;
};

/// A new, empty header object of the class registered for type, owned by the
/// caller; null when the name has no class of its own (also for "").
/// The name is compared ignoring ASCII case.
QUORVEL_EXPORT Base *createHeader(const QByteArray &type);

} // namespace Headers
} // namespace Quorvel

#endif
