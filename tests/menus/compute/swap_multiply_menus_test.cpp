// The swap-mode multiplication test: the operand size of a digit count
// against MPFR, the plan's figures, real square and product runs over a
// small disk far memory in the test's folder (also with one byte of a swap
// file flipped), the folders a run leaves, and the settings menu's options
// and end of input in child processes.
#include "menus/compute/swap_multiply_menus.h"

#include <fcntl.h>
#include <mpfr.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid0_fixture.h"
#include "multiply/algorithm_table.h"
#include "platform/aligned_malloc.h"
#include "platform/files/file_calls.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "stress/large_multiply_test.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace swap_multiply_menus_test {
namespace {

using namespace kvp;

constexpr uint64_t mib = 1048576;

// round(digits * log2(10) / 64 + 1000) at 256 bits.
uint64_t oracle_words(uint64_t digits) {
    mpfr_t x;
    mpfr_init2(x, 256);
    mpfr_set_ui(x, 10, MPFR_RNDN);
    mpfr_log2(x, x, MPFR_RNDN);
    mpfr_mul_ui(x, x, digits, MPFR_RNDN);
    mpfr_div_ui(x, x, 64, MPFR_RNDN);
    mpfr_add_ui(x, x, 1000, MPFR_RNDN);
    const uint64_t words = mpfr_get_ui(x, MPFR_RNDN);
    mpfr_clear(x);
    return words;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// The text without colour escapes.
std::string plain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\x1b') {
            while (i < text.size() && text[i] != 'm') i++;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The rest of the line after the last `label` in the text, without colours.
std::string last_value(const std::string& colored, const std::string& label) {
    const std::string text = plain(colored);
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return "<missing>";
    const size_t start = text.find_first_not_of(' ', at + label.size());
    return text.substr(start, text.find('\n', start) - start);
}

test::Raid0Shape swap_shape(uint64_t lanes = 2, bool checksums = true) {
    test::Raid0Shape shape;
    shape.lanes = lanes;
    shape.checksums = checksums;
    return shape;
}

// A test of `digits` on a small disk far memory under "swap", two tasks, heap
// memory, at the least memory it needs.
void small_settings(SwapMultiplyTest& test, uint64_t digits, int32_t type, const test::Raid0Shape& shape) {
    std::filesystem::create_directories(shape.path);
    test.far_memory_config.replace(std::make_unique<DiskRaid0Settings>(test::raid0_parameters(shape)));
    test.far_memory_tuning = test.far_memory_config.framework->default_tuning();
    set_task_decomposition(test.parallelism, 2);
    test.allocator.reset(std::make_unique<MallocAllocator>());
    test.memory_needed = 0;
    test.test_type = type;
    test.digits = digits;
    test.set_digits();
}

// Nothing under the configured path: no swap file, no folder.
void expect_swap_path_empty(const std::string& path = "swap") {
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) left += entry.path().string() + " ";
    EXPECT_EQ(left, "");
}

// ---- sizing ----

TEST(SwapMultiplySizing, WordsOfADigitCountMatchMpfr) {
    for (uint64_t digits : {uint64_t(0), uint64_t(1), uint64_t(19), uint64_t(20000), uint64_t(123456789),
                            uint64_t(1000000000), uint64_t(31415926535897), uint64_t(1000000000000050)}) {
        EXPECT_EQ(SwapMultiplyTest::words_for_digits(digits), oracle_words(digits)) << digits;
    }
}

TEST(SwapMultiplySizing, DefaultsAreABillionDigitSquare) {
    test::ConsoleCapture quiet;
    SwapMultiplyTest test;
    EXPECT_EQ(test.digits, 1000000000u);
    EXPECT_EQ(test.words, oracle_words(1000000000));
    EXPECT_EQ(test.test_type, 0);
    EXPECT_TRUE(test.default_algorithm);
    EXPECT_EQ(test.algorithm, &mul_table_swap64().get_swap64(2 * test.words));
    EXPECT_FALSE(test.far_memory_tuning.user_set);
    ASSERT_NE(test.transform(), nullptr);
    EXPECT_GE(test.transform()->bits, 2 * test.words * 64);
}

TEST(SwapMultiplySizing, PlanRaisesTheMemoryToWhatTheProductNeedsAndKeepsMore) {
    test::ConsoleCapture quiet;
    SwapMultiplyTest test;
    small_settings(test, 300000, 0, swap_shape());
    const uint64_t least = test.memory_needed;
    EXPECT_GT(test.table_bytes, 0u);
    EXPECT_EQ(test.table_bytes, test.mul_sizer.bytes());
    // Beside the working memory: the tables, the far memory's buffers and
    // the working region's 1 MiB of slack, all within the total.
    EXPECT_EQ(test.fixed_bytes(), test.table_bytes + test.far_memory_config.framework->io_buffer_bytes() + mib);
    EXPECT_GT(least, test.fixed_bytes());
    EXPECT_EQ(test.working_memory, least - test.fixed_bytes());
    EXPECT_LE(test.transform()->scratch_bytes, test.working_memory);
    EXPECT_EQ(test.disk_needed, LargeMultiplyTest::disk_bytes(test.words, test.transform()->spectrum_bytes, true));
    // The raise from 0 said so, naming the least.
    std::string least_text = to_string_bytes(least, 2);
    least_text.erase(0, least_text.find_first_not_of(' '));
    EXPECT_NE(quiet.output().find("Memory raised from 0 bytes to " + least_text + ": the least this test takes.\n"),
              std::string::npos)
        << quiet.output();

    test.memory_needed = least + 64 * mib;
    quiet.clear();
    test.plan();
    EXPECT_EQ(test.memory_needed, least + 64 * mib);
    EXPECT_EQ(test.working_memory, least + 64 * mib - test.fixed_bytes());
    EXPECT_EQ(quiet.output().find("raised"), std::string::npos) << quiet.output();

    test.test_type = 1;
    test.plan();
    EXPECT_EQ(test.disk_needed, LargeMultiplyTest::disk_bytes(test.words, test.transform()->spectrum_bytes, false));
}

TEST(SwapMultiplySizing, AnAlgorithmTooShortForTheSizeGivesWayToTheDefault) {
    const auto& rows = mul_table_swap64().rows();
    size_t short_row = rows.size();
    for (size_t i = 0; i + 1 < rows.size(); i++) {
        if (rows[i].algorithm->max_bits < rows[i + 1].algorithm->max_bits) short_row = i;
    }
    if (short_row == rows.size()) GTEST_SKIP() << "the far table has one algorithm only";
    test::ConsoleCapture capture;
    SwapMultiplyTest test;
    test.default_algorithm = false;
    test.algorithm = dynamic_cast<const SwapAlgorithm<uint64_t>*>(rows[short_row].algorithm);
    // Twice the words just past what the short algorithm takes.
    test.words = rows[short_row].algorithm->max_bits / 128 + 1;
    capture.clear();
    test.plan();
    const std::string out = capture.output();
    EXPECT_NE(out.find("This test size is beyond the limit of the current algorithm."), std::string::npos);
    EXPECT_NE(out.find("Reverting to default algorithm..."), std::string::npos);
    EXPECT_TRUE(test.default_algorithm);
    EXPECT_EQ(test.algorithm, &mul_table_swap64().get_swap64(2 * test.words));
}

TEST(SwapMultiplyMenus, TypeDigitsAndMemoryMenusReplan) {
    test::ConsoleCapture capture("1\n");
    SwapMultiplyTest test;
    small_settings(test, 20000, 0, swap_shape());
    test.menu_test_type();
    EXPECT_EQ(test.test_type, 1);
    EXPECT_EQ(test.disk_needed, LargeMultiplyTest::disk_bytes(test.words, test.transform()->spectrum_bytes, false));

    capture.set_input("2m\n");
    test.menu_digits();
    EXPECT_EQ(test.digits, 2000000u);
    EXPECT_EQ(test.words, oracle_words(2000000));
    EXPECT_GE(test.transform()->bits, 2 * test.words * 64);

    // 1: the total memory; 0 leaves.
    capture.set_input("1\n3G\n0\n");
    test.menu_memory();
    EXPECT_EQ(test.memory_needed, 3 * 1024 * mib);
    EXPECT_EQ(test.working_memory, 3 * 1024 * mib - test.fixed_bytes());
    EXPECT_NE(capture.output().find("In Swap Mode, memory is used as a cache for disk."), std::string::npos);
}

// ---- runs ----

struct RunCase {
    uint64_t digits;
    int32_t type;
};

TEST(SwapMultiplyRun, SquareAndProductPassAndMatchTheInMemoryProduct) {
    for (const RunCase& c : {RunCase{5000, 0}, RunCase{5000, 1}, RunCase{300000, 0}, RunCase{300000, 1}}) {
        SCOPED_TRACE(std::to_string(c.digits) + (c.type == 0 ? " square" : " multiply"));
        test::ConsoleCapture capture;
        SwapMultiplyTest test;
        small_settings(test, c.digits, c.type, swap_shape());
        ASSERT_LE(test.words, LargeMultiplyTest::default_in_memory_check_words);
        test.run();
        const std::string out = plain(capture.output());
        for (const char* step : {"Working Memory...  ", "Twiddle Tables...  ", "I/O Buffers...     "})
            EXPECT_NE(out.find(step), std::string::npos) << step;
        EXPECT_NE(out.find("In-Memory Product: Matches"), std::string::npos) << out;
        EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
        EXPECT_EQ(out.find("Test Failed"), std::string::npos);
        expect_swap_path_empty();
    }
}

// The heap blocks of 16 KiB or more asked for while noting, in all: the
// run's regions and buffers are such blocks here (heap allocators), and
// so would be any table set or scratch it took beside them.
std::atomic<uint64_t> large_heap_bytes{0};

void* noting_malloc(uint64_t bytes) {
    if (bytes >= 16384) large_heap_bytes += bytes;
    return std::malloc(bytes);
}

struct HeapNoting {
    MallocCall previous;
    HeapNoting() : previous(set_malloc_call(&noting_malloc)) { large_heap_bytes = 0; }
    ~HeapNoting() { set_malloc_call(previous); }
};

// What a run takes is what its memory figure says: the working memory, the
// tables, the far memory's buffers and the slack, the in-memory comparison
// done inside them. Beside them the run's steps take a few small blocks on
// the way (under 64 KiB in all); a region left out would be a megabyte.
TEST(SwapMultiplyRun, TheRunTakesNoMoreThanTheMemoryNeeded) {
    for (const RunCase& c : {RunCase{5000, 0}, RunCase{5000, 1}, RunCase{100000, 1}}) {
        SCOPED_TRACE(std::to_string(c.digits) + (c.type == 0 ? " square" : " multiply"));
        test::ConsoleCapture capture;
        SwapMultiplyTest test;
        small_settings(test, c.digits, c.type, swap_shape());
        ASSERT_TRUE(test.transform() != nullptr);
        {
            HeapNoting noting;
            test.run();
        }
        const std::string out = plain(capture.output());
        EXPECT_NE(out.find("In-Memory Product: Matches"), std::string::npos) << out;
        EXPECT_NE(out.find("Test Succeeded"), std::string::npos) << out;
        EXPECT_GE(large_heap_bytes.load(), test.memory_needed);
        EXPECT_LE(large_heap_bytes.load(), test.memory_needed + 65536);
    }
}

// Notes the far memory's object files as they are opened.
class ObjectFileNotes final : public FileSystemCalls {
public:
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        const std::string name = path;
        if (fd >= 0 && name.find("kqr_") != std::string::npos) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths.insert(name);
        }
        return fd;
    }
    std::set<std::string> paths() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_paths;
};

