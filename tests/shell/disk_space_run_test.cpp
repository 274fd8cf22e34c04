// Runs that would not fit their disks, through the whole program, with the
// free space faked through the file-call seam: an in-memory run whose digits
// do not fit, a swap run whose far memory does not fit its two lanes on one
// disk, an I/O analysis whose swap file does not fit two legacy paths on one
// disk are each refused before anything is computed or allocated, naming the
// folders, the bytes needed and the bytes free; runs given exactly the bytes
// they ask for run to the end and hold no more than that; a resume asks only
// for what its lanes do not hold already, and after a full disk for the
// validation file not for the digit files it had published either.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text_format.h"
#include "farmemory/far_memory_framework.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sr = kvp::test::swaprun;
using kvp::test::ChildResult;

// Every disk has `free` bytes free, but the paths under `own_prefix`, which
// lie on a disk of their own with `own_free`. Whether a path is there, and
// everything else, is the system's.
struct FakeFreeSpace : kvp::FileSystemCalls {
    uint64_t free = 0;
    std::string own_prefix;
    uint64_t own_free = 0;

    bool own(const char* path) const {
        return !own_prefix.empty() && std::strncmp(path, own_prefix.c_str(), own_prefix.size()) == 0;
    }
    int stat(const char* path, struct stat* info) override {
        const int result = FileSystemCalls::stat(path, info);
        if (result == 0 && own(path)) info->st_dev = 0xfeed;
        return result;
    }
    int statvfs(const char* path, struct statvfs* info) override {
        const int result = FileSystemCalls::statvfs(path, info);
        if (result != 0) return result;
        info->f_frsize = 1;
        info->f_blocks = ~fsblkcnt_t(0);
        info->f_bavail = own(path) ? own_free : free;
        return 0;
    }
};

// The fake installed in the child before the program starts.
std::function<void()> with_free_space(uint64_t free, std::string own_prefix = "", uint64_t own_free = 0) {
    return [free, own_prefix, own_free] {
        static FakeFreeSpace fake;
        fake.free = free;
        fake.own_prefix = own_prefix;
        fake.own_free = own_free;
        kvp::set_file_calls(&fake);
    };
}

std::string bytes_line(uint64_t bytes) {
    if (bytes < 1024) return kvp::to_string_commas(bytes) + " bytes";
    std::string units = kvp::to_string_bytes(bytes, 2);
    units.erase(0, units.find_first_not_of(' '));
    return kvp::to_string_commas(bytes) + " bytes (" + units + ")";
}

// The bytes of the refusal's "Needed:" line (of its first disk); 0 when
// there is none.
uint64_t needed_of(const std::string& output) {
    const std::string label = "    Needed:  ";
    const size_t at = output.find(label);
    if (at == std::string::npos) return 0;
    std::string digits;
    for (size_t i = at + label.size(); i < output.size() && output[i] != ' '; i++) {
        if (output[i] != ',') digits += output[i];
    }
    return std::stoull(digits);
}

// Bytes the regular files under the folder take, in whole blocks.
uint64_t files_bytes(const std::string& folder) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += (entry.file_size() + 4095) / 4096 * 4096;
    }
    return bytes;
}

void expect_refused_before_computing(const ChildResult& result) {
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Not enough disk space to start.\n")) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Begin Computation:")) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Working Memory...")) << sr::tail(result.output);
}

std::vector<std::string> ram_arguments() {
    return {"pause:-2", "priority:0", "custom", "pi", "-dec:100000", "-o", "out"};
}

