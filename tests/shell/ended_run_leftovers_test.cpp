// What a killed run (SIGKILL) leaves in its folders, through the whole
// program: the staged text digit file or validation file of a run killed
// while writing it, a ".kqd" set killed halfway through its renames, and a
// swap run killed before its resume. The next run into the folder (the
// resume) removes the staged files of the dead process and finishes the
// set's publication before it computes; the staged files of processes that
// still run (the test's own, a sleeping child's) are left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/files/file_calls.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/swap_run_fixture.h"
#include "support/background_child.h"
#include "support/child_process.h"

namespace kvp::ended_run_leftovers_test {
namespace {

namespace fs = std::filesystem;
namespace sr = test::swaprun;
using test::ChildResult;
using test::contains;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool is_staged(const std::string& name) { return name.find(".unfinished-") != std::string::npos; }
bool is_journal(const std::string& name) { return name.find(".publishing-") != std::string::npos && !is_staged(name); }

std::string staged_of(const std::string& final_name, int64_t pid) {
    return final_name + ".unfinished-" + std::to_string(pid) + "-900";
}

// The program in `folder` with these arguments; `setup` runs in the child.
ChildResult compute_in(const std::string& folder, std::vector<const char*> arguments,
                       const std::function<void()>& setup = {}) {
    fs::create_directories(folder);
    arguments.insert(arguments.begin(), {"pause:-2", "priority:0"});
    return test::program_in_child(arguments, "", [folder, setup] {
        if (chdir(folder.c_str()) != 0) _exit(3);
        if (setup) setup();
    });
}

// Staged files of processes that exist, which no run may touch: the test's
// own and a sleeping child's.
struct LiveStagedFiles {
    test::BackgroundChild sleeper{[] {
        for (;;) ::pause();
    }};
    std::vector<std::string> paths;
    LiveStagedFiles(const std::string& folder, const std::string& final_name) {
        for (const int64_t pid : {int64_t(::getpid()), int64_t(sleeper.pid())}) {
            paths.push_back(folder + "/" + staged_of(final_name, pid));
            sr::write_file(paths.back(), "live");
        }
    }
    void expect_untouched() const {
        for (const std::string& path : paths) EXPECT_EQ(sr::read_file(path), "live") << path;
    }
    bool listed(const std::string& name) const {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const std::string& path) { return fs::path(path).filename() == name; });
    }
};

// Writes to the file whose name passes `pick` kill the process right after
// the first of them has reached the file.
struct KillWhileWriting final : FileSystemCalls {
    bool (*pick)(const std::string& name);
    std::mutex mutex;
    std::set<int> picked;
    explicit KillWhileWriting(bool (*pick)(const std::string&)) : pick(pick) {}
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        std::lock_guard<std::mutex> lock(mutex);
        if (fd >= 0 && pick(fs::path(path).filename().string())) picked.insert(fd);
        if (fd >= 0 && !pick(fs::path(path).filename().string())) picked.erase(fd);
        return fd;
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        const int64_t done = FileSystemCalls::write(fd, buffer, bytes);
        bool kill = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            kill = picked.count(fd) != 0;
        }
        if (kill) ::raise(SIGKILL);
        return done;
    }
};

bool decimal_text(const std::string& name) { return name.rfind("Pi - Dec - Chudnovsky.txt.unfinished-", 0) == 0; }
bool validation_text(const std::string& name) { return name.rfind("Pi - 2", 0) == 0 && is_staged(name); }

TEST(EndedRunLeftovers, AFileStagedByARunKilledWhileWritingItIsRemovedByTheNextRun) {
    struct Case {
        const char* label;
        bool (*pick)(const std::string&);
    };
    for (const Case c : {Case{"decimal digits", decimal_text}, Case{"validation file", validation_text}}) {
        SCOPED_TRACE(c.label);
        const std::string folder = fs::absolute(std::string("text-") + (c.pick == decimal_text ? "dec" : "val"));
        const std::vector<const char*> command = {"custom", "pi", "-dec:250000"};
        const ChildResult killed = compute_in(folder, command, [pick = c.pick] {
            static KillWhileWriting* calls = new KillWhileWriting(pick);
            set_file_calls(calls);
        });
        ASSERT_EQ(killed.term_signal, SIGKILL) << killed.output;
        std::vector<std::string> left;
        for (const std::string& name : names_in(folder)) {
            if (is_staged(name)) left.push_back(name);
        }
        // The file being written, and those waiting for their checks.
        const auto written = std::find_if(left.begin(), left.end(), c.pick);
        ASSERT_NE(written, left.end());
        EXPECT_GT(fs::file_size(folder + "/" + *written), 0u);
        const LiveStagedFiles live(folder, "Pi - Dec - Chudnovsky.txt");

        const ChildResult next = compute_in(folder, command);
        ASSERT_EQ(next.exit_code, 0) << next.output;
        for (const std::string& name : left) {
            const size_t removed = next.output.find("Removed the unfinished file of an ended run: " + name);
            ASSERT_NE(removed, std::string::npos) << next.output;
            EXPECT_LT(removed, next.output.find("Begin Computation:"));
        }
        for (const std::string& name : names_in(folder)) {
            if (is_staged(name)) {
                EXPECT_TRUE(live.listed(name)) << name;
            }
        }
        live.expect_untouched();
        EXPECT_TRUE(fs::exists(folder + "/Pi - Dec - Chudnovsky.txt"));
        EXPECT_TRUE(fs::exists(folder + "/Pi - Hex - Chudnovsky.txt"));
    }
}