struct FileCallsScope {
    FileSystemCalls* previous;
    explicit FileCallsScope(FileSystemCalls* calls) : previous(set_file_calls(calls)) {}
    ~FileCallsScope() { set_file_calls(previous); }
};

TEST(SwapMultiplyRun, TheSwapFilesLieInAFolderOfTheirOwnUnderThePath) {
    test::ConsoleCapture capture;
    SwapMultiplyTest test;
    small_settings(test, 5000, 1, swap_shape());
    ObjectFileNotes notes;
    {
        FileCallsScope scope(&notes);
        test.run();
    }
    ASSERT_FALSE(notes.paths().empty());
    for (const std::string& path : notes.paths()) {
        EXPECT_EQ(path.rfind("swap/kvp-multiply-test-", 0), 0u) << path;
    }
    expect_swap_path_empty();
}

TEST(SwapMultiplyRun, LegacyFarMemoryRunsInAFolderOfItsOwnToo) {
    std::filesystem::create_directories("swap");
    test::ConsoleCapture capture;
    SwapMultiplyTest test;
    small_settings(test, 5000, 1, swap_shape());
    R03::Parameters parameters;
    parameters.lanes.clear();
    parameters.buffer_per_file = mib;
    parameters.raw_io = false;
    for (const char* path : {"swap", "swap"}) {
        R03::LaneConfig lane;
        lane.paths = {path};
        parameters.lanes.push_back(std::move(lane));
    }
    test.far_memory_config.replace(std::make_unique<LegacyR03Settings>(std::move(parameters)));
    test.far_memory_tuning = test.far_memory_config.framework->default_tuning();
    test.plan();
    ObjectFileNotes notes;
    {
        FileCallsScope scope(&notes);
        test.run();
    }
    EXPECT_NE(plain(capture.output()).find("Test Succeeded"), std::string::npos);
    ASSERT_FALSE(notes.paths().empty());
    for (const std::string& path : notes.paths()) {
        EXPECT_EQ(path.rfind("swap/kvp-multiply-test-", 0), 0u) << path;
    }
    expect_swap_path_empty();
}

