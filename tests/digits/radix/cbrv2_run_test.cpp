// Whole in-memory conversions in one block against GMP's floor(x R^L), and
// the decimal text that runs through them once the hook is set.
#include "digits/radix/cbrv2_run.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "digits/radix/convert_plan_p.h"
#include "functions/capturing_status.h"
#include "functions/roots/roots_fixture.h"
#include "functions/text/float_string.h"
#include "conversion_runs.h"
#include "radix_oracle.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::AlignedBlock;

// Both the oracle and the calls under test take R from this one constant, so a change of radix
// moves expected and actual words together.
template <typename W>
constexpr W word_radix = CBRv2::decimal_radix<W>();

// Gives n words, least significant first, read by the tests as a fraction below 1 with the point
// just above the last word. A fixed seed repeats the same words on each run, and a 32-bit W keeps
// the low half of each draw.
template <typename W>
std::vector<W> random_fraction(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<W> x(n);
    for (W& w : x) w = static_cast<W>(rng());
    return x;
}

// floor(x R^(L+1)) in radix words, least significant first: the L radix
// words the conversion gives behind the overlap word at index 0.
template <typename W>
std::vector<W> exact_words(const std::vector<W>& x, uint64_t L) {
    test::Mpz X, P, R, q;
    test::mpz_from_words(X.v, x.data(), x.size());
    const W radix = word_radix<W>;
    mpz_import(R.v, 1, -1, sizeof(W), 0, 0, &radix);
    mpz_pow_ui(P.v, R.v, L + 1);
    mpz_mul(X.v, X.v, P.v);
    // X was loaded as an integer, which is x scaled by 2^(word bits * n). Shifting that scale out
    // after the multiplication leaves the floor, so no rounding enters before this step.
    mpz_fdiv_q_2exp(X.v, X.v, 8 * sizeof(W) * x.size());
    std::vector<W> words(L + 1);
    // Each division strips the lowest radix digit into w and leaves the quotient in X for the next
    // one. With R = 10, x = 0.5 and L = 2, X is 500 and the words come out as 0, 0, 5: the overlap
    // is 0 and the result reads 5, 0 from the top.
    for (W& w : words) w = static_cast<W>(mpz_fdiv_q_ui(X.v, X.v, radix));
    return words;
}

template <typename W>
struct Run {
    std::vector<W> words;  // L words, most significant last
    W overlap = 0;
};

// The top c words of x (least significant first) converted into L words.
template <typename W>
Run<W> run(const std::vector<W>& x, uint64_t c, uint64_t L, uint64_t tasks, StatusNode* sink = nullptr) {
    const TransformContext context = test::context_for(tasks);
    AlignedBlock memory(ConvertPlanP<W>::memory_bytes(word_radix<W>, L, tasks));
    Run<W> r;
    // One word more than the conversion may write. The marker at index L shows a write just past
    // the end, and it is dropped again before the words are returned.
    std::vector<W> out(L + 1, W(0xdead));
    // The input pointer is one past the most significant word, and the c words are taken downwards
    // from there. That is why a caller can pass a longer x and convert only its top.
    CBRv2::run_in_memory<W>(sink, context, word_radix<W>, out.data(), L, &r.overlap, x.data() + x.size(), c,
                            memory.get());
    EXPECT_EQ(out[L], W(0xdead)) << "wrote past the output";
    out.resize(L);
    r.words = out;
    return r;
}

KVP_WORD_TYPED_SUITE(RunInMemory);

TYPED_TEST(RunInMemory, FifteenWordsTakeTheDirectKernelWithTheSixteenthAsOverlap) {
    using W = TypeParam;
    // The kernel's window is the whole input: the words are exact.
    for (const uint64_t c : {1u, 5u, 17u}) {
        SCOPED_TRACE(c);
        const std::vector<W> x = random_fraction<W>(c, 15 + c);
        test::CapturingStatusNode sink;
        const Run<W> r = run<W>(x, c, 15, 2, &sink);
        const std::vector<W> want = exact_words<W>(x, 15);
        // exact_words returns 16 words here; the lowest is the overlap, checked separately, and
        // the other 15 are the result.
        EXPECT_EQ(r.words, std::vector<W>(want.begin() + 1, want.end()));
        EXPECT_EQ(r.overlap, want[0]);
        EXPECT_TRUE(sink.redraws.empty());
        EXPECT_TRUE(sink.line.empty());
    }
}

