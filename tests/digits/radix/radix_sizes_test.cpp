// Radix power sizes and the level operations of the radix-conversion plan.
#include "digits/radix_sizes.h"
#include "digits/radix/convert_plan_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/mul_algorithm.h"
#include "multiply/plan_tables.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;

using test::expect_invalid;
using test::PlanTables;
using test::r64;

// Rounds a word count up to whole 64-byte lines: g is 16 for 32-bit words and 8 for 64-bit ones,
// so 109 becomes 112 in the first and 57 becomes 64 in the second.
template <typename W>
uint64_t rG(uint64_t x) {
    const uint64_t g = 64 / sizeof(W);
    return (x + g - 1) / g * g;
}

// One power R^D with its expected word counts, worked out by hand so that the check does not
// repeat the code's own estimate.
struct PowerCase {
    uint64_t R, D;
    uint64_t P;   // words kept for R^D
    uint64_t o;   // words of the odd part
    uint64_t h;   // words of the odd part's half-power
};

// Default plan tables: PB(L, t) = 11 L + 192 + 64 (t - 1); the multiplier
// built for L words reports spectrum 3 L + 64 and work 5 L + 64 t.
template <typename W>
void check_power_sizes(const PowerCase& c, uint64_t tds) {
    SCOPED_TRACE(::testing::Message() << "R = " << c.R << ", D = " << c.D << ", " << sizeof(W) * 8 << "-bit");
    // Stands before the sizing call, since its recorded queries are what the later checks read.
    PlanTables<W> tables;
    MultiplierBuffer buffer;
    uint64_t P = 0, total = 0, T = 0, S = 0;
    MultiplierGuard m(radix_power_sizes<W>(static_cast<W>(c.R), c.D, tds, &buffer, P, total, T, S));
    ASSERT_TRUE(m.get());
    EXPECT_EQ(P, c.P);
    // The final product joins the whole power and its odd part with 4 words to spare. For 10^1000
    // in 32-bit words that is 112 + 72 + 4 = 188, giving T = 3 * 188 + 64 = 628 and, with one
    // task, S = 5 * 188 + 64 = 1004.
    const uint64_t length = c.P + c.o + 4;
    EXPECT_EQ(T, 3 * length + 64);
    EXPECT_EQ(S, 5 * length + 64 * tds);
    EXPECT_EQ(T, m->spectrum_bytes);
    // The square of the half-power was sized at 2h + 8 words.
    ASSERT_EQ(tables.basic_algorithm.queries.size(), 1u);
    EXPECT_EQ(tables.basic_algorithm.queries[0].length, 2 * c.h + 8);
    EXPECT_EQ(tables.basic_algorithm.queries[0].tasks, tds);
    // The squaring stage needs its multiplier's memory plus the half-power in whole lines. With h
    // = 36, one task and 32-bit words: 11 * 80 + 192 = 1072, plus 4 * 48 = 192, gives 1264 bytes.
    const uint64_t square = tables.PB(2 * c.h + 8, tds) + sizeof(W) * rG<W>(c.h + 6);
    // The two stages share one buffer, so the larger decides. In the same example the product
    // stage takes 448 + 1004 + 2 * 628 = 2708 bytes against 1264 for the square.
    EXPECT_EQ(total, std::max(square, sizeof(W) * c.P + S + 2 * T));
    EXPECT_GE(total, square);
}

TEST(RadixPowerSizes, WorkedCases) {
    // 10^1000 in 32-bit words: log2(10) = 3.3219, f = 103, k = 1,
    // o = trunc(2.3219 / 32 * 1000) = 72, h = 36, P = rG(109) = 112.
    check_power_sizes<uint32_t>({10, 1000, 112, 72, 36}, 1);
    // Radix 2: the odd part is 1, so o = h = 0; f = 31, P = rG(37).
    check_power_sizes<uint32_t>({2, 1000, 48, 0, 0}, 2);
    // The same power in 64-bit words: f = trunc(1000 / 64) = 15, and 15 + 6 = 21 rounds up to 24.
    check_power_sizes<uint64_t>({2, 1000, 24, 0, 0}, 2);
    // An odd radix: the odd part is the whole power (o = f = 24).
    check_power_sizes<uint64_t>({3, 1000, 32, 24, 12}, 3);
    // 10^1000 in 64-bit words: f = 51, o = 36, h = 18, P = rG(57) = 64.
    check_power_sizes<uint64_t>({10, 1000, 64, 36, 18}, 1);
    // 16 = 2^4: log2 16 - 4 = 0.
    check_power_sizes<uint64_t>({16, 640, 48, 0, 0}, 1);
}

