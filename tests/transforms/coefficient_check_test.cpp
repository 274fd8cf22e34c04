#include <gtest/gtest.h>

#include <immintrin.h>

#include <cfenv>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "support/console_capture.h"
#include "transforms/coefficient_check.h"

namespace kvp {
namespace {

const char* const kWarning = "The FPU Control Word has been corrupted.";

// Sets the x87 rounding control or the MXCSR one (the other stays at
// nearest) for a scope and restores both control registers afterwards.
class RoundingScope {
public:
    enum Unit { x87, sse };
    RoundingScope(Unit unit, uint16_t mode) {
        asm volatile("fnstcw %0" : "=m"(saved_cw_));
        saved_csr_ = _mm_getcsr();
        if (unit == x87) {
            const uint16_t cw = static_cast<uint16_t>((saved_cw_ & ~0x0C00u) | (uint32_t(mode) << 10));
            asm volatile("fldcw %0" : : "m"(cw));
        } else {
            _mm_setcsr((saved_csr_ & ~0x6000u) | (uint32_t(mode) << 13));
        }
    }
    ~RoundingScope() {
        asm volatile("fldcw %0" : : "m"(saved_cw_));
        _mm_setcsr(saved_csr_);
    }
    RoundingScope(const RoundingScope&) = delete;
    RoundingScope& operator=(const RoundingScope&) = delete;

private:
    uint16_t saved_cw_ = 0;
    uint32_t saved_csr_ = 0;
};

TEST(CoefficientCheck, LimitIsTwoShiftedByLevelsAndBoundInItsWidth) {
    EXPECT_EQ(coefficient_limit32(10, 5), uint32_t(2) << 15);
    EXPECT_EQ(coefficient_limit64(10, 5), uint64_t(2) << 15);
    EXPECT_EQ(coefficient_limit32(30, 1), 0u);  // 2 << 31 wraps in 32 bits
    EXPECT_EQ(coefficient_limit64(30, 1), uint64_t(1) << 32);
    EXPECT_EQ(coefficient_limit32(30, 3), 4u);  // shift count modulo 32
    EXPECT_EQ(coefficient_limit64(60, 5), 4u);  // shift count modulo 64
}

// flags = limit - 1 passes silently; flags = limit raises with both numbers
// and prints nothing while rounding is to nearest.
TEST(CoefficientCheck, JustBelowPassesAtTheLimitRaises) {
    struct Case {
        int width;
        uint32_t levels, bound;
        uint64_t limit;
    };
    const Case cases[] = {{32, 12, 4, uint64_t(2) << 16}, {64, 20, 19, uint64_t(2) << 39}, {64, 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "-bit limit " + std::to_string(c.limit));
        test::ConsoleCapture capture("", false);
        auto check = [&](uint64_t flags) { check_module_coefficients(uint32_t(c.width), c.levels, c.bound, flags); };
        EXPECT_NO_THROW(check(c.limit - 1));
        try {
            check(c.limit);
            ADD_FAILURE() << "no exception";
        } catch (const ConvolutionFailedException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.message, "Coefficient is too large.");
            EXPECT_EQ(e.limit, c.limit);
            EXPECT_EQ(e.value, c.limit);
        }
        EXPECT_EQ(capture.output(), "");
    }
}

// The transform's flag width picks the limit's width: 30 levels and bound 3
// give 4 in 32 bits but 2^34 in 64.
TEST(CoefficientCheck, TheFlagWidthPicksTheLimitsWidth) {
    test::ConsoleCapture capture("", false);
    EXPECT_THROW(check_module_coefficients(32, 30, 3, 4), ConvolutionFailedException);
    EXPECT_NO_THROW(check_module_coefficients(64, 30, 3, 4));
    EXPECT_THROW(check_module_coefficients(64, 30, 3, uint64_t(1) << 34), ConvolutionFailedException);
    EXPECT_EQ(capture.output(), "");
}

// A rounding mode changed in either unit (x87 or MXCSR) is reported as a
// warning before the exception; the modes are restored afterwards.
TEST(CoefficientCheck, ChangedRoundingModePrintsTheWarningFirst) {
    ASSERT_FALSE(rounding_mode_changed());
    for (const auto unit : {RoundingScope::x87, RoundingScope::sse}) {
        for (const uint16_t mode : {1, 2, 3}) {
            SCOPED_TRACE(std::string(unit == RoundingScope::x87 ? "x87" : "MXCSR") + " mode " +
                         std::to_string(mode));
            test::ConsoleCapture capture("", false);
            bool raised = false;
            {
                RoundingScope scope(unit, mode);
                EXPECT_TRUE(rounding_mode_changed());
                check_coefficients64(3, 0, 15);  // below 16: no check, no warning
                try {
                    check_coefficients64(3, 0, 16);
                } catch (const ConvolutionFailedException& e) {
                    raised = true;
                    EXPECT_EQ(e.message, "Coefficient is too large.");
                }
            }
            EXPECT_TRUE(raised);
            EXPECT_EQ(capture.output(), "\n" + std::string(kWarning) + "\n");
            EXPECT_FALSE(rounding_mode_changed());
        }
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace kvp
