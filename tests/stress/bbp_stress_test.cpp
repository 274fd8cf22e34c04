// The "BBP Digit Extraction" component: entry fields and its digit check.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "stress/bbp_stress.h"

namespace kvp {
namespace {

TEST(BbpStressComponentFields, EntryNeedsNoMemory) {
    BbpStressComponent component(true);
    EXPECT_EQ(component.tag, "BBP");
    EXPECT_EQ(component.name, "BBP Digit Extraction");
    EXPECT_EQ(component.unit, "terms");
    EXPECT_EQ(component.category, "AVX2 Float");
    EXPECT_EQ(component.scale, 1);
    EXPECT_TRUE(component.enabled);
    component.fit(1 << 20);
    EXPECT_EQ(component.memory_per_thread, 0u);
}

// Hexadecimal fraction digits of Pi from MPFR, positions [0, count).
std::string mpfr_pi_hex(int count) {
    mpfr_t pi;
    mpfr_init2(pi, 4 * count + 64);
    mpfr_const_pi(pi, MPFR_RNDZ);
    mpfr_exp_t exponent = 0;
    char* text = mpfr_get_str(nullptr, &exponent, 16, count + 8, pi, MPFR_RNDZ);
    std::string digits(text + 1, count);  // drop the integer digit 3
    mpfr_free_str(text);
    mpfr_clear(pi);
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

TEST(BbpDigits, ExtractedDigitsMatchAnIndependentValue) {
    const std::string reference = mpfr_pi_hex(1100);
    ASSERT_EQ(reference.substr(0, 32), "243F6A8885A308D313198A2E03707344");
    for (uint64_t position : {0u, 1u, 7u, 8u, 24u, 100u, 499u, 1000u}) {
        EXPECT_EQ(pi_hex_digits(position), reference.substr(position, 8)) << position;
    }
}

TEST(BbpStressRunnerTest, RunChecksTheKnownDigits) {
    const BbpStressComponent component(true);
    auto runner = component.make_runner(nullptr, 0);
    ASSERT_NE(runner, nullptr);
    const StressResult result = runner->run();
    EXPECT_TRUE(result.passed);
    EXPECT_GT(result.count, 0u);
    EXPECT_EQ(result.seconds, 0.0);
}

}  // namespace
}  // namespace kvp
