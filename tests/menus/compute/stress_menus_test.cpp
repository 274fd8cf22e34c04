// The stress-test screen, its component rows and the menu loop read from
// standard input. A run is never started here (option 0 is the whole
// program's, tested with the shell).
#include "menus/compute/stress_menus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/object.h"
#include "console_capture.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/files/config_file.h"
#include "platform/topology/core_topology.h"
#include "stress/stress_records.h"
#include "stress/stress_settings.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp {
namespace {

// Checks the stress-test menu on two levels. Screens and component rows are printed straight into
// a console capture from settings built here, while the menu loop runs in a child process fed with
// prepared answers. The loop reads until its input is used up and then ends the program with code
// 1, so that exit code is the normal ending in these tests. What an answer did is read from the
// last screen in the child's output, and counts of screens and prompts tell a refused answer from
// an accepted one.
constexpr uint64_t menu_mib = uint64_t{1} << 20;

// One core, 64 MiB, the default components.
StressSettings menu_settings() {
    // The capture keeps whatever building the settings prints away from the output of the test or
    // child process that asked for them.
    test::ConsoleCapture quiet("", false);
    StressSettings settings;
    // The first core of the machine's own topology is used, because a fixed number such as 0 need
    // not be among the cores available to the process.
    settings.logical_cores = {*get_core_topology().begin()};
    settings.total_memory = 64 * menu_mib;
    // The budget is spread after the cores and the total are set, so that the components' shares
    // come from these values and not from the defaults.
    settings.distribute_budget();
    return settings;
}

uint64_t option_of(const StressSettings& settings, const std::string& tag) {
    for (size_t i = 0; i < settings.components.size(); i++) {
        // Component options follow the fixed options 1 to 10, so index 0 is option 11 and index 8
        // is option 19. Looking the tag up keeps the tests independent of the order of the
        // components.
        if (settings.components[i]->tag == tag) return 11 + i;
    }
    ADD_FAILURE() << "no component " << tag;
    // 0 is also the menu's start option, so a result of 0 must not be used as an answer. The
    // recorded failure marks the test as failed in that case.
    return 0;
}

std::string row_text(const StressComponent& component, uint64_t number) {
    // Colours are off, so the text holds no escape sequences and can be searched for inside a
    // screen. This capture ends with the function, and an outer one then goes on with its own
    // text.
    test::ConsoleCapture console("", false);
    print_component_row(component, number);
    return console.output();
}

size_t menu_count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping occurrences count as well.
    // The part must not be empty, or every position would match.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// A label of the screen padded to its value column.
std::string col(const std::string& label) { return label + std::string(26 - label.size(), ' '); }

// The text of the last screen the output holds.
std::string last_screen(const std::string& out) {
    // The leading newline belongs to the marker, so only a title at the start of a line counts.
    // The result runs to the end of the output and includes prompts and messages printed after the
    // screen.
    const size_t at = out.rfind("\nComponent Stress Tester");
    return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(StressMenu, ScreenLinesAndTheNextOption) {
    StressSettings settings = menu_settings();
    uint64_t next = 0;
    test::ConsoleCapture console("", false);
    EXPECT_TRUE(Menu_StressTest(settings, next));
    // The screen reports the first number that is no longer an option. With nine components from
    // 11 on that is 20, and the menu loop needs it as its upper bound.
    EXPECT_EQ(next, 11 + settings.components.size());
    EXPECT_EQ(settings.components.size(), 9u);

    std::string expected =
        "\nComponent Stress Tester\n\n"
        + col("  1   Logical Cores:") + "1\n" +
        col("  2   Memory:") + to_string_bytes(64 * menu_mib, 2) + "  ( " + to_string_bytes(64 * menu_mib, 2) +
        " per thread )\n" +
        col("  3   NUMA Mode:") + "Local - Memory allocated from local thread.\n" +
        col("  4/5 Time Limit:") + "120 seconds per test / Run Forever\n" +
        col("  6   Stop on Error:") + "Enabled\n"
        "\n"
        " 7/8  Enable All Tests / Disable All Tests\n"
        " 9/10 Load/Save Configuration File\n"
        "\n"
        "  #   Tag - Test Name               Mem/Thread   Component        CPU------Mem\n";
    uint64_t number = 11;
    // The rows come from the same function the screen uses, so this test fixes their place and
    // numbering. Their inner layout is checked separately in ComponentRows.
    for (const auto& component : settings.components) expected += row_text(*component, number++);
    expected += "\n  0   Start Stress-Testing!\n";
    EXPECT_EQ(console.output(), expected);
}

TEST(StressMenu, SettingLinesFollowTheSettings) {
    struct Case {
        bool local;
        bool stop;
        uint64_t per_test;
        uint64_t total;
        const char* numa;
        const char* limit;
        const char* stop_text;
    };
    // A count of 1 takes the singular, a total of 0 reads as running forever, and large numbers
    // get separators. The second case has a total below a single test, which the screen shows as
    // it stands, because the fields are written directly and do not pass through the menu's own
    // limits.
    const Case cases[] = {
        {true, true, 1, 0, "Local - Memory allocated from local thread.", "1 second per test / Run Forever",
         "Enabled"},
        {false, false, 120, 1, "Interleaved - Memory interleaved across all nodes.",
         "120 seconds per test / 1 second total", "Disabled"},
        {true, false, 1000000, 2500, "Local - Memory allocated from local thread.",
         "1,000,000 seconds per test / 2,500 seconds total", "Disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        StressSettings settings = menu_settings();
        settings.allocate_locally = c.local;
        settings.stop_on_error = c.stop;
        settings.seconds_per_test = c.per_test;
        settings.seconds_total = c.total;
        uint64_t next = 0;
        test::ConsoleCapture console("", false);
        Menu_StressTest(settings, next);
        const std::string out = console.output();
        // The value is searched for together with its label and the line end, so a match in
        // another line or a longer text does not count.
        EXPECT_NE(out.find(col("  3   NUMA Mode:") + c.numa + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(col("  4/5 Time Limit:") + c.limit + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(col("  6   Stop on Error:") + c.stop_text + "\n"), std::string::npos)
            << out;
    }
    // Several cores share the memory.
    StressSettings settings = menu_settings();
    // The core numbers need not exist on this machine, as nothing is run. The budget is not spread
    // again either: the screen divides the total by the number of cores, so 1,024 MiB over 4 gives
    // 256 MiB.
    settings.logical_cores = {0, 1, 2, 3};
    settings.total_memory = 1024 * menu_mib;
    uint64_t next = 0;
    test::ConsoleCapture console("", false);
    Menu_StressTest(settings, next);
    EXPECT_NE(console.output().find(col("  1   Logical Cores:") + "4\n" + col("  2   Memory:") +
                                    to_string_bytes(1024 * menu_mib, 2) + "  ( " +
                                    to_string_bytes(256 * menu_mib, 2) + " per thread )\n"),
              std::string::npos)
        << console.output();
}

TEST(StressMenu, ComponentRows) {
    // The fifth argument is the place on the scale from CPU to memory, from 1 to 10. It puts the
    // bar in that column of ten: 1 gives "|---------", 5 gives "----|-----" and 10 gives
    // "---------|".
    StressComponent processor("ABC", "Some Test", "words", "Scalar Integer", 1, true);
    processor.memory_per_thread = 3 * menu_mib;
    EXPECT_EQ(row_text(processor, 11),
              " 11   ABC - Some Test                 " + to_string_bytes(3 * menu_mib, 2) +
                  "   Scalar Integer    |---------\n");
    // The memory per thread is not set here, and the row then says "small" in place of a size.
    StressComponent memory("AB", "Memory Test", "words", "Memory", 10, true);
    EXPECT_EQ(row_text(memory, 7), "  7   AB  - Memory Test                 small    Memory            ---------|\n");
    memory.enabled = false;
    // A size is given to show that being disabled takes precedence: the row reads "Disabled" and
    // the 5 MiB do not appear.
    memory.memory_per_thread = 5 * menu_mib;
    EXPECT_EQ(row_text(memory, 19), " 19   AB  - Memory Test               Disabled   Memory            ---------|\n");
    // The name is wider than its field. It is printed in full and pushes the later columns to the
    // right, while the number 100 fills its three-character field exactly.
    StressComponent middle("MID", "A name longer than the field", "w", "C", 5, true);
    EXPECT_EQ(row_text(middle, 100),
              "100   MID - A name longer than the field     small    C                 ----|-----\n");

    // Enabled rows in the bright colours, disabled ones in the normal ones.
    test::ConsoleCapture colours("", true);
    processor.enabled = true;
    print_component_row(processor, 11);
    // Taking the text between the two calls separates the enabled row from the disabled one, so a
    // colour found in one cannot come from the other.
    const std::string on = colours.take();
    processor.enabled = false;
    print_component_row(processor, 11);
    const std::string off = colours.take();
    for (char letter : {'R', 'T', 'Y'}) {
        const std::string bright(Console::color_sequence(letter));
        // The lower-case letter of the same name selects the normal shade: 'R' - 'A' + 'a' is 'r'.
        // The cast is needed because the arithmetic yields an int.
        const std::string normal(Console::color_sequence(char(letter - 'A' + 'a')));
        EXPECT_NE(on.find(bright), std::string::npos) << letter;
        // The opposite shade must be absent too, since a row that mixed both would pass a check
        // for presence alone.
        EXPECT_EQ(on.find(normal), std::string::npos) << letter;
        EXPECT_NE(off.find(normal), std::string::npos) << letter;
        EXPECT_EQ(off.find(bright), std::string::npos) << letter;
    }
}

// Code 17 over the length-only objects of its kernel table stands for a
// component that cannot run.
TEST(StressMenu, ComponentsThatCannotRunSaySo) {
    StressSettings settings = menu_settings();
    // This replaces the kernel table for the whole process, not just for these settings, so the
    // table has to be built again before the test ends.
    c17_build_kernel_table();
    size_t unavailable = 0;
    for (const auto& component : settings.components) {
        // Components that can run are skipped, so the test does not depend on which others are
        // unavailable. The count at the end makes sure that the loop checked at least one.
        if (component->available()) continue;
        SCOPED_TRACE(component->tag);
        unavailable++;
        EXPECT_NE(row_text(*component, 11).find("   Not Available   "), std::string::npos) << row_text(*component, 11);
    }
    // Built again through the module, so that later tests in this process do not work with the
    // length-only objects. The checks in the loop do not leave the function on failure, so this
    // line is reached even then.
    c17_module.build_kernel_table();
    EXPECT_GE(unavailable, 1u);
}

TEST(StressMenu, NothingToStartRefusesTheStart) {
    StressSettings settings = menu_settings();
    settings.disable_all();
    uint64_t next = 0;
    test::ConsoleCapture console("", false);
    // False tells the menu loop that 0 is not a valid answer at the moment. The upper bound is
    // still reported, because the component options stay open for enabling a test.
    EXPECT_FALSE(Menu_StressTest(settings, next));
    EXPECT_EQ(next, 20u);
    // The text is taken out and not just read, so the second screen below can be checked for what
    // it must not contain.
    const std::string out = console.take();
    EXPECT_NE(out.find("\n\n      Please select at least one test.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Start Stress-Testing!"), std::string::npos) << out;

    // Memory that cannot be addressed: the start check's reason, no start.
    settings.enable_all();
    // 2^63 bytes is the first figure the start check refuses. It is set after the tests are
    // enabled, so the memory is the one reason left for the refusal.
    settings.total_memory = uint64_t{1} << 63;
    EXPECT_FALSE(Menu_StressTest(settings, next));
    const std::string big = console.take();
    EXPECT_NE(big.find("      Cannot Start: Insufficient Address Space\n"), std::string::npos) << big;
    EXPECT_EQ(big.find("Start Stress-Testing!"), std::string::npos) << big;
    EXPECT_EQ(big.find("Please select"), std::string::npos) << big;
}

// The menu over the answers; the input ends every run, which ends the
// program with 1.
test::ChildResult menu_in_child(const std::string& input, void (*prepare)(StressSettings&) = nullptr) {
    return test::run_in_child(
        [prepare] {
            // Waiting for a key at exit would stall a process without a user, and colour codes
            // would break up the texts searched for. Both are set before anything is printed.
            pause_on_exit = false;
            Console::color_enabled = false;
            StressSettings settings = menu_settings();
            // The hook runs after the settings are built and before the menu starts, so it can
            // change what the first screen shows. Null leaves the settings as they are.
            if (prepare) prepare(settings);
            StressTest::run_menu(settings);
        },
        input);
}

TEST(StressMenu, OptionsRangeFromZeroToNineteen) {
    // 20 is asked again; 19 is the last component.
    StressSettings settings = menu_settings();
    const std::string last = settings.components.back()->name;
    const test::ChildResult result = menu_in_child("20\n19\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos) << result.output;
    // 20 is refused without drawing the screen again, while 19 leads to a new one. That makes two
    // screens but three prompts: one for 20, one for 19 and one that meets the end of the input.
    EXPECT_EQ(menu_count(result.output, "Component Stress Tester"), 2u) << result.output;
    EXPECT_EQ(menu_count(result.output, "option: "), 3u) << result.output;
    // Whether the last component can run depends on the machine and the build, so the message is
    // required only where it cannot.
    if (!settings.components.back()->available()) {
        EXPECT_NE(result.output.find(last + " is not available yet."), std::string::npos) << result.output;
    }
}

TEST(StressMenu, WithNothingEnabledZeroIsRefused) {
    const test::ChildResult result = menu_in_child("8\n0\n0\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    // One screen before 8, one after; both zeros are asked again.
    EXPECT_EQ(menu_count(result.output, "Component Stress Tester"), 2u) << result.output;
    // The prompts are for 8, for each of the two zeros and for the end of the input. Had a zero
    // been accepted, there would be fewer.
    EXPECT_EQ(menu_count(result.output, "option: "), 4u) << result.output;
    EXPECT_NE(last_screen(result.output).find("      Please select at least one test.\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("runner"), std::string::npos) << result.output;
}

TEST(StressMenu, EndOfInputNeverStarts) {
    // The input ends at the option prompt in the first case and at the question for a number of
    // seconds in the other two. Both places must end the program and not take a default that could
    // lead to a start.
    for (const char* input : {"", "4\n", "5\n"}) {
        SCOPED_TRACE(input);
        const test::ChildResult result = menu_in_child(input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("Unexpected end of input."), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("runner"), std::string::npos) << result.output;
    }
}

TEST(StressMenu, OptionsChangeTheSettings) {
    StressSettings settings = menu_settings();
    const std::string fft = std::to_string(option_of(settings, "FFT"));
    const std::string bkt = std::to_string(option_of(settings, "BKT"));
    struct Case {
        std::string input;
        std::vector<std::string> last_screen;  // each in the last screen
        std::vector<std::string> absent;       // none in it
    };
    // Numbers above 1,000,000 seconds are lowered to it. A time of 0 is asked again for a single
    // test but means no limit for the total. The total is raised to at least one pass over the
    // enabled tests, so 500 stands against four tests of 120 seconds, which need 480.
    const Case cases[] = {
        {"3\n6\n",
         {"Interleaved - Memory interleaved across all nodes.", col("  6   Stop on Error:") + "Disabled"},
         {"Local - "}},
        {"3\n3\n", {"Local - Memory allocated from local thread."}, {"Interleaved"}},
        {"4\n0\n2000000\n", {"1,000,000 seconds per test / Run Forever"}, {}},
        {"4\n7\n", {"7 seconds per test / Run Forever"}, {}},
        // Four components at 7 s: a limit of 10 becomes one pass.
        {"4\n7\n5\n10\n", {"7 seconds per test / 28 seconds total"}, {}},
        {"5\n5000000\n", {"120 seconds per test / 1,000,000 seconds total"}, {}},
        {"5\n500\n5\n0\n", {"120 seconds per test / Run Forever"}, {}},
        {"7\n", {" FFT - "}, {"Disabled"}},
        {"8\n7\n", {"  0   Start Stress-Testing!"}, {"Disabled", "Please select"}},
        {fft + "\n", {"Start Stress-Testing!"}, {}},
        {bkt + "\n", {" BKT - Basecase + Karatsuba      Disabled"}, {}},
        {bkt + "\n" + bkt + "\n", {}, {" BKT - Basecase + Karatsuba      Disabled"}},
        {"1\na\n\n", {col("  1   Logical Cores:") + std::to_string(get_core_topology().size()) + "\n"}, {}},
        {"2\n256M\n", {col("  2   Memory:") + to_string_bytes(256 * menu_mib, 2)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Each case gets its own child with fresh settings, so its answers start from the defaults
        // and the order of the cases does not matter.
        const test::ChildResult result = menu_in_child(c.input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        // Only the last screen counts, because the earlier ones still show the settings before the
        // answers were applied.
        const std::string screen = last_screen(result.output);
        for (const std::string& part : c.last_screen) EXPECT_NE(screen.find(part), std::string::npos) << part << screen;
        for (const std::string& part : c.absent) EXPECT_EQ(screen.find(part), std::string::npos) << part << screen;
    }

    // Enabling FFT fits it to the per-core share and spreads the budget.
    const test::ChildResult result = menu_in_child(fft + "\n");
    StressSettings fitted = menu_settings();
    // The same change is made here directly on equal settings, and the menu must show the
    // identical row. ASSERT is used because a component that was not enabled would make the
    // comparison below meaningless.
    ASSERT_TRUE(fitted.enable_component("FFT"));
    const StressComponent& component = *fitted.components[option_of(fitted, "FFT") - 11];
    EXPECT_NE(last_screen(result.output).find(row_text(component, option_of(fitted, "FFT"))), std::string::npos)
        << result.output;
}

TEST(StressMenu, SavedSettingsLoadBack) {
    // The answer given to the menu is "menu-saved", and the file is expected with ".cfg" added, in
    // the directory the child shares with this process.
    const std::filesystem::path file = std::filesystem::current_path() / "menu-saved.cfg";
    // Interleaved, no stop, 9 s per test, FFT on; saved, changed, loaded.
    StressSettings settings = menu_settings();
    const std::string fft = std::to_string(option_of(settings, "FFT"));
    // After the save the answers undo both switches and disable all tests. Loading then has to
    // restore each of them, and a load that did nothing would show.
    const std::string input = "3\n6\n4\n9\n" + fft + "\n10\nmenu-saved\n3\n6\n8\n9\nmenu-saved\n";
    const test::ChildResult result = menu_in_child(input);
    EXPECT_EQ(result.exit_code, 1) << result.output;
    ASSERT_TRUE(std::filesystem::exists(file)) << result.output;

    // The screen before the save and the one after the load are the same.
    const std::string marker = "\nComponent Stress Tester";
    std::vector<std::string> screens;
    for (size_t at = result.output.find(marker); at != std::string::npos;) {
        const size_t end = result.output.find(marker, at + 1);
        const std::string screen = result.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The text is cut at the prompt, since the questions and messages that follow a screen
        // differ from step to step.
        screens.push_back(screen.substr(0, screen.find("\noption: ")));
        at = end;
    }
    // The first screen is followed by one for each of nine completed options: 3, 6, 4, FFT, 10, 3,
    // 6, 8 and 9. Index 5 is thus the screen drawn after option 10, index 8 the one with all tests
    // disabled and index 9 the one after loading. ASSERT guards these indexes.
    ASSERT_EQ(screens.size(), 10u) << result.output;
    EXPECT_EQ(screens[5], screens[9]);
    EXPECT_NE(screens[8], screens[9]);
    EXPECT_NE(screens[9].find("Interleaved"), std::string::npos) << screens[9];
    EXPECT_NE(screens[9].find("9 seconds per test"), std::string::npos) << screens[9];

    // The file is the settings' object under "StressTest".
    std::unique_ptr<ConfigNode> tree = parse_config_text(file.string());
    const Object& root = tree->expect_object("");
    EXPECT_EQ(root.get_string("Action"), "StressTest");
    test::ConsoleCapture quiet("", false);
    // The saved object is read by the same configure step that a configuration file goes through,
    // which shows that the file also works without the menu.
    StressSettings read = StressTest::configure(root.get("StressTest"));
    EXPECT_FALSE(read.allocate_locally);
    EXPECT_FALSE(read.stop_on_error);
    EXPECT_EQ(read.seconds_per_test, 9u);
    EXPECT_EQ(read.total_memory, 64 * menu_mib);
    std::vector<std::string> tags;
    for (const auto& component : read.components) {
        if (component->enabled) tags.push_back(component->tag);
    }
    // The tags come in the order of the components, not in the order of enabling, so FFT stands
    // fourth although it was switched on last. The other four are the default selection.
    EXPECT_EQ(tags, (std::vector<std::string>{"BKT", "BBP", "SFT", "FFT", "HNT"}));
}

// A loaded file's total limit below one pass is raised with the note the
// command line and a ".cfg" run print; one that holds a pass is no news,
// whatever the menu's own limit was.
TEST(StressMenu, ALoadedTotalLimitRaisedToAPassIsNoted) {
    const std::string core = std::to_string(*get_core_topology().begin());
    const std::string note = "Note: Total time limit raised to 2 seconds: one full pass over the enabled tests.\n";
    for (const char* total : {"1", "5"}) {
        SCOPED_TRACE(total);
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // written out and closed before the child opens it. Opening it again for the second total
        // replaces the first content.
        std::ofstream("short.cfg") << "{ Action : \"StressTest\" StressTest : { AllocateLocally : \"true\" "
                                      "LogicalCores : [ "
                                   << core << " ] TotalMemory : 33554432 SecondsPerTest : 1 SecondsTotal : " << total
                                   << " StopOnError : \"true\" Tests : [ \"BKT\" \"SFT\" ] } }";
        const test::ChildResult result = menu_in_child("9\nshort\n");
        EXPECT_EQ(result.exit_code, 1) << result.output;
        // The total is compared as a string, since comparing the two char pointers would not
        // compare their text. Two tests of 1 second make a pass of 2, so a total of 1 is raised
        // and 5 stays.
        const bool raised = std::string(total) == "1";
        EXPECT_EQ(menu_count(result.output, note), raised ? 1u : 0u) << result.output;
        EXPECT_NE(last_screen(result.output).find(raised ? "1 second per test / 2 seconds total"
                                                         : "1 second per test / 5 seconds total"),
                  std::string::npos)
            << result.output;
    }
}

TEST(StressMenu, AFileThatCannotBeLoadedKeepsTheSettings) {
    // The NUMA mode is switched away from its default first. If a failed load reset the settings,
    // the last screen would show "Local" again.
    const test::ChildResult result = menu_in_child("3\n9\nno-such-file\n");
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(last_screen(result.output).find("Interleaved"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kvp
