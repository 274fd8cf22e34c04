// The options screen of the I/O analysis and its menu: what the screen
// shows, which choices it accepts, the ones that only redraw it, and saving
// and loading its settings.
#include "core/text_format.h"
#include "tuning/io_analysis.h"
#include "tuning/io_benchmark_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/benchio_record.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/config_file.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "support/console_capture.h"
#include "system_tree.h"

namespace kvp {
namespace {

using test::ChildResult;
using test::ConsoleCapture;

const std::string screen_title = "\n\nI/O Performance Analysis:\n";
const std::string start_line = "   0    Start I/O Performance Analysis!\n";

size_t menu_count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Settings no default has: 3 GiB, 4 tasks, 64 KiB per seek read/write in
// parallel, set by hand.
void distinct_settings(IoBenchmark& benchmark) {
    benchmark.working_memory = uint64_t(3) << 30;
    set_task_decomposition(benchmark.parallelism, 4);
    benchmark.tuning = FarMemoryTuningParameters(65536, ParallelAccessMode::readwrite);
    benchmark.tuning.user_set = true;
    benchmark.fit_memory();
}

// The menu in a child, colours off, over the settings `setup` makes.
ChildResult menu_in_child(const std::function<void(IoBenchmark&)>& setup, const std::string& input) {
    return test::run_in_child(
        [&] {
            Console::color_enabled = false;
            IoBenchmark benchmark;
            if (setup) setup(benchmark);
            io_benchmark_menu(benchmark);
        },
        input);
}

// The screens of an output, each from its title to the next.
std::vector<std::string> screens_of(const std::string& out) {
    std::vector<std::string> screens;
    size_t at = out.find(screen_title);
    while (at != std::string::npos) {
        const size_t next = out.find(screen_title, at + 1);
        screens.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return screens;
}

// The settings part of a screen: from its title to the choice prompt.
std::string settings_part(const std::string& screen) { return screen.substr(0, screen.find("option: ")); }

TEST(IoBenchmarkScreen, ShowsTheSettingsAndWhetherTheRunCanStart) {
    IoBenchmark benchmark;
    distinct_settings(benchmark);
    {
        ConsoleCapture capture("", false);
        EXPECT_TRUE(Menu_IoBenchmark(benchmark));
        const std::string out = capture.output();
        EXPECT_EQ(out.find(screen_title + "\nEnter # to change option:\n\n"), 0u) << out;
        for (const std::string& line : std::vector<std::string>{
                 "   1    Memory:             3.00 GiB\n",
                 "        Swap file Size:     24.0 GiB\n",
                 // The memory above is the working memory; this is all the run holds.
                 "        Total Memory:       " + to_string_bytes(io_analysis_total_memory(benchmark), 2) +
                     "  (the program and its threads: ",
                 "   3    Multi-Threading:    ",
                 "   4    Far Memory Config:  Disk Raid 0:   ** Default Path **\n",
                 "   5    Far Memory Tuning:  64.0 KiB/seek, parallelize R/W\n\n",
                 "  20    Load from Configuration File\n  21    Save to Configuration File\n\n",
             }) {
            EXPECT_EQ(menu_count(out, line), 1u) << line << "\n" << out;
        }
        EXPECT_EQ(menu_count(out, " MiB)\n\n   3    Multi-Threading:"), 1u) << out;
        EXPECT_EQ(menu_count(out, "  ->  4 / "), 1u) << out;
        EXPECT_EQ(menu_count(out, start_line), 1u) << out;
    }
    // Past the address space: no start line.
    benchmark.working_memory = uint64_t(1) << 63;
    ConsoleCapture capture("", false);
    EXPECT_FALSE(Menu_IoBenchmark(benchmark));
    const std::string out = capture.output();
    EXPECT_NE(out.find("\n        Cannot Start: Insufficient Address Space\n"), std::string::npos) << out;
    EXPECT_EQ(menu_count(out, start_line), 0u) << out;
}

PageFigures figureless_machine() { return {0, 0, 0}; }

// The memory warning counts all a run takes: the working memory and the far
// memory's I/O buffers beside it.
TEST(IoBenchmarkScreen, TheMemoryWarningCountsTheIoBuffers) {
    IoBenchmark benchmark;
    const uint64_t buffers = benchmark.far_memory.framework->io_buffer_bytes();
    ASSERT_GT(buffers, 0u);
    benchmark.working_memory = 2 * buffers;
    const std::string warning = "        Warning: There is insufficient available physical memory.\n";
    // And the program beside them, as the screen reads it under the tree.
    uint64_t total = 0;
    {
        test::FixtureTree tree("io-screen-root");
        total = io_analysis_total_memory(benchmark);
    }
    ASSERT_GT(total, 3 * buffers);
    for (const uint64_t available : {total / 4096 * 4096 - 4096, (total + 4095) / 4096 * 4096}) {
        SCOPED_TRACE(available);
        test::FixtureTree tree("io-screen-root");
        tree.write("/proc/meminfo", "MemAvailable:   " + std::to_string(available / 1024) + " kB\n");
        test::PageFiguresScope pages(&figureless_machine);
        ConsoleCapture capture("", false);
        EXPECT_TRUE(Menu_IoBenchmark(benchmark));
        EXPECT_EQ(menu_count(capture.output(), warning), available < total ? 1u : 0u) << capture.output();
    }
}

TEST(IoBenchmarkScreen, TuningTextsOfTheAccessModes) {
    struct Case {
        ParallelAccessMode mode;
        const char* text;
    };
    const Case cases[] = {{ParallelAccessMode::none, "1.00 MiB/seek, no parallelism"},
                          {ParallelAccessMode::readwrite, "1.00 MiB/seek, parallelize R/W"},
                          {ParallelAccessMode::all, "1.00 MiB/seek, parallelize all"}};
    for (const Case& c : cases) {
        IoBenchmark benchmark;
        benchmark.tuning = FarMemoryTuningParameters(1 << 20, c.mode);
        ConsoleCapture capture("", false);
        Menu_IoBenchmark(benchmark);
        EXPECT_EQ(menu_count(capture.output(), std::string("Far Memory Tuning:  ") + c.text + "\n"), 1u)
            << capture.output();
    }
}

TEST(IoBenchmarkMenu, WithoutAddressSpaceZeroIsRefused) {
    const ChildResult result =
        menu_in_child([](IoBenchmark& b) { b.working_memory = uint64_t(1) << 63; }, "0\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(screens_of(result.output).size(), 1u) << result.output;
    EXPECT_GE(menu_count(result.output, "option: "), 2u) << result.output;  // asked again
    EXPECT_EQ(result.output.find("Working Memory..."), std::string::npos) << result.output;
}

TEST(IoBenchmarkMenu, TheEndOfTheInputRunsNothing) {
    // An empty answer at the end reads as 0, which would start the run.
    for (const char* input : {"", "2\n", "0"}) {
        SCOPED_TRACE(input);
        const ChildResult result = menu_in_child(nullptr, input);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Working Memory..."), std::string::npos) << result.output;
    }
}

TEST(IoBenchmarkMenu, ChoicesWithoutAScreenOnlyRedraw) {
    // 2 and 6 to 19 lie between the choices the screen shows and only redraw
    // it; 22 and -1 lie outside them and are asked again, naming the choices.
    std::string input = "2\n22\n-1\n";
    for (int choice = 6; choice <= 19; choice++) input += std::to_string(choice) + "\n";
    const ChildResult result = menu_in_child(distinct_settings, input);
    EXPECT_EQ(result.exit_code, 1);  // the input ends
    const std::vector<std::string> screens = screens_of(result.output);
    ASSERT_EQ(screens.size(), 16u) << result.output;
    for (const std::string& screen : screens) EXPECT_EQ(settings_part(screen), settings_part(screens[0]));
    EXPECT_EQ(menu_count(result.output, "option: Out of range: 0, 1, 3 to 5, 20 or 21\n"), 2u) << result.output;
    EXPECT_EQ(menu_count(result.output, "not available yet"), 0u) << result.output;
    EXPECT_EQ(result.output.find("Working Memory..."), std::string::npos) << result.output;
}

TEST(IoBenchmarkMenu, TheParallelismChoiceOpensItsScreen) {
    const ChildResult result = menu_in_child(nullptr, "3\n0\n");
    EXPECT_EQ(menu_count(result.output, "Parallelization Settings:"), 1u) << result.output;
    EXPECT_EQ(menu_count(result.output, "not available yet"), 0u) << result.output;
}

// Choices 1, 4 and 5 open their screens and come back to the options; a
// framework chosen in 4 brings its default tuning unless the tuning was set
// by hand.
TEST(IoBenchmarkMenu, TheOtherScreensAreReached) {
    const auto hand_tuned = [](bool by_hand) {
        return [by_hand](IoBenchmark& benchmark) {
            benchmark.tuning = FarMemoryTuningParameters(65536, ParallelAccessMode::none);
            benchmark.tuning.user_set = by_hand;
        };
    };
    struct Case {
        const char* what;
        std::function<void(IoBenchmark&)> setup;
        const char* input;
        const char* screen;  // shown by the choice
        const char* after;   // the options screen afterwards
    };
    const Case cases[] = {
        {"memory", nullptr, "1\n0\n", "Memory Settings", "   1    Memory:"},
        {"far memory, default tuning", hand_tuned(false), "4\n1\n0\n0\n", "Far Memory Configuration",
         "1.00 MiB/seek, no parallelism"},
        {"far memory, tuning set by hand", hand_tuned(true), "4\n1\n0\n0\n", "Select a Far Memory Framework",
         "64.0 KiB/seek, no parallelism"},
        {"tuning", nullptr, "5\n2\n100\n0\n", "Far Memory Performance Tuning", "4.00 KiB/seek, no parallelism"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult result = menu_in_child(c.setup, c.input);
        const std::vector<std::string> screens = screens_of(result.output);
        ASSERT_EQ(screens.size(), 2u) << result.output;
        EXPECT_NE(screens[0].find(c.screen), std::string::npos) << screens[0];
        EXPECT_NE(settings_part(screens[1]).find(c.after), std::string::npos) << screens[1];
        // The input ends at the options screen.
        EXPECT_NE(screens[1].find("Unexpected end of input."), std::string::npos) << screens[1];
    }
    // The legacy framework chosen in 4 is the one the screen shows.
    const ChildResult legacy = menu_in_child(nullptr, "4\n1\n0\n0\n");
    const std::vector<std::string> screens = screens_of(legacy.output);
    ASSERT_EQ(screens.size(), 2u) << legacy.output;
    EXPECT_NE(settings_part(screens[1]).find("LegacyR03"), std::string::npos) << screens[1];
}

TEST(IoBenchmarkMenu, AMissingFileLeavesTheSettings) {
    const ChildResult result = menu_in_child(distinct_settings, "20\nmissing\n");
    const std::vector<std::string> screens = screens_of(result.output);
    ASSERT_EQ(screens.size(), 2u) << result.output;
    EXPECT_NE(screens[0].find("Enter path of configuration file."), std::string::npos) << screens[0];
    EXPECT_NE(screens[0].find("missing.cfg"), std::string::npos) << screens[0];  // the failure names it
    EXPECT_EQ(settings_part(screens[1]), settings_part(screens[0]));
    EXPECT_NE(screens[1].find("3.00 GiB"), std::string::npos) << screens[1];
}

TEST(IoBenchmarkMenu, SavedSettingsLoadBack) {
    // Saved from the menu: the file holds the settings' object.
    ChildResult result = menu_in_child(distinct_settings, "21\nsaved\n");
    ASSERT_EQ(screens_of(result.output).size(), 2u) << result.output;
    IoBenchmark expected;
    distinct_settings(expected);
    std::unique_ptr<ConfigNode> root = parse_config_text("saved.cfg");
    EXPECT_EQ(root->expect_object("").get_string("Action"), "BenchIO");
    EXPECT_TRUE(root->expect_object("").get_object("BenchIO").equals(*write_benchio_config(expected)));

    // Loaded into defaults: the next screen shows them, and they read back
    // as written, but for the hand-set flag, which a load clears.
    result = menu_in_child(nullptr, "20\nsaved\n");
    const std::vector<std::string> screens = screens_of(result.output);
    ASSERT_EQ(screens.size(), 2u) << result.output;
    EXPECT_NE(screens[1].find("   1    Memory:             3.00 GiB\n"), std::string::npos) << screens[1];
    EXPECT_NE(screens[1].find("64.0 KiB/seek, parallelize R/W"), std::string::npos) << screens[1];

    IoBenchmark loaded;
    read_benchio_config(loaded, root->expect_object("").get_object("BenchIO"));
    EXPECT_TRUE(write_benchio_config(loaded)->equals(*write_benchio_config(expected)));
    EXPECT_FALSE(loaded.tuning.user_set);
    EXPECT_EQ(loaded.working_memory, expected.working_memory);
    EXPECT_EQ(loaded.disk_size, expected.disk_size);
}

TEST(IoBenchmarkRunConfig, SettingsTheScreenRefusesRaise) {
    IoBenchmark benchmark;
    benchmark.working_memory = uint64_t(1) << 63;
    ConsoleCapture capture("", false);
    try {
        io_benchmark_run_config(benchmark);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Cannot run benchmark with these parameters.");
    }
    EXPECT_EQ(capture.output().find("Working Memory..."), std::string::npos);
}

}  // namespace
}  // namespace kvp
