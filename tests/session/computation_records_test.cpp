/*
 * Checks how the settings of a computation are read from config text and written back: the
 * constant, the compute size, the digit output and the record that joins them. Accepted inputs are
 * read, written and compared as text with a canonical form, so the order of entries counts.
 * Refused inputs go through expect_rejection(), which compares the exception's type, function and
 * message. Where a reader fills an object that already exists, the tests also check that a refusal
 * leaves its old value in place. The output and round-trip tests make folders by relative path, so
 * they need a writable current folder that no second run is using.
 */
#include "session/computation_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "config/config_test_util.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "digits/digit_output.h"
#include "formulas/custom_formula_constant.h"
#include "formulas/formula_node.h"

namespace kvp {
namespace {

using kvp::test::parse;

using test::failure_of;


// The writer's text keeps the entry order, which equals() ignores.
std::string text_of(const ConfigNode& node) { return node.to_text(); }
// Parsing and writing again drops differences of spacing but keeps the entry order, so an expected
// text can be laid out freely yet must list its entries in the order the writer uses.
std::string canonical(const std::string& text) { return text_of(*parse(text)); }

// The first three parts are pasted in as raw config text, which lets a case put a string, a number
// or an array where an object belongs. Only verify gets quotes here, so a case passes the bare
// word, such as TRUE.
std::string settings_text(const std::string& constant, const std::string& size, const std::string& output,
                          const std::string& verify = "true") {
    return "{ Constant : " + constant + " ComputeSize : " + size + " Output : " + output + " OutputVerify : \"" +
           verify + "\" }";
}

// The ~ in the raw string delimiters is needed by cases further down: a text such as "zeta(3)"
// holds a bracket followed by a quote, which would end a plain raw string early.
const std::string pi_constant = R"~({ Constant : "pi" Algorithm : "chudnovsky" })~";
const std::string default_size = R"~({ DecimalDigits : 50000000 EnableHexDigits : "true" })~";
// The empty path means the current folder, and reading this output probes it. A test that parses
// this text therefore depends on the folder it runs in.
const std::string txt_output = R"~({ Framework : "txt" Path : "" RawIO : "true" })~";

// Entries stand in the order the writer gives them, so the same string serves as input and as
// expected output. The two literals join without a separator; the space that opens the second one
// keeps the entries apart.
const std::string custom_constant =
    R"~({ Constant : "custom" NameShort : "e" NameLong : "Euler's Number" AlgorithmShort : "Taylor")~"
    R"~( AlgorithmLong : "Taylor Series" Formula : { E : { Power : -1 } } })~";

// What the refusals of a key or algorithm list under their first line.
const std::string valid_constants =
    "\nValid constants: sqrt, goldenratio, phi, e, pi, log, zeta3, apery, zeta(3), catalan, lemniscate, gamma, brent, "
    "custom";
// Starts with a line break so that it can be appended straight to "Invalid Algorithm: x". The
// numbers in brackets are accepted as keys too: "2" selects chudnovsky-reduced, while "4" and "01"
// are refused.
const std::string pi_algorithms =
    "\nValid algorithms of pi: chudnovsky (0), ramanujan (1), chudnovsky-reduced (2), ramanujan-reduced (3)";

// One input that must be refused, with what the exception has to report. The message is compared
// whole, so a changed word or list entry in the reader's text fails the case.
struct Rejection {
    std::string text;
    const char* type;
    // Holds whatever the exception names as its place: a function such as load_function(), a
    // formula name such as E, or an empty string where it names none.
    const char* function;
    std::string message;
};

// Runs one refused input through a reader and compares the failure field by field. The checks do
// not stop at the first mismatch, so a wrong exception shows its type, function and message
// together.
void expect_rejection(const Rejection& c, const std::function<void(const ConfigNode&)>& reader) {
    SCOPED_TRACE(c.text);
    // Parsed outside failure_of(), so a syntax error in the case text itself cannot pass for the
    // refusal under test.
    const auto node = parse(c.text);
    const auto failure = failure_of([&] { reader(*node); });
    EXPECT_EQ(failure.type, c.type);
    EXPECT_EQ(failure.function, c.function);
    EXPECT_EQ(failure.message, c.message);
}

// Pins what a default record holds. Other tests lean on it: the constant rejections use the
// default pi as the old value that has to survive.
TEST(ComputationRecordDefaults, NewSettingsComputePiToFiftyMillionDigitsIntoATextFile) {
    const ComputationSettings settings;
    EXPECT_EQ(settings.constant_id, constant_pi);
    EXPECT_EQ(settings.constant->algorithm_key(), "chudnovsky");
    EXPECT_EQ(settings.size.decimal_digits, 50000000u);
    // One decimal digit is worth log 10 / log 16 = 0.830482 hex digits, so 50,000,000 of them need
    // 41,524,101.19, rounded up to 41,524,102.
    EXPECT_EQ(settings.size.hex_digits, 41524102u);
    EXPECT_EQ(settings.size.words, 2595259u);
    EXPECT_STREQ(settings.output->name(), "txt");
    EXPECT_EQ(settings.output->path, "");
    EXPECT_TRUE(settings.verify_output);

    // The defaults must also write out as the shared texts above, which ties those texts to the
    // real defaults: if one changes alone, this fails.
    EXPECT_EQ(text_of(*settings.to_config()),
              canonical(settings_text(pi_constant, default_size, txt_output)));
}

TEST(ComputationRecordConstant, KeysAndAliasesAreWrittenBackInCanonicalForm) {
    // The expected id is a plain number, so renumbering the constants fails here even if the code
    // stays consistent with itself. The cases cover the ids 0 to 10.
    struct Case {
        std::string input;
        ConstantId id;
        std::string written;
    };
    // Several inputs differ from their written form on purpose. An alias turns into its main key
    // (phi to goldenratio), a numeric algorithm into its name ("0" to newton), and Argument moves
    // in front of Algorithm whatever the input order. The arguments also touch accepted limits:
    // 9223372036854775807 for sqrt, 2147483647 for log, 1 and 63 for brent.
    static const Case cases[] = {
        {R"~({ Constant : "phi" Algorithm : "newton" })~", 1, R"~({ Constant : "goldenratio" Algorithm : "newton" })~"},
        {R"~({ Constant : "zeta(3)" Algorithm : "az" })~", 5, R"~({ Constant : "zeta3" Algorithm : "az" })~"},
        {R"~({ Constant : "apery" Algorithm : "0" })~", 5, R"~({ Constant : "zeta3" Algorithm : "wedeniwski" })~"},
        {R"~({ Constant : "sqrt" Argument : 3 Algorithm : "0" })~", 0,
         R"~({ Constant : "sqrt" Argument : 3 Algorithm : "newton" })~"},
        {R"~({ Constant : "sqrt" Algorithm : "newton" Argument : 9223372036854775807 })~", 0,
         R"~({ Constant : "sqrt" Argument : 9223372036854775807 Algorithm : "newton" })~"},
        {R"~({ Constant : "e" Algorithm : "exp(-1)" })~", 2, R"~({ Constant : "e" Algorithm : "exp(-1)" })~"},
        {R"~({ Constant : "pi" Algorithm : "2" })~", 3, R"~({ Constant : "pi" Algorithm : "chudnovsky-reduced" })~"},
        {R"~({ Constant : "log" Argument : 2147483647 Algorithm : "machin-secondary" })~", 4,
         R"~({ Constant : "log" Argument : 2147483647 Algorithm : "machin-secondary" })~"},
        {R"~({ Constant : "catalan" Algorithm : "1" })~", 6, R"~({ Constant : "catalan" Algorithm : "guillera2019" })~"},
        {R"~({ Constant : "lemniscate" Algorithm : "sebah" })~", 7,
         R"~({ Constant : "lemniscate" Algorithm : "sebah" })~"},
        // gamma derives its parameter from the precision: a stray Argument is ignored.
        {R"~({ Constant : "gamma" Argument : 5 Algorithm : "brent-original" })~", 8,
         R"~({ Constant : "gamma" Algorithm : "brent-original" })~"},
        {R"~({ Constant : "brent" Argument : 63 Algorithm : "1" })~", 9,
         R"~({ Constant : "brent" Argument : 63 Algorithm : "brent-original" })~"},
        {R"~({ Constant : "brent" Argument : 1 Algorithm : "brent-refined" })~", 9,
         R"~({ Constant : "brent" Argument : 1 Algorithm : "brent-refined" })~"},
        {custom_constant, 10, custom_constant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // A new record for each case, so a reader that left a field unset would show the default
        // pi and not a leftover of the case before.
        ComputationSettings settings;
        read_constant_selection(settings, *parse(c.input));
        EXPECT_EQ(settings.constant_id, c.id);
        // The id is held twice, in the record and in the constant object. Both are checked because
        // reading has to change them together.
        EXPECT_EQ(settings.constant->id(), c.id);
        EXPECT_EQ(text_of(*write_constant_config(settings)), canonical(c.written));
    }
}

TEST(ComputationRecordConstant, RejectionsCarryTheirMessagesAndKeepTheOldConstant) {
    // The numeric cases sit just outside the accepted ranges: 1 and 2147483648 for log, 0 and 64
    // for brent. For sqrt, 4611686014132420609 is 2147483647 squared; it is odd and needs 62 bits,
    // so a double cannot hold it exactly and a square test relying on a rounded root could miss
    // it.
    static const Rejection cases[] = {
        // Keys are exact and case-sensitive.
        {R"~({ Constant : "Pi" Algorithm : "chudnovsky" })~", "InvalidParametersException", "",
         "Invalid Constant: Pi" + valid_constants},
        {R"~({ Constant : "PI" Algorithm : "chudnovsky" })~", "InvalidParametersException", "",
         "Invalid Constant: PI" + valid_constants},
        {R"~({ Constant : "Zeta3" Algorithm : "az" })~", "InvalidParametersException", "",
         "Invalid Constant: Zeta3" + valid_constants},
        {R"~({ Constant : "golden ratio" Algorithm : "0" })~", "InvalidParametersException", "",
         "Invalid Constant: golden ratio" + valid_constants},
        {R"~({ Constant : "" Algorithm : "0" })~", "InvalidParametersException", "",
         "Invalid Constant: " + valid_constants},
        {R"~({ Constant : "sqrt" Argument : 16 Algorithm : "newton" })~", "InvalidParametersException", "",
         "16 is a perfect square."},
        {R"~({ Constant : "sqrt" Argument : 1 Algorithm : "newton" })~", "InvalidParametersException", "",
         "1 is a perfect square."},
        {R"~({ Constant : "sqrt" Argument : 0 Algorithm : "newton" })~", "InvalidParametersException", "",
         "0 is out of range."},
        {R"~({ Constant : "sqrt" Argument : -4 Algorithm : "newton" })~", "InvalidParametersException", "",
         "-4 is out of range."},
        {R"~({ Constant : "sqrt" Argument : 4611686014132420609 Algorithm : "newton" })~",
         "InvalidParametersException", "", "4611686014132420609 is a perfect square."},
        // The algorithm is looked up before the argument is checked.
        {R"~({ Constant : "sqrt" Argument : 16 Algorithm : "halley" })~", "InvalidParametersException", "",
         "Invalid Algorithm: halley\nValid algorithms of sqrt: newton (0)"},
        {R"~({ Constant : "pi" Algorithm : "Chudnovsky" })~", "InvalidParametersException", "",
         "Invalid Algorithm: Chudnovsky" + pi_algorithms},
        {R"~({ Constant : "pi" Algorithm : "4" })~", "InvalidParametersException", "",
         "Invalid Algorithm: 4" + pi_algorithms},
        {R"~({ Constant : "pi" Algorithm : "01" })~", "InvalidParametersException", "",
         "Invalid Algorithm: 01" + pi_algorithms},
        {R"~({ Constant : "custom" NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a")~"
         R"~( Formula : { NoSuchFunction : {} } })~",
         "InvalidParametersException", "load_function()", "Unknown function: NoSuchFunction"},
        {R"~({ Constant : "log" Argument : 1 Algorithm : "0" })~", "InvalidParametersException", "",
         "1 is out of range."},
        {R"~({ Constant : "log" Argument : 2147483648 Algorithm : "0" })~", "InvalidParametersException", "",
         "2147483648 is out of range."},
        {R"~({ Constant : "brent" Argument : 0 Algorithm : "0" })~", "InvalidParametersException", "",
         "0 is out of range."},
        {R"~({ Constant : "brent" Argument : 64 Algorithm : "0" })~", "InvalidParametersException", "",
         "64 is out of range."},
        {R"~({ Constant : "pi" })~", "KeyNotFoundException", "", "Algorithm"},
        {R"~({ Constant : "sqrt" Algorithm : "newton" })~", "KeyNotFoundException", "", "Argument"},
        {R"~({ Algorithm : "newton" })~", "KeyNotFoundException", "", "Constant"},
        {R"~({ Constant : 3 Algorithm : "newton" })~", "ParseException", "", "Expected String, got Integer."},
        {R"~({ Constant : "sqrt" Argument : "3" Algorithm : "newton" })~", "ParseException", "",
         "Expected Integer, got String."},
        {R"~({ Constant : "pi" Algorithm : 0 })~", "ParseException", "", "Expected String, got Integer."},
        {R"~("pi")~", "ParseException", "", "Constant: Expected Object, got String."},
    };
    for (const auto& c : cases) {
        ComputationSettings settings;
        expect_rejection(c, [&](const ConfigNode& node) { read_constant_selection(settings, node); });
        // The record started as pi, so a reader that stored the new constant before finishing its
        // checks would be caught here, for instance by sqrt with 16, whose key and algorithm are
        // both valid.
        EXPECT_EQ(settings.constant_id, constant_pi);
        EXPECT_EQ(settings.constant->key(), "pi");
    }
}

// Tries names at the length limit, names with forbidden characters and the order of the checks,
// with the formula held at a valid one so that only a name can cause a refusal.
TEST(ComputationRecordCustom, NamesAreCheckedShortOnesAlsoForFileNameCharacters) {
    // Builds the object directly instead of parsing text, so that tabs, line breaks, quotes and
    // byte 127 reach the name checks unchanged, without any escaping rules of the parser in
    // between.
    auto custom = [](const std::string& name_short, const std::string& name_long, const std::string& algorithm_short,
                     const std::string& algorithm_long) {
        auto object = Object::create();
        object->add_string("Constant", "custom");
        object->add_string("NameShort", name_short);
        object->add_string("NameLong", name_long);
        object->add_string("AlgorithmShort", algorithm_short);
        object->add_string("AlgorithmLong", algorithm_long);
        // The inner call adds an empty E entry inside Formula, giving Formula : { E : {} }, which
        // loads without a Power entry.
        object->add_object("Formula").add_object("E");
        return object;
    };
    const std::string fifty(50, 'x');
    // Each round appends one character of two UTF-8 bytes, so the result is 50 characters in 100
    // bytes. It must pass the limit of 50, and one more x must fail it.
    std::string fifty_two_byte;
    for (int i = 0; i < 50; i++) fifty_two_byte += "\xC3\xA9";

    struct Accepted {
        std::string name_short, name_long;
    };
    // Lengths run from empty to exactly 50, both accepted. The algorithm names stay fixed in the
    // loop, as only the constant's two names vary here.
    static const Accepted accepted[] = {
        {"a", "a/b:c*d?e\"f<g>h\\i|j"},  // forbidden only in the short names
        {fifty, fifty},
        {fifty_two_byte, fifty_two_byte},  // characters, not bytes, are counted
        {"", ""},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name_long);
        const auto constant = load_custom_formula_constant(*custom(c.name_short, c.name_long, "s", "l"));
        EXPECT_EQ(constant->name_short(), c.name_short);
        EXPECT_EQ(constant->name_long(), c.name_long);
    }

