// The example formula files the program ships in "Custom Formulas/": each
// loads without a warning, and the whole program computes each to MPFR's
// digits, from the command line and from a "config" file. A series that
// does not converge ends the run with its reason.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/object.h"
#include "core/exceptions.h"
#include "formulas/custom_formula_constant.h"
#include "platform/files/file_test_util.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "shell/sample_formulas.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"

namespace kvp {
namespace {

using test::ChildResult;
using test::decimal_digit_file;
using test::formula_file_text;
using test::program_in_child;
using test::remove_digit_files;
using test::write_text;

using test::sample_formulas;
using test::sample_path;
using Sample = test::SampleFormula;

const auto& samples = sample_formulas;

constexpr uint64_t digits = 10000;

const Sample& sample_named(const std::string& name) {
    for (const Sample& sample : samples)
        if (name == sample.name) return sample;
    std::abort();
}

// A run's digits against the oracle's.
void expect_oracle_digits(const ChildResult& result, const Sample& sample, uint64_t count) {
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string file = decimal_digit_file();
    ASSERT_FALSE(file.empty()) << result.output;
    EXPECT_EQ(test::read_whole_file(file), test::oracle_text(sample.set, 10, count)) << file;
}

class SampleFormulaFile : public ::testing::TestWithParam<Sample> {};

TEST_P(SampleFormulaFile, LoadsWithoutWarnings) {
    const Sample& sample = GetParam();
    test::ConsoleCapture console;
    const std::unique_ptr<ConfigNode> file = find_custom_formulas(sample_path(sample.name));
    ASSERT_NE(file, nullptr);
    const std::unique_ptr<CustomFormulaConstant> constant = load_custom_formula_constant(*file);
    ASSERT_NE(constant->formula_root, nullptr);
    EXPECT_FALSE(constant->name_short_text.empty());
    // An example that draws a warning (a costly degree, an advice to use
    // another series form, an old syntax) teaches the wrong thing.
    EXPECT_EQ(console.output().find("Warning"), std::string::npos) << console.output();
}

TEST_P(SampleFormulaFile, GivesMpfrsDigits) {
    const Sample& sample = GetParam();
    remove_digit_files();
    const std::string argument = "custom:" + sample_path(sample.name);
    const std::string size = "-dec:" + std::to_string(digits);
    const ChildResult result = program_in_child({"priority:0", "custom", argument.c_str(), size.c_str()});
    expect_oracle_digits(result, sample, digits);
}

INSTANTIATE_TEST_SUITE_P(Examples, SampleFormulaFile, ::testing::ValuesIn(samples), test::sample_test_name);

// Every example in the repository is in the table above, and the build
// copies each beside the program, where a bare name finds it.
TEST(SampleFormulaFiles, EveryExampleIsTestedAndCopiedBesideTheProgram) {
    namespace fs = std::filesystem;
    uint64_t files = 0;
    for (const auto& entry : fs::directory_iterator(std::string(KALVENOR_SOURCE_DIR) + "/Custom Formulas")) {
        files++;
        const std::string name = entry.path().stem().string();
        EXPECT_EQ(entry.path().extension(), ".cfg") << name;
        bool listed = false;
        for (const Sample& sample : samples) listed = listed || name == sample.name;
        EXPECT_TRUE(listed) << name << " is shipped but not tested";
        const fs::path copy = fs::path(KALVENOR_PROGRAM_FOLDER) / "Custom Formulas" / entry.path().filename();
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(test::read_whole_file(copy.string()), test::read_whole_file(entry.path().string())) << copy;
    }
    EXPECT_EQ(files, std::size(samples));

    remove_digit_files();
    // The tests of this process share one folder: the link goes again.
    fs::create_symlink(fs::path(KALVENOR_PROGRAM_FOLDER) / "kalvenor", "built-program-link");
    const ChildResult result = program_in_child({"priority:0", "custom", "custom:pi-bbp", "-dec:1000"}, {}, [] {
        get_executable_path("built-program-link");
        executable_folder();
    });
    fs::remove("built-program-link");
    EXPECT_NE(result.output.find("Opening: " + std::string(KALVENOR_PROGRAM_FOLDER) + "/Custom Formulas/pi-bbp.cfg"),
              std::string::npos)
        << result.output;
    expect_oracle_digits(result, sample_named("pi-bbp"), 1000);
}

// The BBP series on two threads at 10^5 digits: the plan splits the series
// into parts and tasks there (a benchmark runs 10^6 on eight).
TEST(SampleFormulaFiles, PiByBbpOnTwoThreadsGivesMpfrsDigits) {
    remove_digit_files();
    const std::string argument = "custom:" + sample_path("pi-bbp");
    const ChildResult result =
        program_in_child({"priority:0", "custom", argument.c_str(), "-dec:100000", "-TD:2"});
    expect_oracle_digits(result, sample_named("pi-bbp"), 100000);
}

// The formula travels inside the configuration: the run needs no file.
TEST(SampleFormulaFiles, ZetaThreeByAperyFromAConfigFileGivesMpfrsDigits) {
    remove_digit_files();
    const std::string refused = test::write_compute_config("compute.cfg", sample_path("zeta3-apery"), digits);
    ASSERT_EQ(refused, "");
    const ChildResult result = program_in_child({"priority:0", "config", "compute"});
    expect_oracle_digits(result, sample_named("zeta3-apery"), digits);
}

// R/Q = x/(x+1) passes 0.75 at x = 3, -x/(x+1) passes -0.75 there: the load
// refuses both with the bound crossed and a point at or above the crossing.
TEST(SampleFormulaFiles, NonConvergingSeriesEndsWithItsReason) {
    struct Case {
        const char* r;
        const char* reason;
    };
    const Case cases[] = {
        {"[0 1]", "R(x)/Q(x) >= 0.75 at or around x = "},
        {"[0 -1]", "R(x)/Q(x) <= -0.75 at or around x = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        remove_digit_files();
        write_text("slow.cfg",
                   formula_file_text("slow", std::string("{ SeriesHypergeometric : { CoefficientP : 1 CoefficientQ : 0 "
                                                         "CoefficientD : 1 PolynomialP : [1] PolynomialQ : [1 1] "
                                                         "PolynomialR : ") +
                                                 c.r + " } }"));
        const ChildResult result = program_in_child({"priority:0", "custom", "custom:slow", "-dec:1000"});
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("Series does not meet convergence requirements.\n"
                                     "Requirement: |R(x)/Q(x)| < 0.75  for all x >= 1\n\n"),
                  std::string::npos)
            << result.output;
        const size_t at = result.output.find(c.reason);
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_GE(std::strtod(result.output.c_str() + at + std::string(c.reason).size(), nullptr), 3.0)
            << result.output;
        EXPECT_TRUE(decimal_digit_file().empty());
    }
}

}  // namespace
}  // namespace kvp
