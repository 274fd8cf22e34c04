// Swap-mode computations through the whole program, interrupted: killed
// (SIGKILL) after each of their checkpoint commits and started again, they
// resume to the digits of the in-memory run and leave nothing behind; a
// damaged checkpoint, checkpoint object or live swap file stops the run with
// its checksum message and no digit file; a full disk mid-run ends it
// cleanly and the checkpoint it had written resumes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;

// The refusal of a checkpoint whose text fails its checksum. Damage to the far memory's data is
// reported with another message, sr::kDataCorrupted, and the tests below keep the two apart.
const std::string kTextCorrupted = "Checksum Mismatch. Checkpoint file is corrupted.";

struct KillCase {
    const char* constant;
    const char* algorithm;
    uint64_t digits;
};

// GoogleTest finds this through the type's namespace and uses it to print the parameter in its
// messages; without it a failed case would show only the raw bytes of the struct.
void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.constant << " " << c.algorithm << " " << c.digits;
}

class SwapKillResume : public ::testing::TestWithParam<KillCase> {};

// One run left to its end counts the commits, and that count bounds the loop: commit k is then
// killed in a run of its own, so a case with n commits costs n + 1 runs and up to n resumed ones.
TEST_P(SwapKillResume, AKillAfterEachCommitResumesToTheSameDigits) {
    const KillCase& c = GetParam();
    const sr::RunSettings run = sr::least_memory_run(c.constant, c.algorithm, c.digits);
    const auto& want = sr::ram_digits(run);

    // The constant keeps the folders of the cases apart, as in "pi-kill-1" and
    // "lemniscate-kill-1"; two cases with the same constant would share folders.
    const std::string prefix = std::string(c.constant) + "-";
    sr::write_run_config(prefix + "whole", run, true);
    // Commit number 0 asks for no kill: this run has to exit with 0 by itself, and the second
    // value of the pair is the number of commits it made.
    const auto [whole, commits] = sr::run_and_kill_after(prefix + "whole", 0);
    ASSERT_EQ(whole.exit_code, 0) << sr::tail(whole.output);
    sr::expect_same_digits(prefix + "whole", want);
    EXPECT_EQ(sr::joined(sr::run_leftovers(prefix + "whole")), "(none)");
    std::printf("[ figures  ] %s %s, %" PRIu64 " digits, Memory %s: %" PRIu64 " commits\n", c.constant,
                c.algorithm, c.digits, sr::mib(run.memory).c_str(), commits);
    // With no commit the loop below would not run once, and the test would pass without having
    // killed anything.
    ASSERT_GE(commits, 1u);

    for (uint64_t k = 1; k <= commits; k++) {
        SCOPED_TRACE("killed after commit " + std::to_string(k));
        // Each k starts in its own folder, so no run can pick up the checkpoint or digit files of
        // the one before.
        const std::string folder = prefix + "kill-" + std::to_string(k);
        sr::write_run_config(folder, run, true);
        const auto [killed, seen] = sr::run_and_kill_after(folder, k);
        // The kill can come too late for a run that is already ending. That is accepted, but the
        // run then counts as a whole one and must have a good exit code and the right digits.
        if (killed.term_signal != SIGKILL) {
            std::printf("[ note     ] k = %" PRIu64 ": the run ended before the kill\n", k);
            EXPECT_EQ(killed.exit_code, 0) << sr::tail(killed.output);
            sr::expect_same_digits(folder, want);
            continue;
        }
        if (!fs::exists(folder + "/" + kvp::checkpoint_file_name)) {
            // Killed after the digits were written and the checkpoint removed.
            std::printf("[ note     ] k = %" PRIu64 ": killed after the checkpoint was removed\n", k);
            sr::expect_same_digits(folder, want);
            continue;
        }
        // Checked before the resume, which goes on to change the folder. An empty string means
        // that no problem was found.
        EXPECT_EQ(sr::checkpoint_problem(folder), "");
        sr::expect_resumes(folder, want);
    }
}