    // The key is the entry at fault, which the exception reports in its function field. It shows
    // which of the four names was checked when the refusal came.
    struct Rejected {
        std::string name_short, name_long, algorithm_short, algorithm_long;
        const char* key;
        std::string message;
    };
    // Not a constant table like the others, because the loop below adds one case per forbidden
    // character. In the last entry written here two names are wrong, the long NameLong and the
    // short AlgorithmShort, and the short one must be reported.
    std::vector<Rejected> rejected = {
        {fifty + "x", "l", "s", "l", "NameShort", "String cannot be longer than 50 characters."},
        {fifty_two_byte + "x", "l", "s", "l", "NameShort", "String cannot be longer than 50 characters."},
        {"s", "l", "s", fifty + "x", "AlgorithmLong", "String cannot be longer than 50 characters."},
        {"a\tb", "l", "s", "l", "NameShort", "Control characters are not allowed in name."},
        {"s", "line\nbreak", "s", "l", "NameLong", "Control characters are not allowed in name."},
        {"s", "l", "s", "del\x7F", "AlgorithmLong", "ASCII 127 is not allowed in name."},
        {"s", "l", "a:b", "l", "AlgorithmShort", "Invalid character in name: :"},
        // Short names are checked before long ones.
        {"s", fifty + "x", "a|b", "l", "AlgorithmShort", "Invalid character in name: |"},
    };
    // Wrapped in std::string because a loop over the bare literal would also visit its closing
    // null character, which is not among the forbidden characters listed here. The string yields
    // nine cases, such as a*b.
    for (const char c : std::string("\"*/:<>?\\|")) {
        rejected.push_back({std::string("a") + c + "b", "l", "s", "l", "NameShort",
                            std::string("Invalid character in name: ") + c});
    }
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.message);
        const auto object = custom(c.name_short, c.name_long, c.algorithm_short, c.algorithm_long);
        const auto failure = failure_of([&] { load_custom_formula_constant(*object); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.function, c.key);
        EXPECT_EQ(failure.message, c.message);
    }
}

