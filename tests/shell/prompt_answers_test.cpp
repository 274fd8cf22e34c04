// What a user types at the program's prompts, through the whole program: a
// path copied with its quotes or with blanks around it names the file meant
// at every path prompt; a file a menu cannot create in a folder that is
// there says so; an answer below or above a count prompt's range is refused
// with the answers taken, never read as a number nobody typed, and the next
// answer is taken.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_calls.h"
#include "platform/files/file_test_util.h"
#include "session/validation_fixture.h"
#include "shell/program_child.h"
#include "shell/program_output.h"

namespace kvp::prompt_answers_test {
namespace {

namespace fs = std::filesystem;

using test::ChildResult;
using test::contains;

ChildResult run(std::vector<const char*> argv, const std::string& input) {
    argv.insert(argv.begin(), {"pause:-2", "priority:0"});
    return test::program_in_child(argv, input);
}

// A path as a user may type it: copied with quotes, with blanks around, both.
struct Form {
    const char* name;
    std::string (*typed)(const std::string& path);
};
const Form kForms[] = {
    {"double quotes", [](const std::string& path) { return "\"" + path + "\""; }},
    {"blanks around", [](const std::string& path) { return "  " + path + " \t"; }},
    {"quoted, blanks around", [](const std::string& path) { return "  \"" + path + "\"  "; }},
    {"single quotes", [](const std::string& path) { return "'" + path + "'"; }},
};

// "3." and a million and twenty digits that differ from place to place.
void write_digit_file(const std::string& path) {
    std::string text = "3.";
    uint64_t x = 7;
    for (int i = 0; i < 1000020; i++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        text += static_cast<char>('0' + (x >> 33) % 10);
    }
    test::write_whole_file(path, text);
}

TEST(PathPrompts, TheDigitViewersPromptsTakeAPathQuotedOrWithBlanksAround) {
    write_digit_file("source.txt");
    fs::create_directory("out");
    int n = 0;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::string name = "q" + std::to_string(++n);
        // The file's own prompt, then the destination of an extraction.
        const ChildResult result =
            run({"digitviewer"}, form.typed("source.txt") + "\n2\n1\n1000001\n" + form.typed("out/" + name) + "\n");
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(contains(result.output, "Digits after Decimal Place: 1,000,020\n")) << result.output;
        EXPECT_EQ(fs::file_size("out/" + name + ".txt"), 1000003u) << result.output;
    }
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator("out")) made.push_back(entry.path().filename().string());
    EXPECT_EQ(made.size(), std::size(kForms));
}

// The compression's folder: a line that begins with a blank is the working
// folder, whatever follows; otherwise the path as the other prompts take it.
TEST(PathPrompts, TheCompressionsFolderKeepsItsBlankFirstRule) {
    write_digit_file("source.txt");
    fs::create_directory("out");
    struct Case {
        std::string typed;
        const char* made;
    };
    const Case cases[] = {
        {"\"out\"", "out/c1/c1 - 0.kqd"},
        {"'out'  ", "out/c2/c2 - 0.kqd"},
        {"out\t", "out/c3/c3 - 0.kqd"},
        {"  out  ", "c4/c4 - 0.kqd"},
        {"  \"out\"", "c5/c5 - 0.kqd"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string name = "c" + std::to_string(++n);
        const ChildResult result = run({"digitviewer", "source.txt"}, "3\n1000000\n0\n" + name + "\n" + c.typed + "\n");
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(fs::exists(c.made)) << result.output;
    }
}

// Option 5 of a compressed set adds the folder typed, which shows as a
// search path.
TEST(PathPrompts, TheSearchFolderOfASetIsTakenQuotedOrWithBlanksAround) {
    write_digit_file("source.txt");
    const ChildResult made = run({"digitviewer", "source.txt"}, "3\n1000000\n0\nset\n\n");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ASSERT_TRUE(fs::exists("set/set - 0.kqd")) << made.output;
    fs::create_directory("more folder");
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const ChildResult result = run({"digitviewer", "set/set - 0.kqd"}, "5\n" + form.typed("more folder") + "\n");
        // The menu asks again; the end of the input ends it.
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "Search paths:\n    set/\n    more folder/\n")) << result.output;
    }
}

