// Whole-program runs stopped by SIGINT or SIGTERM: the signal still ends
// them, with one line saying what stopped, what was kept and what it leaves.
// A swap run with a checkpoint on disk says where it is, how to resume it
// and which files to remove, and removing them leaves the folders as they
// were before the run; the next plain start names the computation
// (constant, digits, folders) before it asks for ENTER and resumes to the
// right digits. A run that kept nothing says so and what the next start
// removes, and then nothing is left to stop the next run; a run past its
// digit files says whether its validation file is written. A swap run
// stopped once it writes its digit files names them too and says what its
// resume does with them: removing what the line names leaves the folders as
// before the run, and resuming gives the right digit files.
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
    bool digit_files = true;  // it writes any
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
        {"in memory without digit files, before its validation file", false, true, SIGTERM,
         stop_at_file(SIGTERM, kValidationStem),
         ": the computation of Pi (10,000 digits) had finished; it writes no digit files, and its validation file "
         "is not written.",
         Then::nothing, false, false, false},
        {"in memory without digit files, as its validation file takes its name", false, true, SIGINT,
         stop_at_file(SIGINT, "", kValidationStem),
         ": the computation of Pi (10,000 digits) had finished; it writes no digit files; its validation file is "
         "written in @.",
         Then::nothing, false, true, false},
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
        run.digit_files = c.digit_files;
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
        EXPECT_EQ(sr::digit_files(folder).size(), c.digit_files ? 2u : 0u);
        EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
    }
}

// Does in `copy`, a copy of the run's folder `folder`, what a stop line past
// the digit files says to do: the "Kalvenor Checkpoint File*" files where it
// says so, the swap folders it names, and where it says to remove them too,
// the digit files it names (such as there are, where it names none) and
// the validation file where that is written. Whether it took the results.
bool do_what_the_line_says(const std::string& folder, const std::string& copy, const std::string& line) {
    const bool checkpoint = kvp::test::contains(line, "\"Kalvenor Checkpoint File*\" files there");
    remove_what_the_line_names(folder, copy, line, checkpoint ? " to discard it." : " it leaves");
    if (!kvp::test::contains(line, "remove them too.") && !kvp::test::contains(line, "remove it too.")) return false;
    const std::string tag = "Its digit files ";
    if (const size_t at = line.find(tag); at != std::string::npos) {
        const size_t end = line.find(" are written in " + folder, at);
        EXPECT_NE(end, std::string::npos) << line;
        for (size_t open = line.find('"', at); open < end; open = line.find('"', line.find('"', open + 1) + 1)) {
            const size_t close = line.find('"', open + 1);
            const std::string named = copy + "/" + line.substr(open + 1, close - open - 1);
            EXPECT_TRUE(fs::is_regular_file(named)) << named;
            fs::remove(named);
        }
    } else if (kvp::test::contains(line, "Such of its digit files as it had finished are in " + folder)) {
        for (const auto& [name, bytes] : sr::digit_files(copy)) fs::remove(copy + "/" + name);
    }
    if (kvp::test::contains(line, "and so is its validation file") ||
        kvp::test::contains(line, "its validation file is written in " + folder)) {
        for (const auto& entry : fs::directory_iterator(copy)) {
            if (is_validation_file(entry.path().string())) fs::remove(entry.path());
        }
    }
    return true;
}

// Raises the signal at the first removal of a far-memory file once the
// validation file took its name: the run removes its swap files.
class StopWhileSwapFilesGo final : public kvp::FileSystemCalls {
public:
    explicit StopWhileSwapFilesGo(int signal_number) : m_signal(signal_number) {}
    int link(const char* from, const char* to) override {
        const int result = FileSystemCalls::link(from, to);
        if (result == 0 && kvp::test::contains(to, kValidationStem)) m_armed = true;
        return result;
    }
    int remove(const char* path) override {
        if (m_armed && kvp::test::contains(path, "kqr_")) ::raise(m_signal);
        return FileSystemCalls::remove(path);
    }

private:
    int m_signal;
    std::atomic<bool> m_armed{false};
};