// What was in the swap path before, an earlier run's object file among it,
// is not the test's to remove.
TEST(SwapMultiplyRun, FilesAlreadyInTheSwapPathStay) {
    // A path of its own: the test folder is the whole program's.
    test::Raid0Shape shape = swap_shape();
    shape.path = "kept";
    std::filesystem::create_directories("kept/kqs-0");
    for (const char* name : {"kept/keep.txt", "kept/kqs-0/kqr_0000000000001000.sf"}) {
        std::FILE* file = std::fopen(name, "w");
        ASSERT_NE(file, nullptr);
        std::fputs("kept", file);
        std::fclose(file);
    }
    test::ConsoleCapture capture;
    SwapMultiplyTest test;
    small_settings(test, 5000, 0, shape);
    test.run();
    EXPECT_NE(plain(capture.output()).find("Test Succeeded"), std::string::npos);
    EXPECT_EQ(test::files_under("kept"), (std::vector<std::string>{"keep.txt", "kqs-0/kqr_0000000000001000.sf"}));
    std::filesystem::remove_all("kept");
}

// The second path cannot hold a folder: nothing runs and the folder made
// under the first is gone again.
TEST(SwapMultiplyRun, APathWithoutRoomForItsFolderIsRefusedAndLeavesNothing) {
    test::ConsoleCapture capture;
    SwapMultiplyTest test;
    small_settings(test, 5000, 0, swap_shape());
    DiskRaid0::Parameters parameters = test::raid0_parameters(swap_shape());
    parameters.lanes[1].path = "no/such";
    test.far_memory_config.replace(std::make_unique<DiskRaid0Settings>(std::move(parameters)));
    try {
        test.run();
        ADD_FAILURE() << "ran";
    } catch (const InvalidParametersException& e) {
        EXPECT_NE(e.message.find("Unable to create a swap folder under: no/such"), std::string::npos) << e.message;
    }
    EXPECT_EQ(capture.output().find("Test "), std::string::npos);
    expect_swap_path_empty();
    EXPECT_FALSE(std::filesystem::exists("no"));
}