TEST(PathPrompts, TheMenusPromptsTakeAPathQuotedOrWithBlanksAround) {
    ASSERT_TRUE(test::write_bytes("v.txt", test::sealed_validation_text()));
    fs::create_directory("kept");
    int n = 0;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        // The validator's prompt.
        const ChildResult validated = run({"validate"}, form.typed("v.txt") + "\n");
        EXPECT_EQ(validated.exit_code, 0) << validated.output;
        EXPECT_TRUE(contains(validated.output, "Validation Passed!\n")) << validated.output;

        // A settings file saved, then loaded; the digit output's folder.
        const std::string name = "saved" + std::to_string(++n);
        const ChildResult menu = run({}, "3\n3\n10000\n21\n" + form.typed(name) + "\n20\n" + form.typed(name) +
                                             "\n5\n2\n" + form.typed("kept") + "\n");
        EXPECT_EQ(menu.exit_code, 1) << menu.output;
        EXPECT_TRUE(contains(test::read_whole_file(name + ".cfg"), "Action : \"CustomCompute\"")) << menu.output;
        EXPECT_FALSE(contains(menu.output, "Exception Encountered")) << menu.output;
        EXPECT_TRUE(contains(menu.output, "written to.\n\nPath: \n\n=====")) << menu.output;
        EXPECT_TRUE(contains(menu.output, "   2    Output Path:    kept/\n")) << menu.output;
    }
}


// Every menu that creates a file names a folder that makes no files as
// there; one that is missing is only that.
TEST(CreateRefusals, AFolderThatMakesNoFilesIsNamedAsThere) {
    write_digit_file("source.txt");
    fs::create_directory("procfs");
    const std::string no_new_file =
        "Unable to create file.\n\nPath does not exist.\n"
        "The folder \"procfs\" exists, but it cannot be written: no file can be created in it.\n";
    struct Case {
        const char* name;
        std::vector<const char*> argv;
        std::string input;
        std::string path;  // the "Path:" line's start
        std::string explanation;
    };
    const Case cases[] = {
        {"custom compute settings", {}, "3\n21\nprocfs/x\n", "Path:   procfs/x.cfg\n", no_new_file},
        {"stress settings", {}, "1\n10\nprocfs/x\n", "Path:   procfs/x.cfg\n", no_new_file},
        {"extraction", {"digitviewer", "source.txt"}, "2\n1\n1000001\nprocfs/q\n", "Path:   procfs/q.txt.unfinished-",
         no_new_file},
        {"settings in a missing folder", {}, "3\n21\nabsent/x\n", "Path:   absent/x.cfg\n",
         "Unable to create file.\n\nPath does not exist.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv = c.argv;
        argv.insert(argv.begin(), {"pause:-2", "priority:0"});
        const ChildResult result = test::program_in_child(argv, c.input, [] {
            static test::NoNewFilesIn no_new_files({"procfs/"});
            set_file_calls(&no_new_files);
        });
        EXPECT_EQ(result.exit_code, 1) << result.output;
        const size_t path = result.output.find(c.path);
        ASSERT_NE(path, std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.explanation, path), std::string::npos) << result.output;
        EXPECT_EQ(test::count_of(result.output, "Unable to create file."), 1u) << result.output;
    }
    EXPECT_TRUE(fs::is_empty("procfs"));
    EXPECT_FALSE(fs::exists("absent"));
}

