// This file contains MessageBuilder: the structure of a new message chosen
// from its bodies, images and attachments, built with the content tree.
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <quorvel/builder.h>

#include "util/headerwords_p.h"
#include "util/uniquetoken_p.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>
#include <quorvel/utils.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMimeDatabase>

namespace Quorvel
{

namespace
{

// Gathers the pieces of a new message through chained calls and turns them into a content tree in
// one go. The setters mostly just store values in the private record, and build() later reads them
// to fill the header fields, nest the multiparts that the stored bodies, images and attachments
// call for, and assemble the result. Their order matters in one place: an inline image gets its
// content id when it is added, from the domain known at that moment. build() leaves the record
// unchanged and makes new nodes each time, so one builder can build repeatedly.
struct FilePart
{
    QByteArray data;
    QByteArray mediaType;
    QString fileName;
    QByteArray contentId; // inline images only
};

} // namespace

// The flags beside from, text and html record that a setter was called, so a body set to an empty
// string still counts as present when build() picks the structure.
class MessageBuilderPrivate
{
public:
    Types::Mailbox from;
    bool hasFrom = false;
    QList<Types::Mailbox> to;
    QList<Types::Mailbox> cc;
    QList<Types::Mailbox> bcc;
    QString subject;
    QDateTime date;
    QByteArray idDomain;
    QString text;
    bool hasText = false;
    QString html;
    bool hasHtml = false;
    QList<FilePart> images;
    QList<FilePart> attachments;
    MessageBuilder::FileNameEncoding fileNameEncoding = MessageBuilder::FileNameRfc2231;

