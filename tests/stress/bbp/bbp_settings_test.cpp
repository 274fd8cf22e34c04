// The BBP extraction settings: defaults, the sizes derived from offset,
// digits and formula, the divisor limit of the enabled modes, and when an
// extraction may start.
#include "stress/bbp/bbp_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "platform/parallel/parallel_framework.h"
#include "support/worker_thread_cap.h"

namespace kvp::bbp_settings_test {
namespace {

// The limits are inclusive: a mode takes divisors up to 2^width - 1, which is 562949953421311 for
// 49 bits.
constexpr uint64_t limit_a = (uint64_t(1) << 49) - 1;
constexpr uint64_t limit_b = (uint64_t(1) << 51) - 1;
constexpr uint64_t limit_c = (uint64_t(1) << 61) - 1;

// The derived sizes must be right straight after construction, without a call to
// update_settings(). 32 hex digits fill 4 words of 32 bits and 2 more are kept, which gives 6; the
// terms are 1000000000 + 32 + 16.
TEST(BbpSettings, DefaultsAndTheirSizes) {
    const BBPSession session;
    EXPECT_EQ(session.formula, 0);
    EXPECT_EQ(session.hex_offset, 1000000000u);
    EXPECT_EQ(session.digits, 32u);
    EXPECT_EQ(session.threads, usable_processors());
    EXPECT_GE(session.threads, 1u);
    // One thread per processor the process may run on.
    for (uint64_t processors : {1, 7}) {
        // The default thread count is taken at construction, so each count needs a new session
        // built inside the scope.
        test::UsableProcessorsScope usable(processors);
        EXPECT_EQ(BBPSession().threads, processors);
    }
    EXPECT_TRUE(session.pin_threads);
    EXPECT_TRUE(session.mode_enabled[0] && session.mode_enabled[1] && session.mode_enabled[2]);
    EXPECT_EQ(session.words, 6u);
    EXPECT_EQ(session.terms, 1000000048u);
    // The uint64_t factor is needed because 8 * 1000000048 does not fit a 32-bit int.
    EXPECT_EQ(session.largest_divisor, uint64_t(8) * 1000000048 + 2);
    EXPECT_STREQ(session.divisor_limit_name, "2^61 - 1");
    EXPECT_EQ(session.divisor_limit, limit_c);
    EXPECT_TRUE(session.can_start());
}

TEST(BbpSettings, SizesFollowOffsetDigitsAndFormula) {
    struct Case {
        int32_t formula;
        uint64_t offset;
        uint64_t digits;
        uint64_t words;
        uint64_t terms;
        uint64_t largest;
        bool can_start;  // all modes on
    };
    // With 1048576 digits, offset + digits + 16 is 922337203685477580. 20 times that is
    // 18446744073709551600, still below 2^64, so nothing wraps, yet the largest divisor of both
    // formulas passes 2^61 - 1.
    constexpr uint64_t far = 922337203684428988;
    // Words are digits / 8 rounded up, plus 2, so 9 digits need 4. Formula 0 has offset + digits +
    // 16 terms and a largest divisor of 8 * terms + 2. Formula 1 has 4 * (offset + digits + 16) /
    // 20 + 1 terms and 20 * terms + 2: offset 0 with 8 digits gives 96 / 20 + 1 = 5 terms and
    // divisor 102.
    const Case cases[] = {
        {0, 1000000000, 32, 6, 1000000048, 8000000386, true},
        {1, 1000000000, 32, 6, 4000000192 / 20 + 1, 20 * (4000000192 / 20 + 1) + 2, true},
        {0, 1000000000, 8, 3, 1000000024, 8000000194, true},
        {0, 1000000000, 9, 4, 1000000025, 8000000202, true},
        {0, 1000000000, 1048576, 131074, 1001048592, 8008388738, true},
        {0, 0, 8, 3, 24, 194, true},
        {1, 0, 8, 3, 5, 102, true},
        {0, far, 1048576, 131074, far + 1048592, 8 * (far + 1048592) + 2, false},
        {1, far, 1048576, 131074, 4 * (far + 1048592) / 20 + 1, 20 * (4 * (far + 1048592) / 20 + 1) + 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.formula) + " at " + std::to_string(c.offset) + ", " + std::to_string(c.digits));
        BBPSession session;
        session.formula = c.formula;
        session.hex_offset = c.offset;
        session.digits = c.digits;
        session.update_settings();
        EXPECT_EQ(session.words, c.words);
        EXPECT_EQ(session.terms, c.terms);
        EXPECT_EQ(session.largest_divisor, c.largest);
        EXPECT_EQ(session.can_start(), c.can_start);
    }
}

// The rows cover all eight combinations. A wider mode decides even when a narrower one is on or
// the middle one is off, and with no mode the limit is 0, which no divisor can meet.
TEST(BbpSettings, TheWidestEnabledModeSetsTheLimit) {
    struct Case {
        bool a, b, c;
        const char* name;
        uint64_t limit;
    };
    const Case cases[] = {
        {true, true, true, "2^61 - 1", limit_c},   {true, false, false, "2^49 - 1", limit_a},
        {false, true, true, "2^61 - 1", limit_c},  {false, false, false, "0", 0},
        {true, true, false, "2^51 - 1", limit_b},  {false, true, false, "2^51 - 1", limit_b},
        {true, false, true, "2^61 - 1", limit_c},  {false, false, true, "2^61 - 1", limit_c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? "A" : "-") + (c.b ? "B" : "-") + (c.c ? "C" : "-"));
        BBPSession session;
        session.mode_enabled = {c.a, c.b, c.c};
        session.update_settings();
        EXPECT_STREQ(session.divisor_limit_name, c.name);
        EXPECT_EQ(session.divisor_limit, c.limit);
        // Small sizes: any enabled mode will do.
        EXPECT_EQ(session.can_start(), c.limit != 0);
    }
}

