// A swap run that finished marks its checkpoint finished before its objects
// go, so that a kill while they go leaves a file naming them: the next start
// in the folder, whatever its command, removes them and the file. Without
// that mark the objects stayed with no checkpoint, and every later swap run
// into those folders was refused for them.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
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
const std::string kLeft = std::string("The file ") + kvp::checkpoint_finished_file_name +
                          " of an ended computation fails its check: ";
const std::string kLeftEnd = " It and its swap files are left as they are.";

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
    EXPECT_TRUE(sr::contains(next.output, kLeft)) << sr::tail(next.output);
    EXPECT_TRUE(fs::exists(std::string("u/") + kvp::checkpoint_finished_file_name));
    EXPECT_TRUE(fs::exists("u/swap/kqs-0/kqr_checkpoint3_0_Final.sf"));
}

// The finished mark of a run killed before it removed any of its objects.
const std::string& killed_mark_folder() {
    static const std::string folder = [] {
        sr::RunSettings run;
        {
            kvp::test::ConsoleCapture quiet;
            run = sr::least_memory_pi_on(sr::FarKind::disk_raid0, 20000);
        }
        sr::write_run_config("mark-base", run, true);
        const ChildResult killed = sr::run_program_in("mark-base", sr::config_arguments(), {}, [] {
            static KillWhileObjectsGo* const calls = new KillWhileObjectsGo(0);
            kvp::set_file_calls(calls);
        });
        EXPECT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
        return std::string("mark-base");
    }();
    return folder;
}

// The mark is checked as the checkpoint file is: edited anywhere, it is
// left with a warning naming it, and nothing it names is removed, not even
// a file planted under an object name edited into it.
TEST(FinishedCheckpointMark, AnEditedMarkIsLeftWithAWarningAndNothingItNamesIsRemoved) {
    const std::string& base = killed_mark_folder();
    const std::string mark = std::string("/") + kvp::checkpoint_finished_file_name;
    const std::string text = sr::read_file(base + mark);
    ASSERT_NE(text.find("_Final.sf"), std::string::npos);
    const std::string final_name = [&] {
        const size_t end = text.find("_Final.sf") + 9;
        const size_t begin = text.rfind("kqr_checkpoint", end);
        return text.substr(begin, end - begin);
    }();
    std::string planted = final_name;
    planted.replace(planted.size() - 9, 9, "_Finam.sf");

    auto edited = [&](const std::function<void(kvp::Checkpoint::Items&)>& edit) {
        kvp::Checkpoint::Items items;
        kvp::parse_checkpoint_text(text, items);
        edit(items);
        return kvp::write_checkpoint_header(items);
    };
    auto replace_in = [](std::string& item, const std::string& from, const std::string& to) {
        const size_t at = item.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        item.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"an object's name edited",
         edited([&](kvp::Checkpoint::Items& items) {
             for (auto& [key, item] : items) {
                 for (size_t at = item.find(final_name); at != std::string::npos;
                      at = item.find(final_name, at + planted.size())) {
                     item.replace(at, final_name.size(), planted);
                 }
             }
         })},
        {"the sequence number edited",
         edited([&](kvp::Checkpoint::Items& items) {
             std::string& header = items.at(kvp::checkpoint_key_header);
             const std::string label = "Sequence Number: \t";
             const size_t at = header.find(label) + label.size();
             header.insert(at, "1");
         })},
        {"a byte of the published-file list flipped",
         edited([&](kvp::Checkpoint::Items& items) {
             std::string& list = items.at(kvp::checkpoint_key_published_digits);
             replace_in(list, " - Dec - ", " - Dec _ ");
         })},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.text, text);
        const std::string folder = "mark-" + std::to_string(index++);
        fs::copy(base, folder, fs::copy_options::recursive);
        sr::write_file(folder + mark, c.text);
        sr::write_file(folder + "/swap/kqs-0/" + planted, std::string(4096, 'u'));
        const auto before = sr::data_files(folder);

        const ChildResult next = sr::run_program_in(folder, kAbout, {});
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        EXPECT_TRUE(sr::contains(next.output, kLeft + "Checksum Mismatch. Checkpoint file is corrupted." + kLeftEnd))
            << sr::tail(next.output);
        EXPECT_FALSE(sr::contains(next.output, kSettled)) << sr::tail(next.output);
        EXPECT_TRUE(sr::data_files(folder) == before) << sr::joined(sr::names(sr::data_files(folder)));
    }

    // Unedited, the same mark is settled.
    const ChildResult next = sr::run_program_in(base, kAbout, {});
    EXPECT_TRUE(sr::contains(next.output, kSettled)) << sr::tail(next.output);
    EXPECT_EQ(sr::joined(sr::killed_run_leftovers(base)), "(none)");
}

