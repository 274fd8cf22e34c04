// The logarithm constant's descriptor: the formulas it derives for its
// argument and precision, its algorithm menu and its prompt for n.
#include "constants/descriptors/constant_descriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "constants/logformula/log_formula.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

TEST(LogFormula, LogConstantDerivesItsFormulasWithThePrecision) {
    // The scripted "1" answers the algorithm menu further down.
    test::ConsoleCapture capture("1\n", false);
    LogConstant log;
    log.parse_parameter("10");
    EXPECT_EQ(log.argument, 10u);
    // Parsing the argument alone must already leave a valid primary formula; the secondary one is
    // checked once a precision is set.
    EXPECT_TRUE(verify_log_formula(log.primary_formula, 10));
    log.set_precision(1000000);
    EXPECT_EQ(log.precision_words, 1000000u);
    EXPECT_TRUE(verify_log_formula(log.primary_formula, 10));
    EXPECT_TRUE(verify_log_formula(log.secondary_formula, 10));
    EXPECT_EQ(log.algorithm_name(),
              "Primary Machin-like Formula (" + std::to_string(log.primary_formula.count) + " terms)");
    // Drops whatever was printed so far, since the check below expects the menu at the very start
    // of the output.
    capture.clear();
    log.algorithm_menu();
    EXPECT_EQ(log.algorithm, 1);
    const std::string out = capture.output();
    // rfind with position 0 tests for a prefix, so whatever the console shows after "Algorithm: "
    // is left open.
    EXPECT_EQ(out.rfind("Select an Algorithm:\n\n   0    " + log_formula_print(10, log.primary_formula, 1000000) +
                            "\n   1    " + log_formula_print(10, log.secondary_formula, 1000000) + "\n\nAlgorithm: ",
                        0),
              0u)
        << out;
}

TEST(LogFormula, LogConstantAsksForN) {
    // The prompt reads 1 first and does not keep it as n; it reads on and takes 7.
    test::ConsoleCapture capture("1\n7\n", false);
    LogConstant log;
    EXPECT_TRUE(log.prompt_parameter());
    EXPECT_EQ(log.argument, 7u);
    EXPECT_TRUE(verify_log_formula(log.primary_formula, 7));
    EXPECT_TRUE(verify_log_formula(log.secondary_formula, 7));
    EXPECT_EQ(capture.output().rfind("\nLog(n)\nn = ", 0), 0u) << capture.output();
}

}  // namespace
}  // namespace kvp
