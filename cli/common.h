// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_COMMON_H
#define QUORVEL_CLI_COMMON_H

// Helpers shared by the subcommands: parsing a message, walking its tree,
// and writing untrusted text safely to a terminal.

#include <quorvel/content.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

namespace QuorvelCli
{

/// The message parsed from raw bytes; CRLF line ends become LF first.
std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &raw);
/// The same, read as options say (diagnostics, charset fall-back).
std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &raw, const Quorvel::ParseOptions &options);
/// The message of raw with its head parsed and no body: what a command that
/// shows header fields only needs. raw may end after the head.
std::unique_ptr<Quorvel::Message> parseHead(const QByteArray &raw);
/// The same, with 8-bit header text that is not UTF-8 read in
/// fallbackCharset (empty for the default).
std::unique_ptr<Quorvel::Message> parseHead(const QByteArray &raw, const QByteArray &fallbackCharset);

/// One node of a tree walk: the node, its address ("" for the top, else
/// "1", "1.2", ... as ContentIndex writes it) and its depth.
struct TreeNode
{
    Quorvel::Content *node;
    QString address;
    int depth;
    qsizetype parent; ///< position of the parent in the walk; -1 for the top
};

/// Every node below and including root, depth first, in order; the
/// encapsulated message of a message/rfc822 node counts as its one child.
/// Quorvel::ContentWalker does the walk: no recursion, so no stack depth.
QList<TreeNode> walkTree(Quorvel::Content *root);

/// True for the characters that must not reach a terminal or a file name
/// as they are: controls (C0, DEL, C1), format characters (bidirectional
/// overrides, zero-width characters), surrogates, and the line and paragraph
/// separators.
bool isHiddenOrControl(char32_t c);

/// text with every control, format and separator character (C0, DEL, C1,
/// bidirectional overrides, U+2028 ...) written as \xHH or \u{HHHH}, as
/// UTF-8: safe to print on a terminal. A backslash is written as it is.
QByteArray printable(const QString &text);
/// The same for bytes: printable ASCII as it is, every other byte \xHH,
/// backslash as "\\", so that the bytes can be told back exactly.
QByteArray printableBytes(const QByteArray &bytes);
/// text as printable() writes it, but TAB and LF stay as they are: for
/// bodies, which are made of lines. CR and every other control character
/// (ESC above all, which would let a message drive the terminal) are escaped.
QByteArray printableText(const QString &text);
/// Raw bytes (a head as stored) as printableText() writes text: TAB and LF
/// stay, so folding is kept; UTF-8 sequences that are not hidden or control
/// characters stay as they are; every other byte (ESC, CR, DEL, bytes that
/// are not UTF-8, which a terminal may take for C1 controls) is \xHH, and a
/// hidden character \u{HHHH}.
QByteArray printableRaw(QByteArrayView bytes);
/// text between double quotes, with printable() escapes and \" and \\.
QByteArray quoted(const QString &text);

/// The transfer encoding named by the node's header ("7bit", "base64" ...);
/// empty when the node has none.
QString transferEncodingName(Quorvel::Content *node);
/// "inline", "attachment", or empty.
QString dispositionName(Quorvel::Content *node);
/// The file name a node gives: the Content-Disposition filename, else the
/// Content-Type name; empty when neither is set.
QString fileNameOf(Quorvel::Content *node);

/// The node at address ("" for root, "1.2" ...) as walkTree() numbers the
/// nodes; nullptr when there is none.
Quorvel::Content *nodeAt(Quorvel::Content *root, const QString &address);
/// Whether address is a node address as --part takes it: "" or numbers from
/// 1 joined by dots.
bool isNodeAddress(const QString &address);

/// An argument of the command line as text that gives its bytes back
/// exactly (argumentBytes()): UTF-8, with each byte that is not part of
/// valid UTF-8 held as U+DC80 + the byte, a lone surrogate that valid
/// UTF-8 never gives. Qt's own decoding turns such bytes into U+FFFD, and a
/// file name holding them could then not be opened.
QString argumentText(const char *bytes);
/// The bytes of an argumentText() (of any text: valid UTF-16 as UTF-8).
QByteArray argumentBytes(const QString &text);
/// A file name or path as a label for people: valid UTF-8 as it is, every
/// byte that is not part of valid UTF-8 written as \xHH.
QString pathLabel(const QByteArray &path);

/// The line that starts the output of one message in a batch.
QByteArray batchHeading(const QString &label);

} // namespace QuorvelCli

#endif