// Every file under the folder's swap folders, locks too, by path.
std::set<std::string> swap_folder_files(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& [path, bytes] : sr::snapshot(folder + "/swap")) files.insert(path);
    return files;
}

// The count of the settle line that begins with `head`; -1 without one.
int64_t settled_count(const std::string& output, const std::string& head) {
    const size_t at = output.find(head);
    if (at == std::string::npos) return -1;
    const size_t end = output.find(" " + kSettled, at);
    if (end == std::string::npos) return -1;
    return std::stoll(output.substr(at + head.size(), end - at - head.size()));
}

// The line a start settles an ended computation with counts what went from
// its swap folders: its objects, the far memory's working files and their
// side files, and the locks a killed run left there.
TEST(SettleLine, CountsEveryFileThatWentFromTheSwapFolders) {
    struct Case {
        const char* what;
        const char* head;
        void (*kill)();
        bool working_file;  // a working file of the far memory and its side file left too
    };
    auto finished_mark = [] {
        static KillWhileObjectsGo* const calls = new KillWhileObjectsGo(0);
        kvp::set_file_calls(calls);
    };
    const char* const finished = "A finished computation was stopped while it removed its checkpoint: ";
    const Case cases[] = {
        {"a finished mark, killed before any object went", finished, finished_mark, false},
        {"a finished mark with a working file left", finished, finished_mark, true},
        {"a first checkpoint's list, killed once its objects took their names",
         "A computation was stopped before its first checkpoint was in place: ",
         [] {
             kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
                 if (step == kvp::CheckpointWriteStep::objects_renamed) kill(getpid(), SIGKILL);
             };
         },
         false},
    };
    sr::RunSettings run;
    {
        kvp::test::ConsoleCapture quiet;
        run = sr::least_memory_pi_on(sr::FarKind::disk_raid0, 20000);
    }
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "settle-" + std::to_string(index++);
        sr::write_run_config(folder, run, true);
        const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {}, c.kill);
        ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
        if (c.working_file) {
            sr::write_file(folder + "/swap/kqs-1/kqr_1_7.sf", std::string(4096, 'w'));
            sr::write_file(folder + "/swap/kqs-1/kqr_1_7.sf.checksums", std::string(64, 's'));
        }
        const std::set<std::string> before = swap_folder_files(folder);

        const ChildResult next = sr::run_program_in(folder, kAbout, {});
        EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
        const std::set<std::string> after = swap_folder_files(folder);
        std::vector<std::string> gone;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        EXPECT_EQ(settled_count(next.output, c.head), static_cast<int64_t>(gone.size()))
            << "before: " << sr::joined({before.begin(), before.end()})
            << "\nafter: " << sr::joined({after.begin(), after.end()}) << "\n"
            << sr::tail(next.output);
        // Objects, side files and locks went, and nothing stays.
        EXPECT_TRUE(std::any_of(gone.begin(), gone.end(), sr::is_lock_file)) << sr::joined(gone);
        EXPECT_EQ(sr::joined({after.begin(), after.end()}), "(none)");
        EXPECT_EQ(sr::joined(sr::killed_run_leftovers(folder)), "(none)");
    }
}

}  // namespace
}  // namespace finished_checkpoint_test
