// The custom compute menu as a user drives it from the main menu: a built-in
// constant and a formula file chosen, the digits set, verification turned
// off, swap mode chosen, and the computation started, each run's digits
// against MPFR's.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <filesystem>
#include <string>

#include "platform/files/file_test_util.h"
#include "shell/formula_runs.h"
#include "shell/program_child.h"
#include "support/digit_oracle.h"

namespace kvp {
namespace compute_menu_run_test {
namespace {

using test::ChildResult;

void expect_digits(const ChildResult& result, void (*set)(mpfr_ptr), uint64_t digits) {
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string file = test::decimal_digit_file();
    ASSERT_FALSE(file.empty()) << result.output;
    EXPECT_EQ(test::read_whole_file(file), test::oracle_text(set, 10, digits)) << file;
}

TEST(ComputeMenuRun, EByTheMenus) {
    test::remove_digit_files();
    // 3: the compute menu; 1, 2: e; 3, 10000: the digits; 6: verify off; 0: start.
    const ChildResult result = test::program_in_child({"priority:0"}, "3\n1\n2\n3\n10000\n6\n0\n");
    EXPECT_NE(result.output.find("Verify Output:          Disabled"), std::string::npos) << result.output;
    expect_digits(result, [](mpfr_ptr x) {
        mpfr_set_ui(x, 1, MPFR_RNDN);
        mpfr_exp(x, x, MPFR_RNDN);
    }, 10000);
}

TEST(ComputeMenuRun, SwapModeByTheMenus) {
    test::remove_digit_files();
    // 7, 2: swap mode, whose far memory defaults to the working folder; then
    // e at 10,000 digits, verification off, start.
    const ChildResult result =
        test::program_in_child({"priority:0"}, "3\n7\n2\n1\n2\n3\n10000\n6\n0\n");
    EXPECT_NE(result.output.find("Select a Mode:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Computation Mode:       Swap Mode"), std::string::npos) << result.output;
    // Only a swap-mode run reserves I/O buffers and makes its swap folder.
    EXPECT_NE(result.output.find("I/O Buffers..."), std::string::npos) << result.output;
    EXPECT_TRUE(std::filesystem::is_directory("kqs-0"));
    expect_digits(result, [](mpfr_ptr x) {
        mpfr_set_ui(x, 1, MPFR_RNDN);
        mpfr_exp(x, x, MPFR_RNDN);
    }, 10000);
}

TEST(ComputeMenuRun, FormulaFileByTheMenus) {
    test::remove_digit_files();
    // 1, 10: a custom constant, whose file is found beside the program.
    const ChildResult result =
        test::program_in_child({"priority:0"}, "3\n1\n10\npi-machin\n3\n10000\n6\n0\n");
    EXPECT_NE(result.output.find("File: "), std::string::npos) << result.output;
    expect_digits(result, [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10000);
}

}  // namespace
}  // namespace compute_menu_run_test
}  // namespace kvp
