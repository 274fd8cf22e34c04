// The custom constant and its formula files: where a file is looked for, the
// dialog and the text form that load it, the names' checks, the written
// constant and the algorithm object its formula builds.
#include "formulas/custom_formula_constant.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/series/node_evaluators.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "formulas/formula_node.h"
#include "constants/constants_fixture.h"
#include "formulas/formula_functions.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::failure_of;

namespace fs = std::filesystem;

// The arguments go between the quotes as they are, without escaping, so a caller that wants a
// backslash in a name must write it as the config text needs it. The algorithm names are fixed,
// which leaves the two constant names and the formula to vary.
std::string formula_file(const std::string& name_short, const std::string& formula = "{ E : {} }",
                         const std::string& name_long = "Long Name") {
    return "{ NameShort : \"" + name_short + "\" NameLong : \"" + name_long +
           "\" AlgorithmShort : \"Alg\" AlgorithmLong : \"Algorithm\" Formula : " + formula + " }";
}

void write_file(const fs::path& path, const std::string& text) {
    // A bare name such as "broken.cfg" has an empty parent path, so "." stands in for it and the
    // call finds a folder that already exists.
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a load
    // on the next line reads the whole text.
    std::ofstream(path) << text;
}

// A fixture tree in the test's own folder: the program lives in "app/bin/".
class FormulaFiles : public ::testing::Test {
protected:
    // Ends in "/", because the tests append file names directly and expect the same spelling back
    // in the "Opening:" lines.
    std::string folder;
    void SetUp() override {
        folder = (fs::current_path() / "app" / "bin").string() + "/";
        fs::create_directories(folder);
        // The program folder is a setting outside the fixture object, so it has to be set before a
        // test searches and cleared again in TearDown.
        set_formula_program_folder(folder);
    }
    // Undoes the setting but not the files. Tests that count on a name or an examples folder being
    // absent therefore need a working folder of their own.
    void TearDown() override { set_formula_program_folder(""); }
};

// Seven places with two spellings each give the 14 paths. In each place the name as given comes
// before the one with ".cfg", and "Custom Formulas" comes before "Test Formulas". The working
// folder is searched without those two subfolders.
TEST_F(FormulaFiles, CandidatesGoFromTheWorkingFolderToOneLevelAboveTheProgram) {
    const std::vector<std::string> expected = {
        "f", "f.cfg", "D/f", "D/f.cfg", "D/Custom Formulas/f", "D/Custom Formulas/f.cfg", "D/Test Formulas/f",
        "D/Test Formulas/f.cfg", "D/../f", "D/../f.cfg", "D/../Custom Formulas/f", "D/../Custom Formulas/f.cfg",
        "D/../Test Formulas/f", "D/../Test Formulas/f.cfg",
    };
    const auto candidates = formula_candidate_paths("f", "D/");
    // Copying into a vector of strings compares the paths by their exact text, so "D/../f" must
    // stay unnormalized.
    EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.end()), expected);
}

TEST_F(FormulaFiles, TheFirstReadableCandidateWinsAndIsNamed) {
    write_file(folder + "Custom Formulas/pi-agm.cfg", formula_file("beside"));
    // "up" matches the last of the 14 candidates, one level above the program, while "pi-agm"
    // matches the sixth. Between them they show that the search runs through to its end.
    write_file(folder + "../Test Formulas/up.cfg", formula_file("above"));
    CustomFormulaConstant constant;
    {
        ConsoleCapture console;
        constant.parse_parameter("pi-agm");
        // Comparing the whole output also shows that the candidates tried before the match leave
        // no trace on the console.
        EXPECT_EQ(console.output(), "\nOpening: " + folder + "Custom Formulas/pi-agm.cfg\n\n\n");
    }
    EXPECT_EQ(constant.name_short(), "beside");
    {
        ConsoleCapture console;
        // The same object is loaded again, so a successful load must replace the names left by the
        // one before.
        constant.parse_parameter("up");
    }
    EXPECT_EQ(constant.name_short(), "above");

    // A file of the same name in the working folder hides the one beside
    // the program.
    write_file("pi-agm.cfg", formula_file("here"));
    {
        ConsoleCapture console;
        constant.parse_parameter("pi-agm");
        EXPECT_EQ(console.output(), "\nOpening: pi-agm.cfg\n\n\n");
    }
    EXPECT_EQ(constant.name_short(), "here");
}

