/*
 * Checks how a priority level is turned into a scheduler call, how refusals are reported, and how
 * core masks are sized, changed and applied. The priority tests swap the scheduler call for a
 * recorder that notes its arguments and returns a chosen error code, so they need no privileges.
 * The fixture restores the real call and clears the warn-once state around each test. The mask
 * tests use no fixture, and the last of them binds a real thread.
 */
#include "platform/parallel/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "console_capture.h"

namespace kvp {
namespace {

// Shared with the recorder through globals because it is installed as a plain function pointer.
// They are atomic since one test also sets the priority from a second thread.
std::atomic<int> calls{0};
std::atomic<int> last_policy{-1};
std::atomic<int> last_priority{-1};
// What the recorder returns: 0 for success, otherwise an errno value such as EPERM.
std::atomic<int> answer{0};

int recording_call(int policy, int priority) {
    calls++;
    last_policy = policy;
    last_priority = priority;
    return answer.load();
}

// Every test runs with the recording call in place of the scheduler, so no
// test ever asks for a real-time priority.
class ThreadPriority : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = set_scheduler_call(&recording_call);
        // The warning is given once per process, so without this reset an earlier refusal would
        // silence the one a test expects.
        reset_priority_warning();
        calls = 0;
        answer = 0;
    }
    void TearDown() override {
        set_scheduler_call(previous_);
        reset_priority_warning();
    }
    SchedulerCall previous_ = nullptr;
};

size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
    return count;
}

TEST_F(ThreadPriority, LevelZeroMakesNoCallAndNeverWarns) {
    test::ConsoleCapture capture;
    // Any call would now be refused and print a warning, so the empty output also confirms that
    // level 0 stops before the scheduler.
    answer = EPERM;
    set_thread_priority(0);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(capture.output(), "");
}

TEST_F(ThreadPriority, NegativeLevelsGiveTheMinimumAndPositiveTheMaximum) {
    struct Case {
        int32_t level;
        int priority;
    };
    // Only the sign of the level matters: -1 and -7 both give the lowest round-robin priority, 1
    // and 100 both the highest. The limits are asked of the system, not written as numbers.
    const Case cases[] = {{-1, sched_get_priority_min(SCHED_RR)},
                          {-7, sched_get_priority_min(SCHED_RR)},
                          {1, sched_get_priority_max(SCHED_RR)},
                          {100, sched_get_priority_max(SCHED_RR)}};
    for (const Case& c : cases) {
        calls = 0;
        set_thread_priority(c.level);
        EXPECT_EQ(calls.load(), 1) << c.level;
        EXPECT_EQ(last_policy.load(), SCHED_RR);
        EXPECT_EQ(last_priority.load(), c.priority) << c.level;
    }
}

TEST_F(ThreadPriority, ARefusalWarnsOncePerRun) {
    struct Case {
        int error;
        const char* warning;
    };
    const Case cases[] = {{EPERM, "Insufficient permissions to set thread priority. Please retry as root."},
                          {EINVAL, "Unable to set thread priority: errno = 22"}};
    // Each case clears the warn-once state and opens a new capture, so the second error can warn
    // again and is counted by itself.
    for (const Case& c : cases) {
        reset_priority_warning();
        answer = c.error;
        test::ConsoleCapture capture;
        set_thread_priority(1);
        // Later threads that are refused print nothing.
        std::thread other([] { set_thread_priority(-1); });
        other.join();
        set_thread_priority(5);
        std::string out = capture.output();
        EXPECT_EQ(occurrences(out, c.warning), 1u) << out;
        EXPECT_EQ(occurrences(out, "Further messages for this warning will be suppressed."), 1u) << out;
        // Both warning texts contain this phrase once, so a second warning of either wording would
        // raise the count to 2.
        EXPECT_EQ(occurrences(out, "thread priority"), 1u) << out;
    }
}

TEST_F(ThreadPriority, SuccessPrintsNothing) {
    test::ConsoleCapture capture;
    set_thread_priority(1);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(capture.output(), "");
}

TEST(ThreadPriorityCoreMask, SizesInWholeWords) {
    struct Case {
        uint64_t cores;
        uint64_t bytes;
    };
    // Sizes round up to 64-bit words with a minimum of one: 65 cores need two words, or 16 bytes,
    // and 0 cores still get 8 bytes.
    const Case cases[] = {{0, 8}, {1, 8}, {64, 8}, {65, 16}, {128, 16}, {129, 24}};
    for (const Case& c : cases) {
        CoreSet mask(c.cores);
        EXPECT_EQ(mask.bytes(), c.bytes) << c.cores;
        for (uint64_t w = 0; w < c.bytes / 8; w++) EXPECT_EQ(mask.words()[w], 0u);
    }
}

TEST(ThreadPriorityCoreMask, ToggleFlipsOnlyCoresInsideTheMask) {
    CoreSet small(64);
    EXPECT_EQ(small.toggle(70), 8u);  // beyond an 8-byte mask: unchanged
    EXPECT_EQ(small.words()[0], 0u);
    EXPECT_FALSE(small.test(70));

    CoreSet wide(128);
    // Core 70 lies in word 1 at bit 70 - 64 = 6. Toggle returns the new value of the word it
    // changed, so toggling 70 again below gives 0 while core 0 in word 0 stays set.
    EXPECT_EQ(wide.toggle(70), uint64_t(1) << 6);
    EXPECT_EQ(wide.words()[1], uint64_t(1) << 6);
    EXPECT_TRUE(wide.test(70));
    EXPECT_EQ(wide.toggle(0), 1u);
    EXPECT_EQ(wide.toggle(70), 0u);
    EXPECT_FALSE(wide.test(70));
    EXPECT_TRUE(wide.test(0));

    CoreSet copy(wide);
    copy.toggle(3);
    EXPECT_EQ(copy.bytes(), 16u);
    // The copy starts with bit 0 and gains bit 3, 1 + 8 = 9, while the source keeps 1, so the two
    // do not share their words.
    EXPECT_EQ(copy.words()[0], 9u);
    EXPECT_EQ(wide.words()[0], 1u);
    CoreSet assigned;
    // The target was built with no core count and takes on the size of the source along with its
    // bits.
    assigned = copy;
    EXPECT_EQ(assigned.bytes(), 16u);
    EXPECT_EQ(assigned.words()[0], 9u);
}

TEST(ThreadPriorityCoreMask, BindsTheCallingThreadToAnAllowedCore) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A failed call would leave the set empty, and the search below relies on finding a core in
    // it.
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed)) core++;

    // On a thread of its own, so the test process keeps its affinity.
    bool bound = false;
    // Stays -1 if the worker never gets as far as its own check, which differs from 0 for a wrong
    // affinity.
    int running_on_allowed = -1;
    std::thread worker([&] {
        // The mask must reach the chosen core, so it is sized core + 1: core 64 needs 65 cores and
        // therefore two words.
        CoreSet mask(core + 1);
        mask.toggle(core);
        bound = bind_calling_thread(mask);
        cpu_set_t now;
        CPU_ZERO(&now);
        sched_getaffinity(0, sizeof(now), &now);
        // Reads the affinity back from the system; a count of 1 rules out a mask that merely
        // includes the core.
        running_on_allowed = CPU_COUNT(&now) == 1 && CPU_ISSET(core, &now);
    });
    worker.join();
    EXPECT_TRUE(bound);
    EXPECT_EQ(running_on_allowed, 1);
}

}  // namespace
}  // namespace kvp