// The names built from these entries must stay distinct once their punctuation is replaced, as
// GoogleTest refuses duplicate test names in a suite.
const KillCase kKillCases[] = {
    {"pi", "", 20000},
    {"lemniscate", "agm-pi", 10000},
};
INSTANTIATE_TEST_SUITE_P(Constants, SwapKillResume, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             std::string name = std::string(info.param.constant) + "_" + info.param.algorithm;
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, so "lemniscate_agm-pi" becomes
                             // "lemniscate_agm_pi". The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A folder holding the checkpoint of the run killed at its k-th commit.
void make_killed_folder(const std::string& folder, const sr::RunSettings& run, uint64_t k) {
    sr::write_run_config(folder, run, true);
    const kvp::test::ChildResult result =
        sr::run_program_in(folder, sr::config_arguments(), {}, [k] { sr::kill_at_checkpoint(k); });
    // A run that ends before its k-th commit fails here. A failed ASSERT leaves only this
    // function, not the test that called it; a caller can ask HasFatalFailure() to learn of it.
    ASSERT_EQ(result.term_signal, SIGKILL) << sr::tail(result.output);
    ASSERT_EQ(sr::checkpoint_problem(folder), "");
}

// The recursive option brings the subfolders along with their files; without it only the files
// directly in the folder would be copied. Tests damage such copies, so that one killed run serves
// several cases.
void copy_folder(const std::string& from, const std::string& to) {
    fs::copy(from, to, fs::copy_options::recursive);
}

// Another character of the same kind: a digit stays a digit, a letter
// changes its case.
char altered(char c) { return (c >= '0' && c <= '9') ? static_cast<char>(c ^ 1) : static_cast<char>(c ^ 0x20); }

// The command a checkpoint names after each commit is outside input when the
// computation resumes: the resumed run shows it and runs it only when the
// user says yes; no answer (the end of input) declines, and the digits are
// the same either way.
TEST(SwapResumeCommand, ACheckpointsCommandRunsOnlyWhenTheUserAgrees) {
    sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    // The path is relative, so the file appears in the folder of the run, and its presence there
    // is the evidence that the command ran.
    run.post_command = "echo ran >> post-command.txt";
    const auto& want = sr::ram_digits(run);
    for (const auto& [answer, runs] : {std::pair{std::string("\n"), false}, std::pair{std::string("y\n"), true}}) {
        SCOPED_TRACE(runs ? "answered yes" : "no answer");
        const std::string folder = runs ? "command-yes" : "command-none";
        // Killed at its second commit: the first ran the command the user gave it.
        make_killed_folder(folder, run, 2);
        ASSERT_TRUE(fs::exists(folder + "/post-command.txt"));
        // Removed so that a file found after the resume can only come from the resumed run, not
        // from the killed one.
        fs::remove(folder + "/post-command.txt");
        const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), answer, {});
        EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, "The checkpoint runs this command after every checkpoint:"))
            << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, run.post_command)) << sr::tail(result.output);
        // The notice has to appear exactly when the command is declined: its absence after no
        // answer fails, and so does its presence after a yes.
        EXPECT_EQ(sr::contains(result.output, "The command will not be run."), !runs) << sr::tail(result.output);
        sr::expect_same_digits(folder, want);
        if (!runs) {
            EXPECT_FALSE(fs::exists(folder + "/post-command.txt"));
        } else {
            EXPECT_TRUE(fs::exists(folder + "/post-command.txt")) << "the resumed run commits again";
        }
    }
}


