// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the temporary files of the tool: created with O_EXCL
// under a dot-name with a random part, renamed without replacing anything
// once whole, and removed by the thread that takes the stop signals before
// the process ends.

#include "tempfiles.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio> // renameat2
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

// Every step that makes, renames or removes a temporary file holds this
// lock, and so does the thread that cleans up on a stop signal: it never
// sees a file half made or half renamed, and once it holds the lock
// nothing is made any more.
std::mutex registryMutex;
std::vector<std::pair<int, QByteArray>> openTemporaries;

// Attempts at a fresh random name before giving up.
constexpr int MaxNameAttempts = 100;

void forget(int dirFd, const QByteArray &name)
{
    for (auto it = openTemporaries.begin(); it != openTemporaries.end(); ++it) {
        if (it->first == dirFd && it->second == name) {
            openTemporaries.erase(it);
            return;
        }
    }
}

void waitForStopSignals(sigset_t stopSignals)
{
    int signal = 0;
    while (::sigwait(&stopSignals, &signal) != 0) {
    }
    registryMutex.lock(); // kept: nothing is made or renamed after this
    for (const auto &entry : openTemporaries) {
        ::unlinkat(entry.first, entry.second.constData(), 0);
    }
    // Nothing else runs on the way out: stdio is not flushed (another
    // thread may hold it, blocked on a full pipe), the lines of the files
    // that are whole were written as each one was renamed.
    ::_exit(128 + signal);
}

} // namespace

bool isTemporaryName(const QByteArray &name)
{
    return name.startsWith(TemporaryPrefix);
}

void handleStopSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGHUP);
        // Threads started later inherit the mask: only the waiting thread
        // takes the signals, at a point where it can clean up.
        if (::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
            return;
        }
        std::thread(waitForStopSignals, stopSignals).detach();
    });
}

int createTemporary(int dirFd, QByteArray &name)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        name = QByteArray(TemporaryPrefix) + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
        const int fd
            = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            openTemporaries.emplace_back(dirFd, name);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool commitTemporary(int dirFd, const QByteArray &name, const QByteArray &finalName)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    // RENAME_NOREPLACE fails on any existing entry, a dangling symbolic
    // link included. Where the file system does not offer it, a hard link
    // does the same (it fails on an existing name too), then the temporary
    // name goes.
    int result = ::renameat2(dirFd, name.constData(), dirFd, finalName.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        result = ::linkat(dirFd, name.constData(), dirFd, finalName.constData(), 0);
        if (result == 0) {
            ::unlinkat(dirFd, name.constData(), 0);
        }
    }
    if (result != 0) {
        return false;
    }
    forget(dirFd, name);
    return true;
}

void discardTemporary(int dirFd, const QByteArray &name)
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    const int error = errno;
    ::unlinkat(dirFd, name.constData(), 0);
    forget(dirFd, name);
    errno = error;
}

} // namespace QuorvelCli