// Covers the step after the names: the formula must be an integer or an object with exactly one
// known function. Keys are case-sensitive here as well, so e is unknown where E loads.
TEST(ComputationRecordCustom, FormulaIsLoadedAfterTheNamesAndKeptAsRead) {
    // The texts have no Constant entry, since this loader does not require one. Some hold two
    // errors to fix the order: with NameShort : 1 and a missing or odd formula, the name's type
    // error comes first.
    static const Rejection cases[] = {
        // A missing name is reported before the formula is looked at.
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" Formula : { Nothing : 1 } })~",
         "KeyNotFoundException", "", "AlgorithmLong"},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" })~", "KeyNotFoundException",
         "", "Formula"},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : {} })~",
         "InvalidParametersException", "load_function()", "Number of items must be 1."},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : { E : {} Pi : {} } })~",
         "InvalidParametersException", "load_function()", "Number of items must be 1."},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : { e : {} } })~",
         "InvalidParametersException", "load_function()", "Unknown function: e"},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : [1 2] })~",
         "ParseException", "", "Expected Object, got Array."},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a")~"
         R"~( Formula : { E : { Power : 2 } } })~",
         "InvalidParametersException", "E", "Power must be 1 or -1."},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a")~"
         R"~( Formula : { E : { Power : 1 Algorithm : "x" } } })~",
         "InvalidParametersException", "E", "Invalid Key: Algorithm"},
        {R"~({ NameShort : "a" NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : { E : 1 } })~",
         "ParseException", "", "E: Expected Object, got Integer."},
        {R"~({ NameShort : 1 NameLong : "a" AlgorithmShort : "a" AlgorithmLong : "a" Formula : 1 })~",
         "ParseException", "", "Expected String, got Integer."},
        {R"~([ 1 ])~", "ParseException", "", "Constant: Expected Object, got Array."},
    };
    for (const auto& c : cases) {
        expect_rejection(c, [](const ConfigNode& node) { load_custom_formula_constant(node); });
    }

    // An integer is a formula too; the value is written back as it was read.
    const auto node = parse(R"~({ NameShort : "n" NameLong : "Five" AlgorithmShort : "a" AlgorithmLong : "b")~"
                            R"~( Formula : 5 })~");
    // Loaded from a parsed text whose entries already stand in written order, so the output can be
    // compared with the node directly, without canonical().
    const auto constant = load_custom_formula_constant(*node);
    // The cast to a reference throws when the root is another kind of formula, so a wrong type
    // fails the test instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<const Formulas::Integer&>(*constant->formula_root).value, 5);
    // write_constant() gives back the five entries without the Constant key. The form that
    // includes the key is checked through write_constant_config() in the test of keys and aliases.
    EXPECT_EQ(text_of(*constant->write_constant()), text_of(*node));

    // Copies share the formula instead of loading it again.
    const auto copy = constant->clone();
    // clone() returns the general constant type, so the cast is needed to reach the formula
    // members.
    const auto& custom_copy = dynamic_cast<const CustomFormulaConstant&>(*copy);
    // Compares the pointers and not the formulas behind them: a clone that loaded an equal formula
    // of its own would fail.
    EXPECT_EQ(custom_copy.formula_root, constant->formula_root);
    EXPECT_EQ(custom_copy.formula_object, constant->formula_object);
    EXPECT_EQ(custom_copy.algorithm_key(), "custom");
    // The name comes from AlgorithmLong, here b, while the key is the fixed word custom whatever
    // AlgorithmShort says.
    EXPECT_EQ(custom_copy.algorithm_name(), "b");
}

