// Whole runs fed numbers with something after them, or words where a number
// or a switch belongs: each is refused before anything runs, never read as
// the number in front of the rest. And the output options keep the folder
// that "-o" gave.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "shell/option_tables.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "shell/run_modes.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

using kvp::test::ChildResult;
using kvp::test::contains;

// The whole program without colours or pauses, with the menu entries that
// would start something replaced by markers.
ChildResult run_loose_child(std::vector<const char*> argv, std::string_view input = {}) {
    return kvp::test::program_in_child(std::move(argv), input, kvp::test::marker_runners);
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(LooseNumbers, CommandLineValuesAreWholeNumbersOrRefused) {
    struct Case {
        std::vector<const char*> argv;
        std::string text;
    };
    const Case cases[] = {
        {{"custom", "pi", "-dec:250.5k"}, "Invalid Parameter: -dec:250.5k"},
        {{"custom", "pi", "-dec:1000x"}, "Invalid Parameter: -dec:1000x"},
        {{"custom", "pi", "-dec:1000K5"}, "Invalid Parameter: -dec:1000K5"},
        {{"custom", "pi", "-hex:100 0"}, "Invalid Parameter: -hex:100 0"},
        {{"custom", "log:2.5", "-dec:100"}, "Invalid Parameter: 2.5"},
        {{"custom", "log:10abc", "-dec:100"}, "Invalid Parameter: 10abc"},
        {{"custom", "sqrt:3x", "-dec:100"}, "Invalid Parameter: 3x"},
        {{"custom", "brent:9x", "-dec:100"}, "Invalid Parameter: 9x"},
        {{"custom", "pi", "-dec:100", "-TD:8x"}, "Invalid Parameter: -TD:8x"},
        {{"custom", "pi", "-dec:100", "-od:x"}, "Invalid Parameter: -od:x"},
        {{"custom", "pi", "-dec:100", "-C:1x"}, "Invalid Parameter: -C:1x"},
        {{"custom", "pi", "-dec:100", "-verify:true"}, "Invalid Parameter: -verify:true"},
        {{"custom", "pi", "-dec:100", "-verify:on"}, "Invalid Parameter: -verify:on"},
        {{"custom", "pi", "-dec:100", "-verify:yes"}, "Invalid Parameter: -verify:yes"},
        {{"custom", "pi", "-dec:100", "-verify:-"}, "Invalid Parameter: -verify:-"},
        {{"custom", "pi", "-mode:swap", "-M:1Gx"}, "Invalid Parameter: -M:1Gx"},
        {{"custom", "pi", "-mode:swap", "-minIO:4K5"}, "Invalid Parameter: -minIO:4K5"},
        {{"bench", "-TD:8x"}, "Invalid Parameter: -TD:8x"},
        {{"bench", "-od:x"}, "Invalid Parameter: -od:x"},
        {{"priority:abc", "about"}, "Invalid Parameter: priority:abc"},
        {{"priority:-", "about"}, "Invalid Parameter: priority:-"},
        {{"pause:1x", "about"}, "Invalid Parameter: pause:1x"},
        {{"colors:on", "about"}, "Invalid Parameter: colors:on"},
        {{"PII:yes", "about"}, "Invalid Parameter: PII:yes"},
    };
    // What earlier tests of this process left is not the runs' doing.
    const std::set<std::string> before = files_in(".");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const ChildResult result = run_loose_child(c.argv);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, c.text + "\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "ABOUT")) << result.output;
        EXPECT_EQ(files_in("."), before) << result.output;
        for (const std::string& name : files_in(".")) {
            if (before.count(name) == 0) fs::remove(name);
        }
    }
}

// "3abc" is no choice: the menu asks again, and at the end of the input
// nothing has run.
TEST(LooseNumbers, MainMenuAnswersAreWholeNumbers) {
    ChildResult result = run_loose_child({}, "3abc\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Unexpected end of input.")) << result.output;
    EXPECT_FALSE(contains(result.output, "custom compute menu")) << result.output;

    result = run_loose_child({}, "7x\n1 \n7\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(contains(result.output, "STRESS")) << result.output;
    EXPECT_TRUE(contains(result.output, "ABOUT\n")) << result.output;
}

// "-od", "-C" and "-compress" change the kind of the digit output, and the
// folder "-o" gave stays with it.
TEST(OutputFolder, OutputOptionsAfterOKeepItsFolder) {
    const std::set<std::string> before = files_in(".");
    for (const char* option : {"-od:1", "-C:0", "-compress:0"}) {
        SCOPED_TRACE(option);
        fs::create_directory("X");
        const ChildResult result = run_loose_child({"custom", "pi", "-dec:1000", "-o", "X", option});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(files_in("."), before) << result.output;
        EXPECT_FALSE(files_in("X").empty()) << result.output;
        for (const std::string& name : files_in(".")) {
            if (before.count(name) == 0) fs::remove(name);
        }
        fs::remove_all("X");
    }
}

}  // namespace