TEST(StopNoticeRun, PastItsDigitFilesASwapStopNamesThemAndDoingWhatItSaysLeavesTheFoldersAsBefore) {
    const std::string kept = ". The checkpoint of Pi (10,000 digits) is kept in @: run kalvenor there to resume it, "
                             "or remove the \"Kalvenor Checkpoint File*\" files there and the swap folders "
                             "@/swap/kqs-0 and @/swap/kqs-1 to discard it.";
    const std::string files = "\"Pi - Dec - Chudnovsky.txt\" and \"Pi - Hex - Chudnovsky.txt\"";
    const std::string finished = ": the swap-mode computation of Pi (10,000 digits) had finished; it writes no "
                                 "checkpoint. Its digit files " + files + " are written in @, ";
    const std::string leaves = " Remove the swap folders @/swap/kqs-0 and @/swap/kqs-1 it leaves (the next swap run "
                               "into them empties them too).";
    auto after_hex_file = [](int signal_number) {
        return [signal_number] {
            static int stop = 0;
            stop = signal_number;
            kvp::output_stage_hooks().after_write = [](uint8_t radix) {
                if (radix == 16) ::raise(stop);
            };
        };
    };
    auto while_swap_files_go = [](int signal_number) {
        // Never destroyed: the calls are the child's until it ends.
        return [signal_number] { kvp::set_file_calls(new StopWhileSwapFilesGo(signal_number)); };
    };
    struct PastDigitsCase {
        const char* what;
        bool checkpointing;
        bool verify;
        const char* output;  // the digit output's kind
        int signal_number;
        std::function<void()> setup;
        std::string words;
        size_t digits;       // digit files published at the stop
        size_t validations;  // validation files at the stop
        Then then;           // with checkpoints and Then::nothing: resumed as it says
    };
    const PastDigitsCase cases[] = {
        {"at its last decimal digits, before its validation file", true, true, "txt", SIGINT,
         stop_at_file(SIGINT, kValidationStem),
         kept + " Its digit files " + files +
             " are written in @, its validation file is not: the resume writes them again; to discard it, remove "
             "them too.",
         2, 0, Then::nothing},
        {"as its validation file takes its name", true, true, "txt", SIGTERM,
         stop_at_file(SIGTERM, "", kValidationStem),
         kept + " Its digit files " + files +
             " are written in @, and so is its validation file: the resume writes them again and a validation file "
             "of its own; to discard it, remove them too.",
         2, 1, Then::nothing},
        {"after its hexadecimal file, unverified", true, false, "txt", SIGINT, after_hex_file(SIGINT),
         kept + " Such of its digit files as it had finished are in @: the resume writes them again; to discard it, "
                "remove them too.",
         1, 0, Then::nothing},
        {"without digit files, as its validation file takes its name", true, true, "none", SIGINT,
         stop_at_file(SIGINT, "", kValidationStem),
         kept + " It writes no digit files; its validation file is written in @: the resume writes one of its own; "
                "to discard it, remove it too.",
         0, 1, Then::nothing},
        {"while it removes its checkpoint", true, true, "txt", SIGTERM, while_swap_files_go(SIGTERM),
         ": the computation of Pi (10,000 digits) had finished; its digit files and its validation file are written "
         "in @. The next start of kalvenor in @ removes what is left of its checkpoint.",
         2, 1, Then::next_start},
        {"without checkpoints, before its validation file", false, true, "txt", SIGTERM,
         stop_at_file(SIGTERM, kValidationStem), finished + "its validation file is not." + leaves, 2, 0,
         Then::remove_swap_folders},
        {"without checkpoints, after its hexadecimal file, unverified", false, false, "txt", SIGINT,
         after_hex_file(SIGINT),
         ": the swap-mode computation of Pi (10,000 digits) ended; it writes no checkpoint, nothing was kept but such "
         "of its digit files as it had finished, in @." + leaves,
         1, 0, Then::remove_swap_folders},
        {"without checkpoints, while it removes its swap files", false, true, "txt", SIGINT,
         while_swap_files_go(SIGINT), finished + "and so is its validation file." + leaves, 2, 1,
         Then::remove_swap_folders},
    };
    const sr::RunSettings base;
    const auto& want = sr::ram_digits(base);
    const std::map<std::string, std::string> no_digits;
    int index = 0;
    for (const PastDigitsCase& c : cases) {
        SCOPED_TRACE(c.what);
        sr::RunSettings run;
        run.checkpointing = c.checkpointing;
        const std::string folder = fs::absolute("past-" + std::to_string(index++)).string();
        sr::write_run_config(folder, run, true);
        const std::string config = folder + "/" + sr::kConfigName;
        std::string text = sr::read_file(config);
        auto set_entry = [&](const std::string& from, const std::string& to) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        if (!c.verify) set_entry("OutputVerify : \"true\"", "OutputVerify : \"false\"");
        set_entry("Framework : \"txt\"", std::string("Framework : \"") + c.output + "\"");
        sr::write_file(config, text);
        const std::vector<std::string> before = tree(folder);
        const kvp::test::ChildResult stopped = sr::run_program_in(folder, sr::config_arguments(), {}, c.setup);
        EXPECT_EQ(stopped.term_signal, c.signal_number) << sr::tail(stopped.output);
        const std::string line = stop_line(stopped.output);
        EXPECT_EQ(line, std::string("Stopped by ") + signal_text(c.signal_number) + with_folder(c.words, folder) + "\n")
            << sr::tail(stopped.output);
        EXPECT_EQ(sr::digit_files(folder).size(), c.digits);
        EXPECT_EQ(validation_files(folder), c.validations);
        const auto& digits = std::string(c.output) == "none" ? no_digits : want;

        if (c.then == Then::next_start) {
            const kvp::test::ChildResult next = sr::run_program_in(folder, {"pause:-2", "priority:0", "about"}, {});
            EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
            EXPECT_EQ(sr::joined(without_results(folder)), sr::joined(before));
            sr::expect_same_digits(folder, digits);
            continue;
        }
        const std::string copy = folder + "-done";
        fs::copy(folder, copy, fs::copy_options::recursive);
        const bool results_gone = do_what_the_line_says(folder, copy, line);
        EXPECT_EQ(sr::joined(results_gone ? tree(copy) : without_results(copy)), sr::joined(before));
        EXPECT_EQ(results_gone, c.checkpointing);

        if (c.checkpointing) {
            // Resumed as it says: the digit files written again, and a
            // validation file of its own beside one written before.
            sr::expect_resumes(folder, digits);
            EXPECT_EQ(validation_files(folder), c.validations + 1);
        } else {
            const kvp::test::ChildResult again = sr::run_program_in(folder, sr::config_arguments());
            EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
            sr::expect_same_digits(folder, digits);
            EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
        }
    }
}

}  // namespace
