// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tree subcommand, which prints one line per node of
// each message: its address, media type, transfer encoding, disposition and
// file name.

#include "commands.h"
#include "common.h"

#include <quorvel/content.h>
#include <quorvel/diagnostics.h>
#include <quorvel/headers.h>
#include <quorvel/walker.h>

#include <QIODevice>

#include <limits>
#include <memory>

namespace QuorvelCli
{

namespace
{

void appendSummaryField(QByteArray &out, const char *name, const Quorvel::Headers::Base *header)
{
    if (header && !header->isEmpty()) {
        out += name;
        out += ": ";
        out += printable(header->asUnicodeString());
        out += '\n';
    }
}

// The size of the body of a node without children. body() would copy a
// body that shares the buffer of its message (to end it with a NUL); the
// bytes the node holds are its head and its body, so the size comes without
// that copy.
qsizetype bodySize(const Quorvel::Content *node)
{
    return node->storageSize64() - node->head().size();
}

// The node's line, added to out.
void appendNode(QByteArray &out, Quorvel::Content *node, int depth, const QByteArray &address)
{
    out.append(2 * depth, ' ');
    out += address.isEmpty() ? QByteArrayView("root") : QByteArrayView(address);
    const Quorvel::Headers::ContentType *type = node->contentTypeView();
    const QByteArray mimeType = type ? type->mimeType() : QByteArray();
    out += ' ';
    if (mimeType.isEmpty()) {
        out += "text/plain";
    } else {
        out += printableBytes(mimeType);
    }
    if (type && type->hasParameter(QStringLiteral("charset"))) {
        out += " charset=";
        out += printable(type->parameter(QStringLiteral("charset")));
    }
    const QString encoding = transferEncodingName(node);
    if (!encoding.isEmpty()) {
        out += " encoding=";
        out += encoding.toLatin1();
    }
    const QString disposition = dispositionName(node);
    if (!disposition.isEmpty()) {
        out += " disposition=";
        out += disposition.toLatin1();
    }
    const QString fileName = fileNameOf(node);
    if (!fileName.isEmpty()) {
        out += " filename=";
        out += quoted(fileName);
    }
    const qsizetype parts = node->contents().size();
    if (parts > 0) {
        out += " parts=";
        out += QByteArray::number(parts);
    } else {
        out += " size=";
        out += QByteArray::number(bodySize(node));
        // What the body holds once its transfer encoding is undone (as the
        // JSON's decodedSize); after the stored size, which decoding may
        // change.
        out += " decoded=";
        out += QByteArray::number(node->decodedSize());
    }
    out += '\n';
}

// One line per diagnostic of the node, under its line in the tree.
void appendWarnings(QByteArray &lines, Quorvel::Content *node, int depth)
{
    for (const Quorvel::Diagnostic &diagnostic : node->diagnostics()) {
        lines.append(2 * depth + 2, ' ');
        lines += "warning: ";
        lines += Quorvel::diagnosticCodeName(diagnostic.code);
        if (diagnostic.offset >= 0) {
            lines += " offset=" + QByteArray::number(diagnostic.offset);
        }
        if (!diagnostic.item.isEmpty()) {
            lines += " item=\"" + printableBytes(diagnostic.item) + '"';
        }
        lines += '\n';
    }
}

MessageResult runTree(const RawMessage &raw, bool batch, bool warnings, const QByteArray &fallbackCharset, bool verify)
{
    MessageResult result;
    Quorvel::ParseOptions options;
    options.setCollectDiagnostics(warnings);
    options.setFallbackCharset(fallbackCharset);
    const std::shared_ptr<Quorvel::Message> message = parseMessage(raw.bytes, options);
    if (batch) {
        result.out += batchHeading(raw.label);
    }
    QByteArray summary;
    appendSummaryField(summary, "From", message->from(false));
    appendSummaryField(summary, "To", message->to(false));
    appendSummaryField(summary, "Subject", message->subject(false));
    appendSummaryField(summary, "Date", message->date(false));
    if (!summary.isEmpty()) {
        result.out += summary;
        result.out += '\n';
    }
    // Each line is written as the walk reaches its node, and handed on in
    // blocks: a message of a million parts keeps no list of them nor their
    // lines, and the address of a node is its parent's with one number more.
    result.stream = [message, batch, warnings, verify](QIODevice &device) {
        constexpr qsizetype BlockSize = 64 << 10;
        QByteArray lines;
        QByteArray address;
        QList<qsizetype> addressEnds; // the length of the address at each depth
        for (Quorvel::ContentWalker walker(message.get()); walker.next();) {
            const int depth = walker.depth();
            if (depth > 0) {
                addressEnds.resize(depth);
                address.truncate(depth > 1 ? addressEnds.at(depth - 2) : 0);
                if (depth > 1) {
                    address += '.';
                }
                address += QByteArray::number(walker.childNumber());
                addressEnds[depth - 1] = address.size();
            }
            appendNode(lines, walker.current(), depth, address);
            if (warnings) {
                appendWarnings(lines, walker.current(), depth);
            }
#ifdef QUORVEL_CLI_CRYPTO
            if (verify) {
                appendSignatureLines(lines, walker.current(), depth);
            }
#else
            Q_UNUSED(verify);
#endif
            if (lines.size() >= BlockSize) {
                if (device.write(lines) != lines.size()) {
                    return false;
                }
                lines.clear();
            }
        }
        if (batch) {
            lines += '\n';
        }
        return device.write(lines) == lines.size();
    };
    return result;
}

} // namespace

Command treeCommand()
{
    return Command {
        QStringLiteral("tree"),
        QStringLiteral("print the MIME tree of each message"),
        QStringLiteral("Prints the From, To, Subject and Date of each message, decoded, then its\n"
                       "MIME tree, one node a line, indented by depth. A line holds the node's\n"
                       "address (\"root\" for the message itself, then 1, 1.2, ...), its MIME type,\n"
                       "and where present charset=, encoding= (transfer encoding), disposition=\n"
                       "and filename=; then parts=N for a container (a multipart node, or a\n"
                       "message/rfc822 node with its message as part 1) or size=N, the body size\n"
                       "in bytes as it stands in the message (transfer-encoded), and decoded=N,\n"
                       "its size once the transfer encoding is undone.\n"
                       "With --warnings, each node's line is followed by one line per thing found\n"
                       "malformed in it: \"warning: CODE\", then offset=N (the byte offset in the\n"
                       "message, LF line ends) and item=\"...\" where known. The codes are listed\n"
                       "in docs/json-schema.md.\n"
                       "With --verify, each signed node's line is followed by one line per\n"
                       "signature: \"signature: STATUS fingerprint=FPR signer=\"...\"\", checked\n"
                       "offline with the keys of GNUPGHOME.\n"
                       "Control and formatting characters of the message are written as \\xHH or\n"
                       "\\u{HHHH}."),
        [](QCommandLineParser &parser) {
            parser.addOption(QCommandLineOption(QStringLiteral("warnings"),
                QStringLiteral("Show what was found malformed in each node.")));
            parser.addOption(QCommandLineOption(QStringLiteral("verify"),
                QStringLiteral("Show the status of each signature under its node.")));
            addFallbackCharsetOption(parser);
        },
        [](const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error) {
            const bool batch = context.batch;
            const bool warnings = parser.isSet(QStringLiteral("warnings"));
            const bool verify = parser.isSet(QStringLiteral("verify"));
#ifndef QUORVEL_CLI_CRYPTO
            if (verify) {
                error = QStringLiteral("this quorvel was built without cryptography (GpgME)");
                return 2;
            }
#endif
            QByteArray charset;
            if (!readFallbackCharsetOption(parser, charset, error)) {
                return 2;
            }
            job = [batch, warnings, charset, verify](const RawMessage &raw) {
                return runTree(raw, batch, warnings, charset, verify);
            };
            return 0;
        },
    };
}

} // namespace QuorvelCli