TEST(DiskSpaceRun, InMemoryDigitsThatDoNotFitAreRefusedThenRunWhenTheyJustFit) {
    const std::string folder = "ram-full";
    fs::create_directories(folder + "/out");
    ChildResult result = sr::run_program_in(folder, ram_arguments(), {}, with_free_space(1000000));
    expect_refused_before_computing(result);
    EXPECT_TRUE(sr::contains(result.output, "    Folder:  out/\n    Needed:  ")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "    Free:    " + bytes_line(1000000) + "\n")) << sr::tail(result.output);
    const uint64_t needed = needed_of(result.output);
    // Both digit files and the validation file.
    EXPECT_GE(needed, 2 * 100000u * 5 / 6 + kvp::validation_file_reserve);
    EXPECT_TRUE(fs::is_empty(folder + "/out"));

    // A byte short is refused with the same figure; the figure runs.
    result = sr::run_program_in(folder, ram_arguments(), {}, with_free_space(needed - 1));
    expect_refused_before_computing(result);
    EXPECT_EQ(needed_of(result.output), needed);
    EXPECT_TRUE(fs::is_empty(folder + "/out"));

    result = sr::run_program_in(folder, ram_arguments(), {}, with_free_space(needed));
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Begin Computation:")) << sr::tail(result.output);
    EXPECT_EQ(sr::digit_files(folder + "/out").size(), 2u);
    EXPECT_LE(files_bytes(folder + "/out"), needed);
}

// The far memory's two lanes lie on a disk of their own with too little for
// them together; the digits' disk has plenty.
TEST(DiskSpaceRun, SwapFarMemoryThatDoesNotFitItsLanesIsRefused) {
    const std::string folder = "swap-full";
    sr::RunSettings run;
    sr::write_run_config(folder, run, true);
    const std::unique_ptr<kvp::NormalFloatSessionS> plan = sr::swap_session(run);
    const std::vector<kvp::DiskNeed> lanes = plan->far_memory().framework->disk_needs(plan->sized_disk);
    ASSERT_EQ(lanes.size(), 2u);
    ASSERT_EQ(lanes[0].bytes, lanes[1].bytes);
    // Each lane alone would fit.
    const uint64_t own_free = lanes[0].bytes + lanes[0].bytes / 2;

    const ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {},
                                                  with_free_space(uint64_t(1) << 40, "swap", own_free));
    expect_refused_before_computing(result);
    EXPECT_TRUE(sr::contains(result.output, "    Folder:  swap/kqs-0\n"
                                            "    Folder:  swap/kqs-1\n"
                                            "    Needed:  " +
                                                bytes_line(lanes[0].bytes + lanes[1].bytes) +
                                                "\n"
                                                "    Free:    " +
                                                bytes_line(own_free) + "\n"))
        << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "    Folder:  ./\n")) << sr::tail(result.output);
    EXPECT_TRUE(sr::run_leftovers(folder).empty()) << sr::joined(sr::run_leftovers(folder));
    EXPECT_TRUE(sr::digit_files(folder).empty());
}

// All on one disk: the digits, the lanes and the checkpoint file together.
TEST(DiskSpaceRun, ASwapRunGivenExactlyWhatItAsksForRuns) {
    const std::string folder = "swap-fits";
    sr::RunSettings run;
    sr::write_run_config(folder, run, true);
    ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, with_free_space(1));
    expect_refused_before_computing(result);
    for (const char* line : {"    Folder:  ./\n", "    Folder:  swap/kqs-0\n", "    Folder:  swap/kqs-1\n"}) {
        EXPECT_TRUE(sr::contains(result.output, line)) << line << sr::tail(result.output);
    }
    const uint64_t needed = needed_of(result.output);
    const std::unique_ptr<kvp::NormalFloatSessionS> plan = sr::swap_session(run);
    EXPECT_GE(needed, plan->sized_disk + kvp::validation_file_reserve + kvp::checkpoint_file_reserve);

    result = sr::run_program_in(folder, sr::config_arguments(), {}, with_free_space(needed - 1));
    expect_refused_before_computing(result);
    EXPECT_EQ(needed_of(result.output), needed);

    result = sr::run_program_in(folder, sr::config_arguments(), {}, with_free_space(needed));
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    EXPECT_EQ(sr::digit_files(folder).size(), 2u);
    EXPECT_TRUE(sr::run_leftovers(folder).empty()) << sr::joined(sr::run_leftovers(folder));
}

// The bytes the far-memory object files in a lane folder take on disk.
uint64_t object_bytes(const std::string& lane) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(lane)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("kqr_", 0) != 0) continue;
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) == 0) bytes += static_cast<uint64_t>(status.st_blocks) * 512;
    }
    return bytes;
}

