// Whole-program runs stopped by SIGINT or SIGTERM: the signal still ends
// them, with one line saying what stopped, what was kept and what it leaves.
// A swap run with a checkpoint on disk says where it is, how to resume it
// and which files to remove, and removing them leaves the folders as they
// were before the run; the next plain start names the computation
// (constant, digits, folders) before it asks for ENTER and resumes to the
// right digits. A run that kept nothing says so and what the next start
// removes, and then nothing is left to stop the next run; a run past its
// digit files says whether its validation file is written.
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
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
// Every file and folder under the folder, by relative path (folders end in
// "/").
std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        found.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Removes from `copy`, a copy of the run's folder `folder`, what a stop line
// says to remove there: the "Kalvenor Checkpoint File*" files in the folder
// and the swap folders the line names after "the swap folders ", up to
// `until`.
void remove_what_the_line_names(const std::string& folder, const std::string& copy, const std::string& line,
                                const std::string& until) {
    for (const auto& entry : fs::directory_iterator(copy)) {
        if (entry.path().filename().string().rfind("Kalvenor Checkpoint File", 0) == 0) fs::remove(entry.path());
    }
    const std::string tag = "the swap folders ";
    const size_t at = line.find(tag);
    ASSERT_NE(at, std::string::npos) << line;
    const size_t end = line.find(until, at);
    ASSERT_NE(end, std::string::npos) << line;
    const std::string list = line.substr(at + tag.size(), end - at - tag.size());
    const size_t and_at = list.find(" and ");
    ASSERT_NE(and_at, std::string::npos) << list;
    for (const std::string& named : {list.substr(0, and_at), list.substr(and_at + 5)}) {
        ASSERT_EQ(named.rfind(folder + "/", 0), 0u) << named;
        const std::string here = copy + named.substr(folder.size());
        ASSERT_TRUE(fs::is_directory(here)) << here;
        fs::remove_all(here);
    }
}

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
        const std::vector<std::string> before = tree(folder);
        const kvp::test::ChildResult stopped =
            sr::run_program_in(folder, sr::config_arguments(), {}, stop_after_first_checkpoint(signal_number));
        EXPECT_EQ(stopped.term_signal, signal_number) << sr::tail(stopped.output);
        const std::string line = stop_line(stopped.output);
        EXPECT_EQ(line, std::string("Stopped by ") + signal_text(signal_number) +
                            ". The checkpoint of Pi (10,000 digits) is kept in " + folder +
                            ": run kalvenor there to resume it, or remove the \"Kalvenor Checkpoint File*\" files "
                            "there and the swap folders " + folder + "/swap/kqs-0 and " + folder +
                            "/swap/kqs-1 to discard it.\n")
            << sr::tail(stopped.output);
        EXPECT_EQ(sr::count(stopped.output, "Stopped by "), 1u);
        ASSERT_EQ(sr::checkpoint_problem(folder), "");

        // Discarded as the line says, a copy of the folder is as it was before
        // the run: the working files, side files and locks went too.
        const std::string copy = folder + "-discarded";
        fs::copy(folder, copy, fs::copy_options::recursive);
        remove_what_the_line_names(folder, copy, line, " to discard it.");
        EXPECT_EQ(sr::joined(tree(copy)), sr::joined(before));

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

// What a stopped run's line tells the user to do, and what is then left.
enum class Then { nothing, next_start, remove_swap_folders };

struct StopCase {
    const char* what;
    bool swap;
    bool checkpointing;
    int signal_number;
    std::function<void()> setup;  // in the child: where it stops itself
    std::string words;            // after "Stopped by <signal>"; "@" stands for the run's folder
    Then then;
    bool digits;      // its digit files are kept
    bool validation;  // and its validation file
};

// Raises the signal right before the first call that creates a file whose
// path holds `created`, or right after the first link (a staged file taking
// its final name) onto one whose path holds `linked`.
class StopAtFile final : public kvp::FileSystemCalls {
public:
    StopAtFile(int signal_number, std::string created, std::string linked)
        : m_signal(signal_number), m_created(std::move(created)), m_linked(std::move(linked)) {}
    int open(const char* path, int flags, unsigned mode) override {
        if (!m_created.empty() && (flags & O_CREAT) != 0 && kvp::test::contains(path, m_created)) ::raise(m_signal);
        return FileSystemCalls::open(path, flags, mode);
    }
    int link(const char* from, const char* to) override {
        const int result = FileSystemCalls::link(from, to);
        if (!m_linked.empty() && result == 0 && kvp::test::contains(to, m_linked)) ::raise(m_signal);
        return result;
    }
private:
    int m_signal;
    std::string m_created, m_linked;
};

std::function<void()> stop_at_file(int signal_number, std::string created, std::string linked = {}) {
    // Never destroyed: the calls are the child's until it ends.
    return [=] { kvp::set_file_calls(new StopAtFile(signal_number, created, linked)); };
}

// The validation file of a Pi run: "Pi - <date>-<time>.txt".
const char* const kValidationStem = "Pi - 20";

bool is_validation_file(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.rfind(kValidationStem, 0) == 0 && !kvp::test::contains(name, ".unfinished-");
}

