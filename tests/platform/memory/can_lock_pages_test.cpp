#include "platform/memory/can_lock_pages.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/child_process.h"

namespace kvp {
namespace {

using test::run_in_child;

constexpr unsigned kIpcLock = CAP_IPC_LOCK;

bool capability_data(__user_cap_data_struct data[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool has_lock_capability() {
    __user_cap_data_struct data[2] = {};
    return capability_data(data) && (data[kIpcLock / 32].effective & (1u << (kIpcLock % 32))) != 0;
}

// Takes the right away in this process: no lock limit, and no capability
// that would pass over the limit.
void remove_lock_right() {
    rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &none), 0);
    __user_cap_data_struct data[2] = {};
    ASSERT_TRUE(capability_data(data));
    data[kIpcLock / 32].effective &= ~(1u << (kIpcLock % 32));
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    ASSERT_FALSE(has_lock_capability());
}

// Whether this process can give itself the right: the capability, or a
// lock limit it may raise without bound.
bool lock_right_available() {
    rlimit limit{};
    return has_lock_capability() || (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_max == RLIM_INFINITY);
}

void grant_lock_right() {
    if (has_lock_capability()) return;
    rlimit unbounded{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &unbounded), 0);
}

// The kernel's own count of this process's locked memory: what a probe that
// forgot to unlock would leave behind.
std::string locked_kilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) return std::to_string(std::stoull(line.substr(6)));
    }
    return "unknown";
}

void report(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

TEST(CanLockPages, RefusedWithoutTheRightAndNothingLocked) {
    auto result = run_in_child([] {
        remove_lock_right();
        const bool answer = probe_page_locking();
        report("answer=" + std::to_string(answer) + " locked=" + locked_kilobytes());
    });
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "answer=0 locked=0");
}

TEST(CanLockPages, AllowedWithTheRightAndNothingLeftLocked) {
    if (!lock_right_available()) GTEST_SKIP() << "this process cannot be given the right to lock memory";
    auto result = run_in_child([] {
        grant_lock_right();
        const bool answer = probe_page_locking();
        report("answer=" + std::to_string(answer) + " locked=" + locked_kilobytes());
    });
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "answer=1 locked=0");
}

TEST(CanLockPages, ProbesOnlyOnce) {
    if (!lock_right_available()) GTEST_SKIP() << "this process cannot be given the right to lock memory";
    // Whatever the first answer, turning the right around afterwards does not
    // change it, though the kernel now answers the other way.
    auto result = run_in_child([] {
        const bool first = can_lock_pages();
        if (first) {
            remove_lock_right();
        } else {
            grant_lock_right();
        }
        const bool kernel_turned = probe_page_locking() != first;
        const bool kept = can_lock_pages() == first;
        report("kernel=" + std::to_string(kernel_turned) + " kept=" + std::to_string(kept) +
               " locked=" + locked_kilobytes());
    });
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output, "kernel=1 kept=1 locked=0");
}

}  // namespace
}  // namespace kvp