// A run cut short after its first checkpoint leaves the checkpoint's objects
// and its live ones in the lanes. The resume asks only for what those do not
// already take (the live ones go before it goes on); refused a byte short,
// it keeps the checkpoint, and resumes to the right digits given exactly
// its figure.
// The resumed runs: Pi to 20,000 digits.
sr::RunSettings resume_run() {
    sr::RunSettings run;
    run.digits = 20000;
    return run;
}

// The run set up in the folder, in swap mode: the disk figure its fresh
// start asks for.
uint64_t fresh_need(const std::string& folder, const sr::RunSettings& run) {
    sr::write_run_config(folder, run, true);
    const ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, with_free_space(1));
    expect_refused_before_computing(result);
    return needed_of(result.output);
}

// What the object files in the folder's two lanes take of the lanes' needs
// in the run's plan; each lane holds some.
uint64_t lanes_hold(const std::string& folder, const sr::RunSettings& run) {
    const std::unique_ptr<kvp::NormalFloatSessionS> plan = sr::swap_session(run);
    const std::vector<kvp::DiskNeed> lanes = plan->far_memory().framework->disk_needs(plan->sized_disk);
    EXPECT_EQ(lanes.size(), 2u);
    uint64_t held = 0;
    for (size_t i = 0; i < 2 && i < lanes.size(); i++) {
        const uint64_t on_disk = object_bytes(sr::lane_folders(folder)[i]);
        EXPECT_GT(on_disk, 0u);
        held += std::min(on_disk, lanes[i].bytes);
    }
    return held;
}

TEST(DiskSpaceRun, AResumeCountsWhatItsLanesHoldAlready) {
    const std::string folder = "swap-resume";
    const sr::RunSettings run = resume_run();
    const auto& want = sr::ram_digits(run);
    const uint64_t fresh = fresh_need(folder, run);

    ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, [] { sr::kill_at_checkpoint(1); });
    ASSERT_EQ(result.term_signal, SIGKILL) << sr::tail(result.output);
    ASSERT_EQ(sr::checkpoint_problem(folder), "");
    const uint64_t needed = fresh - lanes_hold(folder, run);

    result = sr::run_program_in(folder, sr::restart_arguments(), "\n", with_free_space(needed - 1));
    expect_refused_before_computing(result);
    EXPECT_TRUE(sr::contains(result.output, sr::kFound)) << sr::tail(result.output);
    EXPECT_EQ(needed_of(result.output), needed) << sr::tail(result.output);
    EXPECT_EQ(sr::checkpoint_problem(folder), "");
    sr::expect_resumes(folder, want, with_free_space(needed));
}

// A digit file of the folder's top, final or staged.
bool is_digit_file(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return sr::contains(name, " - Dec - ") || sr::contains(name, " - Hex - ");
}

// The disk is full for the validation file: its staged file takes no bytes.
struct ValidationDiskFull final : sr::WatchedCalls {
    static bool validation_file(const std::string& path) {
        return sr::contains(path, ".txt.unfinished-") && !is_digit_file(path);
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        if (validation_file(file(fd).first)) return full();
        return sr::WatchedCalls::write(fd, buffer, bytes);
    }
    int fallocate(int fd, int64_t offset, int64_t length) override {
        if (validation_file(file(fd).first)) return static_cast<int>(full());
        return sr::WatchedCalls::fallocate(fd, offset, length);
    }
    static int64_t full() {
        errno = ENOSPC;
        return -1;
    }
};

// The free space faked; a staged digit file made while a final one of the
// folder is still there is noted on the output.
struct DigitsHeldTwice final : FakeFreeSpace {
    int open(const char* path, int flags, unsigned mode) override {
        if ((flags & O_CREAT) != 0 && is_digit_file(path) && sr::contains(path, ".unfinished-") &&
            !sr::digit_files(".").empty()) {
            const char* note = "\n[digit files held twice]\n";
            if (::write(STDOUT_FILENO, note, std::strlen(note)) < 0) _exit(4);
        }
        return FakeFreeSpace::open(path, flags, mode);
    }
};

