// Swap-mode computations over the legacy RAID groups through the whole
// program: a run killed after a checkpoint whose object lost one path's file
// resumes on a RAID 3 group once the user flags that path, rebuilding it from
// parity, to the digits of the in-memory run; a RAID 0 group cannot lose a
// path, so its checkpoint is refused before the resume asks anything. The
// command line's
// swap form checks what it reads back: a byte flipped in a live swap file
// stops a RAID 0 run with the checksum error and no digits; a RAID 3 run
// rebuilds one damaged path from parity to the right digits, but stops when
// the same byte is flipped on two data paths, where the parity cannot see it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_manager.h"
#include "platform/files/file_calls.h"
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

// A path's files of the objects are gone, data and checksums.
void lose_files(const std::string& folder, const std::vector<std::string>& objects, bool checksums = true) {
    for (const std::string& name : objects) {
        for (const std::string& file : {name, name + ".checksums"}) {
            if (!checksums && file != name) continue;
            EXPECT_TRUE(fs::remove(folder + "/" + file)) << folder + "/" + file;
        }
    }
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

// Path 1 loses its share of every object the checkpoint keeps, its
// checksums with its data or its data alone: flagged, it is rebuilt, and the
// finished run leaves none of the objects' files.
TEST(LegacySwapRun, AResumeOnARaid3GroupThatLostAPathFileRebuildsItFromParity) {
    const sr::RunSettings run = legacy_run(sr::FarKind::legacy_raid3, 3);
    const auto& want = sr::ram_digits(run);
    for (const bool checksums : {true, false}) {
        SCOPED_TRACE(checksums ? "data and checksums lost" : "data lost, checksums left");
        std::string folder;
        const std::vector<std::string> objects =
            killed_with_objects(checksums ? "raid3-" : "raid3-data-", run, folder);
        ASSERT_FALSE(objects.empty());
        const std::string lost = path_folder(folder, run, 0, 1);
        lose_files(lost, objects, checksums);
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
}

TEST(LegacySwapRun, ARaid0GroupThatLostAPathFileIsRefusedBeforeAnyQuestion) {
    const sr::RunSettings run = legacy_run(sr::FarKind::legacy_raid0, 2);
    std::string folder;
    const std::vector<std::string> objects = killed_with_objects("raid0-", run, folder);
    ASSERT_FALSE(objects.empty());
    lose_files(path_folder(folder, run, 1, 0), objects);
    const auto before = sr::data_files(folder);

    // Answers the failure menu would take find no question.
    const kvp::test::ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "1\n2\n0\n3\n");
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_NE(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_EQ(sr::count(result.output, kFailed), 0u) << sr::tail(result.output, 6000);
    EXPECT_FALSE(sr::contains(result.output, "Resuming...")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "The computation cannot go on from them: remove these files."))
        << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files(folder).empty());
    // The checkpoint and what is left of its files stay for the user.
    EXPECT_TRUE(sr::data_files(folder) == before);
}

// ---------------------------------------------------------------------------
// The command line's swap form

const std::string kRepaired = "An I/O Read Fault has been detected. Recovering from parity.";

// Pi to 20,000 digits in swap mode on the paths p0/, p1/ (and p2/), one RAID
// 0 group per path or one RAID 3 group of all; in memory without `paths`.
std::vector<std::string> pi_command(const std::string& mode, size_t paths) {
    std::vector<std::string> argv{"pause:-2", "priority:0", "custom", "pi", "-dec:20000"};
    if (paths == 0) return argv;
    for (const char* option : {"-mode:swap", "-M:1G"}) argv.push_back(option);
    argv.push_back("-swap:" + mode);
    for (size_t i = 0; i < paths; i++) argv.push_back("p" + std::to_string(i) + "/");
    return argv;
}

const std::map<std::string, std::string>& in_memory_digits() {
    static const std::map<std::string, std::string> digits = [] {
        fs::create_directories("ram");
        const kvp::test::ChildResult result = sr::run_program_in("ram", pi_command("", 0));
        EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
        return sr::digit_files("ram");
    }();
    return digits;
}

kvp::test::ChildResult run_pi(const std::string& folder, const std::string& mode, size_t paths,
                              const std::function<void()>& setup = {}) {
    for (size_t i = 0; i < paths; i++) fs::create_directories(folder + "/p" + std::to_string(i));
    return sr::run_program_in(folder, pi_command(mode, paths), {}, setup);
}