TEST(SwapCorruption, AChangedCheckpointTextIsRefusedAndNothingIsTouched) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    make_killed_folder("text-base", run, 1);
    const std::string text = sr::read_file(std::string("text-base/") + kvp::checkpoint_file_name);
    struct Case {
        const char* what;
        // The search takes the first place where this text occurs, so for "Step:\t" the step of
        // the first frame listed is the one changed.
        std::string after;  // the changed byte follows this text
    };
    const Case cases[] = {
        {"the sequence number", "Sequence Number: \t"},
        {"the hash", "Hash: \t"},
        {"a frame's step", "Step:\t"},
        {"the session's settings", "\"swa"},
        {"the event log", "Begin Computatio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = text.find(c.after);
        ASSERT_NE(at, std::string::npos) << text;
        // The loop variable refers into the array, so the pointer difference is the index of the
        // case: "text-0" to "text-4".
        const std::string folder = std::string("text-") + std::to_string(&c - cases);
        copy_folder("text-base", folder);
        std::string changed = text;
        // One byte is replaced by another and the length stays the same, so nothing after it
        // moves: a '4' (0x34) becomes '5' (0x35), an 'n' becomes 'N'.
        changed[at + c.after.size()] = altered(changed[at + c.after.size()]);
        sr::write_file(folder + "/" + kvp::checkpoint_file_name, changed);
        // Taken after the damage and before the start, so that any difference found later was made
        // by the refused start itself.
        const auto before = sr::data_files(folder);

        const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, kTextCorrupted)) << sr::tail(result.output);
        // The refusal must come before the resume is announced.
        EXPECT_FALSE(sr::contains(result.output, sr::kResuming)) << sr::tail(result.output);
        const auto after = sr::data_files(folder);
        EXPECT_TRUE(after == before) << "before: " << sr::joined(sr::names(before))
                                     << "\nafter:  " << sr::joined(sr::names(after));
        EXPECT_TRUE(sr::digit_files(folder).empty());
    }
}

// A stored block of the object's lane file: its checksum word is not the
// never-stored one. The byte offset of its middle, or -1.
int64_t stored_block_offset(const std::string& lane_file) {
    const int64_t block = sr::first_stored_block(lane_file);
    // The block's start plus half a block. If kBlockBits were 16, block 3 would give 3 * 65536 +
    // 32768 = 229376.
    return block < 0 ? -1 : (block << sr::kBlockBits) + (int64_t(1) << (sr::kBlockBits - 1));
}

TEST(SwapCorruption, AFlippedByteInACheckpointObjectStopsTheResume) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    // The first checkpoint that keeps a number on disk.
    std::string base;
    std::vector<std::string> objects;
    // The loop stops at the first checkpoint that names an object, and base then still names the
    // folder that checkpoint is in.
    for (uint64_t k = 1; k <= 8 && objects.empty(); k++) {
        base = "object-base-" + std::to_string(k);
        make_killed_folder(base, run, k);
        // Without a usable checkpoint in the folder there is nothing to read, so a failure inside
        // the helper has to end this test too.
        if (HasFatalFailure()) return;
        objects = sr::checkpoint_objects(sr::read_file(base + "/" + kvp::checkpoint_file_name));
    }
    ASSERT_FALSE(objects.empty()) << "no checkpoint among the first eight keeps an object";

    // Each lane is damaged in its own copy, so a lane whose checksums went unread could not hide
    // behind the other.
    for (size_t lane = 0; lane < 2; lane++) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        const std::string folder = "object-lane-" + std::to_string(lane);
        copy_folder(base, folder);
        // The largest object of the checkpoint that has a block stored in
        // this lane.
        std::string path;
        int64_t offset = -1;
        uint64_t largest = 0;
        for (const std::string& name : objects) {
            const std::string file = sr::lane_folders(folder)[lane] + "/" + name;
            const int64_t at = stored_block_offset(file);
            // An object with nothing stored in this lane gives -1 and is passed over. Size, path
            // and offset change together, so the flip below always lands in the file the offset
            // was computed for; of equal sizes the later object wins.
            if (at >= 0 && fs::file_size(file) >= largest) largest = fs::file_size(file), path = file, offset = at;
        }
        ASSERT_GE(offset, 0) << "no object has a block stored in this lane";
        sr::flip_byte(path, static_cast<uint64_t>(offset));

        const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
        // The checkpoint's text is intact here, so the start gets as far as announcing the resume,
        // and the damage shows only in the far memory's data.
        EXPECT_TRUE(sr::contains(result.output, sr::kResuming)) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
        EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
        // The failure keeps the checkpoint for another start.
        EXPECT_TRUE(fs::exists(folder + "/" + kvp::checkpoint_file_name));
    }
}

