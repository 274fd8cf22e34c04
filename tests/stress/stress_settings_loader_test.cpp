/*
 * Runs load_stress_settings against a captured console, with the path typed as input and the file
 * written beforehand under the current directory. There are three outcomes: settings built from
 * the object under the key, nothing after a reported error and a pause, or nothing at once when no
 * path is typed. The console text is compared as well as the result, so changed wording in the
 * prompt or the pause fails these tests.
 */
#include "stress/stress_settings_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "platform/topology/core_topology.h"

namespace kvp {
namespace {

using kvp::test::ConsoleCapture;

// Must stay an array and not become a pointer: sizeof(prompt) - 1 is used below as the length of
// the text.
const char prompt[] = "Enter path of configuration file. (the .cfg extension can be omitted)\nPath: ";
const char pause_text[] = "Press ENTER to continue . . .";

// On the first core this process may run on (core 0 unless a taskset or a
// cpuset left it out).
std::string settings_with_tests(const std::string& tests) {
    // The flags and times differ from the defaults of StressSettings (true, 120, 0, true), so a
    // value that was not read from the file shows up.
    return "{ AllocateLocally : \"false\" TotalMemory : 1048576 SecondsPerTest : 30 SecondsTotal : 600 "
           "StopOnError : \"false\" LogicalCores : [ " +
           std::to_string(*get_core_topology().begin()) + " ] Tests : [ " + tests + " ] }";
}
std::string settings_object() { return settings_with_tests("\"FFT\" \"VST\""); }

void write_file(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    // Opening a stream does not create folders, and "folder.d/inner" needs one. The unnamed stream
    // closes at the end of its statement, so the text is on disk before the loader opens the file.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The key is a parameter so that a case can store a valid object under another name and have the
// lookup fail.
std::string root_with(const std::string& key, const std::string& object) {
    return "{ Action : \"StressTest\" " + key + " : " + object + " }";
}

std::vector<std::string> enabled_tags(const StressSettings& settings) {
    std::vector<std::string> tags;
    for (const auto& component : settings.components)
        if (component->enabled) tags.push_back(component->tag);
    return tags;
}

TEST(StressSettingsLoader, BuildsTheSettingsUnderTheKey) {
    // The file name on disk, what is typed, where the file is looked for.
    struct Case {
        const char* file;
        const char* typed;
    };
    const Case cases[] = {
        {"plain.cfg", "plain"},              // no "." at all: ".cfg" is added
        {"other.txt", "other.txt"},          // an extension of its own is kept
        {"folder.d/inner", "folder.d/inner"},  // a "." in a folder name counts
        {"bare", "./bare"},                  // so does a leading "./"
    };
    for (const Case& c : cases) {
        write_file(c.file, root_with("StressTest", settings_object()));
        ConsoleCapture capture(std::string(c.typed) + "\n", false);
        std::unique_ptr<StressSettings> settings = load_stress_settings("StressTest");
        // Stops the test here on failure, because the lines below read through the pointer.
        ASSERT_NE(settings, nullptr) << c.typed << "\n" << capture.output();
        // The settings may report what they read after the prompt's lines.
        EXPECT_EQ(capture.output().rfind(std::string(prompt) + "\n\n", 0), 0u) << c.typed;
        EXPECT_FALSE(settings->allocate_locally);
        EXPECT_EQ(settings->total_memory, 1048576u);
        EXPECT_EQ(settings->seconds_per_test, 30u);
        EXPECT_EQ(settings->seconds_total, 600u);
        EXPECT_FALSE(settings->stop_on_error);
        EXPECT_EQ(enabled_tags(*settings), (std::vector<std::string>{"FFT", "VST"}));
    }
}

TEST(StressSettingsLoader, FailuresAreReportedPausedOnAndGiveNothing) {
    struct Case {
        const char* name;
        std::string text;  // empty: no file
        std::string reported;
    };
    const Case cases[] = {
        {"missing file", "", "Unable to open file."},
        {"missing key", root_with("Other", settings_object()), "StressTest"},
        {"syntax error", "{ StressTest : { ", ""},
        {"unknown test", root_with("StressTest", settings_with_tests("\"XYZ\"")), "Unknown Test: XYZ"},
        {"root not an object", "\"text\"", "Object"},
    };
    for (const Case& c : cases) {
        // Clears what the case before, or an earlier run, left behind. Otherwise "missing file"
        // could find a file to open.
        std::filesystem::remove("broken.cfg");
        if (!c.text.empty()) write_file("broken.cfg", c.text);
        // The second line answers the pause.
        ConsoleCapture capture("broken\n\n", false);
        EXPECT_EQ(load_stress_settings("StressTest"), nullptr) << c.name;
        const std::string output = capture.output();
        // rfind with position 0 can match only at the start, so this means the output begins with
        // the prompt.
        ASSERT_EQ(output.rfind(prompt, 0), 0u) << c.name;
        // Searches behind the prompt, so that its own words cannot count as the report. The empty
        // text of the syntax error case is found in any output, which leaves that case to the null
        // result and the pause.
        EXPECT_NE(output.find(c.reported, sizeof(prompt) - 1), std::string::npos) << c.name << "\n" << output;
        EXPECT_NE(output.find(pause_text), std::string::npos) << c.name << "\n" << output;
        // Starting at 1 skips the prompt at the front, so a match would be a second one: after a
        // failure the path is not asked for again.
        EXPECT_EQ(output.find(prompt, 1), std::string::npos) << c.name;
    }
}

// Input that ends at once is not treated as a failed load. The exact comparison leaves no room for
// an error message or a pause.
TEST(StressSettingsLoader, NoPathTypedLoadsNothing) {
    ConsoleCapture capture("", false);
    EXPECT_EQ(load_stress_settings("StressTest"), nullptr);
    EXPECT_EQ(capture.output(), std::string(prompt) + "\n\n");
}

}  // namespace
}  // namespace kvp
