// Whole runs whose refusal or note must be true: each names what is wrong
// and what is valid there, and what it calls valid is what a run takes. No
// command line ends in an exception no one reports.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_test_util.h"
#include "platform/system/stopwatch.h"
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

// ---------------------------------------------------------------------------
// Values taken: a refused value names itself and what is taken; a value the
// program changes says to what; and each end a refusal states is taken, one
// past it refused.

// "-C" takes -1 (one file), 0 (text) and this, as its refusal says.
constexpr const char* kCompressTakes =
    "-C:<n>, -compress:<n>               compressed files of n digits each, 1,000,000 to 1,000,000,000,000,050 "
    "(0: text, -1: one file)\n";

// A computation's settings file: 1,000 digits of Pi into compressed files in
// the folder "out", with these tasks and digits per file.
void write_values_config(const std::string& name, const std::string& tasks, const std::string& per_file) {
    fs::create_directory("out");
    test::write_whole_file(name, "{\n"
                                 "    Action : \"CustomCompute\"\n"
                                 "    CustomCompute : {\n"
                                 "        Constant : { Constant : \"pi\" Algorithm : \"chudnovsky\" }\n"
                                 "        ComputeSize : { DecimalDigits : 1000 EnableHexDigits : \"true\" }\n"
                                 "        Output : {\n"
                                 "            Framework : \"kqd\"\n"
                                 "            Path : \"out\"\n"
                                 "            DigitsPerFile : " + per_file + "\n"
                                 "            RawIO : \"true\"\n"
                                 "        }\n"
                                 "        OutputVerify : \"true\"\n"
                                 "        Mode : \"ram\"\n"
                                 "        Parallelism : {\n"
                                 "            TaskDecomposition : " + tasks + "\n"
                                 "            Framework : \"pushpool\"\n"
                                 "            WorkerThreads : 0\n"
                                 "            Randomization : \"true\"\n"
                                 "            MaxSequentialDispatch : 64\n"
                                 "        }\n"
                                 "        Allocator : {\n"
                                 "            Allocator : \"mmap\"\n"
                                 "            LargePages : \"attempt\"\n"
                                 "            LockedPages : \"attempt\"\n"
                                 "        }\n"
                                 "    }\n"
                                 "}\n");
}

// A case's name in a trace: its last word, or its menu answers on one line.
std::string case_name(const std::string& last_word, std::string input) {
    if (!last_word.empty()) return last_word;
    for (char& c : input) {
        if (c == '\n') c = ' ';
    }
    return input;
}

// The line a settings file's refusal names its key with, but for the line
// number: "The key "<key>" of the object "CustomCompute" > "<object>" holds
// <value> (line".
std::string key_line(const char* key, const char* object, const char* value) {
    return std::string("The key \"") + key + "\" of the object \"CustomCompute\" > \"" + object + "\" holds " +
           value + " (line ";
}