TEST(LegacySwapCommandLine, AnUndamagedRunGivesTheInMemoryDigits) {
    const auto& want = in_memory_digits();
    ASSERT_FALSE(want.empty());
    for (const auto& [mode, paths] : {std::tuple<std::string, size_t>{"raid0", 2}, {"raid3", 3}}) {
        SCOPED_TRACE(mode);
        const kvp::test::ChildResult result = run_pi("whole-" + mode, mode, paths);
        ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
        EXPECT_FALSE(sr::contains(result.output, "Checksum Mismatch")) << sr::tail(result.output);
        sr::expect_same_digits("whole-" + mode, want);
        EXPECT_EQ(sr::joined(sr::run_leftovers("whole-" + mode)), "(none)");
    }
}

// In the child: the first block written to a live swap file after the first
// commit has a byte flipped on the disk.
void flip_one_path() {
    static sr::FlipAfterWrite calls;
    calls.arm_after_first_commit();
    kvp::set_file_calls(&calls);
}

TEST(LegacySwapCommandLine, AFlippedByteInALiveSwapFileStopsARaid0Run) {
    const kvp::test::ChildResult result = run_pi("flip-raid0", "raid0", 2, flip_one_path);
    ASSERT_TRUE(sr::contains(result.output, "[flipped a byte of ")) << sr::tail(result.output);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Total Computation Time:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files("flip-raid0").empty()) << sr::joined(sr::names(sr::digit_files("flip-raid0")));
}

TEST(LegacySwapCommandLine, ARaid3RunRebuildsOneFlippedPathFromParity) {
    const auto& want = in_memory_digits();
    const kvp::test::ChildResult result = run_pi("flip-raid3", "raid3", 3, flip_one_path);
    ASSERT_TRUE(sr::contains(result.output, "[flipped a byte of ")) << sr::tail(result.output);
    EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, kRepaired)) << sr::tail(result.output);
    sr::expect_same_digits("flip-raid3", want);
}

// Once armed, the first row written at the same place of the same object on
// paths 0 and 1 of group 0 gets the same byte flipped on both, after both
// writes landed: the XOR of the data paths, and so the parity, is unchanged.
class FlipOnTwoPaths final : public sr::WatchedCalls {
public:
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        const auto [path, position] = file(fd);
        const int64_t got = WatchedCalls::write(fd, buffer, bytes);
        if (got <= 0 || !armed || !sr::live_swap_file(path)) return got;
        const int j = sr::contains(path, "/kqs-00-0/") ? 0 : sr::contains(path, "/kqs-00-1/") ? 1 : -1;
        if (j < 0) return got;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_done) return got;
        const std::string name = fs::path(path).filename().string();
        const Write here{name, position, got, path};
        m_seen[j].push_back(here);
        for (const Write& other : m_seen[1 - j]) {
            if (other.name != name || other.position != position || other.bytes != got) continue;
            m_done = true;
            for (const std::string& target : {path, other.path}) flip(target, position + got / 2);
            const std::string note = "\n[flipped a byte of " + name + " on two paths]\n";
            if (::write(STDOUT_FILENO, note.data(), note.size()) < 0) _exit(4);
            break;
        }
        return got;
    }

private:
    struct Write {
        std::string name;
        int64_t position;
        int64_t bytes;
        std::string path;
    };

    static void flip(const std::string& path, int64_t at) {
        const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        unsigned char byte = 0;
        if (raw < 0 || pread(raw, &byte, 1, at) != 1) _exit(5);
        byte ^= 0x10;
        if (pwrite(raw, &byte, 1, at) != 1) _exit(5);
        ::close(raw);
    }

    std::mutex m_mutex;
    std::vector<Write> m_seen[2];
    bool m_done = false;
};

TEST(LegacySwapCommandLine, TheSameByteFlippedOnTwoRaid3DataPathsStopsTheRun) {
    const kvp::test::ChildResult result = run_pi("flip-two", "raid3", 3, [] {
        static FlipOnTwoPaths calls;
        calls.arm_after_first_commit();
        kvp::set_file_calls(&calls);
    });
    ASSERT_TRUE(sr::contains(result.output, "on two paths]")) << sr::tail(result.output);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "A parity mismatch has been detected.")) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Total Computation Time:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files("flip-two").empty()) << sr::joined(sr::names(sr::digit_files("flip-two")));
}

}  // namespace