TEST_F(FormulaFiles, AFileThatDoesNotParseStopsTheSearch) {
    write_file("broken.cfg", "{ NameShort : ");
    // This valid file stands later in the candidate order. Were the search to go on after the
    // broken one, the load would succeed and the name would become "good".
    write_file(folder + "Custom Formulas/broken.cfg", formula_file("good"));
    CustomFormulaConstant constant;
    ConsoleCapture console;
    EXPECT_THROW(constant.parse_parameter("broken"), ParseException);
    // The failed load leaves the constant as it was built, with its default name "e".
    EXPECT_EQ(constant.name_short(), "e");
    // A folder of that name cannot be read as a file: the search goes on.
    fs::create_directories("dir.cfg");
    // For "dir.cfg" the first candidate is the folder, the second, "dir.cfg.cfg", does not exist,
    // and the third is this file beside the program.
    write_file(folder + "dir.cfg", formula_file("file"));
    constant.parse_parameter("dir.cfg");
    EXPECT_EQ(constant.name_short(), "file");
}

TEST_F(FormulaFiles, TextFormRefusesNothingAndWhatIsNotThere) {
    CustomFormulaConstant constant;
    ConsoleCapture console;
    // An empty name is refused with its own exception type, not reported as a file that was not
    // found.
    auto failure = failure_of([&] { constant.parse_parameter(""); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.function, "");
    EXPECT_EQ(failure.message, "No formula file specified.");
    try {
        constant.parse_parameter("nowhere");
        // Without this line a call that raises nothing would skip the catch block and its checks,
        // and the test would pass unnoticed.
        ADD_FAILURE() << "nothing raised";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "");
        // The exception carries the name as it was given, not one of the candidate paths built
        // from it.
        EXPECT_EQ(e.path, "nowhere");
        // The 16 characters are the 15 of "File not found." and the line break, so the hint about
        // folders starts on a line of its own.
        EXPECT_EQ(e.message.substr(0, 16), "File not found.\n");
        EXPECT_NE(e.message.find("\"Custom Formulas/\""), std::string::npos) << e.message;
        // No examples beside the program: none are listed.
        EXPECT_EQ(e.message.find("Example formulas"), std::string::npos) << e.message;
    }
    // This is the output of both failed calls together; neither gets as far as an "Opening:" line.
    EXPECT_EQ(console.output(), "\n\n");
    EXPECT_EQ(constant.name_short(), "e");
}

// A name not found lists the examples beside the program by the names that
// find them; those one folder up only when there are none beside it.
TEST_F(FormulaFiles, NameNotFoundListsTheExampleFormulas) {
    fs::create_directories(folder + "../Custom Formulas");
    write_file(folder + "../Custom Formulas/above.cfg", formula_file("above"));
    CustomFormulaConstant constant;
    ConsoleCapture console;
    // Returns the message by value so it outlives the exception. If nothing is raised, the fixed
    // text comes back instead and makes the next check fail with a readable reason.
    auto message_for = [&](const std::string& name) {
        try {
            constant.parse_parameter(name);
        } catch (const FileIO::FileException& e) {
            return e.message;
        }
        return std::string("nothing raised");
    };
    std::string message = message_for("pi-bbpp");
    EXPECT_NE(message.find("\nExample formulas (custom:<name>): above"), std::string::npos) << message;

    fs::create_directories(folder + "Custom Formulas");
    // Written out of order and with two names that must not be listed: "notes.txt" has another
    // ending, and ".cfg" has nothing before it. The expected list is sorted and drops the ending.
    for (const char* name : {"zeta.cfg", "alpha.cfg", "notes.txt", ".cfg"}) {
        write_file(folder + "Custom Formulas/" + name, formula_file("x"));
    }
    message = message_for("pi-bbpp");
    // Taking the text from the last line break to the end makes this an exact match, so "above"
    // from the upper folder must be gone and nothing may follow "zeta".
    EXPECT_EQ(message.substr(message.rfind('\n')), "\nExample formulas (custom:<name>): alpha zeta") << message;
    // A listed name is found by what the line gives.
    EXPECT_NO_THROW(constant.parse_parameter("alpha"));
}

