// A computation's compressed output (-C:-1, one file a radix) through the
// whole program: the files take their final names only after every check.
// A disk that fills while the decimal file is written leaves no digit file
// of any name; a run killed after the hexadecimal file, or after both, is
// written leaves none under a final name, only the staged names that no
// reader takes for digit files; a clean run verifies both files and the
// viewer reads them; so do runs of the smallest sizes, whose files hold
// MPFR's digits.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "digits/files/kqd_set.h"
#include "digits/output/output_stage.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/parallel_framework.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/digit_oracle.h"

namespace kvp::kqd_output_program_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::contains;

const char* const kDecimal = "Pi - Dec - Chudnovsky - 0.kqd";
const char* const kHexadecimal = "Pi - Hex - Chudnovsky - 0.kqd";

// `custom pi -dec:250000 -C:-1` in a folder of its own; `setup` runs in
// the child first.
ChildResult compute_in(const std::string& folder, const std::function<void()>& setup = {}) {
    fs::create_directories(folder);
    return test::program_in_child({"pause:-2", "priority:0", "custom", "pi", "-dec:250000", "-C:-1"}, "", [&] {
        if (chdir(folder.c_str()) != 0) _exit(3);
        if (setup) setup();
    });
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Writes to the decimal file's descriptors fail with ENOSPC after its
// header is out: the disk is full in the middle of its digits.
struct DecimalDiskFull final : FileSystemCalls {
    std::mutex mutex;
    std::set<int> decimal;
    int writes = 0;
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        std::lock_guard<std::mutex> lock(mutex);
        if (fd >= 0 && std::string(path).find("Pi - Dec - ") != std::string::npos) decimal.insert(fd);
        if (fd >= 0 && std::string(path).find("Pi - Dec - ") == std::string::npos) decimal.erase(fd);
        return fd;
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (decimal.count(fd) != 0 && ++writes > 1) {
                errno = ENOSPC;
                return -1;
            }
        }
        return FileSystemCalls::write(fd, buffer, bytes);
    }
};

TEST(KqdOutputProgram, ADiskFullDuringTheDecimalFileLeavesNoDigitFile) {
    const std::string folder = fs::absolute("full").string();
    const ChildResult result = compute_in(folder, [] {
        static DecimalDiskFull calls;
        set_file_calls(&calls);
    });
    EXPECT_NE(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Disk is Full")) << result.output;
    // Neither file under any name: not final, not incomplete, not staged.
    for (const std::string& name : names_in(folder)) {
        EXPECT_EQ(name.find(".kqd"), std::string::npos) << name;
        EXPECT_EQ(name.find("incomplete"), std::string::npos) << name;
    }
}

// Killed right after the hexadecimal file was written (before the decimal
// file is begun), or after both (before their checks), by any of the
// signals that end a run from outside: nothing under a final name is left.
TEST(KqdOutputProgram, AKilledRunLeavesNoFileUnderAFinalName) {
    struct Case {
        uint8_t radix;  // the file after which the run dies
        int signal;
    };
    for (const Case c : {Case{16, SIGKILL}, Case{16, SIGTERM}, Case{10, SIGINT}, Case{10, SIGKILL}}) {
        SCOPED_TRACE(std::to_string(c.radix) + " / " + std::to_string(c.signal));
        const std::string folder =
            fs::absolute("killed-" + std::to_string(c.radix) + "-" + std::to_string(c.signal)).string();
        const ChildResult result = compute_in(folder, [c] {
            output_stage_hooks().after_write = [c](uint8_t radix) {
                if (radix == c.radix) ::raise(c.signal);
            };
        });
        EXPECT_EQ(result.term_signal, c.signal) << result.output;
        const std::vector<std::string> names = names_in(folder);
        size_t staged = 0;
        for (const std::string& name : names) {
            EXPECT_FALSE(ends_with(name, ".kqd")) << name;
            EXPECT_EQ(name.find("incomplete"), std::string::npos) << name;
            staged += name.find(".kqd.unfinished-") != std::string::npos;
        }
        // SIGKILL leaves the staged files; the signals a run can meet remove
        // them on the way out.
        const size_t written = c.radix == 16 ? 1u : 2u;
        EXPECT_EQ(staged, c.signal == SIGKILL ? written : 0u);
        // What is left is not taken for a digit file.
        for (const std::string& name : names) {
            EXPECT_THROW(BasicKqdSetReader(folder + "/" + name, false), FileIO::FileException) << name;
        }
    }
}

TEST(KqdOutputProgram, ACleanRunVerifiesBothFilesAndTheViewerReadsThem) {
    const std::string folder = fs::absolute("clean").string();
    const ChildResult result = compute_in(folder);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const char* title : {"Verifying Decimal Output:", "Verifying Hexadecimal Output:"}) {
        EXPECT_TRUE(contains(result.output, title)) << result.output;
    }
    const std::vector<std::string> names = names_in(folder);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return ends_with(n, ".kqd"); }),
              2);
    EXPECT_TRUE(fs::exists(folder + "/" + kDecimal));
    EXPECT_TRUE(fs::exists(folder + "/" + kHexadecimal));
    for (const std::string& name : names) EXPECT_EQ(name.find("unfinished"), std::string::npos) << name;

    // The viewer shows the first digits of each.
    struct View {
        const char* file;
        const char* digits;
    };
    for (const View v : {View{kDecimal, "1415926535 8979323846"}, View{kHexadecimal, "243f6a8885 a308d31319"}}) {
        const ChildResult view = test::program_in_child({"pause:-2", "digitviewer"},
                                                        folder + "/" + v.file + "\n0\n1\n20\n");
        EXPECT_EQ(view.exit_code, 0) << view.output;
        EXPECT_TRUE(contains(view.output, v.digits)) << view.output;
    }
    // And the whole decimal file reads through the reader.
    BasicKqdSetReader reader(folder + "/" + kDecimal, false);
    EXPECT_EQ(reader.block_digits(), 250000u);
    const uint64_t bytes = reader.get_buffer_size(250000, uint64_t(1) << 22);
    std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(std::aligned_alloc(4096, roundup4096(bytes))),
                                                  std::free);
    DigitStats stats(10);
    SequentialParallelizer sequential;
    reader.load_stats(stats, 0, 250000, {buffer.get(), roundup4096(bytes)}, sequential, 1);
    uint64_t total = 0;
    for (int d = 0; d < 10; d++) total += stats.counts.counts[d];
    EXPECT_EQ(total, 250000u);
}

