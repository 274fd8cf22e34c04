// The whole program computing user formulas: "custom custom:<file>" and
// "config" files, checked digit for digit against MPFR; bad formulas end
// with their message.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "formulas/custom_formula_constant.h"
#include "platform/files/file_test_util.h"
#include "session/normal_float_session.h"
#include "shell/entry.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"

namespace kvp {
namespace {

using test::ChildResult;
using test::decimal_digit_file;
using test::formula_file_text;
using test::remove_digit_files;
using test::write_text;
using test::program_in_child;

namespace fs = std::filesystem;

// The command lines below spell this count out as "-dec:100000", so the two have to change
// together.
constexpr uint64_t digits = 100000;

// The name serves as file name, as name inside the formula file and as test name suffix, so it
// must be unique and hold only characters that GoogleTest accepts there. The setter computes the
// same value by MPFR at the precision its argument already has.
struct FormulaCase {
    const char* name;
    const char* formula;
    void (*set)(mpfr_ptr);
};

const FormulaCase formula_cases[] = {
    {"phi", "{ Shift : [{ LinearCombination : [[1 1] [1 { Sqrt : 5 }]] } -1] }",
     [](mpfr_ptr x) {
         // (1 + sqrt(5)) / 2: the combination gives 1*1 + 1*2.236... = 3.236..., and the shift by
         // -1 halves it to 1.618...
         mpfr_sqrt_ui(x, 5, MPFR_RNDN);
         mpfr_add_ui(x, x, 1, MPFR_RNDN);
         mpfr_div_2ui(x, x, 1, MPFR_RNDN);
     }},
    {"cbrt2", "{ InvNthRoot : [3 { Shift : [1 -1] }] }",
     [](mpfr_ptr x) {
         // Shifting 1 by -1 gives 1/2, whose inverse cube root is the cube root of 2, 1.259...
         mpfr_set_ui(x, 2, MPFR_RNDN);
         mpfr_cbrt(x, x, MPFR_RNDN);
     }},
    {"agm", "{ AGM : { Sqrt : 2 } }",
     [](mpfr_ptr x) {
         // The formula gives AGM one argument, and the oracle takes 1 as the other: agm(1,
         // 1.414...) = 1.198... The root gets the precision of x, since a shorter one would spoil
         // the last digits compared.
         mpfr_t root;
         mpfr_init2(root, mpfr_get_prec(x));
         mpfr_sqrt_ui(root, 2, MPFR_RNDN);
         mpfr_set_ui(x, 1, MPFR_RNDN);
         mpfr_agm(x, x, root, MPFR_RNDN);
         mpfr_clear(root);
     }},
};

// One run's digits against the oracle's.
void expect_oracle_digits(const ChildResult& result, const FormulaCase& c) {
    // A failed ASSERT leaves only this helper, not the calling test, so the callers make it their
    // last step.
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string file = decimal_digit_file();
    ASSERT_FALSE(file.empty()) << result.output;
    EXPECT_EQ(test::read_whole_file(file), test::oracle_text(c.set, 10, digits)) << file;
}

class CustomFormulaRun : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(CustomFormulaRun, CommandLineFormulaFileGivesTheOraclesDigits) {
    const FormulaCase& c = GetParam();
    // Without this, a digit file left by an earlier run could be taken for the result of this one.
    remove_digit_files();
    const std::string file = std::string(c.name) + ".cfg";
    write_text(file, formula_file_text(c.name, c.formula));
    // The argument leaves out the extension: "custom:phi" has to find phi.cfg in the working
    // folder.
    const std::string argument = "custom:" + std::string(c.name);
    const ChildResult result = program_in_child({"priority:0", "custom", argument.c_str(), "-dec:100000"});
    expect_oracle_digits(result, c);
}

TEST_P(CustomFormulaRun, ConfigFileGivesTheOraclesDigits) {
    const FormulaCase& c = GetParam();
    remove_digit_files();
    write_text("formula.cfg", formula_file_text(c.name, c.formula));
    // The formula file must still exist here, as it is read while the configuration is written. An
    // empty result means the settings were accepted.
    const std::string refused = test::write_compute_config("compute.cfg", "formula", digits);
    ASSERT_EQ(refused, "");
    // The formula travels inside the configuration: the file can go.
    fs::remove("formula.cfg");
    const ChildResult result = program_in_child({"priority:0", "config", "compute"});
    expect_oracle_digits(result, c);
}

// Names the instances by their formula, such as "phi", instead of by index.
INSTANTIATE_TEST_SUITE_P(Formulas, CustomFormulaRun, ::testing::ValuesIn(formula_cases),
                         [](const ::testing::TestParamInfo<FormulaCase>& info) { return info.param.name; });

// 10^30 and 10^-30 need no rounding: their digits are known exactly. A run
// either writes exactly those or ends with the output's range error, never
// other digits.
TEST(CustomFormulaRunPowers, ExactPowersOfTenGiveTheirDigitsOrAnError) {
    struct Case {
        const char* formula;
        std::string expected;
    };
    // The point falls after 31 digits for 10^30. For 10^-30 the 1 stands at the 30th decimal
    // place, after 29 zeros, and 100,000 - 30 = 99,970 zeros fill up the requested digits.
    const Case cases[] = {
        {"{ Power : [10 30] }", "1" + std::string(30, '0') + "." + std::string(digits, '0')},
        {"{ Power : [10 -30] }", "0." + std::string(29, '0') + "1" + std::string(digits - 30, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        remove_digit_files();
        write_text("power.cfg", formula_file_text("power", c.formula));
        const ChildResult result = program_in_child({"priority:0", "custom", "custom:power", "-dec:100000"});
        const std::string file = decimal_digit_file();
        // Both outcomes are accepted, but exit code 0 demands the complete file and any other code
        // must be 1 with the range message.
        if (result.exit_code == 0) {
            ASSERT_FALSE(file.empty()) << result.output;
            EXPECT_EQ(test::read_whole_file(file), c.expected);
        } else {
            EXPECT_EQ(result.exit_code, 1) << result.output;
            EXPECT_NE(result.output.find("Number is out of range."), std::string::npos) << result.output;
            // A failed run leaves no digits, or only the right ones.
            if (!file.empty()) {
                const std::string written = test::read_whole_file(file);
                // Compares with a prefix of the same length, so a file cut short passes if its
                // digits are right, while one wrong or surplus character fails.
                EXPECT_EQ(written, c.expected.substr(0, written.size())) << result.output;
            }
        }
    }
}

TEST(CustomFormulaRunFailures, BadFormulaFilesEndWithTheirMessage) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text fails for a different reason: a required name is absent, a name holds a colon, the
    // function is unknown, or the argument is unsuitable (49 = 7 * 7, so its root is an integer).
    const Case cases[] = {
        {"{ NameShort : \"x\" }", "NameLong"},
        {"{ NameShort : \"a:b\" NameLong : \"n\" AlgorithmShort : \"a\" AlgorithmLong : \"a\" Formula : { E : {} } }",
         "Invalid character in name: :"},
        {"{ NameShort : \"n\" NameLong : \"n\" AlgorithmShort : \"a\" AlgorithmLong : \"a\" Formula : { Nope : {} } }",
         "Unknown function: Nope"},
        {"{ NameShort : \"n\" NameLong : \"n\" AlgorithmShort : \"a\" AlgorithmLong : \"a\" Formula : { Sqrt : 49 } }",
         "Argument is a perfect square: 49"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text("bad.cfg", c.text);
        const ChildResult result = program_in_child({"custom", "custom:bad", "-dec:1000"});
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // The error has to come before any digits are written.
        EXPECT_TRUE(decimal_digit_file().empty());
    }
    // With no such file at all, the report must both say so and repeat the name the user gave.
    const ChildResult missing = program_in_child({"custom", "custom:nowhere", "-dec:1000"});
    EXPECT_EQ(missing.exit_code, 1) << missing.output;
    EXPECT_NE(missing.output.find("File not found."), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("nowhere"), std::string::npos) << missing.output;
}

// The program looks beside its own executable, which it learns from the link
// the seam reads.
TEST(CustomFormulaRunFailures, FormulaFilesAreFoundBesideTheExecutable) {
    // The unknown function makes the run stop right after the file is read, so no computation is
    // needed to prove that it was found.
    write_text("app/bin/Custom Formulas/beside.cfg",
               formula_file_text("beside", "{ Nope : {} }"));
    // Only the link's target text matters, as no executable is created at that path. It is
    // absolute because the path expected in the output below is absolute too.
    fs::create_symlink(fs::absolute("app/bin/kalvenor"), "exe-link");
    // The lookup through "exe-link" has to take effect before the formula file is searched for, or
    // the folder of the real test executable would be used.
    const ChildResult result = program_in_child({"custom", "custom:beside", "-dec:1000"}, {}, [] {
        get_executable_path("exe-link");
        executable_folder();
    });
    // Found and read: its formula's own error, not "File not found.".
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("Opening: " + fs::absolute("app/bin").string() + "/Custom Formulas/beside.cfg"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Unknown function: Nope"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kvp