TYPED_TEST(RunInMemory, AShortInputSitsAtTheTopWithZerosBelowAndConvertsExactly) {
    using W = TypeParam;
    for (const uint64_t tasks : {1u, 4u}) {
        for (const uint64_t c : {1u, 3u, 20u}) {
            SCOPED_TRACE(testing::Message() << c << " words, " << tasks << " tasks");
            const std::vector<W> x = random_fraction<W>(c, 100 + c);
            const Run<W> r = run<W>(x, c, 1000, tasks);
            const std::vector<W> want = exact_words<W>(x, 1000);
            EXPECT_EQ(r.words, std::vector<W>(want.begin() + 1, want.end()));
        }
    }
}

TYPED_TEST(RunInMemory, ALongInputUsesOnlyItsTopWords) {
    using W = TypeParam;
    const uint64_t L = 2000;
    ConvertPlanP<W> plan;
    ConvertPlanP<W>::make(plan, word_radix<W>, L, nullptr, 2);
    // The word count doubles for each level between work_level and the top: 10 work words two
    // levels down would give m = 40. The test expects words below the top m to have no influence.
    const uint64_t m = plan.work_words << (plan.levels - plan.work_level);
    std::vector<W> x = random_fraction<W>(m + 500, 7);
    const Run<W> all = run<W>(x, x.size(), L, 2);
    // The same top m words above other low words convert alike.
    for (uint64_t i = 0; i < 500; i++) x[i] = ~x[i];
    EXPECT_EQ(run<W>(x, x.size(), L, 2).words, all.words);
    const std::vector<W> top(x.end() - static_cast<int64_t>(m), x.end());
    EXPECT_EQ(run<W>(top, m, L, 2).words, all.words);
    // x holds the inverted low words by now, while all.words came from the earlier ones. The two
    // inputs differ only below the top m words.
    test::expect_exact_but_last<W>(x, all.words, word_radix<W>);
}

TYPED_TEST(RunInMemory, ThreadCountsAgreeAndTheLabelsShowOnTheSink) {
    using W = TypeParam;
    const uint64_t L = 3000;
    const std::vector<W> x = random_fraction<W>(4000, 31);
    test::CapturingStatusNode sink;
    const Run<W> shown = run<W>(x, x.size(), L, 8, &sink);
    test::expect_exact_but_last<W>(x, shown.words, word_radix<W>);
    // One task must reproduce the eight-task words exactly, including the last word, which the
    // oracle check above treats more loosely.
    EXPECT_EQ(run<W>(x, x.size(), L, 1).words, shown.words);
    ASSERT_FALSE(sink.redraws.empty());
    EXPECT_EQ(sink.redraws.front(), "W:Squaring...    ");
    EXPECT_EQ(sink.redraws.back(), "W:Converting...  ");
    for (const std::string& r : sink.redraws)
        EXPECT_TRUE(r.rfind("W:Squaring...    ", 0) == 0 || r == "W:Converting...  ") << r;
    EXPECT_TRUE(sink.line.empty());
}

// The hook set for the test's length and unset after it.
struct DecimalConversionScope {
    DecimalConversionScope() { CBRv2::register_decimal_conversion(); }
    ~DecimalConversionScope() {
        set_decimal_conversion<uint32_t>(nullptr);
        set_decimal_conversion<uint64_t>(nullptr);
    }
};

template <typename W>
std::string float_text(const BigFloat<W>& x, uint64_t n) {
    uint64_t buffer_bytes = 0, scratch_bytes = 0;
    FloatString::float_sizes<W>(n, 2, buffer_bytes, scratch_bytes);
    test::GuardedBlock buffer(buffer_bytes), scratch(scratch_bytes);
    char* result = nullptr;
    // The context is built for 2 tasks, the same count the sizes were asked for; change both
    // together, since the guards check writes against exactly those sizes.
    EXPECT_EQ(float_string_float<W>(test::roots_context(scratch, 2), &result, buffer.words<char>(), x, n), 0);
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
    // A null result becomes readable text, because building a std::string from a null pointer is
    // undefined. The text is copied into the return value before the two blocks are destroyed.
    return result == nullptr ? "(null)" : result;
}

