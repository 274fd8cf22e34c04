// Swap runs killed (SIGKILL) at the two ends of their checkpoints: while
// the first checkpoint's objects take their names, before its file is in
// place (a window no checkpoint file covers), and around the rename of the
// finished checkpoint. Moments are drawn, from a fixed seed, among the
// changes to the disk a whole run makes there, half the time inside a
// write, beside the first commit's own renames. The same command, started again in the folder, then runs to the
// digits of the in-memory run (the start clearing or resuming what the kill
// left), and leaves nothing of the far memory; files the program did not
// write, in the run's folder and its swap folders, are all still there.
#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace commit_ends_kill_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

// Files of the user's beside the run's, put in after the kill: in its
// folder, its swap path and the folder of one of its objects' files.
std::vector<std::string> foreign_files(const std::string& folder, const sr::RunSettings& run) {
    return {folder + "/notes.txt", folder + "/" + run.swap_path + "/notes.txt",
            sr::object_folders(folder, run).front() + "/notes.txt"};
}

class CommitEndsKill : public ::testing::TestWithParam<sr::FarKind> {};

TEST_P(CommitEndsKill, TheSameCommandRunsToTheDigitsAndRemovesNothingItDidNotWrite) {
    sr::RunSettings run;
    {
        kvp::test::ConsoleCapture quiet;
        run = sr::least_memory_pi_on(GetParam(), 20000);
    }
    const auto& want = sr::ram_digits(run);
    ASSERT_FALSE(want.empty());
    sr::write_run_config("whole", run, true);
    const ChildResult whole =
        sr::run_program_in("whole", sr::config_arguments(), {}, [] { sr::DiskChangeCalls::install({}); });
    ASSERT_EQ(whole.exit_code, 0) << sr::tail(whole.output);
    const sr::DiskChangeProfile profile = sr::disk_change_profile(whole.output);
    // The list is written once empty, then once per object of the first
    // checkpoint before it takes its name.
    ASSERT_GE(profile.listed.size(), 2u) << sr::tail(whole.output);
    ASSERT_GE(profile.commits(), 2u) << sr::tail(whole.output);
    ASSERT_GT(profile.total, profile.after.back());

    struct Window {
        const char* what;
        uint64_t from, to;  // changes, both included
        std::vector<uint64_t> fixed;  // moments always taken
    };
    // From the first change of the list naming the first object to the first
    // checkpoint's rename, with the list's rename, the first object's rename
    // after it and the checkpoint's own; from the last commit to the end.
    const Window windows[] = {
        {"first commit",
         profile.listed[1] - 2,
         profile.after.front(),
         {profile.listed[1], profile.listed[1] + 2, profile.after.front()}},
        {"finished rename", profile.after.back() + 1, profile.total, {}},
    };
    std::mt19937_64 random(0x636f6d6d6974u + static_cast<unsigned>(GetParam()));
    int index = 0;
    for (const Window& window : windows) {
        std::vector<sr::KillMoment> moments;
        for (const uint64_t change : window.fixed) moments.push_back({0, change, 0});
        for (int draw = 0; draw < 3; draw++) {
            sr::KillMoment moment;
            moment.change = window.from + random() % (window.to - window.from + 1);
            moment.write_permille = random() % 2 != 0 ? 1 + random() % 999 : 0;
            moments.push_back(moment);
        }
        for (const sr::KillMoment& moment : moments) {
            SCOPED_TRACE(std::string(window.what) + ": killed at " + describe(moment));
            const std::string folder = "kill-" + std::to_string(index++);
            sr::write_run_config(folder, run, true);
            const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {},
                                                          [moment] { sr::DiskChangeCalls::install(moment); });
            ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
            const std::vector<std::string> foreign = foreign_files(folder, run);
            for (const std::string& file : foreign) {
                fs::create_directories(fs::path(file).parent_path());
                sr::write_file(file, "the user's\n");
            }

            const ChildResult again = sr::run_program_in(folder, sr::config_arguments(), "\n");
            EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
            EXPECT_FALSE(sr::contains(again.output, "another computation")) << sr::tail(again.output);
            sr::expect_same_digits(folder, want);
            EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
            for (const std::string& file : foreign) EXPECT_EQ(sr::read_file(file), "the user's\n") << file;
        }
    }
    std::printf("[ figures  ] %s: list written after changes %" PRIu64 " and %" PRIu64 ", first commit after %" PRIu64
                ", last after %" PRIu64 ", %" PRIu64 " in all\n",
                sr::far_kind_name(GetParam()), profile.listed[0], profile.listed[1], profile.after.front(),
                profile.after.back(), profile.total);
}

INSTANTIATE_TEST_SUITE_P(FarMemories, CommitEndsKill,
                         ::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid3),
                         [](const ::testing::TestParamInfo<sr::FarKind>& info) {
                             return sr::far_kind_name(info.param);
                         });

}  // namespace
}  // namespace commit_ends_kill_test