// The tree without the digit and validation files the run kept.
std::vector<std::string> without_results(const std::string& folder) {
    std::vector<std::string> found = tree(folder);
    const auto digits = sr::digit_files(folder);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const std::string& path) {
                                   return digits.count(path) != 0 || is_validation_file(path);
                               }),
                found.end());
    return found;
}

size_t validation_files(const std::string& folder) {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += is_validation_file(entry.path().string());
    return n;
}

std::string with_folder(std::string words, const std::string& folder) {
    for (size_t at = words.find('@'); at != std::string::npos; at = words.find('@', at + folder.size())) {
        words.replace(at, 1, folder);
    }
    return words;
}

TEST(StopNoticeRun, EveryStopSaysWhatItLeavesAndDoingWhatItSaysLeavesTheFoldersAsBefore) {
    const std::string lost_swap = ": the swap-mode computation of Pi (10,000 digits) ended before its first checkpoint; "
                                  "nothing was kept. The next start of kalvenor in @ removes what it left there and in "
                                  "the swap folders @/swap/kqs-0 and @/swap/kqs-1.";
    // In the child: stopped once the first checkpoint's list names an object
    // (the first write of the list names none).
    auto in_first_commit = [](int signal_number) {
        return [signal_number] {
            static int lists = 0;
            static int stop = 0;
            stop = signal_number;
            kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
                if (step == kvp::CheckpointWriteStep::first_file_written && ++lists == 3) ::raise(stop);
            };
        };
    };
    const StopCase cases[] = {
        {"in memory, at the first digit file", false, true, SIGINT,
         [] {
             kvp::output_stage_hooks().after_write = [](uint8_t) { ::raise(SIGINT); };
         },
         ": the in-memory computation of Pi (10,000 digits) ended; nothing was kept but such of its digit files "
         "as it had finished, in @.",
         Then::nothing, false, false},
        {"in memory, before its validation file", false, true, SIGTERM, stop_at_file(SIGTERM, kValidationStem),
         ": the computation of Pi (10,000 digits) had finished; its digit files are written in @, its validation "
         "file is not.",
         Then::nothing, true, false},
        {"in memory, as its validation file takes its name", false, true, SIGINT,
         stop_at_file(SIGINT, "", kValidationStem),
         ": the computation of Pi (10,000 digits) had finished; its digit files and its validation file are "
         "written in @.",
         Then::nothing, true, true},
        {"swap, before its first checkpoint", true, true, SIGTERM, stop_at_file(SIGTERM, "kqr_"), lost_swap,
         Then::next_start, false, false},
        {"swap, while its first checkpoint's objects take their names", true, true, SIGINT, in_first_commit(SIGINT),
         lost_swap, Then::next_start, false, false},
        {"swap without checkpoints", true, false, SIGINT, stop_at_file(SIGINT, "kqr_"),
         ": the swap-mode computation of Pi (10,000 digits) ended; it writes no checkpoint, nothing was kept. "
         "Remove the swap folders @/swap/kqs-0 and @/swap/kqs-1 it leaves (the next swap run into them empties "
         "them too).",
         Then::remove_swap_folders, false, false},
    };
    int index = 0;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        sr::RunSettings run;
        run.checkpointing = c.checkpointing;
        const std::string folder = fs::absolute("lost-" + std::to_string(index++)).string();
        sr::write_run_config(folder, run, c.swap);
        const std::vector<std::string> before = tree(folder);
        const kvp::test::ChildResult stopped = sr::run_program_in(folder, sr::config_arguments(), {}, c.setup);
        EXPECT_EQ(stopped.term_signal, c.signal_number) << sr::tail(stopped.output);
        const std::string line = stop_line(stopped.output);
        EXPECT_EQ(line, std::string("Stopped by ") + signal_text(c.signal_number) + with_folder(c.words, folder) + "\n")
            << sr::tail(stopped.output);
        EXPECT_FALSE(fs::exists(folder + "/" + kvp::checkpoint_file_name));
        EXPECT_EQ(sr::digit_files(folder).size(), c.digits ? 2u : 0u);
        EXPECT_EQ(validation_files(folder), c.validation ? 1u : 0u);

        if (c.then == Then::next_start) {
            const kvp::test::ChildResult next =
                sr::run_program_in(folder, {"pause:-2", "priority:0", "about"}, {});
            EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        }
        if (c.then == Then::remove_swap_folders) {
            const std::string copy = folder + "-discarded";
            fs::copy(folder, copy, fs::copy_options::recursive);
            remove_what_the_line_names(folder, copy, line, " it leaves");
            EXPECT_EQ(sr::joined(tree(copy)), sr::joined(before));
        } else {
            EXPECT_EQ(sr::joined(without_results(folder)), sr::joined(before));
        }

        // Nothing is offered to resume, nothing refuses the run.
        const kvp::test::ChildResult again = sr::run_program_in(folder, sr::config_arguments());
        EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
        EXPECT_FALSE(kvp::test::contains(again.output, "An unfinished computation")) << sr::tail(again.output);
        EXPECT_EQ(sr::digit_files(folder).size(), 2u);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    }
}

}  // namespace