// Gives each output test an empty folder named out below the current one, because reading an
// output checks that its folder exists.
class ComputationRecordOutput : public testing::Test {
protected:
    // mkdir() fails if the folder is already there, so a test starts only with a folder it made
    // itself. Tests of this fixture cannot run side by side in one working folder.
    void SetUp() override { ASSERT_EQ(mkdir("out", 0700), 0); }
    // rmdir() removes only an empty folder. A file left in out by a test would keep the folder in
    // place and stop the next SetUp().
    void TearDown() override { rmdir("out"); }
};

TEST_F(ComputationRecordOutput, KindsReadTheirEntriesAndWriteOnlyTheirOwn) {
    struct Case {
        std::string input;
        std::string path;
        std::string written;
    };
    // Paths without a closing slash gain one, so out becomes out/ and ./out becomes ./out/, while
    // out/ and the empty path stay as they are. DigitsPerFile is tried at 0, at the smallest split
    // of 1,000,000 and at the largest, 1,000,000,000,000,050.
    static const Case cases[] = {
        // A stray entry is ignored and not written back.
        {R"~({ Framework : "none" Path : "" RawIO : "true" })~", "", R"~({ Framework : "none" Path : "" })~"},
        {R"~({ Framework : "txt" Path : "out" RawIO : "false" })~", "out/",
         R"~({ Framework : "txt" Path : "out/" RawIO : "false" })~"},
        {R"~({ Framework : "txt" RawIO : "true" Path : "out/" })~", "out/",
         R"~({ Framework : "txt" Path : "out/" RawIO : "true" })~"},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 0 RawIO : "true" })~", "",
         R"~({ Framework : "kqd" Path : "" DigitsPerFile : 0 RawIO : "true" })~"},
        {R"~({ Framework : "kqd" Path : "./out" DigitsPerFile : 1000000 RawIO : "false" })~", "./out/",
         R"~({ Framework : "kqd" Path : "./out/" DigitsPerFile : 1000000 RawIO : "false" })~"},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 1000000000000050 RawIO : "true" })~", "",
         R"~({ Framework : "kqd" Path : "" DigitsPerFile : 1000000000000050 RawIO : "true" })~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Starts out null, so the reader has to create the object. The ASSERT below ends the test
        // before a null pointer could be used.
        std::unique_ptr<DigitOutput> output;
        read_digit_output_config(output, *parse(c.input));
        ASSERT_TRUE(output);
        EXPECT_EQ(output->path, c.path);
        EXPECT_EQ(text_of(*write_output_config(*output)), canonical(c.written));
    }
    // The folder probe creates a file of this name, and after the reads above it must be gone.
    // access() returns 0 only if the file exists.
    EXPECT_NE(access("out/pathcheck.sf", F_OK), 0);
}

