#include "platform/files/staged_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace kvp {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may read a slot while another thread changes it: the
// version is odd while the path is live, and a path whose version moved
// while it was copied is not removed.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<uint64_t> version{0};
    char path[kPathBytes];
};

Slot slots[kSlots];
struct sigaction previous[NSIG];

void remove_staged_files(int signal_number) {
    const int saved_errno = errno;
    char path[kPathBytes];
    for (Slot& slot : slots) {
        const uint64_t before = slot.version.load(std::memory_order_acquire);
        if (before % 2 == 0) continue;
        std::memcpy(path, slot.path, kPathBytes);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.version.load(std::memory_order_relaxed) != before) continue;
        path[kPathBytes - 1] = '\0';
        ::unlink(path);
    }
    // The signal ends the process as it would have without this handler: it
    // is pending until the handler returns, then meets the earlier action.
    ::sigaction(signal_number, &previous[signal_number], nullptr);
    ::raise(signal_number);
    errno = saved_errno;
}

void install_handlers() {
    for (int signal_number : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;
        previous[signal_number] = current;
        struct sigaction action {};
        action.sa_handler = remove_staged_files;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

int register_staged_file(const std::string& path) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; i++) {
        bool expected = false;
        if (!slots[i].claimed.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].version.fetch_add(1, std::memory_order_release);
        return i;
    }
    return -1;
}

void release_staged_file(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].version.fetch_add(1, std::memory_order_release);
    slots[slot].claimed.store(false, std::memory_order_release);
}

}  // namespace kvp
