// The program computing Pi in memory from a configuration file, as a user
// runs it: the digit files against MPFR, the console frame and the exit code.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "session/normal_float_session.h"
#include "shell/entry.h"
#include "support/child_process.h"

namespace {

using kvp::test::ChildResult;
using kvp::test::run_in_child;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "3." and `digits` fraction digits of Pi in the radix, truncated.
std::string pi_digits(int radix, uint64_t digits) {
    mpfr_t pi;
    mpfr_init2(pi, static_cast<mpfr_prec_t>(4 * digits + 256));
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, radix, digits + 2, pi, MPFR_RNDZ);
    const std::string out = "3." + std::string(text + 1, digits);
    mpfr_free_str(text);
    mpfr_clear(pi);
    return out;
}

// A "CustomCompute" file of an in-memory Pi computation.
void write_config(const std::string& path, uint64_t digits) {
    kvp::NormalFloatSessionB session(1, {}, {});
    session.settings().output = std::make_unique<kvp::TextDigitOutput>(std::string(), false);
    session.settings().size = kvp::ComputeSize::from_decimal(digits, true);
    auto root = kvp::Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", session.to_config());
    std::ofstream(path) << root->to_text(0);
}

ChildResult run_program_in_child(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kalvenor");
    return run_in_child([&] {
        kvp::Console::color_enabled = false;
        kvp::pause_level = 0;
        kvp::pause_on_exit = true;
        kvp::skip_warnings = true;
        kvp::end_program(kalvenor::run_program(static_cast<int>(argv.size()), argv.data()));
    });
}

TEST(ComputeRunProgram, PiFromAConfigFileInMemory) {
    write_config("pi.cfg", 100000);
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "pi"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Ram Only\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Decimal Digits:       100,000\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Hexadecimal Digits:   83,049\n")) << result.output;

    const std::string dec = pi_digits(10, 100000);
    EXPECT_EQ(read_file("Pi - Dec - Chudnovsky.txt"), dec);
    EXPECT_EQ(read_file("Pi - Hex - Chudnovsky.txt"), pi_digits(16, 83049));
    // The summary ends with the last full line of digits and its position.
    std::string last;
    for (size_t i = 0; i < 50; i++) {
        last += dec[dec.size() - 50 + i];
        if (i % 10 == 9) last += ' ';
    }
    EXPECT_TRUE(contains(result.output, last + " :  100,000\n")) << result.output;
}

TEST(ComputeRunProgram, FailuresOfTheRunEndThroughTheExceptionReport) {
    // Past the FFT's range the products are not there yet.
    write_config("large.cfg", 1000000);
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "large"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Exception Encountered: InvalidParametersException")) << result.output;
    EXPECT_TRUE(contains(result.output, "is not available yet.")) << result.output;
}

}  // namespace