TEST(BbpSettings, ALimitReachesADivisorEqualToItButNotOneAbove) {
    BBPSession session;
    // can_start() compares the stored fields, so the divisor is set directly here;
    // update_settings() would overwrite it.
    session.largest_divisor = session.divisor_limit;
    EXPECT_TRUE(session.can_start());
    session.largest_divisor = session.divisor_limit + 1;
    EXPECT_FALSE(session.can_start());
    // Mode A alone at the first offset whose divisor passes 2^49 - 1.
    session.mode_enabled = {true, false, false};
    // The 48 is the default 32 digits plus 16, so terms = (limit_a - 2) / 8 = 70368744177663 and
    // the largest divisor is 562949953421306, 5 below the limit. One more offset adds 8 and passes
    // it.
    session.hex_offset = (limit_a - 2) / 8 - 48;
    session.update_settings();
    EXPECT_LE(session.largest_divisor, limit_a);
    EXPECT_TRUE(session.can_start());
    session.hex_offset++;
    session.update_settings();
    EXPECT_GT(session.largest_divisor, limit_a);
    EXPECT_FALSE(session.can_start());
}

// The words are computed before the formula is looked at, so 100 digits already give 13 + 2 = 15.
// The throw comes before the terms, the divisor and the limit, which keep their default values
// although the digits and modes have changed.
TEST(BbpSettings, AnUnknownFormulaSetsTheWordsAndKeepsTheRest) {
    BBPSession session;
    session.formula = 2;
    session.digits = 100;
    session.mode_enabled = {true, false, false};
    try {
        session.update_settings();
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "BBPSession::update_settings()");
        EXPECT_EQ(e.message, "Invalid Algorithm");
    }
    EXPECT_EQ(session.words, 15u);
    EXPECT_EQ(session.terms, 1000000048u);
    EXPECT_EQ(session.largest_divisor, 8000000386u);
    EXPECT_STREQ(session.divisor_limit_name, "2^61 - 1");
    EXPECT_EQ(session.divisor_limit, limit_c);
}

}  // namespace
}  // namespace kvp::bbp_settings_test