// At the smallest sizes, where the hexadecimal file holds fewer digits than
// a file of a set may (84 at 100 decimal digits), both files are written,
// verified, and hold the digits MPFR gives.
TEST(KqdOutputProgram, SmallSizesWriteFilesThatHoldTheRightDigits) {
    struct Case {
        std::vector<const char*> size;
        uint64_t dec, hex;
    };
    const Case cases[] = {
        {{"-dec:100"}, 100, 84},
        {{"-dec:100", "-hex:99"}, 100, 99},
        {{"-dec:100", "-hex:100"}, 100, 100},
        {{"-dec:101", "-hex:101"}, 101, 101},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string folder = fs::absolute("small-" + std::to_string(index++)).string();
        SCOPED_TRACE(folder);
        fs::create_directories(folder);
        std::vector<const char*> argv{"pause:-2", "priority:0", "custom", "pi", "-C:-1"};
        argv.insert(argv.end(), c.size.begin(), c.size.end());
        const ChildResult result = test::program_in_child(argv, "", [&] {
            if (chdir(folder.c_str()) != 0) _exit(3);
        });
        ASSERT_EQ(result.exit_code, 0) << result.output;
        for (const char* title : {"Verifying Decimal Output:", "Verifying Hexadecimal Output:"}) {
            EXPECT_TRUE(contains(result.output, title)) << result.output;
        }
        struct File {
            const char* name;
            int radix;
            uint64_t digits;
        };
        for (const File f : {File{kDecimal, 10, c.dec}, File{kHexadecimal, 16, c.hex}}) {
            BasicKqdSetReader reader(folder + "/" + f.name, false);
            ASSERT_TRUE(reader.check_range(0, f.digits)) << f.name;
            std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(std::aligned_alloc(4096, 1 << 16)),
                                                          std::free);
            std::vector<char> values(f.digits);
            SequentialParallelizer sequential;
            reader.load_digits(values.data(), nullptr, 0, f.digits, {buffer.get(), 1 << 16}, sequential, 1);
            std::string text = "3.";
            for (const char v : values) text += "0123456789abcdef"[static_cast<int>(v)];
            EXPECT_EQ(text, test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, f.radix, f.digits))
                << f.name;
        }
    }
}

}  // namespace
}  // namespace kvp::kqd_output_program_test