    // The right-hand side of message and content ids: the domain set explicitly, else that of the
    // From mailbox, else a fixed placeholder. A From domain such as "bücher.example" is passed
    // over, because the id is built from plain ASCII bytes.
    QByteArray domain() const
    {
        if (!idDomain.isEmpty()) {
            return idDomain;
        }
        const QString fromDomain = from.addrSpec().domainName;
        if (hasFrom && !fromDomain.isEmpty() && isUsAscii(fromDomain)) {
            return fromDomain.toLatin1();
        }
        return QByteArrayLiteral("localhost.invalid");
    }
};

namespace
{

Types::Mailbox mailboxFrom(const QString &text)
{
    Types::Mailbox mailbox;
    mailbox.fromUnicodeString(text);
    return mailbox;
}

// A type given by the caller wins without a look at the data. Otherwise the name and the data
// decide together, or the data alone when there is no name.
QByteArray guessType(const QByteArray &data, const QString &fileName, const QByteArray &given)
{
    if (!given.isEmpty()) {
        return given;
    }
    static const QMimeDatabase database;
    const QMimeType type = fileName.isEmpty() ? database.mimeTypeForData(data)
                                              : database.mimeTypeForFileNameAndData(fileName, data);
    return type.isValid() ? type.name().toLatin1() : QByteArrayLiteral("application/octet-stream");
}

// The library's own choice of transfer encoding for data, among those that
// pass a transport without 8-bit support.
Headers::contentEncoding sevenBitEncodingFor(const QByteArray &data)
{
    for (Headers::contentEncoding encoding : encodingsForData(data)) {
        if (encoding == Headers::Enc7Bit || encoding == Headers::EncQuotedPrintable
            || encoding == Headers::EncBase64) {
            return encoding;
        }
    }
    // Reached only when the list offers none of the three; base64 can carry any bytes.
    return Headers::EncBase64;
}

// Text gets the library's choice. Any other data goes in base64: in 7bit or
// quoted-printable its LF bytes would be line breaks, which transports and
// readers may turn into CRLF (RFC 2045 section 6.7), changing the data.
void setEncoding(Content *node, const QByteArray &data)
{
    Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(true);
    // The choice depends on the media type, so makeText() and makeFilePart() set the type before
    // they call setEncoding().
    cte->setEncoding(node->contentType(true)->isText() ? sevenBitEncodingFor(data) : Headers::EncBase64);
    cte->setDecoded(true); // output applies the encoding
}

void makeContainer(Content *node, const char *mimeType)
{
    Headers::ContentType *type = node->contentType(true);
    type->setMimeType(mimeType);
    // Each container asks for its own boundary: a reader could not tell where an inner multipart
    // ends if it shared the outer one's.
    type->setBoundary(multiPartBoundary());
    type->setCategory(Headers::CatContainer);
}

// The container needs its media type before its first part arrives, since the subtype decides the
// part's category. Children of mixed and related containers get the same category.
void appendPart(Content *container, Content *part)
{
    const bool alternative = container->contentType(true)->isSubtype("alternative");
    part->contentType(true)->setCategory(alternative ? Headers::CatAlternativeChild : Headers::CatMixedChild);
    container->appendContent(part);
}

void makeText(Content *node, const QString &text, const char *mimeType)
{
    Headers::ContentType *type = node->contentType(true);
    type->setMimeType(mimeType);
    type->setCharset("utf-8");
    node->fromUnicodeString(text);
    // Judged by the bytes stored in the node, not by the QString, so the text has to be in place
    // first.
    setEncoding(node, node->body());
}

// A file name value: RFC 2231 by the header's charset, or one RFC 2047
// encoded word in a quoted value.
void setFileName(Headers::Generics::Parametrized *header, const char *parameter, const QString &name,
    MessageBuilder::FileNameEncoding encoding)
{
    // An ASCII name needs no encoded word and takes the other branch under either setting:
    // "report.pdf" does, while "résumé.pdf" is encoded here if RFC 2047 was chosen.
    if (encoding == MessageBuilder::FileNameRfc2047 && !isUsAscii(name)) {
        header->setParameter(QString::fromLatin1(parameter),
            QString::fromLatin1(encodeHeaderWords(name, QByteArrayLiteral("utf-8"), true)));
    } else {
        header->setRFC2047Charset(QByteArrayLiteral("utf-8"));
        header->setParameter(QString::fromLatin1(parameter), name);
    }
}

Content *makeFilePart(const FilePart &file, Headers::contentDisposition disposition,
    MessageBuilder::FileNameEncoding encoding)
{
    auto *node = new Content;
    node->contentType(true)->setMimeType(file.mediaType);
    node->setBody(file.data);
    setEncoding(node, file.data);
    Headers::ContentDisposition *cd = node->contentDisposition(true);
    cd->setDisposition(disposition);
    // The name goes into both fields, for readers that look at only one of them. Without a name
    // neither parameter is written.
    if (!file.fileName.isEmpty()) {
        setFileName(node->contentType(true), "name", file.fileName, encoding);
        setFileName(cd, "filename", file.fileName, encoding);
    }
    if (!file.contentId.isEmpty()) {
        node->contentID(true)->setIdentifier(file.contentId);
    }
    return node;
}

} // namespace

MessageBuilder::MessageBuilder()
    : d(std::make_unique<MessageBuilderPrivate>())
{
}

MessageBuilder::~MessageBuilder() = default;

MessageBuilder &MessageBuilder::setFrom(const QString &mailbox)
{
    return setFrom(mailboxFrom(mailbox));
}

MessageBuilder &MessageBuilder::setFrom(const Types::Mailbox &mailbox)
{
    d->from = mailbox;
    d->hasFrom = true;
    return *this;
}

MessageBuilder &MessageBuilder::addTo(const QString &mailbox)
{
    return addTo(mailboxFrom(mailbox));
}

MessageBuilder &MessageBuilder::addTo(const Types::Mailbox &mailbox)
{
    d->to.append(mailbox);
    return *this;
}

MessageBuilder &MessageBuilder::addCc(const QString &mailbox)
{
    return addCc(mailboxFrom(mailbox));
}

MessageBuilder &MessageBuilder::addCc(const Types::Mailbox &mailbox)
{
    d->cc.append(mailbox);
    return *this;
}

MessageBuilder &MessageBuilder::addBcc(const QString &mailbox)
{
    return addBcc(mailboxFrom(mailbox));
}

MessageBuilder &MessageBuilder::addBcc(const Types::Mailbox &mailbox)
{
    d->bcc.append(mailbox);
    return *this;
}

MessageBuilder &MessageBuilder::setSubject(const QString &subject)
{
    d->subject = subject;
    return *this;
}

MessageBuilder &MessageBuilder::setDate(const QDateTime &date)
{
    d->date = date;
    return *this;
}

MessageBuilder &MessageBuilder::setIdDomain(const QByteArray &domain)
{
    d->idDomain = domain;
    return *this;
}

MessageBuilder &MessageBuilder::setTextBody(const QString &text)
{
    d->text = text;
    d->hasText = true;
    return *this;
}

MessageBuilder &MessageBuilder::setHtmlBody(const QString &html)
{
    d->html = html;
    d->hasHtml = true;
    return *this;
}

// Returns the id, without angle brackets, for the HTML body to refer to in a cid: URL. Call
// setIdDomain() or setFrom() first if the id should carry that domain: later calls do not change
// it, and with neither made it ends in "@localhost.invalid".
QByteArray MessageBuilder::addInlineImage(const QByteArray &data, const QByteArray &mediaType, const QString &fileName)
{
    FilePart image { data, guessType(data, fileName, mediaType), fileName, QByteArray() };
    image.contentId = uniqueToken() + '@' + d->domain();
    d->images.append(image);
    return image.contentId;
}

MessageBuilder &MessageBuilder::addAttachment(const QByteArray &data, const QString &fileName, const QByteArray &mediaType)
{
    d->attachments.append(FilePart { data, guessType(data, fileName, mediaType), fileName, QByteArray() });
    return *this;
}

// Reads the whole file now, so later changes to it do not reach the message. On false the builder
// is as it was before.
bool MessageBuilder::addAttachmentFile(const QString &path, const QByteArray &mediaType)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll() has no way to report a failure in its result, so without this check a partly read
    // file would be attached as if complete.
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    // Only the last component of the path becomes the attachment's name: "/tmp/a/report.pdf" gives
    // "report.pdf".
    addAttachment(data, QFileInfo(path).fileName(), mediaType);
    return true;
}

