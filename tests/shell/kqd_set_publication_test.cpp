// A ".kqd" set published where a set of its name is, through the whole
// program: one with fewer files over one with more leaves only its own, so
// the viewer says where its digits end instead of refusing a file of the
// earlier set; a run killed at a seeded step of its set's publication
// (SIGKILL or SIGINT) leaves a set that reads whole, and the same command
// then runs to Pi's digits, removing no file it did not write.
#include <gtest/gtest.h>
#include <mpfr.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "digits/files/kqd_set.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/digit_oracle.h"

namespace kvp::kqd_set_publication_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;
using test::contains;

const std::string kName = "Pi - Dec - Chudnovsky";
constexpr uint64_t kDigits = 2000000;

ChildResult run_in(const std::string& folder, std::vector<const char*> arguments, const std::string& input = "",
                   const std::function<void()>& setup = {}) {
    fs::create_directories(folder);
    return test::program_in_child(arguments, input, [folder, setup] {
        if (chdir(folder.c_str()) != 0) _exit(3);
        if (setup) setup();
    });
}

// `custom pi -dec:2000000 -C:<per_file> -hex:0`.
ChildResult compute_in(const std::string& folder, const char* per_file, const std::function<void()>& setup = {}) {
    return run_in(folder, {"pause:-2", "priority:0", "custom", "pi", "-dec:2000000", per_file, "-hex:0"}, "", setup);
}

std::string set_file(const std::string& folder, uint64_t k) {
    return folder + "/" + kName + "/" + kName + " - " + std::to_string(k) + ".kqd";
}

// A file of this number stands for one a user put beside a set.
constexpr uint64_t kNotASetFile = 9;

// The numbers of the set's files, as a writer names them, in order.
std::vector<uint64_t> set_numbers(const std::string& folder) {
    std::vector<uint64_t> numbers;
    for (const auto& entry : fs::directory_iterator(folder + "/" + kName)) {
        const auto k = kqd_member_number(entry.path().filename().string(), kName);
        if (k && *k != kNotASetFile) numbers.push_back(*k);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Every digit of the set in the folder as characters, its files all whole:
// they run from 0 without a gap and read back.
std::string whole_set(const std::string& folder) {
    const std::vector<uint64_t> numbers = set_numbers(folder);
    for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], i) << folder;
    if (numbers.empty()) return {};
    BasicKqdSetReader reader(set_file(folder, 0), false);
    std::string digits(numbers.size() * reader.block_digits(), '\0');
    std::unique_ptr<char, decltype(&std::free)> scratch(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)),
                                                        &std::free);
    SequentialParallelizer sequential;
    reader.load_digits(digits.data(), nullptr, 0, digits.size(), {scratch.get(), 1 << 20}, sequential, 1);
    for (char& c : digits) c = static_cast<char>('0' + c);
    return digits;
}

const std::string& pi_digits() {
    static const std::string digits =
        test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, kDigits).substr(2);
    return digits;
}

// Two runs of the command in one folder, 2 files of 1,000,000 digits, then
// 1 of 2,000,000: the second set's one file is all that is left, and the
// viewer asked for more digits than it holds says how many there are.
TEST(KqdSetPublication, AShorterSetOverALongerOneLeavesOnlyItsFilesAndTheViewerSaysItsEnd) {
    const std::string folder = fs::absolute("over").string();
    const ChildResult longer = compute_in(folder, "-C:1000000");
    ASSERT_EQ(longer.exit_code, 0) << longer.output;
    ASSERT_EQ(set_numbers(folder), (std::vector<uint64_t>{0, 1}));
    const ChildResult shorter = compute_in(folder, "-C:2000000");
    ASSERT_EQ(shorter.exit_code, 0) << shorter.output;
    EXPECT_TRUE(contains(shorter.output, "Removed 1 file of an earlier set of this name past this one's end, from: " +
                                             kName + "/" + kName + " - 1.kqd"))
        << shorter.output;
    EXPECT_EQ(set_numbers(folder), std::vector<uint64_t>{0});
    EXPECT_EQ(whole_set(folder), pi_digits());

    const ChildResult viewer = run_in(folder, {"pause:-2", "digitviewer"},
                                      set_file(folder, 0) + "\n1\n1\n2500000\n1999991\n2000000\n");
    EXPECT_EQ(viewer.exit_code, 0) << viewer.output;
    EXPECT_TRUE(contains(viewer.output, "The files found hold only 2,000,000 digits after the decimal place: no "
                                        "file holds digit 2,000,001."))
        << viewer.output;
    EXPECT_FALSE(contains(viewer.output, "Inconsistent Metadata")) << viewer.output;
}