// A swap run whose validation file found the disk full keeps its digit
// files and its checkpoint. Its resume asks for neither its digits nor its
// lanes' objects again; refused a byte short it keeps all, and given
// exactly its figure it writes the digits again without holding them
// twice, and finishes with the right digits.
TEST(DiskSpaceRun, AResumeAfterAFullDiskForTheValidationFileNeedsNoRoomForTheDigitsAgain) {
    const std::string folder = "validation-full";
    const sr::RunSettings run = resume_run();
    const auto& want = sr::ram_digits(run);
    const uint64_t fresh = fresh_need(folder, run);

    ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, [] {
        static ValidationDiskFull calls;
        kvp::set_file_calls(&calls);
    });
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Validation File: ")) << sr::tail(result.output);
    sr::expect_same_digits(folder, want);
    ASSERT_EQ(sr::checkpoint_problem(folder), "");
    uint64_t digits = 0;
    for (const auto& [name, bytes] : sr::digit_files(folder)) {
        struct stat status {};
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &status), 0);
        digits += static_cast<uint64_t>(status.st_blocks) * 512;
    }
    const uint64_t digits_figure = sr::swap_session(run)->NormalFloatSession::disk_needs().front().bytes -
                                   kvp::validation_file_reserve;
    EXPECT_GT(digits, 0u);

    result = sr::run_program_in(folder, sr::restart_arguments(), "\n", with_free_space(1));
    expect_refused_before_computing(result);
    const uint64_t needed = needed_of(result.output);
    std::printf("[ figures  ] fresh run %" PRIu64 " bytes, its digits %" PRIu64 " (%" PRIu64
                " on disk), resume %" PRIu64 "\n",
                fresh, digits_figure, digits, needed);
    EXPECT_EQ(needed, fresh - lanes_hold(folder, run) - std::min(digits, digits_figure)) << sr::tail(result.output);

    // In a copy of the folder the digit files are new files of the same
    // names and bytes, not those the run published: counted again, kept.
    const std::string copy = folder + "-copy";
    fs::copy(folder, copy, fs::copy_options::recursive);
    result = sr::run_program_in(copy, sr::restart_arguments(), "\n", with_free_space(1));
    expect_refused_before_computing(result);
    EXPECT_EQ(needed_of(result.output), fresh - lanes_hold(copy, run)) << sr::tail(result.output);
    sr::expect_same_digits(copy, want);

    result = sr::run_program_in(folder, sr::restart_arguments(), "\n", with_free_space(needed - 1));
    expect_refused_before_computing(result);
    EXPECT_EQ(needed_of(result.output), needed);
    EXPECT_EQ(sr::checkpoint_problem(folder), "");
    sr::expect_same_digits(folder, want);

    const ChildResult resumed = sr::expect_resumes(folder, want, [needed] {
        static DigitsHeldTwice fake;
        fake.free = needed;
        kvp::set_file_calls(&fake);
    });
    EXPECT_FALSE(sr::contains(resumed.output, "[digit files held twice]")) << sr::tail(resumed.output);
    EXPECT_TRUE(sr::contains(resumed.output, "Validation File: ")) << sr::tail(resumed.output);
}

// "-M:512M" makes a swap file of 4 GiB, half of it on each path; the paths
// share one disk, which holds one half but not both.
TEST(DiskSpaceRun, AnIoAnalysisWhoseSwapFileDoesNotFitIsRefused) {
    const std::string folder = "benchio-full";
    fs::create_directories(folder + "/a");
    fs::create_directories(folder + "/b");
    const uint64_t free = uint64_t(3) << 30;
    const ChildResult result = sr::run_program_in(
        folder, {"pause:-2", "priority:0", "benchio", "-M:512M", "-swap:raid0", "a", "b"}, {}, with_free_space(free));
    expect_refused_before_computing(result);
    EXPECT_TRUE(sr::contains(result.output, "    Folder:  a/kqs-00-0\n    Folder:  b/kqs-01-0\n    Needed:  "))
        << sr::tail(result.output);
    EXPECT_GE(needed_of(result.output), uint64_t(4) << 30);
    EXPECT_TRUE(sr::contains(result.output, "    Free:    " + bytes_line(free) + "\n")) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Sequential Write:")) << sr::tail(result.output);
    for (const char* path : {"a", "b"}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder + "/" + path)) {
            EXPECT_FALSE(entry.is_regular_file()) << entry.path();
        }
    }
}

}  // namespace