TEST(RadixPowerSizes, CheckPsizeReturnsTheTotal) {
    PlanTables<uint64_t> tables;
    MultiplierBuffer buffer;
    uint64_t P = 0, total = 0, T = 0, S = 0;
    MultiplierGuard m(radix_power_sizes<uint64_t>(10, 12345, 4, &buffer, P, total, T, S));
    EXPECT_EQ(ConvertPlanP<uint64_t>::check_Psize(10, 12345, 4), total);
}

// The outputs start at 7 so that a write before the throw would show, and the query counts at the
// end prove that no multiplier was asked for its size. Both word widths report the same function
// name and message.
TEST(RadixPowerSizes, RadixZeroOrOneIsRefusedBeforeAnythingIsSized) {
    PlanTables<uint32_t> t32;
    PlanTables<uint64_t> t64;
    InMemoryFarAllocator allocator;
    const SwapContext context{&allocator, 1 << 20, 2};
    for (const uint64_t R : {0u, 1u}) {
        uint64_t memory = 7, far = 7;
        expect_invalid([&] { ConvertPlanP<uint32_t>::check_Psize(static_cast<uint32_t>(R), 100, 1); },
                       "ConvertPlanP::check_Psize()", "Invalid radix.");
        expect_invalid([&] { ConvertPlanP<uint64_t>::check_Psize(R, 100, 1); }, "ConvertPlanP::check_Psize()",
                       "Invalid radix.");
        expect_invalid([&] { ConvertPlanS<uint32_t>::check_Psize(context, memory, far, static_cast<uint32_t>(R), 100); },
                       "ConvertPlanS::check_Psize()", "Invalid radix.");
        expect_invalid([&] { ConvertPlanS<uint64_t>::check_Psize(context, memory, far, R, 100); },
                       "ConvertPlanS::check_Psize()", "Invalid radix.");
        EXPECT_EQ(memory, 7u);
        EXPECT_EQ(far, 7u);
    }
    EXPECT_EQ(t32.query_count() + t64.query_count(), 0u);
}

// Uses the 32-bit 10^1000 case above, so the length is again 188 words. One query carrying the
// context's task count and allocator shows that both are passed through to the far algorithm.
TEST(RadixPowerSizes, SwapModeSizesTheFarProductOfThePowerAndItsOddPart) {
    PlanTables<uint32_t> tables;
    InMemoryFarAllocator allocator;
    const SwapContext context{&allocator, 1 << 20, 3};
    uint64_t memory = 0, far = 0;
    ConvertPlanS<uint32_t>::check_Psize(context, memory, far, 10, 1000);
    const uint64_t length = 112 + 72 + 4;
    EXPECT_EQ(far, tables.FI_far(length));
    EXPECT_EQ(memory, tables.FI_mem(length, 3));
    ASSERT_EQ(tables.swap_algorithm.queries.size(), 1u);
    EXPECT_EQ(tables.swap_algorithm.queries[0], (test::SizeQuery{length, 3, &allocator}));
}

// 10^100000 alone fills about 5190 64-bit words (3.3219 * 100000 / 64), far beyond the 100 the
// tables are given here.
TEST(RadixPowerSizes, LengthsBeyondTheTableRaise) {
    PlanTables<uint64_t> tables({3, 5, 192, 64, 0}, {16, 2, 320, 128}, 100);
    EXPECT_THROW(ConvertPlanP<uint64_t>::check_Psize(10, 100000, 1), LimitExceededException);
}

// ---- plan levels ----

template <typename W>
ConvertPlan<W> plan_with_levels() {
    ConvertPlan<W> plan;
    plan.radix = 10;
    plan.w0 = 5;
    plan.w = 3;
    //                 e   L    a    b    c    d
    plan.levels = {{-1, 10, 100, 1000, 30, 40},
                   {-2, 25, 200, 50, 1, 2},
                   {-4, 40, 300, 10, 500, 7},
                   {-8, 80, 400, 0, 9, 9}};
    // The count is a field of its own and does not follow the size of the list, so it has to be
    // set along with it.
    plan.level_count = 4;
    return plan;
}

TEST(ConvertPlanLevels, TotalsOfTheLevels) {
    ConvertPlan<uint32_t> empty;
    // Stale values show that the totals are computed afresh: an empty plan must come out as zero,
    // not keep or add to 99.
    empty.held = 99;
    empty.peak = 99;
    empty.total_levels();
    EXPECT_EQ(empty.held, 0u);
    EXPECT_EQ(empty.peak, 0u);

    ConvertPlan<uint32_t> p32 = plan_with_levels<uint32_t>();
    p32.total_levels();
    // The sum of the a column: 100 + 200 + 300 + 400.
    EXPECT_EQ(p32.held, 1000u);
    // 1100 is level 0's a plus its b. Adding b to the running sum of a at the later levels gives
    // only 350, 610 and 1000, so an early level sets the peak. The rest is w words at the width of
    // the type, here 4 * 3 bytes.
    EXPECT_EQ(p32.peak, 1100u + 4 * 3);
    ConvertPlan<uint64_t> p64 = plan_with_levels<uint64_t>();
    p64.w = 200;
    p64.total_levels();
    EXPECT_EQ(p64.peak, 1100u + 8 * 200);
}