// A closing backslash counts as an end of the path, so no slash is added, unlike for out in the
// cases above. The object is built by hand to keep escape rules of the config text out of the
// test.
TEST_F(ComputationRecordOutput, BackslashEndedPathIsHeldUnchanged) {
    auto object = Object::create();
    object->add_string("Framework", "txt");
    object->add_string("Path", "out\\");
    object->add_bool("RawIO", true);
    std::unique_ptr<DigitOutput> output;
    read_digit_output_config(output, *object);
    EXPECT_EQ(output->path, "out\\");
    EXPECT_EQ(write_output_config(*output)->get_string("Path"), "out\\");
}

TEST_F(ComputationRecordOutput, EmptyPathProbesTheCurrentFolder) {
    // The probe never touches a file it did not create, and one left lying
    // there by a killed run does not make the folder count as not writable.
    std::FILE* planted = std::fopen("pathcheck.sf", "w");
    ASSERT_NE(planted, nullptr);
    std::fclose(planted);
    std::unique_ptr<DigitOutput> output;
    // An empty failure type means that nothing was thrown, so the read succeeded although the
    // probe's file name was taken.
    const auto failure = failure_of([&] { read_digit_output_config(output, *parse(txt_output)); });
    EXPECT_EQ(failure.type, "");
    EXPECT_EQ(output->path, "");
    // Cleans up and checks in one step: remove() returns 0 only if the planted file is still
    // there, so the probe cannot have deleted it.
    EXPECT_EQ(std::remove("pathcheck.sf"), 0);
}

