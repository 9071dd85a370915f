// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains MappedMbox, an mbox file mapped into memory, and the
// handler that keeps a file cut short under the mapping from ending the
// process: a page past the new end reads as zeros.

#include "mappedmbox.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace QuorvelCli
{

namespace
{

// The mappings the bus error handler knows; a file beyond these is read
// through the file as before. Plain atomics: the handler may run at any
// moment on any thread.
struct Slot
{
    std::atomic<const char *> begin { nullptr };
    std::atomic<qint64> size { 0 };
    std::atomic<bool> shrank { false };
};
constexpr int SlotCount = 64;
std::array<Slot, SlotCount> knownMappings;
std::atomic<bool> slotTaken[SlotCount];

long pageSize = 4096;
struct sigaction previousAction;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const char *address = static_cast<const char *>(info->si_addr);
    if (info->si_code > 0) {
        for (Slot &slot : knownMappings) {
            const char *begin = slot.begin.load();
            if (begin && address >= begin && address < begin + slot.size.load()) {
                // The page lies past the end of a file that shrank: a page
                // of zeros takes its place, and the reader is told.
                void *page = reinterpret_cast<void *>(reinterpret_cast<quintptr>(address) & ~quintptr(pageSize - 1));
                if (::mmap(page, size_t(pageSize), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                    != MAP_FAILED) {
                    slot.shrank.store(true);
                    return;
                }
            }
        }
    }
    // Not ours: whoever handled the signal before handles it now (by default
    // it ends the process, once the faulting access runs again).
    ::sigaction(SIGBUS, &previousAction, nullptr);
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(signal, info, context);
        }
        return;
    }
    if (info->si_code <= 0) {
        ::raise(SIGBUS);
    }
}

bool installHandler()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        pageSize = ::sysconf(_SC_PAGESIZE);
        if (pageSize <= 0 || (pageSize & (pageSize - 1)) != 0) {
            return;
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &previousAction) == 0;
    });
    return installed;
}

} // namespace

std::shared_ptr<const MappedMbox> MappedMbox::map(const QByteArray &path, qint64 size)
{
    if (size <= 0 || quint64(size) > quint64(SIZE_MAX) || !installHandler()) {
        return nullptr;
    }
    // Under a bound on the address space a large mapping would leave too
    // little for the threads' stacks and heaps (the allocator then falls
    // back to a system call per block): such a file is read instead.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && quint64(size) > quint64(limit.rlim_cur) / 4) {
        return nullptr;
    }
    int slot = 0;
    for (bool expected = false; slot < SlotCount; ++slot, expected = false) {
        if (slotTaken[slot].compare_exchange_strong(expected, true)) {
            break;
        }
    }
    if (slot == SlotCount) {
        return nullptr;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    void *data = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (fd >= 0) {
        ::close(fd); // the mapping keeps the file
    }
    if (data == MAP_FAILED) {
        slotTaken[slot].store(false);
        return nullptr;
    }
    knownMappings[size_t(slot)].shrank.store(false);
    knownMappings[size_t(slot)].size.store(size);
    knownMappings[size_t(slot)].begin.store(static_cast<const char *>(data));
    return std::shared_ptr<const MappedMbox>(new MappedMbox(static_cast<const char *>(data), size, slot));
}

MappedMbox::MappedMbox(const char *data, qint64 size, int slot)
    : m_data(data)
    , m_size(size)
    , m_slot(slot)
{
}

MappedMbox::~MappedMbox()
{
    knownMappings[size_t(m_slot)].begin.store(nullptr);
    ::munmap(const_cast<char *>(m_data), size_t(m_size));
    slotTaken[m_slot].store(false);
}

bool MappedMbox::shrank() const
{
    return knownMappings[size_t(m_slot)].shrank.load(std::memory_order_relaxed);
}

void MappedMbox::release(qint64 begin, qint64 end) const
{
    // Whole pages around the bytes: a page shared with the next range is
    // read in again if that range still needs it.
    const quintptr mask = quintptr(pageSize - 1);
    const quintptr first = reinterpret_cast<quintptr>(m_data + begin) & ~mask;
    const quintptr last = (reinterpret_cast<quintptr>(m_data + std::min(end, m_size)) + mask) & ~mask;
    if (begin < end && first < last) {
        ::madvise(reinterpret_cast<void *>(first), size_t(last - first), MADV_DONTNEED);
    }
}

} // namespace QuorvelCli
