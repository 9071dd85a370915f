// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_CLI_TEMPFILES_H
#define QUORVEL_CLI_TEMPFILES_H

// Files written under a temporary name and renamed to their final name once
// whole, and the stop signals that remove the temporary ones: a run that is
// interrupted leaves no file cut short under a name that looks finished.

#include <QByteArray>

namespace QuorvelCli
{

/// The start of every temporary name. A name from a message never begins
/// with a dot (safeFileName() puts "_" in front), so the two cannot meet,
/// and a folder's listing leaves these out.
constexpr char TemporaryPrefix[] = ".quorvel-";

/// Whether name is one this tool gives its temporary files.
bool isTemporaryName(const QByteArray &name);

/// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files that
/// are open and end the process with 128 + the signal (130, 143, 129), as a
/// shell reports a command stopped by them. Must be called before any other
/// thread is started: the signals are blocked in every thread and taken by
/// one thread of their own.
void handleStopSignals();

/// Creates a new temporary file in the folder dirFd under a name of its own
/// (returned in name) and gives its descriptor, or -1 with errno set.
int createTemporary(int dirFd, QByteArray &name);
/// Gives the temporary file name the final name finalName, which must not
/// exist: false with errno EEXIST when it does, and the temporary file is
/// left as it is.
bool commitTemporary(int dirFd, const QByteArray &name, const QByteArray &finalName);
/// Removes the temporary file name.
void discardTemporary(int dirFd, const QByteArray &name);

} // namespace QuorvelCli

#endif
