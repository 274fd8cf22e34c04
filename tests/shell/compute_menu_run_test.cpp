// The custom compute menu as a user drives it from the main menu: a built-in
// constant and a formula file chosen, the digits set, verification turned
// off and the computation started, each run's digits against MPFR's.
#include <gtest/gtest.h>
#include <mpfr.h>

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