// Flips one bit of the first byte of every object's first lane file, on the
// disk: the first bytes of each operand, spectrum and product there.
uint64_t flip_first_bytes(const std::string& path) {
    uint64_t flipped = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.rfind("kqr_", 0) != 0 || entry.path().extension() != ".sf" ||
            entry.path().parent_path().filename() != "kqs-0")
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDWR);
        EXPECT_GE(fd, 0);
        unsigned char byte = 0;
        EXPECT_EQ(::pread(fd, &byte, 1, 0), 1);
        byte ^= 0x10;
        EXPECT_EQ(::pwrite(fd, &byte, 1, 0), 1);
        ::close(fd);
        flipped++;
    }
    return flipped;
}

struct HookScope {
    explicit HookScope(std::function<void(const char*)> hook) { large_multiply_hooks().before_step = std::move(hook); }
    ~HookScope() { large_multiply_hooks().before_step = nullptr; }
};

// Before "Hashing operand A:" the residues cannot see it (they hash what the
// disk holds); before the comparison neither can they, the product having
// been hashed already: the in-memory product must.
TEST(SwapMultiplyRun, AByteFlippedInASwapFileBetweenStepsNeverPasses) {
    const char* const steps[] = {"Hashing operand A:", "Forward Transform A:", "Inverse Transform C:",
                                 "Hashing operand C:", "Comparing with in-memory product:"};
    for (bool checksums : {true, false}) {
        for (int32_t type : {0, 1}) {
            for (const char* step : steps) {
                SCOPED_TRACE(std::string(step) + " checksums " + std::to_string(checksums) + " type " +
                             std::to_string(type));
                test::ConsoleCapture capture;
                SwapMultiplyTest test;
                small_settings(test, 20000, type, swap_shape(2, checksums));
                uint64_t flipped = 0;
                std::string raised;
                {
                    HookScope hook([&](const char* label) {
                        if (std::string(label) == step) flipped = flip_first_bytes("swap");
                    });
                    try {
                        test.run();
                    } catch (const Exception& e) {
                        raised = e.get_typename();
                    }
                }
                EXPECT_GT(flipped, 0u);
                // Every flipped byte is read again: the checksums must see it.
                if (checksums) {
                    EXPECT_FALSE(raised.empty());
                }
                const std::string out = capture.output();
                EXPECT_EQ(out.find("Test Succeeded"), std::string::npos);
                if (raised.empty()) {
                    EXPECT_NE(out.find("Test Failed"), std::string::npos);
                }
                expect_swap_path_empty();
            }
        }
    }
}

