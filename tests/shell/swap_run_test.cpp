// Swap-mode computations through the whole program: computations larger than
// their memory, at the least their plan accepts, give the digits of the
// in-memory run and leave nothing behind; two runs started at once on one folder and its swap
// folders cannot meet, and runs in separate folders both finish right.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;

struct LeastCase {
    const char* constant;
    const char* parameter;
    uint64_t digits;
};

void PrintTo(const LeastCase& c, std::ostream* out) { *out << c.constant << " " << c.parameter << " " << c.digits; }

class SwapAtItsLeastMemory : public ::testing::TestWithParam<LeastCase> {};

// "Memory" is the least the swap plan accepts, at sizes whose in-memory run
// needs more and whose numbers on disk outgrow the working memory. The
// transforms' memory floors keep that least within 2x of the in-memory need
// at sizes a test can run, so the ratio is printed, not held to a figure.
TEST_P(SwapAtItsLeastMemory, GivesTheInMemoryDigitsAndLeavesNothing) {
    sr::RunSettings run = sr::least_memory_run(GetParam().constant, "", GetParam().digits);
    run.parameter = GetParam().parameter;
    run.memory = sr::swap_plan_lowest(run);
    const uint64_t need = sr::in_memory_need(run);
    const auto plan = sr::swap_session(run);
    std::printf("[ figures  ] %s%s%s, %" PRIu64 " digits: Memory %s (the swap plan's least), %s in memory (%.2fx); "
                "working memory %s, disk %s\n",
                run.constant, run.parameter[0] ? " " : "", run.parameter, run.digits, sr::mib(run.memory).c_str(),
                sr::mib(need).c_str(), static_cast<double>(need) / static_cast<double>(run.memory),
                sr::mib(plan->memory_limit).c_str(), sr::mib(plan->sized_disk).c_str());

    EXPECT_GT(need, run.memory) << "not larger than its memory";
    EXPECT_GT(plan->sized_disk, plan->memory_limit) << "its numbers fit its working memory";

    const auto& want = sr::ram_digits(run);
    const std::string folder = std::string("least-") + run.constant + run.parameter;
    sr::write_run_config(folder, run, true);
    const kvp::test::ChildResult result = sr::run_program_in(folder, sr::config_arguments());
    EXPECT_EQ(result.term_signal, 0);
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Far Memory Config:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Begin Computation:")) << sr::tail(result.output);
    sr::expect_same_digits(folder, want);
    EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
}

// At these sizes Pi's last multiply does not fit the least memory and goes
// through the far transform (it does from 12 million digits; at 10 million
// every product fits); the products of e and log 2 all fit, their numbers
// living on disk between products.
const LeastCase kLeastCases[] = {
    {"pi", "", 16000000},
    {"e", "", 16000000},
    {"log", "2", 5000000},
};
INSTANTIATE_TEST_SUITE_P(Constants, SwapAtItsLeastMemory, ::testing::ValuesIn(kLeastCases),
                         [](const ::testing::TestParamInfo<LeastCase>& info) {
                             return std::string(info.param.constant) + info.param.parameter;
                         });

// In the child: at its first commit the run says so with a file and waits
// until the FIFO gives it a byte.
void two_runs_pause_at_first_commit(const std::string& marker, const std::string& fifo) {
    static std::string marker_path, fifo_path;
    static bool paused = false;
    marker_path = marker;
    fifo_path = fifo;
    paused = false;
    kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
        if (step != kvp::CheckpointWriteStep::file_renamed || paused) return;
        paused = true;
        sr::write_file(marker_path, "paused");
        const int fd = open(fifo_path.c_str(), O_RDONLY);
        char byte = 0;
        if (fd >= 0 && read(fd, &byte, 1) < 0) byte = 0;
        if (fd >= 0) close(fd);
    };
}

// Lets the paused child go on; false when it is gone.
bool two_runs_release(kvp::test::BackgroundChild& child, const std::string& fifo) {
    for (;;) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const char byte = 1;
            const bool written = write(fd, &byte, 1) == 1;
            close(fd);
            return written;
        }
        if (errno != ENXIO || !child.running()) return false;
        usleep(1000);
    }
}

