// The I/O performance analysis through the program: the options of the mode
// "benchio", whole runs over the default far memory and over legacy RAID 0,
// the "BenchIO" configuration action and main-menu item 2.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "farmemory/swap_option_refusal.h"
#include "platform/files/config_file.h"
#include "platform/files/file_test_util.h"
#include "platform/memory/memory_allocator.h"
#include "shell/entry.h"
#include "shell/option_tables.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using kvp::CommandLine::ArgumentList;
using kvp::test::ChildResult;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "kalvenor benchio <options>" as the table reads it, positioned after the
// keyword.
struct BenchioArgs {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    std::unique_ptr<ArgumentList> list;

    explicit BenchioArgs(std::initializer_list<std::string> options) {
        texts = {"kalvenor", "benchio"};
        texts.insert(texts.end(), options);
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        list = std::make_unique<ArgumentList>(static_cast<int>(pointers.size()), pointers.data());
        list->set_current_index(2);
    }
};

// The message of the InvalidParametersException or CommandLineException the
// options raise; "" when none.
std::string benchio_failure(kvp::IoBenchmark& benchmark, std::initializer_list<std::string> options) {
    BenchioArgs args(options);
    try {
        kvp::apply_option_table(kvp::io_option_table(), benchmark, *args.list);
    } catch (const kvp::InvalidParametersException& e) {
        return e.message;
    } catch (const kvp::CommandLine::CommandLineException& e) {
        return e.what();
    }
    return "";
}

TEST(BenchioOptions, ValuesAndRefusals) {
    fs::create_directories("a");
    fs::create_directories("b");
    {
        kvp::IoBenchmark benchmark;
        EXPECT_EQ(benchio_failure(benchmark, {"-M:2.5G"}), "");
        EXPECT_EQ(benchmark.working_memory, 2684354560u);
        EXPECT_EQ(benchmark.disk_size, 8 * 2684354560ull);
        EXPECT_EQ(benchio_failure(benchmark, {"-M:3.7"}), "");  // no unit: the fraction goes
        EXPECT_EQ(benchmark.working_memory, 3u);
    }
    {
        // Below the least BytesPerSeek, and set by hand: a later "-swap"
        // keeps it.
        kvp::IoBenchmark benchmark;
        EXPECT_EQ(benchio_failure(benchmark, {"-minIO:1K", "-swap:raid0", "a", "b"}), "");
        EXPECT_EQ(benchmark.tuning.bytes_per_seek, 4096u);
        EXPECT_TRUE(benchmark.tuning.user_set);
        EXPECT_STREQ(benchmark.far_memory.framework->name(), "legacy-r03");
    }
    {
        // Without "-minIO" the tuning follows the new framework: two groups of
        // one path each.
        kvp::IoBenchmark benchmark;
        EXPECT_EQ(benchio_failure(benchmark, {"-swap:raid0", "a", "b"}), "");
        EXPECT_EQ(benchmark.tuning.bytes_per_seek, 2u << 20);
        EXPECT_FALSE(benchmark.tuning.user_set);
        // The paths of "-swap" end at the next option, which applies.
        EXPECT_EQ(benchio_failure(benchmark, {"-swap:raid3", "a", "b", "-M:1G"}), "");
        EXPECT_EQ(static_cast<kvp::LegacyR03Settings&>(*benchmark.far_memory.framework).parameters.lanes[0].paths,
                  (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(benchmark.working_memory, 1u << 30);
    }
    struct Case {
        std::initializer_list<std::string> options;
        std::string message;
    };
    const Case refusals[] = {
        {{"-TD:0"}, "Task decomposition must be between 1 and 65,536."},
        {{"-swap:raid5", "a"}, kvp::test::swap_unknown_mode_text("raid5")},
        {{"-swap:raid0"}, kvp::test::swap_without_folders_text("-swap:raid0")},
        {{"-swap:raid3", "a"}, kvp::test::swap_raid3_one_folder_text},
        {{"-swap:raid0", "a", "missing"}, "The swap folder \"missing\" cannot be used: it does not exist."},
        {{"-MA:none"}, "Invalid Memory Allocator: none\nValid allocators: malloc, mmap, interleave"},
        {{"-PF:nothing"},
         "Invalid Parallel Framework: nothing\nValid frameworks: none, cppasync, spawn, taskqueue, pushpool"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(*c.options.begin());
        kvp::IoBenchmark benchmark;
        auto before = kvp::write_benchio_config(benchmark);
        EXPECT_EQ(benchio_failure(benchmark, c.options), c.message);
        EXPECT_TRUE(kvp::write_benchio_config(benchmark)->equals(*before));
    }
}

// The program in a folder of its own under the test's folder; colours off,
// no pauses.
ChildResult program_in(const std::string& folder, std::vector<std::string> arguments, std::string_view input = {}) {
    fs::create_directories(folder);
    return kvp::test::run_in_child(
        [&] {
            alarm(120);  // a run that hangs fails instead of holding up the tests
            if (chdir(folder.c_str()) != 0) _exit(3);
            kvp::Console::color_enabled = false;
            kvp::pause_level = -2;
            kvp::pause_on_exit = false;
            kvp::skip_warnings = true;
            std::vector<const char*> argv{"kalvenor", "pause:-2", "priority:0"};
            for (const std::string& a : arguments) argv.push_back(a.c_str());
            kvp::end_program(kvp::run_program(static_cast<int>(argv.size()), argv.data()));
        },
        input);
}

// Far-memory object files and lock files anywhere under the folder.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("kqr_", 0) == 0 || name.find(".lock") != std::string::npos) found.push_back(name);
    }
    return found;
}

// The blocks of a whole run, in their order.
void expect_run_blocks(const std::string& out) {
    const std::vector<std::string> in_order = {
        "I/O Performance Analysis:", "   0    Start I/O Performance Analysis!", "Working Memory...  ",
        "I/O Buffers...     ",       "Sequential Write:",                      "Sequential Read:",
        "Threshold Strided Write:",  "Threshold Strided Read:",                "VST Streaming: ",
        "    Computation:  ",        "    Disk I/O   :  ",                     "    Ratio      :  ",
        "Notes:",
    };
    size_t at = 0;
    for (const std::string& part : in_order) {
        const size_t found = out.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing: " << part << "\n" << out;
        at = found + part.size();
    }
}

TEST(BenchioMode, RunsOverTheDefaultFarMemoryAndLeavesNoFiles) {
    const ChildResult result = program_in("default", {"benchio", "-M:128M"});
    EXPECT_EQ(result.term_signal, 0);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    expect_run_blocks(result.output);
    EXPECT_TRUE(has(result.output, "   1    Memory:              128 MiB\n")) << result.output;
    EXPECT_TRUE(leftovers("default").empty()) << leftovers("default").front();
}

TEST(BenchioMode, RunsOverLegacyRaid0OfTwoFolders) {
    fs::create_directories("legacy/a");
    fs::create_directories("legacy/b");
    const ChildResult result = program_in("legacy", {"benchio", "-M:128M", "-swap:raid0", "a", "b"});
    EXPECT_EQ(result.term_signal, 0);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    expect_run_blocks(result.output);
    EXPECT_TRUE(has(result.output, "LegacyR03: ")) << result.output;
    EXPECT_TRUE(leftovers("legacy").empty()) << leftovers("legacy").front();
}

TEST(BenchioMode, BadOptionsEndWithOneBeforeAnyRun) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"benchio", "-X"}, "Invalid Parameter: -X"},
        {{"benchio", "-M:1G", "-X:5"}, "Invalid Parameter: -X"},
        {{"benchio", "-TD:0"}, "Task decomposition must be between 1 and 65,536."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ChildResult result = program_in("bad", c.arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(has(result.output, c.message)) << result.output;
        EXPECT_FALSE(has(result.output, "I/O Performance Analysis:")) << result.output;
    }
}

