// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_BUILDER_H
#define QUORVEL_BUILDER_H

// This file contains MessageBuilder, which composes a complete message
// (addresses, text and HTML bodies, inline images, attachments) in a few
// calls.

#include <quorvel/quorvel_export.h>
#include <quorvel/types.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace Quorvel
{

class Message;
class MessageBuilderPrivate;

/// Composes a new message:
/// \code
/// Quorvel::MessageBuilder builder;
/// builder.setFrom(QStringLiteral("Ann <ann@example.org>"))
///     .addTo(QStringLiteral("bob@example.org"))
///     .setSubject(QStringLiteral("Photos"))
///     .setTextBody(QStringLiteral("See the picture."));
/// const QByteArray cid = builder.addInlineImage(png, "image/png", QStringLiteral("dom.png"));
/// builder.setHtmlBody(QStringLiteral("<p>See <img src=\"cid:%1\"></p>").arg(QString::fromLatin1(cid)));
/// builder.addAttachmentFile(QStringLiteral("report.pdf"));
/// const QByteArray bytes = builder.build()->encodedContent(true);
/// \endcode
/// build() chooses the structure from what was given: a text or an HTML body
/// alone; both as multipart/alternative; an HTML body with inline images as
/// multipart/related (each image with its Content-ID); and with attachments
/// all of it as the first part of a multipart/mixed. Text goes in UTF-8;
/// every text part gets the transfer encoding the library prefers for its
/// bytes (encodingsForData()) among those that need no 8-bit transport (7bit,
/// quoted-printable, base64); every other part goes in base64, which alone
/// keeps the LF bytes of binary data from being taken for line breaks. The
/// message has a Date (the time of build()
/// unless set) and a fresh Message-ID, and comes back assembled: ready for
/// encodedContent().
class QUORVEL_EXPORT MessageBuilder
{
public:
    /// How non-ASCII attachment file names are written.
    enum FileNameEncoding {
        /// RFC 2231 (filename*=utf-8''...), the standard form; the default.
        FileNameRfc2231,
        /// RFC 2047 encoded words inside quoted values (filename="=?utf-8?b?...?="),
        /// which RFC 2231 forbids but some old clients read alone.
        FileNameRfc2047,
    };

    /// A builder of an empty message.
    MessageBuilder();
    ~MessageBuilder();

    // Text that holds no address adds no mailbox (and setFrom() with it
    // leaves the message without From).

    /// The author, as "Name <address>" or a bare address; replaces an earlier one.
    MessageBuilder &setFrom(const QString &mailbox);
    /// The author; replaces an earlier one.
    MessageBuilder &setFrom(const Types::Mailbox &mailbox);
    /// Adds a To recipient, as "Name <address>" or a bare address.
    MessageBuilder &addTo(const QString &mailbox);
    /// Adds a To recipient.
    MessageBuilder &addTo(const Types::Mailbox &mailbox);
    /// Adds a Cc recipient, as "Name <address>" or a bare address.
    MessageBuilder &addCc(const QString &mailbox);
    /// Adds a Cc recipient.
    MessageBuilder &addCc(const Types::Mailbox &mailbox);
    /// Adds a Bcc recipient. The Bcc field is written into the message: a
    /// program that sends it strips the field after taking the addresses.
    MessageBuilder &addBcc(const QString &mailbox);
    /// Adds a Bcc recipient; see addBcc(const QString &).
    MessageBuilder &addBcc(const Types::Mailbox &mailbox);
    /// The subject, encoded as RFC 2047 words where it needs them.
    MessageBuilder &setSubject(const QString &subject);
    /// The Date; an invalid one (the default) means the time of build().
    MessageBuilder &setDate(const QDateTime &date);
    /// The domain of the Message-ID and of Content-IDs: by default the
    /// domain of the From address, else "localhost.invalid".
    MessageBuilder &setIdDomain(const QByteArray &domain);

    /// The text/plain body; CRLF line ends become LF inside (encodedContent()
    /// writes CRLF when asked to).
    MessageBuilder &setTextBody(const QString &text);
    /// The text/html body; with a text body as well, the two become the
    /// parts of a multipart/alternative, text first.
    MessageBuilder &setHtmlBody(const QString &html);
    /// Adds an image shown by the HTML body and gives its Content-ID, to be
    /// referred to as "cid:ID" in the HTML. mediaType empty: guessed from
    /// fileName and the bytes with QMimeDatabase. Without an HTML body the
    /// image becomes an inline part of the multipart/mixed.
    QByteArray addInlineImage(
        const QByteArray &data, const QByteArray &mediaType = QByteArray(), const QString &fileName = QString());
    /// Adds an attachment of the bytes under fileName; mediaType empty:
    /// guessed from fileName and the bytes with QMimeDatabase. (Qt as Debian
    /// builds it reads the system's MIME database, package shared-mime-info;
    /// without one every guess is application/octet-stream.)
    MessageBuilder &addAttachment(
        const QByteArray &data, const QString &fileName, const QByteArray &mediaType = QByteArray());
    /// Adds the file at path as an attachment under its file name; false,
    /// adding nothing, when it cannot be read. The file is read at once.
    bool addAttachmentFile(const QString &path, const QByteArray &mediaType = QByteArray());
    /// How non-ASCII attachment names are written; FileNameRfc2231 by default.
    MessageBuilder &setFileNameEncoding(FileNameEncoding encoding);

    /// A new message of everything given so far, assembled; the builder can
    /// go on and build again (with a new Message-ID).
    std::unique_ptr<Message> build() const;

private:
    Q_DISABLE_COPY(MessageBuilder)
    std::unique_ptr<MessageBuilderPrivate> d;
};

} // namespace Quorvel

#endif