TEST(SwapCorruption, AFlippedByteInALiveSwapFileStopsTheRun) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    sr::write_run_config("live", run, true);
    const kvp::test::ChildResult result = sr::run_program_in("live", sr::config_arguments(), {}, [] {
        // Static because the program goes on using the object after this function has returned; a
        // local one would be gone by then.
        static sr::FlipAfterWrite calls;
        calls.arm_after_first_commit();
        kvp::set_file_calls(&calls);
    });
    // Asserted first: if no byte was flipped, the checks below would say nothing about the
    // checksums.
    ASSERT_TRUE(sr::contains(result.output, "[flipped a byte of ")) << sr::tail(result.output);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Total Computation Time:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files("live").empty()) << sr::joined(sr::names(sr::digit_files("live")));
}

// After the first commit the disk is full: for the far memory's files, or
// only for the next checkpoint file, whose sync fails.
class DiskFull final : public sr::WatchedCalls {
public:
    explicit DiskFull(bool swap_files) : m_swap_files(swap_files) {}

    int64_t write(int fd, const void* buffer, size_t bytes) override {
        // Only files whose names start with "kqr_" are refused, so other files, the checkpoint
        // among them, can still be written.
        if (armed && m_swap_files && sr::name_starts(file(fd).first, "kqr_")) return full();
        return sr::WatchedCalls::write(fd, buffer, bytes);
    }
    int fallocate(int fd, int64_t offset, int64_t length) override {
        // Unlike write, this looks at no file name: once armed, every request to reserve space
        // fails in this mode.
        if (armed && m_swap_files) return static_cast<int>(full());
        return sr::WatchedCalls::fallocate(fd, offset, length);
    }
    int fsync(int fd) override {
        // The writes to the new checkpoint file have gone through by now, so the failure shows
        // only when the file is synced.
        if (armed && !m_swap_files && sr::name_ends(file(fd).first, kvp::checkpoint_new_file_name)) {
            return static_cast<int>(full());
        }
        return sr::WatchedCalls::fsync(fd);
    }

private:
    // Follows the convention of the system calls, -1 with the reason in errno. The type is that of
    // write; the -1 survives the casts to int in the other two.
    static int64_t full() {
        errno = ENOSPC;
        return -1;
    }
    bool m_swap_files;
};

TEST(SwapDiskFull, ARunEndsCleanlyAndItsCheckpointResumes) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    const auto& want = sr::ram_digits(run);
    struct Case {
        const char* what;
        bool swap_files;
        const char* message;
    };
    const Case cases[] = {
        {"far-memory files", true, "Disk is Full"},
        {"the checkpoint file", false, "Failed to write checkpoint file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = std::string("full-") + (c.swap_files ? "swap" : "checkpoint");
        sr::write_run_config(folder, run, true);
        const bool swap_files = c.swap_files;
        const kvp::test::ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, [swap_files] {
            // A static is initialized once in a process. Each case has its own child, so each gets
            // its own choice; run twice in one process, this would keep the first.
            static DiskFull calls(swap_files);
            calls.arm_after_first_commit();
            kvp::set_file_calls(&calls);
        });
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, c.message)) << sr::tail(result.output);
        EXPECT_FALSE(sr::contains(result.output, "Total Computation Time:")) << sr::tail(result.output);
        EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
        // The checkpoint committed before the disk filled up must have survived the failure, since
        // the resume starts from it.
        ASSERT_EQ(sr::checkpoint_problem(folder), "");
        // No file calls are replaced in this start, so the disk has room again.
        sr::expect_resumes(folder, want);
    }
}

}  // namespace
