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

MessageResult runText(const RawMessage &raw, bool batch, bool html, const QString &partAddress)
{
    MessageResult result;
    const auto message = parseMessage(raw.bytes);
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
        result.err = "quorvel: " + printable(raw.label) + (html ? ": no HTML part\n" : ": no text part\n");
        return result;
    }
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    const QString text = choice.node->decodedText();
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
                       "standard error and makes the exit status 1."),
        [](QCommandLineParser &parser) {
            parser.addOption(
                QCommandLineOption(QStringLiteral("html"), QStringLiteral("Print the text/html part instead.")));
            addPartOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            const bool batch = context.batch;
            const bool html = parser.isSet(QStringLiteral("html"));
            QString part;
            if (!readPartOption(parser, part, error)) {
                return 2;
            }
            job = [batch, html, part](const RawMessage &raw) { return runText(raw, batch, html, part); };
            return 0;
        },
    };
}

} // namespace QuorvelCli
