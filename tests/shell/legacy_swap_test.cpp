// Swap-mode computations over the legacy RAID groups through the whole
// program: a run killed after a checkpoint whose object lost one path's file
// resumes on a RAID 3 group once the user flags that path, rebuilding it from
// parity, to the digits of the in-memory run; a RAID 0 group cannot lose a
// path, so its failure menu only re-attempts or quits.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_manager.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;

const std::string kFailed = "A Raid-File operation has failed.";
const std::string kResuming = "Resuming Computation:";

sr::RunSettings legacy_run(sr::FarKind kind, uint64_t paths) {
    sr::RunSettings run;
    run.far = kind;
    run.legacy_paths = paths;
    run.digits = 20000;
    run.memory = sr::swap_plan_lowest(run);
    return run;
}

// The path folder of path `index` of group `group` in a run folder.
std::string path_folder(const std::string& folder, const sr::RunSettings& run, size_t group, size_t index) {
    const std::vector<std::string> paths = sr::legacy_paths(run);
    const std::string& path = run.far == sr::FarKind::legacy_raid3 ? paths[index] : paths[group];
    char name[32];
    std::snprintf(name, sizeof name, "kqs-%02zu-%zu", group, index);
    return folder + "/" + path + "/" + name;
}

// A folder holding the first checkpoint, among the first eight, that keeps a
// number on disk; the objects it names.
std::vector<std::string> killed_with_objects(const std::string& prefix, const sr::RunSettings& run,
                                             std::string& folder) {
    for (uint64_t k = 1; k <= 8; k++) {
        folder = prefix + std::to_string(k);
        sr::write_run_config(folder, run, true);
        const kvp::test::ChildResult result =
            sr::run_program_in(folder, sr::config_arguments(), {}, [k] { sr::kill_at_checkpoint(k); });
        if (result.term_signal != SIGKILL) {
            ADD_FAILURE() << "the run was not killed at commit " << k << "\n" << sr::tail(result.output);
            return {};
        }
        auto objects = sr::checkpoint_objects(sr::read_file(folder + "/" + kvp::checkpoint_file_name));
        if (!objects.empty()) return objects;
    }
    ADD_FAILURE() << "no checkpoint among the first eight keeps an object";
    return {};
}

TEST(LegacySwapRun, ARaid3GroupRunsToTheInMemoryDigits) {
    const sr::RunSettings run = legacy_run(sr::FarKind::legacy_raid3, 3);
    const auto& want = sr::ram_digits(run);
    sr::write_run_config("whole", run, true);
    const kvp::test::ChildResult result = sr::run_program_in("whole", sr::config_arguments(), "\n");
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    sr::expect_same_digits("whole", want);
    EXPECT_EQ(sr::joined(sr::run_leftovers("whole")), "(none)");
}

TEST(LegacySwapRun, AResumeOnARaid3GroupThatLostAPathFileRebuildsItFromParity) {
    const sr::RunSettings run = legacy_run(sr::FarKind::legacy_raid3, 3);
    const auto& want = sr::ram_digits(run);
    std::string folder;
    const std::vector<std::string> objects = killed_with_objects("raid3-", run, folder);
    ASSERT_FALSE(objects.empty());

    // Path 1 loses its share of every object the checkpoint keeps.
    const std::string lost = path_folder(folder, run, 0, 1);
    for (const std::string& name : objects) {
        ASSERT_TRUE(fs::remove(lost + "/" + name)) << lost + "/" + name;
    }
    // "Flag the drive" (pauses read nothing at pause level -2); a second
    // question would meet the end of the input and quit.
    const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "1\n");
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, kResuming)) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, kFailed)) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "This raid group can tolerate 1 more failure. (excluding this one)"))
        << sr::tail(result.output);
    // Once flagged, the path is asked about no more.
    EXPECT_EQ(sr::count(result.output, kFailed), 1u) << sr::tail(result.output, 6000);
    sr::expect_same_digits(folder, want);
    EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
}

TEST(LegacySwapRun, ARaid0GroupThatLostAPathFileOffersOnlyReattemptOrQuit) {
    const sr::RunSettings run = legacy_run(sr::FarKind::legacy_raid0, 2);
    std::string folder;
    const std::vector<std::string> objects = killed_with_objects("raid0-", run, folder);
    ASSERT_FALSE(objects.empty());
    const std::string lost = path_folder(folder, run, 1, 0);
    for (const std::string& name : objects) ASSERT_TRUE(fs::remove(lost + "/" + name)) << lost + "/" + name;

    // "1" (flag) and "2" (rebuild) are refused, "0" re-attempts and meets
    // the same missing file, "3" quits.
    const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "1\n2\n0\n3\n");
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "This raid group can tolerate 0 more failures. (excluding this one)"))
        << sr::tail(result.output);
    EXPECT_EQ(sr::count(result.output, kFailed), 2u) << sr::tail(result.output, 6000);
    EXPECT_TRUE(sr::digit_files(folder).empty());
    // The checkpoint stays for another start once the disk is back.
    EXPECT_TRUE(fs::exists(folder + "/" + kvp::checkpoint_file_name));
}

}  // namespace