// A "BenchIO" file over a disk-raid0 far memory of one lane with the given
// buffer, in the run's folder, buffered I/O.
void write_benchio_file(const std::string& folder, uint64_t memory, uint64_t lane_buffer) {
    kvp::IoBenchmark benchmark;
    benchmark.working_memory = memory;
    benchmark.allocator.reset(kvp::create_allocator("malloc"));
    kvp::DiskRaid0::Parameters parameters(0);
    parameters.buffer_per_lane = lane_buffer;
    parameters.raw_io = false;
    parameters.lanes[0].worker_priority = 0;
    parameters.clamp_raid_buffer();
    benchmark.far_memory.replace(std::make_unique<kvp::DiskRaid0Settings>(std::move(parameters)));
    fs::create_directories(folder);
    std::ofstream(folder + "/io.cfg") << kvp::config_file_text("BenchIO", kvp::write_benchio_config(benchmark));
}

TEST(BenchioConfig, RunsTheFileAndRefusesWhatCannotStart) {
    write_benchio_file("config", uint64_t(16) << 20, uint64_t(4) << 20);
    ChildResult result = program_in("config", {"config", "io"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    expect_run_blocks(result.output);
    // The memory below the streaming benchmark's least is raised before the
    // screen shows it: the screen shows what the run allocates.
    EXPECT_TRUE(has(result.output, "Memory raised from 16.0 MiB to 19.6 MiB: the least the streaming benchmark "
                                   "takes.\n"))
        << result.output;
    EXPECT_TRUE(has(result.output, "   1    Memory:             19.6 MiB\n")) << result.output;
    EXPECT_TRUE(has(result.output, "Working Memory...  19.6 MiB")) << result.output;
    EXPECT_LT(result.output.find("Memory raised from"), result.output.find("   1    Memory:")) << result.output;
    EXPECT_TRUE(leftovers("config").empty());

    // I/O buffers of 2^62 bytes would ask for a working memory past the
    // address space: the file is refused as it is read; nothing is allocated.
    write_benchio_file("refused", uint64_t(16) << 20, uint64_t(4) << 20);
    std::string text = kvp::test::read_whole_file("refused/io.cfg");
    const std::string buffer = "BufferPerLane : 4194304";
    ASSERT_NE(text.find(buffer), std::string::npos) << text;
    text.replace(text.find(buffer), buffer.size(), "BufferPerLane : 4611686018427387904");
    std::ofstream("refused/io.cfg", std::ios::trunc) << text;
    result = program_in("refused", {"config", "io"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(has(result.output, "BufferPerLane must be between 2,097,152 and 70,368,744,177,664."))
        << result.output;
    EXPECT_FALSE(has(result.output, "I/O Performance Analysis:")) << result.output;
    EXPECT_FALSE(has(result.output, "Working Memory...")) << result.output;
}

TEST(BenchioMainMenu, ItemTwoOpensTheOptionsScreen) {
    const ChildResult result = program_in("menu", {}, "2\n");
    EXPECT_EQ(result.exit_code, 1);  // the input ends at the screen's prompt
    EXPECT_TRUE(has(result.output, "I/O Performance Analysis:\n")) << result.output;
    EXPECT_TRUE(has(result.output, "Unexpected end of input.")) << result.output;
    EXPECT_FALSE(has(result.output, "Working Memory...")) << result.output;
}

}  // namespace
