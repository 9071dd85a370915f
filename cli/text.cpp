// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the text command: the main text of each message,
// decoded, with HTML-only mail turned into plain text, written so that a
// message cannot drive the terminal.

#include "commands.h"
#include "common.h"
#include "htmltext.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>
#include <quorvel/walker.h>

#include <QStringDecoder>

namespace QuorvelCli
{

namespace
{

struct TextChoice
{
    Quorvel::Content *node = nullptr;
    bool isHtml = false; ///< node is text/html, to be turned into plain text
};

bool isMediaType(Quorvel::Content *node, const char *type)
{
    const Quorvel::Headers::ContentType *contentType = node ? node->contentTypeView() : nullptr;
    return contentType && contentType->mimeType().compare(type, Qt::CaseInsensitive) == 0;
}

// Whether node holds text: a text/ type, or none.
bool isTextType(Quorvel::Content *node)
{
    const Quorvel::Headers::ContentType *contentType = node->contentTypeView();
    return !contentType || contentType->isText();
}

// The first text leaf of the given type below root in tree order that is not
// an attachment.
Quorvel::Content *firstTextLeaf(Quorvel::Content *root, const char *type)
{
    // The walk stops at the first: nothing is listed ahead of it.
    for (Quorvel::ContentWalker walker(root); walker.next();) {
        Quorvel::Content *node = walker.current();
        if (node->contents().isEmpty() && isMediaType(node, type) && dispositionName(node) != u"attachment") {
            return node;
        }
    }
    return nullptr;
}

// The text a reader is shown first: the text/plain part the message shows
// (mainBodyPart), else its HTML, else other main text; a message that only
// wraps another (message/rfc822 as its main part) gives the inner one's.
// The descent is bounded by the tree's depth, which the parser bounds.
TextChoice findText(Quorvel::Content *root, bool wantHtml)
{
    Quorvel::Content *current = root;
    while (current) {
        auto *message = dynamic_cast<Quorvel::Message *>(current);
        if (!message) {
            if (current->bodyIsMessage() && current->bodyAsMessage()) {
                current = current->bodyAsMessage().data();
                continue;
            }
            if (isMediaType(current, wantHtml ? "text/html" : "text/plain") || (!wantHtml && isTextType(current))) {
                return TextChoice { current, isMediaType(current, "text/html") && !wantHtml };
            }
            break;
        }
        if (wantHtml) {
            if (Quorvel::Content *html = message->mainBodyPart(QByteArrayLiteral("text/html"))) {
                return TextChoice { html, false };
            }
        } else if (Quorvel::Content *plain = message->mainBodyPart(QByteArrayLiteral("text/plain"))) {
            if (isMediaType(plain, "text/plain")) {
                return TextChoice { plain, false };
            }
        }
        Quorvel::Content *main = message->mainBodyPart();
        if (main && main->bodyIsMessage() && main->bodyAsMessage()) {
            current = main->bodyAsMessage().data();
            continue;
        }
        if (!wantHtml) {
            if (Quorvel::Content *html = message->mainBodyPart(QByteArrayLiteral("text/html"))) {
                if (isMediaType(html, "text/html")) {
                    return TextChoice { html, true };
                }
            }
            if (main && isTextType(main)) {
                return TextChoice { main, isMediaType(main, "text/html") };
            }
        }
        break;
    }
    // Nothing where a reader looks first: the first text part anywhere.
    if (Quorvel::Content *node = firstTextLeaf(root, wantHtml ? "text/html" : "text/plain")) {
        return TextChoice { node, false };
    }
    if (!wantHtml) {
        if (Quorvel::Content *node = firstTextLeaf(root, "text/html")) {
            return TextChoice { node, true };
        }
    }
    return TextChoice();
}

struct TextOptions
{
    bool batch = false;
    bool html = false;
    QString part; ///< --part; null when not given
    QByteArray fallbackCharset; ///< --fallback-charset; empty for the default
};

// The text of node. A body that names no charset (or US-ASCII, or one the
// converters do not know) and is not UTF-8 is read in the fallback charset when one was
// given; else as the library reads it.
QString textOf(Quorvel::Content *node, const QByteArray &fallbackCharset)
{
    if (!fallbackCharset.isEmpty()) {
        const Quorvel::Headers::ContentType *type = node->contentTypeView();
        const QString named = type ? type->parameter(QStringLiteral("charset")) : QString();
        // US-ASCII with 8-bit bytes names no charset of them either.
        if (named.isEmpty() || named.compare(QLatin1String("us-ascii"), Qt::CaseInsensitive) == 0
            || !QStringDecoder(named.toLatin1().constData()).isValid()) {
            const QByteArray bytes = node->decodedContent();
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString asUtf8 = utf8.decode(bytes);
            if (!utf8.hasError()) {
                return asUtf8;
            }
            return QStringDecoder(fallbackCharset.constData()).decode(bytes);
        }
    }
    return node->decodedText();
}

MessageResult runText(const RawMessage &raw, const TextOptions &options)
{
    MessageResult result;
    const bool batch = options.batch;
    const bool html = options.html;
    const QString &partAddress = options.part;
    Quorvel::ParseOptions parseOptions;
    parseOptions.setFallbackCharset(options.fallbackCharset);
    const auto message = parseMessage(raw.bytes, parseOptions);
    Quorvel::Content *root = message.get();
    if (!partAddress.isNull()) {
        root = nodeAt(message.get(), partAddress);
        if (!root) {
            result.failed = true;
            result.err = "quorvel: " + printable(raw.label) + ": no part " + printable(partAddress) + '\n';
            return result;
        }
    }
    const TextChoice choice = findText(root, html);
    if (!choice.node) {
        result.failed = true;
        result.failureStatus = NoTextStatus;
        result.err = "quorvel: " + printable(raw.label) + (html ? ": no HTML part\n" : ": no text part\n");
        return result;
    }
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    const QString text = textOf(choice.node, options.fallbackCharset);
    result.out += printableText(choice.isHtml ? htmlToText(text) : text);
    if (!result.out.endsWith('\n')) {
        result.out += '\n';
    }
    if (batch) {
        result.out += '\n';
    }
    return result;
}

} // namespace

Command textCommand()
{
    return Command {
        QStringLiteral("text"),
        QStringLiteral("print the main text of each message"),
        QStringLiteral("Prints the main text of each message, decoded from its transfer encoding\n"
                       "and charset, as UTF-8: the text/plain part that the message shows first\n"
                       "(following multipart/mixed down its first parts, and choosing among the\n"
                       "parts of a multipart/alternative), else its HTML turned into plain text\n"
                       "(tags left out, entities decoded, blocks and <br> as line breaks, no\n"
                       "script or style), else the main part when it is text. A message that\n"
                       "wraps another (message/rfc822) gives the inner message's text. With\n"
                       "--html the text/html part is printed as it is. Control characters other\n"
                       "than TAB and LF (ESC above all) are written as \\xHH, so a message cannot\n"
                       "drive the terminal. A message without such a part is reported on\n"
                       "standard error and makes the exit status 3 (1 when a message could not\n"
                       "be read at all). --fallback-charset names the charset of 8-bit text that\n"
                       "names none (header or body) and is not UTF-8."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("html"), QStringLiteral("Print the text/html part instead.")));
            addPartOption(parser);
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            TextOptions options;
            options.batch = context.batch;
            options.html = parser.isSet(QStringLiteral("html"));
            if (!readPartOption(parser, options.part, error)
                || !readFallbackCharsetOption(parser, options.fallbackCharset, error)) {
                return 2;
            }
            job = [options](const RawMessage &raw) { return runText(raw, options); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