template <typename W>
std::string integer_text(std::vector<W>& w) {
    // The BigInt is built on w's own storage, so w must stay alive and unresized until the call
    // returns.
    const BigInt<W> x{w.data(), w.size(), 1, w.data(), w.size()};
    uint64_t buffer_bytes = 0, scratch_bytes = 0;
    FloatString::integer_sizes<W>(x.length, 2, buffer_bytes, scratch_bytes);
    test::GuardedBlock buffer(buffer_bytes), scratch(scratch_bytes);
    char* result = nullptr;
    EXPECT_EQ(float_string_integer<W>(test::roots_context(scratch, 2), &result, buffer.words<char>(), x), 0);
    EXPECT_TRUE(buffer.guards_intact());
    EXPECT_TRUE(scratch.guards_intact());
    return result == nullptr ? "(null)" : result;
}

// Below a word the digits are exact either way, so the converted text is
// the word-product text; integers match GMP.
TYPED_TEST(RunInMemory, DecimalTextConvertsThroughTheHook) {
    using W = TypeParam;
    struct Case {
        uint64_t length;
        int64_t exponent;
        uint64_t n;
    };
    const Case cases[] = {{1, -1, 10}, {3, -2, 40}, {4, -5, 12}, {40, -40, 300}, {200, -210, 2000}, {500, -500, 5000}};
    std::mt19937_64 rng(sizeof(W));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " words at " << c.exponent << ", " << c.n << " digits");
        std::vector<W> w = test::random_float_words<W>(rng, c.length);
        const BigFloat<W> x = test::view_of(w, c.exponent, 0);
        // The reference text has to be made before the hook object exists. The hook ends with each
        // pass of the loop, so the next case starts unhooked again.
        const std::string plain = float_text<W>(x, c.n);
        const DecimalConversionScope hook;
        EXPECT_EQ(float_text<W>(x, c.n), plain);
    }
    for (const uint64_t n : {2u, 300u}) {
        std::vector<W> w = test::random_float_words<W>(rng, n);
        test::Mpz z;
        test::mpz_from_words(z.v, w.data(), w.size());
        // Given a null buffer, GMP allocates the string itself, with malloc by default, so it is
        // released with free below. EXPECT_EQ does not leave the function on a mismatch, so the
        // release is still reached.
        char* want = mpz_get_str(nullptr, 10, z.v);
        const DecimalConversionScope hook;
        EXPECT_EQ(integer_text<W>(w), std::string(want)) << n << " words";
        free(want);
    }
}

TEST(CBRv2Entries, ThirtyTwoBitWordFunctionsReturnZero) {
    test::GuardedBlock scratch(1 << 20);
    const ComputeContext context = test::roots_context(scratch, 2);
    const uint64_t p = 20;
    std::vector<uint32_t> t(4096), workspace(1 << 16);
    BigFloat<uint32_t> T{t.data(), 0, 0, 1, t.data(), t.size()};
    EXPECT_EQ(CBRv2::invsqrt_word_query(context, T, 2, p, workspace.data(), workspace.size()), 0);
    test::Mpfr v;
    test::mpfr_of(v.v, T);
    // 1/sqrt(2) to within 2^-(32 p - 32).
    EXPECT_NEAR(mpfr_get_d(v.v, MPFR_RNDN), 0.70710678118654752, 1e-15);
    // T and the workspace are reused from the call above, so this also covers a target that
    // already holds a value. The expected result is 10^-3.
    EXPECT_EQ(CBRv2::power_word_query(context, T, 10, -3, p, workspace.data(), workspace.size()), 0);
    test::mpfr_of(v.v, T);
    EXPECT_NEAR(mpfr_get_d(v.v, MPFR_RNDN), 0.001, 1e-18);
}

}  // namespace
}  // namespace kvp