// What a publication must not remove: files in the set's folder and beside
// it that no run wrote under a set file's name.
struct Untouched {
    std::vector<std::string> paths;
    explicit Untouched(const std::string& folder) {
        for (const std::string& name : {kName + "/" + kName + " - 07.kqd", kName + "/notes.txt",
                                        kName + "/" + kName + " - " + std::to_string(kNotASetFile) + ".kqd",
                                        std::string("keep.txt")}) {
            paths.push_back(folder + "/" + name);
            test::write_whole_file(paths.back(), "mine: " + name);
        }
    }
    void expect_untouched(const std::string& folder) const {
        for (const std::string& path : paths) {
            EXPECT_EQ(test::read_whole_file(path), "mine: " + path.substr(folder.size() + 1)) << path;
        }
    }
};

// An earlier set of the name with 5 files of 1,000,000 digits (not Pi's),
// written by the program's set writer: 3 of them lie past the new set's end.
void write_earlier_set(const std::string& folder) {
    fs::create_directories(folder);
    std::unique_ptr<char, decltype(&std::free)> scratch(static_cast<char*>(std::aligned_alloc(4096, 1 << 20)),
                                                        &std::free);
    SequentialParallelizer sequential;
    BasicKqdSetWriter writer(folder, kName, "3.", 10, 1000000, 5000000, false);
    const std::vector<char> sevens(5000000, 7);
    writer.store_digits(sevens.data(), 0, sevens.size(), {scratch.get(), 1 << 20}, sequential, 1);
}

// The publication of `custom pi -dec:2000000 -C:1000000 -hex:0` over the
// earlier set counts 7 renames and removals in the set's folder: 3 removals of the earlier files past its
// end, the journal's rename, its 2 files' renames, the journal's removal.
// The seed picks three of them and a signal each.
TEST(KqdSetPublication, AKillDuringASetsPublicationThenTheSameCommandRunsToPisDigits) {
    constexpr int steps = 7;
    const uint32_t seed = 132005;
    std::mt19937 random(seed);
    std::vector<int> picked(steps);
    for (int i = 0; i < steps; i++) picked[i] = i + 1;
    std::shuffle(picked.begin(), picked.end(), random);
    picked.resize(3);
    for (const int step : picked) {
        const int signal_number = random() % 2 == 0 ? SIGKILL : SIGINT;
        const std::string folder = fs::absolute("stopped-" + std::to_string(step)).string();
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", signal " +
                     std::to_string(signal_number));
        write_earlier_set(folder);
        const Untouched untouched(folder);
        const ChildResult stopped = compute_in(folder, "-C:1000000", [step, signal_number] {
            static test::SignalAtStep calls(kName + "/", step, signal_number);
            set_file_calls(&calls);
        });
        ASSERT_EQ(stopped.term_signal, signal_number) << stopped.output;
        untouched.expect_untouched(folder);

        const ChildResult next = compute_in(folder, "-C:1000000");
        ASSERT_EQ(next.exit_code, 0) << next.output;
        EXPECT_EQ(set_numbers(folder), (std::vector<uint64_t>{0, 1}));
        EXPECT_TRUE(whole_set(folder) == pi_digits()) << "the set does not hold Pi's digits";
        untouched.expect_untouched(folder);
        for (const auto& entry : fs::directory_iterator(folder + "/" + kName)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".unfinished-"), std::string::npos) << name;
            EXPECT_EQ(name.find(".publishing-"), std::string::npos) << name;
        }
    }
    // The steps counted are all there are.
    const std::string folder = fs::absolute("counted").string();
    write_earlier_set(folder);
    const ChildResult whole = compute_in(folder, "-C:1000000", [] {
        static test::SignalAtStep calls(kName + "/", steps + 1, SIGKILL);
        set_file_calls(&calls);
    });
    ASSERT_EQ(whole.exit_code, 0) << whole.output;
    EXPECT_EQ(set_numbers(folder), (std::vector<uint64_t>{0, 1}));
}

}  // namespace
}  // namespace kvp::kqd_set_publication_test