MessageBuilder &MessageBuilder::setFileNameEncoding(FileNameEncoding encoding)
{
    d->fileNameEncoding = encoding;
    return *this;
}

std::unique_ptr<Message> MessageBuilder::build() const
{
    auto message = std::make_unique<Message>();
    if (d->hasFrom) {
        message->from(true)->addAddress(d->from);
    }
    // The field is created inside the loop, so an empty list leaves no empty To field behind; Cc
    // and Bcc work alike.
    for (const Types::Mailbox &mailbox : d->to) {
        message->to(true)->addAddress(mailbox);
    }
    for (const Types::Mailbox &mailbox : d->cc) {
        message->cc(true)->addAddress(mailbox);
    }
    for (const Types::Mailbox &mailbox : d->bcc) {
        message->bcc(true)->addAddress(mailbox);
    }
    if (!d->subject.isEmpty()) {
        message->subject(true)->fromUnicodeString(d->subject, QByteArrayLiteral("utf-8"));
    }
    // Without a valid date the time of this call is used, so two builds from one builder can
    // differ in date.
    message->date(true)->setDateTime(d->date.isValid() ? d->date : QDateTime::currentDateTime());
    message->messageID(true)->generate(d->domain());

    // Without an HTML body to show them, images go with the attachments.
    const bool related = d->hasHtml && !d->images.isEmpty();
    // Plain text with one image gives related false and mixed true; HTML with one image and no
    // attachment gives the reverse.
    const bool mixed = !d->attachments.isEmpty() || (!related && !d->images.isEmpty());

    // The node that holds the bodies: the message itself, or the first part of the mixed
    // container.
    Content *core = message.get();
    if (mixed) {
        makeContainer(message.get(), "multipart/mixed");
        core = new Content;
        appendPart(message.get(), core);
    }
    Content *htmlSlot = nullptr;
    // Plain text goes before HTML because multipart/alternative lists its versions in rising order
    // of preference (RFC 2046).
    if (d->hasText && d->hasHtml) {
        makeContainer(core, "multipart/alternative");
        auto *text = new Content;
        makeText(text, d->text, "text/plain");
        appendPart(core, text);
        htmlSlot = new Content;
        appendPart(core, htmlSlot);
    } else if (d->hasHtml) {
        htmlSlot = core;
    } else {
        // Also taken when no body was set: the message then gets an empty text part, ahead of any
        // attachments.
        makeText(core, d->text, "text/plain");
    }
    // With both bodies, one image and one attachment the tree becomes mixed(alternative(plain,
    // related(html, image)), attachment). makeContainer() here replaces the child category the
    // slot got when it was appended.
    if (htmlSlot && related) {
        makeContainer(htmlSlot, "multipart/related");
        // multipart/related names the media type of its root part here (RFC 2387). The root is by
        // default the first part, so the HTML is appended before the images.
        htmlSlot->contentType(true)->setParameter(QStringLiteral("type"), QStringLiteral("text/html"));
        auto *html = new Content;
        makeText(html, d->html, "text/html");
        appendPart(htmlSlot, html);
        for (const FilePart &image : std::as_const(d->images)) {
            appendPart(htmlSlot, makeFilePart(image, Headers::DispositionInline, d->fileNameEncoding));
        }
    } else if (htmlSlot) {
        makeText(htmlSlot, d->html, "text/html");
    }
    if (mixed) {
        if (!related) {
            for (const FilePart &image : std::as_const(d->images)) {
                appendPart(message.get(), makeFilePart(image, Headers::DispositionInline, d->fileNameEncoding));
            }
        }
        for (const FilePart &file : std::as_const(d->attachments)) {
            appendPart(message.get(), makeFilePart(file, Headers::DispositionAttachment, d->fileNameEncoding));
        }
    }
    // Comes last, when every field and part is in place.
    message->assemble();
    return message;
}

} // namespace Quorvel