TEST(SwapTwoRuns, ASecondRunOnTheSameFoldersStopsAndTouchesNothing) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    const auto& want = sr::ram_digits(run);
    sr::write_run_config("shared", run, true);
    const std::string marker = std::filesystem::absolute("paused").string();
    const std::string fifo = std::filesystem::absolute("release.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    auto first = sr::start_program_in("shared", sr::config_arguments(), {},
                                      [marker, fifo] { two_runs_pause_at_first_commit(marker, fifo); });
    while (first->running() && !std::filesystem::exists(marker)) usleep(1000);
    ASSERT_TRUE(std::filesystem::exists(marker)) << sr::tail(first->wait().output);
    ASSERT_EQ(sr::checkpoint_problem("shared"), "");
    const auto before = sr::snapshot("shared");

    // The same computation again: its checkpoint and swap folders are taken.
    const kvp::test::ChildResult second = sr::run_program_in("shared", sr::config_arguments());
    EXPECT_EQ(second.exit_code, 1) << sr::tail(second.output);
    EXPECT_TRUE(sr::contains(second.output, " is in use by another computation.")) << sr::tail(second.output);
    EXPECT_FALSE(sr::contains(second.output, "Begin Computation:")) << sr::tail(second.output);
    EXPECT_TRUE(sr::snapshot("shared") == before) << "before: " << sr::joined(sr::names(before))
                                                  << "\nafter:  " << sr::joined(sr::names(sr::snapshot("shared")));

    // A plain start finds the live run's checkpoint and leaves it alone.
    const kvp::test::ChildResult start = sr::run_program_in("shared", sr::restart_arguments(), "\n");
    EXPECT_FALSE(sr::contains(start.output, "An unfinished computation has been found.")) << sr::tail(start.output);
    EXPECT_FALSE(sr::contains(start.output, "Resuming Computation:")) << sr::tail(start.output);
    EXPECT_TRUE(sr::snapshot("shared") == before) << "after a plain start: "
                                                  << sr::joined(sr::names(sr::snapshot("shared")));

    // The same computation in another folder over the same swap folders:
    // it must not clean or write them.
    sr::RunSettings beside = run;
    beside.swap_path = std::filesystem::absolute("shared/swap").string();
    sr::write_run_config("beside", beside, true);
    const kvp::test::ChildResult third = sr::run_program_in("beside", sr::config_arguments());
    EXPECT_EQ(third.exit_code, 1) << sr::tail(third.output);
    EXPECT_TRUE(sr::contains(third.output, " is in use by another computation.")) << sr::tail(third.output);
    EXPECT_FALSE(sr::contains(third.output, "Begin Computation:")) << sr::tail(third.output);
    EXPECT_TRUE(sr::snapshot("shared") == before) << "after a run beside it: "
                                                  << sr::joined(sr::names(sr::snapshot("shared")));
    EXPECT_EQ(sr::joined(sr::run_leftovers("beside")), "(none)");

    ASSERT_TRUE(two_runs_release(*first, fifo));
    const kvp::test::ChildResult& result = first->wait();
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
    sr::expect_same_digits("shared", want);
    EXPECT_EQ(sr::joined(sr::run_leftovers("shared")), "(none)");
}

TEST(SwapTwoRuns, RunsInSeparateFoldersBothFinishRight) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    const auto& want = sr::ram_digits(run);
    sr::write_run_config("apart-a", run, true);
    sr::write_run_config("apart-b", run, true);
    auto a = sr::start_program_in("apart-a", sr::config_arguments());
    auto b = sr::start_program_in("apart-b", sr::config_arguments());
    for (auto* child : {a.get(), b.get()}) {
        const kvp::test::ChildResult& result = child->wait();
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    }
    for (const char* folder : {"apart-a", "apart-b"}) {
        sr::expect_same_digits(folder, want);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)") << folder;
    }
}

}  // namespace
