// The start of the program with an unfinished computation in its folder: it
// is resumed and finished before any mode, and the program ends with exit
// code 0 without running the mode it was given; while another process
// holds the computation's lock nothing is offered, one line says so, and the
// mode or the main menu runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "session/swap_session_fixture.h"
#include "shell/entry.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace {

using kvp::test::ChildResult;
using kvp::test::contains;

constexpr uint64_t kDigits = 10000;

// The program with these arguments in a child; ENTER typed once.
ChildResult run_program_in_child(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kalvenor");
    return kvp::test::run_in_child(
        [&] {
            kvp::Console::color_enabled = false;
            kvp::skip_warnings = true;
            kvp::end_program(kvp::run_program(static_cast<int>(argv.size()), argv.data()));
        },
        "\n");
}

// A mode that would fail at once if it ran.
const std::vector<const char*> kFailingMode = {"pause:-2", "priority:0", "custom", "Pi"};

// A fresh folder below the process's one for the test's time: the tests
// before it in the process may leave object files of their own behind.
struct OwnFolder {
    std::filesystem::path home = std::filesystem::current_path();
    explicit OwnFolder(const char* name) {
        std::filesystem::create_directory(name);
        std::filesystem::current_path(name);
    }
    ~OwnFolder() { std::filesystem::current_path(home); }
};

TEST(StartResume, AnUnfinishedComputationIsFinishedInsteadOfTheMode) {
    const OwnFolder folder("unfinished-computation");
    const ChildResult killed =
        kvp::test::killed_swap_run(kvp::CheckpointWriteStep::file_renamed, 1, kDigits, "resumed_digits");
    ASSERT_EQ(killed.term_signal, SIGKILL) << killed.output;
    ASSERT_TRUE(std::filesystem::exists(kvp::checkpoint_file_name));

    const ChildResult result = run_program_in_child(kFailingMode);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "An unfinished computation has been found.\nResuming...\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Swap Mode\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Resuming Computation:   ")) << result.output;
    EXPECT_FALSE(contains(result.output, "Invalid Constant: Pi")) << result.output;
    EXPECT_GT(kvp::test::file_text("resumed_digits/Pi - Dec - Chudnovsky.txt").size(), kDigits);
    EXPECT_FALSE(std::filesystem::exists(kvp::checkpoint_file_name));
    EXPECT_FALSE(std::filesystem::exists(kvp::CheckpointLock::file_name));
    EXPECT_FALSE(kvp::test::has_object_file(kvp::test::all_files()));

    // Nothing is left to resume: the mode runs.
    const ChildResult again = run_program_in_child(kFailingMode);
    EXPECT_EQ(again.exit_code, 1) << again.output;
    EXPECT_FALSE(contains(again.output, "An unfinished computation")) << again.output;
    EXPECT_TRUE(contains(again.output, "Invalid Constant: Pi")) << again.output;
}

TEST(StartResume, AComputationStillRunningIsNotOffered) {
    std::ofstream(kvp::checkpoint_file_name) << "being written";
    const kvp::test::LockHolder running;
    const ChildResult result = run_program_in_child(kFailingMode);
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_FALSE(contains(result.output, "An unfinished computation")) << result.output;
    EXPECT_TRUE(contains(result.output, "Invalid Constant: Pi")) << result.output;
    EXPECT_TRUE(contains(result.output, "Another computation is still running in this folder")) << result.output;
    EXPECT_EQ(kvp::test::file_text(kvp::checkpoint_file_name), "being written");
    std::filesystem::remove(kvp::checkpoint_file_name);
}

const std::string kStillRunning =
    "Another computation is still running in this folder: its checkpoint is locked by a live process.\n";

TEST(StartResume, APlainStartSaysThatALiveComputationHoldsTheFolderBeforeTheMenu) {
    std::ofstream(kvp::checkpoint_file_name) << "being written";
    const kvp::test::LockHolder running;
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0"});
    const size_t line = result.output.find(kStillRunning);
    ASSERT_NE(line, std::string::npos) << result.output;
    EXPECT_EQ(line, result.output.rfind(kStillRunning)) << "said once" << result.output;
    const size_t menu = result.output.find("Distribute Freely - Please report any bugs.");
    ASSERT_NE(menu, std::string::npos) << result.output;
    EXPECT_LT(line, menu) << result.output;
    EXPECT_FALSE(contains(result.output, "An unfinished computation")) << result.output;
    EXPECT_EQ(kvp::test::file_text(kvp::checkpoint_file_name), "being written");

    // Without a live holder the same start says nothing of it.
    std::filesystem::remove(kvp::checkpoint_file_name);
    const ChildResult alone = run_program_in_child({"pause:-2", "priority:0"});
    EXPECT_FALSE(contains(alone.output, kStillRunning)) << alone.output;
}

}  // namespace