TEST(TakenValues, EachRefusalNamesTheValueAndWhatIsTaken) {
    write_values_config("tasks-0.cfg", "0", "0");
    write_values_config("tasks-65537.cfg", "65537", "0");
    write_values_config("per-file-minus-2.cfg", "4", "-2");
    write_values_config("per-file-999999.cfg", "4", "999999");
    struct Case {
        std::vector<const char*> argv;
        const char* input;
        std::vector<std::string> texts;  // what is wrong, then what is taken
    };
    const Case cases[] = {
        // The option's own values, under the key as typed.
        {{"custom", "pi", "-dec:1000", "-C:-2"}, "",
         {"Invalid Parameter: -C:-2\n", "\"-2\" is no value of -C; it takes:\n    " + std::string(kCompressTakes)}},
        {{"custom", "pi", "-dec:1000", "-compress:999999"}, "",
         {"Invalid Parameter: -compress:999999\n",
          "\"999999\" is no value of -compress; it takes:\n    " + std::string(kCompressTakes)}},
        // A settings file's refusal names its key, its object and its file.
        {{"config", "tasks-0.cfg"}, "",
         {"Task decomposition must be between 1 and 65,536.\n" + key_line("TaskDecomposition", "Parallelism", "0"),
          " of \"tasks-0.cfg\").\n"}},
        {{"config", "tasks-65537.cfg"}, "",
         {"Task decomposition must be between 1 and 65,536.\n" +
              key_line("TaskDecomposition", "Parallelism", "65537"),
          " of \"tasks-65537.cfg\").\n"}},
        {{"config", "per-file-minus-2.cfg"}, "",
         {"DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050.\n" +
              key_line("DigitsPerFile", "Output", "-2"),
          " of \"per-file-minus-2.cfg\").\n"}},
        {{"config", "per-file-999999.cfg"}, "",
         {"DigitsPerFile must be at least 1,000,000 digits.\n" + key_line("DigitsPerFile", "Output", "999999"),
          " of \"per-file-999999.cfg\").\n"}},
        // The custom menu's prompts state what their setters take.
        {{}, "3\n3\n99999999999999999999999\n", {"Digits: Out of range: 100 to 1,000,000,000,000,050\nDigits: "}},
        {{}, "3\n4\n99999999999999999999999\n",
         {"Digits: Out of range: 0 (off) or 84 to 830,482,023,721,882\nDigits: "}},
        {{}, "3\n25\n", {"option: Out of range: 0 to 9, 20 or 21\noption: "}},
        {{}, "3\n7\n2\n25\n", {"option: Out of range: 0 to 12, 20 or 21\noption: "}},
        {{}, "3\n5\n1\n2\n3\n99999999999999999999999\n",
         {"Digits per file (0 for one file only): Out of range: 0 (one file) or 1,000,000 to "
          "1,000,000,000,000,050\nDigits per file (0 for one file only): "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(case_name(c.argv.empty() ? "" : c.argv.back(), c.input));
        const ChildResult result = run(c.argv, c.input);
        // A refused command line ends with 1, a menu at the end of its input.
        EXPECT_EQ(result.exit_code, 1) << result.output;
        for (const std::string& text : c.texts) {
            EXPECT_TRUE(contains(result.output, text)) << text << "\n" << result.output;
        }
        EXPECT_FALSE(contains(result.output, "must be between 0 and")) << result.output;
        EXPECT_FALSE(contains(result.output, "18,446,744,073,709,551,615")) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
    }
}

// What a refusal states is what a run takes: each end it names is taken,
// each value one past an end refused. A taken command line or settings file
// runs; a taken menu answer shows on the next screen.
TEST(TakenValues, EachStatedEndIsTakenAndOnePastItRefused) {
    struct Case {
        std::vector<std::string> argv;
        std::string input;
        bool taken;
        std::string text;  // taken: what the run shows; refused: its refusal
    };
    std::vector<Case> cases;
    const auto compress = [&](const char* value, bool taken) {
        const std::string word = std::string("-C:") + value;
        const std::string refusal = "\"" + std::string(value) + "\" is no value of -C; it takes:\n";
        cases.push_back(
            {{"custom", "pi", "-dec:1000", "-o", "out", word}, "", taken, taken ? "Validation File: " : refusal});
    };
    for (const char* value : {"-1", "0", "1000000", "1000000000000050"}) compress(value, true);
    for (const char* value : {"-2", "999999", "1000000000000051"}) compress(value, false);
    const auto settings = [&](const std::string& tasks, const std::string& per_file, const char* refusal) {
        const std::string name = "tasks-" + tasks + "-per-file-" + per_file + ".cfg";
        write_values_config(name, tasks, per_file);
        cases.push_back({{"config", name}, "", refusal == nullptr, refusal == nullptr ? "Validation File: " : refusal});
    };
    const char* const tasks_range = "Task decomposition must be between 1 and 65,536.\n";
    settings("1", "0", nullptr);
    settings("65536", "1000000", nullptr);
    settings("0", "0", tasks_range);
    settings("65537", "0", tasks_range);
    settings("4", "1000000000000050", nullptr);
    settings("4", "999999", "DigitsPerFile must be at least 1,000,000 digits.\n");
    settings("4", "1000000000000051", "DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050.\n");
    // The digit prompts of the custom menu, then the line the next screen shows.
    const auto answer = [&](const std::string& input, bool taken, const std::string& text) {
        cases.push_back({{}, input, taken, text});
    };
    answer("3\n3\n100\n", true, "  3     Decimal Digits:         100\n");
    answer("3\n3\n1000000000000050\n", true, "  3     Decimal Digits:         1,000,000,000,000,050\n");
    answer("3\n3\n99\n", false, "Computation size must be at least 100 decimal digits.\n");
    answer("3\n3\n1000000000000051\n", false,
           "Computation size cannot be larger than 1,000,000,000,000,050 decimal digits.\n");
    answer("3\n4\n0\n", true, "  4     Hexadecimal Digits:     Disabled\n");
    answer("3\n4\n84\n", true, "  4     Hexadecimal Digits:     84\n");
    answer("3\n4\n830482023721882\n", true, "  4     Hexadecimal Digits:     830,482,023,721,882\n");
    answer("3\n4\n83\n", false, "the least hexadecimal size is 84.\n");
    answer("3\n4\n830482023721883\n", false, "the largest hexadecimal size is 830,482,023,721,882.\n");
    // The list's own options: the last before each gap opens its screen.
    answer("3\n9\n", true, "Memory Settings");
    answer("3\n20\n", true, "Enter path of configuration file.");
    answer("3\n7\n2\n12\n", true, "Memory Settings");
    answer("3\n22\n", false, "option: Out of range: 0 to 9, 20 or 21\n");
    answer("3\n7\n2\n22\n", false, "option: Out of range: 0 to 12, 20 or 21\n");
    // Digits per file.
    const std::string per_file = "3\n5\n1\n2\n3\n";
    answer(per_file + "0\n", true, "Split Output:   Do not split. Write all digits to a single file.\n");
    answer(per_file + "1000000\n", true, "Split into 1,000,000 digits per file.\n");
    answer(per_file + "1000000000000050\n", true, "Split into 1,000,000,000,000,050 digits per file.\n");
    answer(per_file + "999999\n", false, "DigitsPerFile must be at least 1,000,000 digits.\n");
    answer(per_file + "1000000000000051\n", false, "Out of range: 0 (one file) or 1,000,000 to ");

    for (const Case& c : cases) {
        SCOPED_TRACE(case_name(c.argv.empty() ? "" : c.argv.back(), c.input));
        fs::remove_all("out");
        fs::create_directory("out");
        std::vector<const char*> argv;
        for (const std::string& word : c.argv) argv.push_back(word.c_str());
        const ChildResult result = run(argv, c.input);
        EXPECT_TRUE(contains(result.output, c.text)) << c.text << "\n" << result.output;
        if (!c.argv.empty()) {
            EXPECT_EQ(result.exit_code, c.taken ? 0 : 1) << result.output;
        }
        if (!c.taken) continue;
        for (const char* refusal : {"Out of range", "Invalid Parameter", "must be", "cannot be larger"}) {
            EXPECT_FALSE(contains(result.output, refusal)) << refusal << "\n" << result.output;
        }
    }
}

// Time in the child that leaps a million seconds at every look, so that a
// test of any length ends after each worker's first step.
struct LeapClock {
    static inline std::atomic<int64_t> ns{1'000'000'000'000};
    static constexpr int64_t leap = 1'000'000'000'000'000;
    static int64_t monotonic() { return ns.fetch_add(leap) + leap; }
    static int time_of_day(WallTime& time) {
        const int64_t now = ns.fetch_add(leap) + leap;
        time = {now / 1'000'000'000, (now % 1'000'000'000) / 1000};
        return 0;
    }
    static void install() {
        set_monotonic_clock_call(&monotonic);
        set_time_of_day_call(&time_of_day);
    }
};

// The stress test's times: a value moved into its range says to what, as
// the screen then shows it; the ends of the ranges "stress -h" states pass
// unchanged and unremarked.
TEST(TakenValues, AStressTimeTheProgramChangesIsSaid) {
    const std::string per_test_range = ": a test runs 1 to 1,000,000 seconds.\n";
    const std::string total_range = ": a limit is 1 to 1,000,000 seconds, or 0 for none.\n";
    struct Case {
        std::vector<const char*> options;
        const char* input;  // the menu's, when no options
        const char* shown;  // the screen's time limit line, after its label
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {{"-D:0", "-TL:1"}, "", "1 second per test / 1 second total\n",
         {"Note: Time per test raised to 1 second" + per_test_range}},
        {{"-D:1000001", "-TL:1000000"}, "", "1,000,000 seconds per test / 1,000,000 seconds total\n",
         {"Note: Time per test lowered to 1,000,000 seconds" + per_test_range}},
        {{"-D:1000000", "-TL:1000001"}, "", "1,000,000 seconds per test / 1,000,000 seconds total\n",
         {"Note: Total time limit lowered to 1,000,000 seconds" + total_range}},
        {{"-D:1", "-TL:1"}, "", "1 second per test / 1 second total\n", {}},
        {{"-D:1000000", "-TL:1000000"}, "", "1,000,000 seconds per test / 1,000,000 seconds total\n", {}},
        // The menu's answers: 4 the time per test, 5 the total.
        {{}, "1\n4\n2000000\n", "1,000,000 seconds per test",
         {"Note: Time per test lowered to 1,000,000 seconds" + per_test_range}},
        {{}, "1\n5\n2000000\n", "120 seconds per test / 1,000,000 seconds total\n",
         {"Note: Total time limit lowered to 1,000,000 seconds" + total_range}},
        {{}, "1\n4\n1000000\n5\n1000000\n", "1,000,000 seconds per test / 1,000,000 seconds total\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(case_name(c.options.empty() ? "" : c.options.front(), c.input));
        std::vector<const char*> argv;
        if (!c.options.empty()) {
            argv = {"stress", "BKT", "-M:32M"};
            argv.insert(argv.end(), c.options.begin(), c.options.end());
        }
        argv.insert(argv.begin(), "priority:0");
        const ChildResult result = test::program_in_child(argv, c.input, LeapClock::install);
        // A menu ends with its input.
        EXPECT_EQ(result.exit_code, c.options.empty() ? 1 : 0) << result.output;
        EXPECT_TRUE(contains(result.output, std::string("  4/5 Time Limit:         ") + c.shown))
            << c.shown << "\n" << result.output;
        for (const std::string& note : c.notes) {
            EXPECT_EQ(test::count_of(result.output, note), 1u) << note << "\n" << result.output;
        }
        if (c.notes.empty()) {
            EXPECT_FALSE(contains(result.output, "Note: ")) << result.output;
        }
        // The note follows the answer or the command line, after the first
        // screen; the menu's next screen shows the time it names.
        if (!c.notes.empty()) {
            const size_t note = result.output.find(c.notes.front());
            EXPECT_LT(result.output.find("Component Stress Tester"), note) << result.output;
            if (c.options.empty()) {
                EXPECT_LT(note, result.output.rfind(std::string("  4/5 Time Limit:         ") + c.shown))
                    << result.output;
            }
        }
    }
}

}  // namespace
}  // namespace kvp::refusal_texts_test