// ---- the menu ----

// The settings menu of a small test in a child fed `input`.
test::ChildResult menu_in_child(const std::string& input,
                                const std::function<void(SwapMultiplyTest&)>& prepare = nullptr) {
    return test::run_in_child(
        [&] {
            SwapMultiplyTest test;
            small_settings(test, 20000, 0, swap_shape());
            if (prepare) prepare(test);
            test.run_menu();
        },
        input);
}

TEST(SwapMultiplyMenus, TheEntryExplainsThenOptionsTwoAndEightRedisplayUntilTheInputEnds) {
    const test::ChildResult child = test::run_in_child([] { run_swap_multiply_test(); }, "2\n8\n");
    EXPECT_EQ(child.exit_code, 1);
    const std::string& out = child.output;
    const size_t intro = out.find("This is developer-only feature that has been enabled to aid those attempting\n");
    const size_t pause = out.find("Press ENTER to continue");
    const size_t screen = out.find("Current Settings: (select option # to change setting)");
    ASSERT_NE(intro, std::string::npos);
    EXPECT_NE(out.find("since world record attempts, by their very nature, are uncharted territory.\n"),
              std::string::npos);
    EXPECT_LT(intro, pause);
    EXPECT_LT(pause, screen);
    EXPECT_EQ(count_of(out, "Current Settings: (select option # to change setting)"), 3u);
    EXPECT_EQ(last_value(out, "  3     Decimal Digits:"), "1,000,000,000");
    EXPECT_EQ(last_value(out, "        Internal Words:"), to_string_commas(oracle_words(1000000000)));
    // The disk figure in the unit of the memory figure above it, not a bare byte count.
    SwapMultiplyTest defaults;
    EXPECT_EQ(last_value(out, "        Disk Needed"), to_string_bytes(defaults.disk_needed, 2));
    EXPECT_NE(out.find("this test is merely a sanity check and is not foolproof."), std::string::npos);
    EXPECT_NE(out.find("Unexpected end of input."), std::string::npos);
    EXPECT_EQ(out.find("Working Memory..."), std::string::npos);
}

