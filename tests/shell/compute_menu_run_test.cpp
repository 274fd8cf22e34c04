// The custom compute menu as a user drives it from the main menu: a built-in
// constant and a formula file chosen, the digits set, verification turned
// off, swap mode chosen, and the computation started, each run's digits
// against MPFR's; a parameter the plan refuses refused before the run.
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
    // Only a swap-mode run reserves I/O buffers; its swap folder goes with
    // the finished run.
    EXPECT_NE(result.output.find("I/O Buffers..."), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists("kqs-0"));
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

// A "brent" k whose plan would pass its block count, chosen in the menus in
// memory and in swap mode: the start is refused before the run prints its
// header, naming the largest k the plan accepts, and nothing is written.
TEST(ComputeMenuRun, ATooLargeBrentParameterIsRefusedBeforeTheRun) {
    // 1, 9, 40: "brent" with k = 40; 3, 10000: the digits; 0: start. Swap
    // mode (7, 2) first in the second run.
    for (const char* input : {"3\n1\n9\n40\n3\n10000\n0\n", "3\n7\n2\n1\n9\n40\n3\n10000\n0\n"}) {
        SCOPED_TRACE(input);
        const ChildResult result = test::program_in_child({"priority:0"}, input);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("Its series plan would need more than 10,000 blocks.\n"
                                     "The largest parameter that meets the target is 23.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Begin Computation:"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("Start Time:"), std::string::npos) << result.output;
        EXPECT_TRUE(std::filesystem::is_empty(".")) << result.output;
    }
}

}  // namespace
}  // namespace compute_menu_run_test
}  // namespace kvp
