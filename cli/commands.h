// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_COMMANDS_H
#define QUORVEL_CLI_COMMANDS_H

// The subcommands of quorvel. Each one adds its options to a parser and
// makes the job that runs on every message.

#include "batch.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>

namespace Quorvel
{
class Content;
}

namespace QuorvelCli
{

struct CommandContext
{
    bool batch = false; ///< more than one message may come: label each one
};

struct Command
{
    QString name;
    QString summary; ///< one line, for the tool's --help
    QString description; ///< the text of the command's --help
    void (*addOptions)(QCommandLineParser &parser);
    /// Makes the job from the parsed options. Gives 0, or the exit code
    /// with error set (2 for a usage error).
    int (*makeJob)(const QCommandLineParser &parser, const CommandContext &context, MessageJob &job, QString &error);
    /// Whether -h is the command's help (as --help); false where the command
    /// gives -h a meaning of its own, as headers does for field names.
    bool helpIsShortOption = true;
};

/// Adds --part ADDR, the node address of tree ("1.2"), to a command.
void addPartOption(QCommandLineParser &parser);
/// The value of --part: a null string when it is not given. False, with
/// error set, for a value that is no node address.
bool readPartOption(const QCommandLineParser &parser, QString &address, QString &error);

/// Adds --fallback-charset CHARSET to a command that decodes text.
void addFallbackCharsetOption(QCommandLineParser &parser);
/// The value of --fallback-charset: empty when it is not given. False, with
/// error set, for a charset the converters do not know.
bool readFallbackCharsetOption(const QCommandLineParser &parser, QByteArray &charset, QString &error);

Command treeCommand();
Command headersCommand();
Command textCommand();
Command extractCommand();
Command jsonCommand();
Command roundtripCommand();
#ifdef QUORVEL_CLI_CRYPTO
Command verifyCommand();
Command decryptCommand();
/// The lines tree --verify writes under a signed node: one per signature.
void appendSignatureLines(QByteArray &out, Quorvel::Content *node, int depth);
#endif
Command scanCommand();
#ifdef QUORVEL_CLI_DKIM
/// In dkim.cpp, built with the DKIM library.
Command dkimCommand();
#endif

} // namespace QuorvelCli

#endif