TEST_F(ComputationRecordOutput, RejectionsCarryTheirMessagesAndKeepTheOldOutput) {
    // Some cases fix the order of checks. DigitsPerFile : 1 without RawIO reports the missing
    // RawIO and not the bad count, so the entries are fetched before the range is checked. A
    // positive count below 1,000,000 and one outside the whole range get different messages. The
    // folder messages show the path with its slash already added.
    static const Rejection cases[] = {
        {R"~({ Framework : "TXT" Path : "" RawIO : "true" })~", "InvalidParametersException", "",
         "Invalid Digit Output: TXT"},
        {R"~({ Framework : "" Path : "" })~", "InvalidParametersException", "", "Invalid Digit Output: "},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 1 RawIO : "true" })~", "InvalidParametersException", "",
         "DigitsPerFile must be at least 1,000,000 digits."},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 999999 RawIO : "true" })~", "InvalidParametersException",
         "", "DigitsPerFile must be at least 1,000,000 digits."},
        {R"~({ Framework : "kqd" Path : "" RawIO : "true" })~", "KeyNotFoundException", "", "DigitsPerFile"},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 1 })~", "KeyNotFoundException", "", "RawIO"},
        {R"~({ Framework : "txt" Path : "" })~", "KeyNotFoundException", "", "RawIO"},
        {R"~({ Framework : "none" })~", "KeyNotFoundException", "", "Path"},
        {R"~({ Path : "" })~", "KeyNotFoundException", "", "Framework"},
        {R"~({ Framework : "txt" Path : "" RawIO : "yes" })~", "ParseException", "", "Expected true or false."},
        {R"~({ Framework : "txt" Path : "" RawIO : "True" })~", "ParseException", "", "Expected true or false."},
        {R"~({ Framework : "txt" Path : 0 RawIO : "true" })~", "ParseException", "", "Expected String, got Integer."},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : "0" RawIO : "true" })~", "ParseException", "",
         "DigitsPerFile: Expected Integer, got String."},
        // A negative count is no count of "never split", nor is one beyond
        // any computation.
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : -1 RawIO : "true" })~", "InvalidParametersException", "",
         "DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050."},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : -5 RawIO : "true" })~", "InvalidParametersException", "",
         "DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050."},
        {R"~({ Framework : "kqd" Path : "" DigitsPerFile : 1000000000000051 RawIO : "true" })~",
         "InvalidParametersException", "", "DigitsPerFile must be 0 (one file) or 1,000,000 to 1,000,000,000,000,050."},
        {R"~({ Framework : "txt" Path : "missing/folder" RawIO : "true" })~", "ParseException", "",
         "The output folder \"missing/folder/\" cannot be used: it does not exist."},
        {R"~({ Framework : "none" Path : "out/missing/" })~", "ParseException", "",
         "The output folder \"out/missing/\" cannot be used: it does not exist."},
        {R"~("txt")~", "ParseException", "", "DigitWriter: Expected Object, got String."},
    };
    for (const auto& c : cases) {
        // Built through the constructor, which takes kept/ although the test makes no such folder.
        // The path serves as a mark: if it is still there after the refusal, the old output was
        // not replaced.
        std::unique_ptr<DigitOutput> output = std::make_unique<NoDigitOutput>("kept/");
        expect_rejection(c, [&](const ConfigNode& node) { read_digit_output_config(output, node); });
        EXPECT_EQ(output->path, "kept/");
    }
    // Called directly, the factory names the entry DigitOutput, whereas the same mistake read
    // through read_digit_output_config() is reported under DigitWriter.
    const auto failure = failure_of([] { create_digit_output_from_config("txt", ConfigStringNode("x")); });
    EXPECT_EQ(failure.message, "DigitOutput: Expected Object, got String.");
}

