// Whole runs whose refusal or note must be true: each names what is wrong
// and what is valid there, and what it calls valid is what a run takes. No
// command line ends in an exception no one reports.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_test_util.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/child_process.h"

namespace kvp::refusal_texts_test {
namespace {

namespace fs = std::filesystem;

using test::ChildResult;
using test::contains;

ChildResult run(std::vector<const char*> argv, std::string_view input = {}) {
    argv.insert(argv.begin(), "priority:0");
    return test::program_in_child(argv, input);
}

constexpr const char* kValidationFileForm =
    "A validation file is the \"<constant> - <date>-<time>.txt\" a computation writes beside its digits.\n";

// A digit file as a computation writes it: no version line.
void write_digit_file(const char* name) { test::write_whole_file(name, "3.14159265358979323846"); }

TEST(RefusalTexts, EachNamesWhatIsWrongAndWhatIsValid) {
    write_digit_file("Pi - Dec - Chudnovsky.txt");
    fs::create_directory("folder");
    struct Case {
        std::vector<const char*> argv;
        const char* input;
        std::vector<std::string> texts;  // what is wrong, then what is valid
    };
    const Case cases[] = {
        // The typed parameter's own range, and that a size narrows it.
        {{"custom", "brent:99"}, "",
         {"99 is out of range.\n",
          "Valid arguments: 1 to 63; each size and algorithm takes a narrower range, which a refused run names\n"}},
        // 62 and 63 are taken by no size: the refusal names the range of this one.
        {{"custom", "brent:63", "-dec:1000"}, "",
         {"63 is out of range.\nValid arguments at this size with this algorithm: 10 to 20\n"}},
        {{"custom", "brent:62", "-dec:1000"}, "",
         {"62 is out of range.\nValid arguments at this size with this algorithm: 10 to 20\n"}},
        {{"custom", "brent:61", "-algorithm:brent-original", "-dec:1000"}, "",
         {"61 is out of range.\nValid arguments at this size with this algorithm: 10 to 19\n"}},
        // A digit file and a folder are named as what they are.
        {{"validate", "Pi - Dec - Chudnovsky.txt"}, "",
         {"Validation Failed - Not a validation file: it has no \"Validation Version:\" line.\n", kValidationFileForm}},
        {{"validate", "."}, "", {"The validation file \".\" cannot be opened: it is a folder.\n", kValidationFileForm}},
        {{"validate", "folder"}, "",
         {"The validation file \"folder\" cannot be opened: it is a folder.\n", kValidationFileForm}},
        {{"validate"}, "folder\n",
         {"The validation file \"folder\" cannot be opened: it is a folder.\n", kValidationFileForm}},
        // An option that lacks its following word is named, with what it takes.
        {{"custom", "pi", "-dec:100000", "-od:2", "-o"}, "",
         {"Invalid Parameter: -o\n",
          "Expected more parameters: nothing follows -o, which takes:\n    -o <folder>  "}},
        {{"bench", "1M", "-o"}, "",
         {"Invalid Parameter: -o\n",
          "Expected more parameters: nothing follows -o, which takes:\n    -o <folder>  "}},
        {{"custom", "pi", "-mode:swap", "-swap:raid0"}, "", {"Expected more parameters.\n-swap:raid0 takes"}},
        {{"benchio", "-swap:raid3"}, "", {"Expected more parameters.\n-swap:raid3 takes"}},
        // A hexadecimal size is told the least hexadecimal size.
        {{"custom", "e", "-hex:50"}, "",
         {"Computation size must be at least 100 decimal digits.\n"
          "50 hexadecimal digits carry 60 decimal digits; the least hexadecimal size is 84.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const ChildResult result = run(c.argv, c.input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        for (const std::string& text : c.texts) {
            EXPECT_TRUE(contains(result.output, text)) << text << "\n" << result.output;
        }
        EXPECT_FALSE(contains(result.output, "Uncaught")) << result.output;
        EXPECT_FALSE(contains(result.output, "too new")) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
    }
}

// The range an out-of-range parameter is refused with is the one this size
// takes: both ends run, and one past either end is refused naming that end.
TEST(RefusalTexts, TheRangeAParameterIsRefusedWithIsTheRangeARunTakes) {
    struct Case {
        const char* algorithm;
        int smallest;
        int largest;
    };
    for (const Case& c : {Case{"-algorithm:brent-refined", 10, 20}, Case{"-algorithm:brent-original", 10, 19}}) {
        SCOPED_TRACE(c.algorithm);
        const auto brent = [&](int k) {
            const std::string constant = "brent:" + std::to_string(k);
            return run({"custom", constant.c_str(), c.algorithm, "-dec:1000", "-od:0"});
        };
        const ChildResult refused = brent(62);
        EXPECT_TRUE(contains(refused.output, "Valid arguments at this size with this algorithm: " +
                                                 std::to_string(c.smallest) + " to " + std::to_string(c.largest) +
                                                 "\n"))
            << refused.output;
        for (int k : {c.smallest, c.largest}) {
            const ChildResult result = brent(k);
            EXPECT_EQ(result.exit_code, 0) << k << "\n" << result.output;
        }
        const ChildResult below = brent(c.smallest - 1);
        EXPECT_EQ(below.exit_code, 1);
        EXPECT_TRUE(contains(below.output, "The smallest parameter that meets the target is " +
                                               std::to_string(c.smallest) + "."))
            << below.output;
        const ChildResult above = brent(c.largest + 1);
        EXPECT_EQ(above.exit_code, 1);
        EXPECT_TRUE(contains(above.output, "The largest parameter that meets the target is " +
                                               std::to_string(c.largest) + "."))
            << above.output;
    }
}

// The notes of "-hex" then "-dec" say what the run then writes: 1,000
// decimal and 831 hexadecimal digits, as the last note says.
TEST(RefusalTexts, DigitNotesSayWhatTheRunWrites) {
    fs::create_directory("X");
    const ChildResult result = run({"custom", "e", "-hex:1000", "-dec:1000", "-o", "X"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string first = "Note: Decimal digits changed to 1,204 to match the hexadecimal digits.\n";
    const std::string last = "Note: Hexadecimal digits changed to 831 to match the decimal digits.\n";
    ASSERT_TRUE(contains(result.output, first)) << result.output;
    ASSERT_TRUE(contains(result.output, last)) << result.output;
    EXPECT_LT(result.output.find(first), result.output.find(last));
    // "2.", then the digits after the point.
    EXPECT_EQ(fs::file_size("X/e - Dec - exp(1).txt"), 2u + 1000u);
    EXPECT_EQ(fs::file_size("X/e - Hex - exp(1).txt"), 2u + 831u);

    // One "-hex" alone changes nothing it does not say, and a "-dec" that
    // keeps its hexadecimal count adds no note.
    const ChildResult kept = run({"custom", "e", "-hex:1000", "-dec:1204", "-od:0"});
    ASSERT_EQ(kept.exit_code, 0) << kept.output;
    EXPECT_EQ(test::count_of(kept.output, "Note: "), 1u) << kept.output;
}

// The validator, given what a computation wrote, passes its validation file
// and names its digit file and its folder as no validation file.
TEST(RefusalTexts, TheValidatorNamesWhatAComputationWrote) {
    fs::create_directory("X");
    ASSERT_EQ(run({"custom", "pi", "-dec:1000", "-o", "X"}).exit_code, 0);
    std::string validation;
    for (const auto& entry : fs::directory_iterator("X")) {
        const std::string name = entry.path().filename().string();
        if (!contains(name, " - Dec - ") && !contains(name, " - Hex - ")) validation = entry.path().string();
    }
    ASSERT_FALSE(validation.empty());
    EXPECT_EQ(run({"validate", validation.c_str()}).exit_code, 0);
    const ChildResult digits = run({"validate", "X/Pi - Dec - Chudnovsky.txt"});
    EXPECT_EQ(digits.exit_code, 1);
    EXPECT_TRUE(contains(digits.output, "Not a validation file")) << digits.output;
    const ChildResult folder = run({"validate", "X"});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_TRUE(contains(folder.output, "\"X\" cannot be opened: it is a folder.")) << folder.output;
}

}  // namespace
}  // namespace kvp::refusal_texts_test
