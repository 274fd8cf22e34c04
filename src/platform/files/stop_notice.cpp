#include "platform/files/stop_notice.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/files/staged_files.h"

namespace kvp {

namespace {

constexpr size_t kTextBytes = 8192;
constexpr size_t kWitnessBytes = 4096;
constexpr const char kHead[] = "\nStopped by ";
// A handler that meets the notice being rewritten tries again this often;
// the thread rewriting it may be the one the handler interrupted.
constexpr int kReadTries = 64;

// Read by a handler while another thread may change it: the version is odd
// while it is written, and a copy whose version moved is taken again.
struct Notice {
    std::atomic<uint64_t> version{0};
    bool active = false;
    char witness[kWitnessBytes] = {};
    size_t lost_bytes = 0;
    size_t kept_bytes = 0;
    char lost[kTextBytes] = {};
    char kept[kTextBytes] = {};
};

Notice current_notice;

std::atomic<bool> deferring{false};
std::atomic<int> deferred_signal{0};

std::mutex& writer_lock() {
    static std::mutex lock;
    return lock;
}

size_t copy_text(char* to, size_t room, const std::string& text) {
    const size_t bytes = std::min(text.size(), room);
    std::memcpy(to, text.data(), bytes);
    return bytes;
}

void write_notice(bool active, const std::string& lost, const std::string& witness, const std::string& kept) {
    std::lock_guard<std::mutex> guard(writer_lock());
    current_notice.version.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    current_notice.active = active;
    // A witness too long to be a path is none: the line says nothing was kept.
    const bool witnessed = active && !witness.empty() && witness.size() < kWitnessBytes;
    std::memset(current_notice.witness, 0, kWitnessBytes);
    if (witnessed) std::memcpy(current_notice.witness, witness.c_str(), witness.size());
    current_notice.lost_bytes = active ? copy_text(current_notice.lost, kTextBytes, lost) : 0;
    current_notice.kept_bytes = witnessed ? copy_text(current_notice.kept, kTextBytes, kept) : 0;
    current_notice.version.fetch_add(1, std::memory_order_release);
}

// "\nStopped by <signal>" at the line's start; its length.
size_t put_head(char* line, int signal_number) {
    size_t at = sizeof(kHead) - 1;
    std::memcpy(line, kHead, at);
    const char* name = stop_signal_name(signal_number);
    const size_t name_bytes = std::strlen(name);
    std::memcpy(line + at, name, name_bytes);
    return at + name_bytes;
}

void write_all(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

const char* stop_signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

void set_stop_notice(const std::string& lost, const std::string& witness, const std::string& kept) {
    install_stop_handlers();
    write_notice(true, lost, witness, kept);
}

void clear_stop_notice() { write_notice(false, {}, {}, {}); }

DeferredStopScope::DeferredStopScope() {
    install_stop_handlers();
    deferred_signal.store(0);
    deferring.store(true);
}

DeferredStopScope::~DeferredStopScope() {
    deferring.store(false);
    deferred_signal.store(0);
}

int deferred_stop_signal() { return deferred_signal.load(); }

void end_by_stop_signal(int signal_number) {
    clear_stop_notice();
    deferring.store(false);
    deferred_signal.store(0);
    ::raise(signal_number);
}

StopDeferral defer_stop_signal(int signal_number) {
    if (!deferring.load()) return StopDeferral::none;
    int none = 0;
    return deferred_signal.compare_exchange_strong(none, signal_number) ? StopDeferral::deferred
                                                                         : StopDeferral::again;
}

void write_stop_signal_line(int signal_number) {
    const int saved_errno = errno;
    char line[sizeof(kHead) + 16 + 2];
    size_t at = put_head(line, signal_number);
    line[at++] = '.';
    line[at++] = '\n';
    write_all(line, at);
    errno = saved_errno;
}

void write_stop_notice(int signal_number) {
    const int saved_errno = errno;
    char witness[kWitnessBytes];
    char line[sizeof(kHead) + 16 + kTextBytes + 1];
    size_t at = 0;
    bool read = false;
    for (int attempt = 0; attempt < kReadTries && !read; attempt++) {
        const uint64_t before = current_notice.version.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        if (!current_notice.active) {
            errno = saved_errno;
            return;
        }
        std::memcpy(witness, current_notice.witness, kWitnessBytes);
        witness[kWitnessBytes - 1] = '\0';
        const bool kept = witness[0] != '\0' && ::access(witness, F_OK) == 0;
        const size_t bytes = std::min(kept ? current_notice.kept_bytes : current_notice.lost_bytes, kTextBytes);
        at = put_head(line, signal_number);
        std::memcpy(line + at, kept ? current_notice.kept : current_notice.lost, bytes);
        at += bytes;
        std::atomic_thread_fence(std::memory_order_acquire);
        read = current_notice.version.load(std::memory_order_relaxed) == before;
    }
    if (!read) {
        // Rewritten all along: what stopped is still said.
        at = put_head(line, signal_number);
        line[at++] = '.';
    }
    line[at++] = '\n';
    write_all(line, at);
    errno = saved_errno;
}

}  // namespace kvp