TEST_F(FormulaFiles, DialogLoadsCancelsAndReports) {
    write_file("ok.cfg", formula_file("loaded"));
    write_file("bad.cfg", formula_file("x:y"));
    const std::string prompt =
        "\n\n\nCustom Constant with User-Defined Formula:\n\n\n"
        "Enter Path of Formula File:  (enter nothing to cancel)\n"
        "Examples can be found in the \"Custom Formulas\" folder.\n\n"
        "File: ";
    // One dialog session: the typed input, whether prompt_parameter() returns true, and the start
    // of what it prints after the prompt.
    struct Case {
        const char* input;
        bool loaded;
        const char* after_prompt;  // what follows the prompt, up to the pause
    };
    // A successful load prints two "Opening:" lines, first the path that was found ("ok.cfg"),
    // then the name as typed ("ok"). The bad file prints just the first, as its name check fails
    // after it is opened.
    const Case cases[] = {
        {"\n", false, ""},
        {"", false, ""},  // end of input
        {"ok\n", true, "\nOpening: ok.cfg\n\n\n\nOpening: ok\n\n"},
        {"missing\n", false, "\n\n\nFile not found."},
        {"bad\n", false, "\nOpening: bad.cfg\n\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        CustomFormulaConstant constant;
        // pause_level is global. It is restored right after the dialog returns and before the
        // checks, so an ASSERT that leaves the test early cannot pass the changed value on to
        // other tests.
        const int32_t saved = pause_level;
        pause_level = -2;
        ConsoleCapture console(c.input, false);
        const bool result = constant.prompt_parameter();
        pause_level = saved;
        EXPECT_EQ(result, c.loaded);
        EXPECT_EQ(constant.name_short(), c.loaded ? "loaded" : "e");
        const std::string output = console.output();
        // Must be an ASSERT: on output shorter than the prompt, the substr() below would throw for
        // a start position past the end.
        ASSERT_EQ(output.substr(0, prompt.size()), prompt);
        // Compares just as many characters as the case gives. For the two cancelled cases that is
        // zero, so they check nothing past the prompt.
        EXPECT_EQ(output.substr(prompt.size(), std::string(c.after_prompt).size()), c.after_prompt);
        // The refused name reaches the user as console text; the dialog returns false and lets no
        // exception out.
        if (std::string(c.input) == "bad\n") {
            EXPECT_NE(output.find("Invalid character in name: :"), std::string::npos) << output;
        }
    }
}

TEST(CustomFormulaNames, LimitsAndCharactersOfEachName) {
    std::string e50;
    // The two-byte character tells a limit in characters from one in bytes: 50 of them load, and
    // one more "a" makes 51 and is refused.
    for (int i = 0; i < 50; i++) e50 += "\xC3\xA9";  // 50 characters, 100 bytes
    struct Case {
        std::string name_short;
        std::string name_long;
        const char* function;  // empty: loads
        const char* message;
    };
    // The short name refuses ":", "|" and the backslash, while the long name "a:b|c?" loads;
    // control characters and ASCII 127 are refused in both. The literal "a\\\\b" puts two
    // backslashes into the config text.
    const Case cases[] = {
        {e50, e50, "", ""},
        {e50 + "a", "n", "NameShort", "String cannot be longer than 50 characters."},
        {"n", e50 + "a", "NameLong", "String cannot be longer than 50 characters."},
        {"a:b", "n", "NameShort", "Invalid character in name: :"},
        {"n", "a:b|c?", "", ""},
        {"a|b", "n", "NameShort", "Invalid character in name: |"},
        {"a\\\\b", "n", "NameShort", "Invalid character in name: \\"},
        {"a\x01", "n", "NameShort", "Control characters are not allowed in name."},
        {"n", "a\x1F", "NameLong", "Control characters are not allowed in name."},
        {"a\x7F", "n", "NameShort", "ASCII 127 is not allowed in name."},
        {"n", "a\x7F", "NameLong", "ASCII 127 is not allowed in name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_short + " / " + c.name_long);
        // Parsed outside failure_of, so that a syntax error in the text cannot be taken for the
        // failure of a name check.
        const auto node = parse_config_document(formula_file(c.name_short, "{ E : {} }", c.name_long));
        const auto failure = failure_of([&] { load_custom_formula_constant(*node); });
        EXPECT_EQ(failure.function, c.function);
        EXPECT_EQ(failure.message, c.message);
    }
    // The algorithm names follow the same rules.
    const auto algorithm = parse_config_document(
        R"({ NameShort : "n" NameLong : "n" AlgorithmShort : "a/b" AlgorithmLong : "a" Formula : { E : {} } })");
    EXPECT_EQ(failure_of([&] { load_custom_formula_constant(*algorithm); }).function, "AlgorithmShort");
}

TEST(CustomFormulaNames, MissingKeysComeBeforeTheFormulaAndExtraKeysAreIgnored) {
    const auto missing = parse_config_document(
        R"({ NameShort : "n" NameLong : "n" AlgorithmShort : "a" Formula : { NoSuchFunction : {} } })");
    // The text has two faults, no AlgorithmLong and an unknown function. The exception type shows
    // which is met first: the keys are read before the formula is built.
    const auto failure = failure_of([&] { load_custom_formula_constant(*missing); });
    EXPECT_EQ(failure.type, "KeyNotFoundException");
    const auto extra = parse_config_document(
        R"({ Comment : "mine" NameShort : "n" NameLong : "n" AlgorithmShort : "a" AlgorithmLong : "b")"
        R"( Formula : { E : {} } })");
    EXPECT_EQ(load_custom_formula_constant(*extra)->algorithm_name(), "b");
}

TEST(CustomFormulaConstantObject, WrittenConstantLoadsBackTheSame) {
    const auto node = parse_config_document(formula_file("w", "{ E : { Power : -1 } }", "written"));
    const auto constant = load_custom_formula_constant(*node);
    const auto written = constant->write_constant();
    EXPECT_EQ(test::keys_of(*written),
              (std::vector<std::string>{"NameShort", "NameLong", "AlgorithmShort", "AlgorithmLong", "Formula"}));
    const auto again = load_custom_formula_constant(*written);
    // Compares the text of both written forms, since the second load builds objects of its own.
    EXPECT_EQ(again->write_constant()->to_text(0), written->to_text(0));
    EXPECT_EQ(again->name_long(), "written");
    // A copy shares the formula, it does not copy it.
    const auto copy = constant->clone();
    // Compares pointers, not contents. The cast to a reference throws if clone() returns some
    // other type.
    EXPECT_EQ(dynamic_cast<const CustomFormulaConstant&>(*copy).formula_root, constant->formula_root);
}

TEST(CustomFormulaConstantObject, AlgorithmScreenShowsTheFormula) {
    const auto node = parse_config_document(formula_file("s", "{ E : { Power : -1 } }"));
    const auto constant = load_custom_formula_constant(*node);
    const int32_t saved = pause_level;
    pause_level = -2;
    ConsoleCapture console({}, false);
    constant->algorithm_screen();
    pause_level = saved;
    const std::string expected = "Custom Formula:\n\n" + constant->formula_object->to_text(0) + "\n";
    EXPECT_EQ(console.output().substr(0, expected.size()), expected);
    EXPECT_NE(console.output().find("Power"), std::string::npos);
    // The compute menu reaches the screen as the constant's algorithm menu.
    const std::string screen = console.take();
    pause_level = -2;
    static_cast<ConstantDescriptor&>(*constant).algorithm_menu();
    pause_level = saved;
    EXPECT_EQ(console.output(), screen);
}

// An evaluator with given figures, and a node that builds it and records
// what it was asked for.
class FixedEvaluator final : public FormulaEvaluatorB {
public:
    FixedEvaluator(uint64_t words, uint64_t bytes) {
        // Set in the body because these members belong to the base class and cannot stand in this
        // constructor's initializer list.
        result_words = words;
        workspace_bytes = bytes;
    }
    void run(bool& separated, const ComputeContext&, ConsoleStatus*, const VariableTableB&, BigFloat64&,
             const AlignedBufferC&) const override {
        separated = false;
    }
};

class FixedNode final : public FormulaNode {
public:
    // Mutable because make_evaluator_b() is const and still has to record its arguments.
    mutable uint64_t asked_n = 0;
    mutable uint64_t asked_tds = 0;
    FixedNode() : FormulaNode(nullptr) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override {
        asked_n = n;
        asked_tds = tds;
        // Three words more than asked make the result length differ from the precision, so a
        // mix-up of the two shows. The 1000 bytes are no multiple of 64, which shows that the
        // workspace is added unrounded.
        return std::make_unique<FixedEvaluator>(n + 3, 1000);
    }
};

TEST(CustomFormulaConstantObject, MemoryAlgorithmHoldsTheFormulasEvaluator) {
    auto node = std::make_shared<FixedNode>();
    // The config object and the node are independent here: the evaluator comes from the node,
    // whatever the text says. The test keeps its own pointer to the node to read what was asked of
    // it.
    CustomFormulaConstant constant("n", "N", "a", "Alg", parse_config_document("{ E : {} }"), node);
    struct Case {
        uint64_t precision;
        uint64_t tasks;
        uint64_t expected_tasks;
        uint64_t formula_bytes;
    };
    // (precision + 3) words in whole 64-byte lines, then the workspace.
    const Case cases[] = {{5, 8, 8, 64 + 1000}, {13, 0, 1, 128 + 1000}, {14, 3, 3, 192 + 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        constant.set_precision(c.precision);
        const auto algorithm = constant.make_ram_algorithm(c.tasks, 0);
        ASSERT_TRUE(algorithm);
        EXPECT_EQ(node->asked_n, c.precision);
        EXPECT_EQ(node->asked_tds, c.expected_tasks);
        EXPECT_EQ(algorithm->short_name(), "a");
        EXPECT_EQ(algorithm->long_name(), "Alg");
        EXPECT_EQ(algorithm->result_length(), c.precision + 3);
        ASSERT_EQ(algorithm->items.size(), 1u);
        EXPECT_EQ(std::string(algorithm->items[0].name), "Formula");
        EXPECT_EQ(algorithm->items[0].bytes, c.formula_bytes);
    }
    // The node has no swap form: the constant has no swap algorithm.
    EXPECT_EQ(constant.make_swap_algorithm(SwapSizingContext{}, 0), nullptr);
}

// AGM(1, sqrt 2) built in code as a node would build it.
class AgmNode final : public FormulaNode {
public:
    AgmNode() : FormulaNode(nullptr) {}
    std::unique_ptr<FormulaEvaluatorB> make_evaluator_b(uint64_t n, uint64_t tds) const override {
        // The outer evaluator takes ownership of the one for its argument, and both are built for
        // the same n and tds.
        return std::make_unique<FormulaB_AGM1>(std::make_unique<FormulaB_SqrtWord>(2, n, tds), n, tds);
    }
};

TEST(CustomFormulaConstantObject, MemoryAlgorithmRunsItsFormulaInItsOwnItem) {
    const ComputeContext ctx = test::constants_context(2);
    for (const uint64_t words : {100u, 1000u}) {
        SCOPED_TRACE(words);
        CustomFormulaConstant constant("agm", "AGM", "a", "AGM", parse_config_document("{ AGM : { Sqrt : 2 } }"),
                                       std::make_shared<AgmNode>());
        constant.set_precision(words);
        const auto algorithm = constant.make_ram_algorithm(2, 0);
        ASSERT_EQ(algorithm->items.size(), 1u);
        // The result is rounded up to whole 64-byte lines and the scratch is added as it is: a
        // result of 101 words, 808 bytes, would count as 832.
        EXPECT_EQ(algorithm->items[0].bytes,
                  (8 * algorithm->result_length() + 63) / 64 * 64 + algorithm->scratch_bytes());
        // The buffers get exactly the sizes the algorithm states, so the run has to manage with
        // its own figures.
        test::ConstantRun run(algorithm->result_length(), algorithm->scratch_bytes());
        bool fresh = true;
        algorithm->run(fresh, ctx, nullptr, run.D.view, run.buffer());
        EXPECT_TRUE(run.intact());
        test::MpfrValue want(test::oracle_bits(words));
        test::MpfrValue root(test::oracle_bits(words));
        mpfr_sqrt_ui(root, 2, MPFR_RNDN);
        mpfr_set_ui(want, 1, MPFR_RNDN);
        // want is input and output at once, which MPFR permits; it enters as 1 and leaves as the
        // AGM.
        mpfr_agm(want, want, root, MPFR_RNDN);
        // Agreement is asked for to the requested precision, not to the full length of the result.
        EXPECT_TRUE(test::agrees_to(run.D.view, want, words));
        EXPECT_FALSE(fresh);
    }
}

}  // namespace
}  // namespace kvp