TEST(ComputationRecordOutputKinds, NamesLabelsAndEmptyReportForms) {
    const NoDigitOutput none;
    const TextDigitOutput txt;
    const KqdDigitOutput kqd;
    EXPECT_STREQ(none.label(), "No Digit Output");
    EXPECT_STREQ(txt.label(), "Plain Text File (.txt)");
    EXPECT_STREQ(kqd.label(), "Compressed KQD (.kqd)");
    EXPECT_TRUE(txt.raw_io);
    EXPECT_TRUE(kqd.raw_io);
    // Zero stands for one unsplit file, the same meaning it has in the config entry.
    EXPECT_EQ(kqd.digits_per_file, 0u);
    // The casts give the list a single element type. Without them the three pointers would have
    // different types and the loop could not deduce one.
    for (const DigitOutput* output : {static_cast<const DigitOutput*>(&none), static_cast<const DigitOutput*>(&txt),
                                      static_cast<const DigitOutput*>(&kqd)}) {
        // These outputs have not written any digits, so there is nothing to report yet and the
        // object must come back empty.
        EXPECT_TRUE(output->report_object()->empty());
    }
}

TEST(ComputationRecordSettings, ReadsEveryPartInOrderWithTheRecordLabels) {
    // The parts are read as Constant, ComputeSize, Output, OutputVerify. A case with several bad
    // parts must report the earliest: with a wrong constant and two arrays after it, the message
    // is about the constant.
    static const Rejection cases[] = {
        {"[]", "ParseException", "", "Custom Compute: Expected Object, got Array."},
        {settings_text(R"~("pi")~", default_size, txt_output), "ParseException", "",
         "Constant: Expected Object, got String."},
        {settings_text(pi_constant, "50000000", txt_output), "ParseException", "",
         "Computation Size: Expected Object, got Integer."},
        {settings_text(pi_constant, default_size, "[]"), "ParseException", "",
         "DigitWriter: Expected Object, got Array."},
        {settings_text(pi_constant, default_size, txt_output, "TRUE"), "ParseException", "",
         "Expected true or false."},
        {settings_text(pi_constant, R"~({ DecimalDigits : 1 EnableHexDigits : "no" })~", txt_output),
         "ParseException", "", "Expected true or false."},
        {settings_text(pi_constant, R"~({ EnableHexDigits : "true" })~", txt_output), "KeyNotFoundException", "",
         "DecimalDigits"},
        {settings_text(pi_constant, R"~({ DecimalDigits : 1 })~", txt_output), "KeyNotFoundException", "",
         "EnableHexDigits"},
        // The first failure in reading order is the one reported.
        {settings_text(R"~({ Constant : "Pi" Algorithm : "chudnovsky" })~", "[]", "[]"), "InvalidParametersException",
         "", "Invalid Constant: Pi" + valid_constants},
        {settings_text(pi_constant, "[]", "[]"), "ParseException", "",
         "Computation Size: Expected Object, got Array."},
        {R"~({ ComputeSize : {} Output : {} OutputVerify : "true" })~", "KeyNotFoundException", "", "Constant"},
        {"{ Constant : " + pi_constant + R"~( Output : {} OutputVerify : "true" })~", "KeyNotFoundException", "",
         "ComputeSize"},
        {"{ Constant : " + pi_constant + " ComputeSize : " + default_size + R"~( OutputVerify : "true" })~",
         "KeyNotFoundException", "", "Output"},
        {"{ Constant : " + pi_constant + " ComputeSize : " + default_size + " Output : " + txt_output + " }",
         "KeyNotFoundException", "", "OutputVerify"},
    };
    // A failed read leaves the record exactly as it was.
    ComputationSettings settings;
    // Each part differs from the defaults and from the valid parts in the cases: custom instead of
    // pi, 77 digits, no output, verify off. A partial overwrite would therefore change the text
    // compared below.
    settings.from_config(*parse(settings_text(custom_constant, R"~({ DecimalDigits : 77 EnableHexDigits : "false" })~",
                                              R"~({ Framework : "none" Path : "" })~", "false")));
    const std::string before = text_of(*settings.to_config());
    for (const auto& c : cases) {
        expect_rejection(c, [&](const ConfigNode& node) { settings.from_config(node); });
        // The strictest cases fail at OutputVerify, after three valid parts have been read. The
        // record stays the same only if from_config() stores nothing until the last part has
        // passed. One record serves the whole loop, so damage from one case would not be hidden by
        // a new start.
        EXPECT_EQ(text_of(*settings.to_config()), before);
    }
}

