// A swap run that finished marks its checkpoint finished before its objects
// go, so that a kill while they go leaves a file naming them: the next start
// in the folder, whatever its command, removes them and the file. Without
// that mark the objects stayed with no checkpoint, and every later swap run
// into those folders was refused for them.
#include <signal.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "platform/files/file_calls.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace finished_checkpoint_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

// Kills the process (SIGKILL) right before its `skip`+1-th file removal
// after the checkpoint was marked finished.
class KillWhileObjectsGo final : public kvp::FileSystemCalls {
public:
    explicit KillWhileObjectsGo(uint64_t skip) : m_skip(skip) {}

    int rename(const char* from, const char* to) override {
        const int result = FileSystemCalls::rename(from, to);
        if (result == 0 && std::strcmp(to, kvp::checkpoint_finished_file_name) == 0) m_armed = true;
        return result;
    }
    int remove(const char* path) override {
        if (m_armed && m_removals++ == m_skip) kill(getpid(), SIGKILL);
        return FileSystemCalls::remove(path);
    }

private:
    const uint64_t m_skip;
    std::atomic<bool> m_armed{false};
    std::atomic<uint64_t> m_removals{0};
};

const std::vector<std::string> kAbout = {"pause:-2", "priority:0", "about"};
const std::string kSettled = "of its swap files removed.";

using KillCase = std::tuple<sr::FarKind, uint64_t>;

class FinishedCheckpoint : public ::testing::TestWithParam<KillCase> {};

TEST_P(FinishedCheckpoint, AKillWhileItsObjectsGoIsSettledByTheNextStart) {
    const auto [far, skip] = GetParam();
    sr::RunSettings run;
    {
        kvp::test::ConsoleCapture quiet;
        run = sr::least_memory_pi_on(far, 20000);
    }
    const auto& want = sr::ram_digits(run);
    ASSERT_FALSE(want.empty());
    sr::write_run_config("f", run, true);
    const ChildResult killed = sr::run_program_in("f", sr::config_arguments(), {}, [skip] {
        static KillWhileObjectsGo* const calls = new KillWhileObjectsGo(skip);
        kvp::set_file_calls(calls);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    // The digits were final; the objects and the mark stay for the next start.
    sr::expect_same_digits("f", want);
    EXPECT_TRUE(fs::exists(std::string("f/") + kvp::checkpoint_finished_file_name));
    EXPECT_FALSE(fs::exists(std::string("f/") + kvp::checkpoint_file_name));
    EXPECT_NE(sr::joined(sr::killed_run_leftovers("f")), "(none)");

    const ChildResult next = sr::run_program_in("f", kAbout, {});
    EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
    EXPECT_TRUE(sr::contains(next.output, kSettled)) << sr::tail(next.output);
    EXPECT_EQ(sr::joined(sr::killed_run_leftovers("f")), "(none)");
    sr::expect_same_digits("f", want);
}

INSTANTIATE_TEST_SUITE_P(FarMemories, FinishedCheckpoint,
                         ::testing::Combine(::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid3),
                                            ::testing::Values(uint64_t(0), uint64_t(2))),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(sr::far_kind_name(std::get<0>(info.param))) + "_after_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A mark whose objects cannot be told (it does not read, or names no swap
// folder) removes nothing: a file is never deleted on a guess.
TEST(FinishedCheckpointMark, AnUnreadableMarkIsLeftWithAWarning) {
    fs::create_directories("u/swap/kqs-0");
    sr::write_file(std::string("u/") + kvp::checkpoint_finished_file_name, "not a checkpoint");
    sr::write_file("u/swap/kqs-0/kqr_checkpoint3_0_Final.sf", std::string(4096, 'x'));
    const ChildResult next = sr::run_program_in("u", kAbout, {});
    EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
    EXPECT_TRUE(sr::contains(next.output, "cannot be read; it and its swap files are left as they are."))
        << sr::tail(next.output);
    EXPECT_TRUE(fs::exists(std::string("u/") + kvp::checkpoint_finished_file_name));
    EXPECT_TRUE(fs::exists("u/swap/kqs-0/kqr_checkpoint3_0_Final.sf"));
}

}  // namespace
}  // namespace finished_checkpoint_test