// The rename of the decimal set's file 1 kills the process: file 0 has its
// final name, the others are staged beside the journal that lists them.
struct KillAtSecondRename final : FileSystemCalls {
    int rename(const char* from, const char* to) override {
        if (fs::path(from).filename().string().rfind("Pi - Dec - Chudnovsky - 1.kqd.unfinished-", 0) == 0) {
            ::raise(SIGKILL);
        }
        return FileSystemCalls::rename(from, to);
    }
};

TEST(EndedRunLeftovers, ASetKilledDuringItsRenamesIsFinishedBeforeTheNextRunComputes) {
    const std::string folder = fs::absolute("set");
    const std::string set = folder + "/Pi - Dec - Chudnovsky";
    const std::vector<const char*> command = {"custom", "pi", "-dec:2100000", "-C:1000000"};
    const ChildResult killed = compute_in(folder, command, [] {
        static KillAtSecondRename calls;
        set_file_calls(&calls);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL) << killed.output;
    size_t staged = 0;
    size_t journals = 0;
    std::vector<std::string> finals;
    for (const std::string& name : names_in(set)) {
        staged += is_staged(name);
        journals += is_journal(name);
        if (!is_staged(name) && !is_journal(name)) finals.push_back(name);
    }
    // What the kill leaves: the set partly under its final names.
    EXPECT_EQ(finals, std::vector<std::string>{"Pi - Dec - Chudnovsky - 0.kqd"});
    EXPECT_EQ(staged, 2u);
    EXPECT_EQ(journals, 1u);
    const LiveStagedFiles live(set, "Pi - Dec - Chudnovsky - 1.kqd");

    const ChildResult next = compute_in(folder, command);
    ASSERT_EQ(next.exit_code, 0) << next.output;
    const size_t finished = next.output.find(
        "Finished publishing the 3 files of an ended run: Pi - Dec - Chudnovsky/Pi - Dec - Chudnovsky - 0.kqd");
    ASSERT_NE(finished, std::string::npos) << next.output;
    EXPECT_LT(finished, next.output.find("Begin Computation:"));
    finals.clear();
    for (const std::string& name : names_in(set)) {
        EXPECT_FALSE(is_journal(name)) << name;
        if (is_staged(name)) {
            EXPECT_TRUE(live.listed(name)) << name;
        } else {
            finals.push_back(name);
        }
    }
    EXPECT_EQ(finals, (std::vector<std::string>{"Pi - Dec - Chudnovsky - 0.kqd", "Pi - Dec - Chudnovsky - 1.kqd",
                                                "Pi - Dec - Chudnovsky - 2.kqd"}));
    live.expect_untouched();
}

// A swap run killed at its first checkpoint, with a staged digit file of its
// own pid beside it: the resume removes that one, not a live process's.
TEST(EndedRunLeftovers, AResumeRemovesTheStagedFilesOfTheKilledRun) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    const auto& want = sr::ram_digits(run);
    const std::string folder = "resumed";
    sr::write_run_config(folder, run, true);
    const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {}, [] {
        const std::string line = "[pid " + std::to_string(::getpid()) + "]\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(4);
        sr::kill_at_checkpoint(1);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    const size_t at = killed.output.find("[pid ");
    ASSERT_NE(at, std::string::npos);
    const int64_t dead = std::stoll(killed.output.substr(at + 5));
    const std::string left = staged_of("Pi - Dec - Chudnovsky.txt", dead);
    sr::write_file(folder + "/" + left, "left by the kill");
    const LiveStagedFiles live(folder, "Pi - Dec - Chudnovsky.txt");

    const ChildResult resumed = sr::expect_resumes(folder, want);
    EXPECT_TRUE(contains(resumed.output, "Removed the unfinished file of an ended run: " + left))
        << sr::tail(resumed.output);
    EXPECT_FALSE(fs::exists(folder + "/" + left));
    live.expect_untouched();
}

}  // namespace
}  // namespace kvp::ended_run_leftovers_test