// A negative count is no count: clipping it to the largest one would plan a
// run of petabytes; nor is one beyond the largest any constant computes.
TEST(ComputationRecordSettings, DecimalDigitsOutsideTheirRangeAreRefused) {
    const std::string refusal = "DecimalDigits must be between 0 and 1,000,000,000,000,050.";
    // The values are the nearest ones outside the range, -1 and 1,000,000,000,000,051, another
    // negative one, and both ends of the 64-bit type, where a careless conversion or sum would
    // wrap round into a different number.
    for (const int64_t digits : {int64_t{-1}, int64_t{-5}, std::numeric_limits<int64_t>::min(),
                                 int64_t{1000000000000051}, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(digits);
        auto object = Object::create();
        object->add_integer("DecimalDigits", digits);
        object->add_bool("EnableHexDigits", true);
        // Begins with 1000 digits, a count that none of the inputs contains, so the last check in
        // the loop can tell an untouched size from one that was overwritten.
        ComputeSize size = ComputeSize::from_decimal(1000, true);
        const test::Failure failure = test::failure_of([&] { read_compute_size_config(size, *object); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.function, "");
        EXPECT_EQ(failure.message, refusal);
        EXPECT_EQ(size.decimal_digits, 1000u);
    }
    // Both ends of the range are accepted: 0 is a valid count, and the largest is one below the
    // smallest refused above.
    for (const int64_t digits : {int64_t{0}, int64_t{1000000000000050}}) {
        auto object = Object::create();
        object->add_integer("DecimalDigits", digits);
        object->add_bool("EnableHexDigits", false);
        ComputeSize size;
        read_compute_size_config(size, *object);
        EXPECT_EQ(size.decimal_digits, static_cast<uint64_t>(digits));
    }
    // Through a whole settings record, which stays as it was.
    ComputationSettings settings;
    const std::string before = text_of(*settings.to_config());
    // The constant is read before the size and is valid here, so this also shows that a refused
    // size does not let an earlier part through to the record.
    const test::Failure failure = test::failure_of([&] {
        settings.from_config(*parse(settings_text(pi_constant, R"~({ DecimalDigits : -1 EnableHexDigits : "true" })~",
                                                  txt_output)));
    });
    EXPECT_EQ(failure.message, refusal);
    EXPECT_EQ(text_of(*settings.to_config()), before);
}

// Takes complete records through three stages: read and write, read again from the written text,
// and copy by assignment. A setting lost at one stage shows up as a difference in the text.
TEST(ComputationRecordRoundTrip, WriteReadWriteKeepsEverySetting) {
    // Must come before the loop, because reading an output whose path is digits/ is refused while
    // the folder does not exist.
    ASSERT_EQ(mkdir("digits", 0700), 0);
    // The texts already use main keys, named algorithms and the writer's entry order. An alias or
    // a path without its closing slash would come back changed and fail the comparison with the
    // input.
    static const std::string settings[] = {
        settings_text(pi_constant, default_size, txt_output),
        settings_text(R"~({ Constant : "sqrt" Argument : 12345 Algorithm : "newton" })~",
                      R"~({ DecimalDigits : 1000000000000050 EnableHexDigits : "false" })~",
                      R"~({ Framework : "kqd" Path : "digits/" DigitsPerFile : 100000000 RawIO : "false" })~", "false"),
        settings_text(R"~({ Constant : "log" Argument : 10 Algorithm : "machin-secondary" })~",
                      R"~({ DecimalDigits : 0 EnableHexDigits : "true" })~", R"~({ Framework : "none" Path : "" })~"),
        settings_text(R"~({ Constant : "brent" Argument : 20 Algorithm : "brent-original" })~", default_size,
                      R"~({ Framework : "kqd" Path : "" DigitsPerFile : 0 RawIO : "true" })~"),
        settings_text(R"~({ Constant : "gamma" Algorithm : "brent-refined" })~", default_size, txt_output),
        settings_text(R"~({ Constant : "catalan" Algorithm : "huvent" })~", default_size,
                      R"~({ Framework : "txt" Path : "digits/" RawIO : "false" })~"),
        settings_text(custom_constant, default_size, txt_output, "false"),
    };
    for (const auto& text : settings) {
        SCOPED_TRACE(text);
        ComputationSettings first;
        first.from_config(*parse(text));
        const auto written = first.to_config();
        EXPECT_EQ(text_of(*written), canonical(text));

        // Through the text form, and through a copy of the record.
        ComputationSettings second;
        second.from_config(*parse(text_of(*written)));
        EXPECT_EQ(text_of(*second.to_config()), text_of(*written));
        ComputationSettings copy;
        // Assigns to a record that already holds the default constant and output, so this tests
        // replacing those objects and not the copy constructor.
        copy = second;
        EXPECT_EQ(text_of(*copy.to_config()), text_of(*written));
        // Hex digits and words do not appear in the written text, so the comparisons of text
        // cannot see them. They are compared as numbers to show that the copy has the same derived
        // sizes as the first read.
        EXPECT_EQ(copy.size.hex_digits, first.size.hex_digits);
        EXPECT_EQ(copy.size.words, first.size.words);
    }
    // Succeeds only on an empty folder, so a probe file left in it would make the mkdir() of the
    // next run fail.
    rmdir("digits");
}

}  // namespace
}  // namespace kvp
