// Whole-program runs stopped by SIGINT or SIGTERM: the signal still ends
// them, with one line saying what stopped and what was kept. A swap run
// with a checkpoint on disk says where it is, how to resume it and which
// files to remove, and the next plain start names the computation (constant,
// digits, folders) before it asks for ENTER and resumes to the right digits;
// a run that kept nothing says so, and nothing is left to stop the next run.
#include <fcntl.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "digits/output/output_stage.h"
#include "platform/files/file_calls.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;

const char* signal_text(int signal_number) { return signal_number == SIGINT ? "SIGINT" : "SIGTERM"; }

// What the run says from its stop line on; empty without one.
std::string stop_line(const std::string& output) {
    const size_t at = output.find("Stopped by ");
    if (at == std::string::npos) return "";
    return output.substr(at, output.find('\n', at) + 1 - at);
}

// The child stops itself with the signal once its first checkpoint is on
// disk and the objects only an older one held are gone.
std::function<void()> stop_after_first_checkpoint(int signal_number) {
    return [signal_number] {
        kvp::checkpoint_write_hooks().reached = [signal_number](kvp::CheckpointWriteStep step) {
            if (step == kvp::CheckpointWriteStep::old_objects_released) ::raise(signal_number);
        };
    };
}

TEST(StopNoticeRun, ASwapRunStoppedWithACheckpointSaysHowToResumeAndTheNextStartNamesIt) {
    const sr::RunSettings run;
    const auto& want = sr::ram_digits(run);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_text(signal_number));
        const std::string folder = fs::absolute(std::string("kept-") + signal_text(signal_number)).string();
        sr::write_run_config(folder, run, true);
        const kvp::test::ChildResult stopped =
            sr::run_program_in(folder, sr::config_arguments(), {}, stop_after_first_checkpoint(signal_number));
        EXPECT_EQ(stopped.term_signal, signal_number) << sr::tail(stopped.output);
        EXPECT_EQ(stop_line(stopped.output),
                  std::string("Stopped by ") + signal_text(signal_number) + ". The checkpoint of Pi (10,000 digits) " +
                      "is kept in " + folder + ": run kalvenor there to resume it, or remove \"" +
                      kvp::checkpoint_file_name + "\" there and the kqr_checkpoint* files in " + folder +
                      "/swap/kqs-0 and " + folder + "/swap/kqs-1 to discard it.\n")
            << sr::tail(stopped.output);
        EXPECT_EQ(sr::count(stopped.output, "Stopped by "), 1u);
        ASSERT_EQ(sr::checkpoint_problem(folder), "");

        const kvp::test::ChildResult resumed = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(resumed.exit_code, 0) << sr::tail(resumed.output);
        const std::string named = std::string("An unfinished computation has been found.\nResuming...\n") +
                                  "Constant:             Pi\n" +
                                  "Decimal Digits:       10,000\n" +
                                  "Checkpoint Folder:    " + folder + "\n" +
                                  "Swap Folders:         " + folder + "/swap/kqs-0\n" +
                                  "                      " + folder + "/swap/kqs-1\n" +
                                  "Output Folder:        " + folder + "\n\n" + "Press ENTER to continue";
        EXPECT_TRUE(kvp::test::contains(resumed.output, named)) << sr::tail(resumed.output);
        EXPECT_TRUE(kvp::test::contains(resumed.output, "Resuming Computation:")) << sr::tail(resumed.output);
        sr::expect_same_digits(folder, want);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    }
}

struct NothingKept {
    const char* what;
    bool swap;
    bool checkpointing;
    int signal_number;
    std::function<void()> setup;  // in the child: where it stops itself
    const char* words;            // after "Stopped by <signal>"
};

// At the first far-memory file the run creates: no checkpoint yet.
class StopAtFirstSwapFile final : public kvp::FileSystemCalls {
public:
    explicit StopAtFirstSwapFile(int signal_number) : m_signal(signal_number) {}
    int open(const char* path, int flags, unsigned mode) override {
        if ((flags & O_CREAT) != 0 && kvp::test::contains(path, "kqr_")) ::raise(m_signal);
        return FileSystemCalls::open(path, flags, mode);
    }

private:
    int m_signal;
};

void stop_at_first_swap_file(int signal_number) {
    // Never destroyed: the calls are the child's until it ends.
    kvp::set_file_calls(new StopAtFirstSwapFile(signal_number));
}

TEST(StopNoticeRun, ARunThatKeptNothingSaysSoAndTheNextRunStartsAfresh) {
    const NothingKept cases[] = {
        {"in memory, at the first digit file", false, true, SIGINT,
         [] {
             kvp::output_stage_hooks().after_write = [](uint8_t) { ::raise(SIGINT); };
         },
         ": the in-memory computation of Pi (10,000 digits) ended; nothing was kept."},
        {"swap, before its first checkpoint", true, true, SIGTERM, [] { stop_at_first_swap_file(SIGTERM); },
         ": the swap-mode computation of Pi (10,000 digits) ended before its first checkpoint; nothing was kept."},
        {"swap without checkpoints", true, false, SIGINT, [] { stop_at_first_swap_file(SIGINT); },
         ": the swap-mode computation of Pi (10,000 digits) ended; it writes no checkpoint, nothing was kept."},
    };
    int index = 0;
    for (const NothingKept& c : cases) {
        SCOPED_TRACE(c.what);
        sr::RunSettings run;
        run.checkpointing = c.checkpointing;
        const std::string folder = fs::absolute("lost-" + std::to_string(index++)).string();
        sr::write_run_config(folder, run, c.swap);
        const kvp::test::ChildResult stopped = sr::run_program_in(folder, sr::config_arguments(), {}, c.setup);
        EXPECT_EQ(stopped.term_signal, c.signal_number) << sr::tail(stopped.output);
        EXPECT_EQ(stop_line(stopped.output), std::string("Stopped by ") + signal_text(c.signal_number) + c.words + "\n")
            << sr::tail(stopped.output);
        EXPECT_FALSE(fs::exists(folder + "/" + kvp::checkpoint_file_name));
        EXPECT_TRUE(sr::digit_files(folder).empty());

        // Nothing is offered to resume, nothing refuses the run.
        const kvp::test::ChildResult again = sr::run_program_in(folder, sr::config_arguments());
        EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
        EXPECT_FALSE(kvp::test::contains(again.output, "An unfinished computation")) << sr::tail(again.output);
        EXPECT_EQ(sr::digit_files(folder).size(), 2u);
    }
}

}  // namespace