TEST(ConvertPlanLevels, SerialSpans) {
    const ConvertPlan<uint64_t> plan = plan_with_levels<uint64_t>();
    struct Case {
        uint64_t a, words, bytes;
    };
    // The words are the L of the levels below a, with level 0 counted twice: a = 3 gives 2 * 10 +
    // 25 + 40 = 85. The bytes are the largest c + d among those levels: 70 from level 0, then 507
    // from level 2, which level 3's 18 does not raise.
    for (const Case& c : std::vector<Case>{{0, 7, 0}, {1, 20, 70}, {2, 45, 70}, {3, 85, 507}, {4, 165, 507}}) {
        // Starting from 1 shows that both results are overwritten; a maximum taken with the old
        // value would leave 1 byte for a = 0.
        uint64_t words = 1, bytes = 1;
        max_record_span(words, bytes, plan, c.a);
        EXPECT_EQ(words, c.words) << c.a;
        EXPECT_EQ(bytes, c.bytes) << c.a;
    }
}

TEST(ConvertPlanLevels, ParallelSpans) {
    const ConvertPlan<uint64_t> plan = plan_with_levels<uint64_t>();
    struct Case {
        uint64_t a, t, words, bytes;
    };
    // For a = 3, t = 4 the candidates are 80, 100 and 80 words, and four lots of 70 bytes rounded
    // up to 128 make 512, just over level 2's 507. With t = 2 the words are 2 * (25 + 2 * 10) = 90
    // against 2 * 40 = 80, and 507 bytes stay unrounded because two lots of 128 are less.
    const std::vector<Case> cases = {
        // One task or one level: the serial span, bytes in whole lines.
        {3, 1, 85, 512},
        {1, 8, 20, 128},
        {0, 4, 7, 0},
        // t = 4, a = 3: levels 2 and 1 side by side, level 0 doubled twice:
        // max(2 L2, 4 L1, 4 * 2 L0) words.
        {3, 4, 100, 512},
        // t = 2: level 2 alone, then levels 0 and 1 doubled once.
        {3, 2, 90, 507},
        // Many tasks on four levels: the walk stops at level 1.
        {4, 64, 200, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "a = " << c.a << ", t = " << c.t);
        uint64_t words = 1, bytes = 1;
        plan.parallel_span(words, bytes, c.a, c.t);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(ConvertPlanLevels, Accessors) {
    ConvertPlan<uint32_t> plan = plan_with_levels<uint32_t>();
    EXPECT_EQ(plan.level_length(2), 40u);
    EXPECT_EQ(plan.w0_shifted(3), 40u);
    // 10 = 2 * 5 has one low zero bit.
    EXPECT_EQ(plan.zero_bits(), 1u);
    plan.radix = 0;
    // Radix 0 gives 64 even though the plan's words are 32 bits wide.
    EXPECT_EQ(plan.zero_bits(), 64u);
    plan.radix = 1u << 31;
    EXPECT_EQ(plan.zero_bits(), 31u);

    struct Case {
        uint32_t levels;
        uint64_t t;
        uint32_t d;
        uint64_t width;
    };
    // The fan-out is log2 of the task count rounded up, held to the level count less 2 and never
    // below 0; the width is the smaller of the task count and 2^fan-out. Five tasks on ten levels
    // give 3 and 5, while 16 tasks on three levels are held to 1 and 2. The last row shows the cap
    // keeping the shift within 64 bits.
    for (const Case& c : std::vector<Case>{{1, 8, 0, 1},
                                           {4, 1, 0, 1},
                                           {4, 0, 0, 0},
                                           {10, 2, 1, 2},
                                           {10, 5, 3, 5},
                                           {10, 8, 3, 8},
                                           {10, 9, 4, 9},
                                           {3, 16, 1, 2},
                                           {40, ~uint64_t(0), 38, uint64_t(1) << 38}}) {
        // Just the count changes while the list keeps its four entries, so these two methods must
        // depend on the count alone.
        plan.level_count = c.levels;
        EXPECT_EQ(plan.fanout_for(c.t), c.d) << c.levels << " levels, " << c.t << " tasks";
        EXPECT_EQ(plan.parallel_width_for(c.t), c.width) << c.levels << " levels, " << c.t << " tasks";
    }
}

// Records what the level's product is asked to do.
class RecordingMultiplier final : public SizedMultiplier {
public:
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;
    using SizedMultiplier::mul_rf_xf;

    struct Call {
        void* work;
        uint64_t* out;
        uint64_t s, e;
        void* W;
        const uint64_t* in;
        uint64_t len;
        const void* K;
    };
    std::vector<Call> calls;

    RecordingMultiplier() {
        // Room for eight 64-bit words, the limit the range check test runs into.
        bits = 64 * 8;
        // Spectrum and work space together take 384 bytes, which fit the tests' 512-byte scratch.
        spectrum_bytes = 256;
        work_bytes = 128;
    }
    const char* tag() const override { return "REC"; }
    // Only the product with a kept spectrum is expected, so a call to this or either inverse
    // transform fails the test.
    void forward(const TransformContext&, void*, void*, const uint32_t*, uint64_t) override { ADD_FAILURE(); }
    void inverse_fsqr(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE();
    }
    void inverse_fmul(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE();
    }
    void mul_rf_xf(const TransformContext&, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                   const uint64_t* in, uint64_t len, const void* K) override {
        // The arguments are just stored and nothing is written to the output, so the tests judge
        // pointers and ranges rather than digits.
        calls.push_back({work, out, s, e, W, in, len, K});
    }
    bool same_parameters(const SizedMultiplier&) const override { return false; }
};

TEST(ConvertPlanLevels, FinishLevelWritesTheTopWordsBelowThePoint) {
    RecordingMultiplier multiplier;
    alignas(64) unsigned char scratch[512];
    int kept_spectrum = 0;
    ConvertPlan<uint64_t> plan;
    // Level 0 and its empty use are fillers; the test finishes level 1, with e = 2 and L = 3.
    plan.levels = {{0, 1, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0}};
    plan.uses = {{}, {&multiplier, &kept_spectrum, 5, 0}};

    std::vector<uint64_t> x_words(10, 1), d_words(6, 0);
    const RemainderFloatB<uint64_t> X = RemainderFloatB<uint64_t>::from_buffer(x_words.data(), 10);
    RemainderFloatB<uint64_t> destination = RemainderFloatB<uint64_t>::from_buffer(d_words.data(), 6, 0);
    const TransformContext context;
    plan.finish_level(context, 1, destination, X, scratch);

    // s = -2, c = -6: X's words [-6, -2) times the kept operand; the product's
    // point is 6 words up, so its words [3, 6) are the top 3 below the point.
    ASSERT_EQ(multiplier.calls.size(), 1u);
    const RecordingMultiplier::Call& call = multiplier.calls[0];
    EXPECT_EQ(call.W, scratch);
    // The scratch is split in two: the spectrum comes first and the work space follows directly
    // behind it.
    EXPECT_EQ(call.work, scratch + multiplier.spectrum_bytes);
    EXPECT_EQ(call.out, destination.top() - 3);
    EXPECT_EQ(call.s, 3u);
    EXPECT_EQ(call.e, 6u);
    EXPECT_EQ(call.in, X.top() - 6);
    EXPECT_EQ(call.len, 4u);
    EXPECT_EQ(call.K, &kept_spectrum);
    // The destination began with length 0 and now holds the level's L words.
    EXPECT_EQ(destination.length(), 3);
}

TEST(ConvertPlanLevels, FinishLevelPassesOnTheRangeChecks) {
    RecordingMultiplier multiplier;
    alignas(64) unsigned char scratch[512];
    ConvertPlan<uint64_t> plan;
    // A level longer than the multiplier's 8 words; a kept operand wholly
    // below the point.
    plan.levels = {{2, 9, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0}};
    // The spectra can be null because both calls must throw before a product is started. For level
    // 1, counted as in the test above, the point lies 16 words up, so the wanted words are [13,
    // 16), while a product of 4 and 5 words has only 9.
    plan.uses = {{&multiplier, nullptr, 5, 0}, {&multiplier, nullptr, 5, -10}};
    std::vector<uint64_t> x_words(10, 1), d_words(16, 0);
    const RemainderFloatB<uint64_t> X = RemainderFloatB<uint64_t>::from_buffer(x_words.data(), 10);
    // Sixteen words leave room for level 0's nine, so the refusal comes from the multiplier's size
    // and not from a short destination.
    RemainderFloatB<uint64_t> destination = RemainderFloatB<uint64_t>::from_buffer(d_words.data(), 16, 0);
    const TransformContext context;
    expect_invalid([&] { plan.finish_level(context, 0, destination, X, scratch); },
                   "RemainderFloatB::set_inverse_fmul()", "Truncated Range");
    EXPECT_THROW(plan.finish_level(context, 1, destination, X, scratch), AlgorithmFailedException);
    // Both failures must come before any product is made and leave the destination's length as it
    // was.
    EXPECT_TRUE(multiplier.calls.empty());
    EXPECT_EQ(destination.length(), 0);
}

}  // namespace
}  // namespace kvp