TEST(SwapMultiplyMenus, TheEndOfTheInputStartsNothing) {
    for (const char* input : {"", "4\n"}) {
        SCOPED_TRACE(input);
        const test::ChildResult child = menu_in_child(input);
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find("  0     Start Computation!"), std::string::npos);
        EXPECT_NE(child.output.find("Unexpected end of input."), std::string::npos);
        EXPECT_EQ(child.output.find("Working Memory..."), std::string::npos);
        if (std::string(input) == "4\n") {
            // The input ends at the parallelism screen's own prompt.
            EXPECT_NE(child.output.find("Parallelization Settings:"), std::string::npos);
            EXPECT_EQ(count_of(child.output, "Current Settings:"), 2u);
        }
    }
}

TEST(SwapMultiplyMenus, OptionZeroIsNotOfferedWhenTheMemoryCannotBeAddressed) {
    const test::ChildResult child =
        menu_in_child("0\n", [](SwapMultiplyTest& test) { test.memory_needed = uint64_t(1) << 63; });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Insufficient Address Space"), std::string::npos);
    EXPECT_EQ(child.output.find("Start Computation!"), std::string::npos);
    EXPECT_EQ(child.output.find("Working Memory..."), std::string::npos);
}

TEST(SwapMultiplyMenus, OptionZeroRunsTheTestAndLeavesTheMenu) {
    const test::ChildResult child = menu_in_child("0\n");
    EXPECT_EQ(child.exit_code, 0) << child.output;
    EXPECT_NE(child.output.find("Test Succeeded"), std::string::npos);
    EXPECT_EQ(count_of(child.output, "Current Settings:"), 1u);
    expect_swap_path_empty();
}

// Option 5 through a fresh one-lane "Disk RAID 0" (1 MiB per seek by
// default) from two lanes (2 MiB) with 8 MiB per seek.
TEST(SwapMultiplyMenus, TheFarMemoryConfigurationResetsTheTuningUnlessTheUserSetIt) {
    const std::string new_framework = "5\n1\n1\n0\n";
    const std::string eight = to_string_bytes(8 * mib, 2);
    struct Case {
        std::string input;
        bool stale_user_set;  // the 8 MiB as if typed in, without the dialog
        std::string after;
    };
    const Case cases[] = {
        {new_framework, false, to_string_bytes(mib, 2)},
        {new_framework, true, eight},
        // Typed in through the tuning dialog first.
        {"6\n2\n8M\n0\n" + new_framework, false, eight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const test::ChildResult child = menu_in_child(c.input, [&](SwapMultiplyTest& test) {
            test.far_memory_tuning = FarMemoryTuningParameters(8 * mib);
            test.far_memory_tuning.user_set = c.stale_user_set;
        });
        EXPECT_EQ(child.exit_code, 1);
        EXPECT_NE(child.output.find("Far Memory Configuration"), std::string::npos);
        EXPECT_EQ(last_value(child.output, "  6     Far Memory Tuning:"), c.after);
    }
}

}  // namespace
}  // namespace swap_multiply_menus_test