// Each count prompt over answers below and above its range: the refusal
// states what is taken, then the next answer is taken and shows. A negative
// answer is never read as the huge number of its two's complement (nor
// lowered or capped from it).
TEST(CountPrompts, AnAnswerBelowOrAboveTheRangeIsRefusedWithTheAnswersTaken) {
    write_digit_file("source.txt");
    const std::string decimal = "Out of range: 100 to 1,000,000,000,000,050\n";
    const std::string hex = "Out of range: 0 (off) or 84 to 830,482,023,721,882\n";
    const std::string per_file = "Out of range: 0 (one file) or 1,000,000 to 1,000,000,000,000,050\n";
    const std::string any_from_1 = "Out of range: 1 to 18,446,744,073,709,551,615\n";
    const std::string any_from_0 = "Out of range: 0 to 18,446,744,073,709,551,615\n";
    struct Case {
        const char* name;
        std::vector<const char*> argv;
        std::string before;  // the answers up to the prompt
        const char* typed;
        std::vector<std::string> refusal;  // in this order
        std::string good;     // the answer then taken, and what follows it
        std::string shown;    // what shows that it was taken
    };
    const std::string below_100 = "Computation size must be at least 100 decimal digits.\n";
    const Case cases[] = {
        {"decimal, negative", {}, "3\n3\n", "-5", {"Digits: " + decimal + "Digits: "}, "10000\n",
         "  3     Decimal Digits:         10,000\n"},
        {"decimal, 99", {}, "3\n3\n", "99", {below_100, decimal}, "10000\n", "  3     Decimal Digits:         10,000\n"},
        {"decimal, one past the top", {}, "3\n3\n", "1000000000000051",
         {"Computation size cannot be larger than 1,000,000,000,000,050 decimal digits.\n", decimal}, "10000\n",
         "  3     Decimal Digits:         10,000\n"},
        {"decimal, past 64 bits", {}, "3\n3\n", "99999999999999999999", {"Digits: " + decimal + "Digits: "},
         "10000\n", "  3     Decimal Digits:         10,000\n"},
        {"hexadecimal, negative", {}, "3\n4\n", "-5", {"Digits: " + hex + "Digits: "}, "0\n",
         "  4     Hexadecimal Digits:     Disabled\n"},
        {"hexadecimal, 83", {}, "3\n4\n", "83",
         {below_100, "83 hexadecimal digits carry 99 decimal digits; the least hexadecimal size is 84.\n", hex}, "0\n",
         "  4     Hexadecimal Digits:     Disabled\n"},
        {"hexadecimal, one past the top", {}, "3\n4\n", "830482023721883",
         {"the largest hexadecimal size is 830,482,023,721,882.\n", hex}, "0\n",
         "  4     Hexadecimal Digits:     Disabled\n"},
        {"hexadecimal, past 64 bits", {}, "3\n4\n", "99999999999999999999", {"Digits: " + hex + "Digits: "}, "0\n",
         "  4     Hexadecimal Digits:     Disabled\n"},
        {"digits per file, negative", {}, "3\n5\n1\n2\n3\n", "-5",
         {"Digits per file (0 for one file only): " + per_file}, "1000000\n", "Split into 1,000,000 digits per file.\n"},
        {"digits per file, 999,999", {}, "3\n5\n1\n2\n3\n", "999999",
         {"DigitsPerFile must be at least 1,000,000 digits.\n" + per_file}, "1000000\n",
         "Split into 1,000,000 digits per file.\n"},
        {"digits per file, one past the top", {}, "3\n5\n1\n2\n3\n", "1000000000000051",
         {"Digits per file (0 for one file only): " + per_file}, "1000000\n", "Split into 1,000,000 digits per file.\n"},
        {"stress time per test, negative", {}, "1\n4\n", "-5", {"Time (seconds) = " + any_from_1}, "10\n",
         "  4/5 Time Limit:         10 seconds per test"},
        {"stress time per test, 0", {}, "1\n4\n", "0", {"Time (seconds) = " + any_from_1}, "10\n",
         "  4/5 Time Limit:         10 seconds per test"},
        {"stress total time, negative", {}, "1\n5\n", "-5", {"Time in seconds (zero disables limit): " + any_from_0},
         "0\n", " seconds per test / Run Forever\n"},
        {"worker threads, negative", {}, "3\n8\n4\n", "-5", {"Threads (0 for unlimited threads): " + any_from_0},
         "8\n", "   4    Worker Threads:             8\n"},
        {"test swap multiply, negative", {}, "6\n4\n3\n", "-5", {"Digits: Out of range: 0 to 1,000,000,000,000,050\n"},
         "5000\n", "  3     Decimal Digits:     5,000\n"},
        {"BBP offset, negative", {"bbp"}, "2\n", "-5", {"Offset: Out of range: 0 to "}, "5\n",
         "  2     Hexadecimal Offset:     5\n"},
        {"viewer starting digit, negative", {"digitviewer", "source.txt"}, "0\n", "-5",
         {"Starting Digit: Out of range: 1 to 1,000,020\n"}, "1\n5\n", "Digits to View: \n81335\n"},
        {"viewer starting digit, one past the end", {"digitviewer", "source.txt"}, "0\n", "1000021",
         {"Starting Digit: Out of range: 1 to 1,000,020\n"}, "1\n5\n", "Digits to View: \n81335\n"},
        {"log formula digits, negative", {}, "6\n1\n2\n", "-5", {"dec = " + any_from_1}, "100\n",
         "Primary Formula:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run(c.argv, c.before + c.typed + "\n" + c.good);
        size_t at = 0;
        for (const std::string& text : c.refusal) {
            at = result.output.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << "\n" << result.output;
        }
        EXPECT_NE(result.output.find(c.shown, at), std::string::npos) << c.shown << "\n" << result.output;
        for (const char* untrue : {"18,446,744,073,709,551,611", "lowered", "capped"}) {
            EXPECT_FALSE(contains(result.output, untrue)) << untrue << "\n" << result.output;
        }
    }
}

}  // namespace
}  // namespace kvp::prompt_answers_test
