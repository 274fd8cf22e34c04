// The division against MPFR: T·B - A within the error of precision p, zero
// and refused operands, the "Large Division" step with its items, and runs
// inside exactly the memory its planner gives.
#include "functions/newton/division.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "functions/capturing_status.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/algorithm_table.h"
#include "multiply/copy_multiplier.h"
#include "numbers/word_digits.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/system/event_log.h"
#include "support/word_types.h"
#include "transforms/fft/fft_algorithm.h"

namespace kvp {
namespace {

using test::GuardedRun;
using test::failure;
using test::kBits;

// Each test runs once per word type of the suite. Most build operands from a fixed seed and pass
// them to divide_guarded, which plans the memory, runs the division between guards and hands back
// a copied quotient with its error as a log2, to be held against error_bound. Calls that may throw
// go through failure(), whose text "none" must be seen before the quotient is read. The tests for
// the shown steps and for the library entry set up memory themselves and so check the guards
// themselves. The multiplier's copy statistics are shared state, so the test that tampers with
// products resets them before and after.
KVP_WORD_TYPED_SUITE(DivisionTest);

using test::log2_abs;

template <typename W>
struct Quotient {
    // A copy, because the words T points to belong to the guarded memory, which ends with
    // divide_guarded.
    std::vector<W> words;
    int64_t exponent;
    uint8_t sign;
    double relative_error;  // log2 |T·B - A| / |A|
};

// Plans for base.tasks, since run() refuses a context whose task count differs from the object's.
// An exception from run() passes straight to the caller and skips the checks below. Those are
// EXPECTs because an ASSERT can't be used in a function that returns a value.
template <typename W>
Quotient<W> divide_guarded(const ComputeContext& base, const BigFloat<W>& A, const BigFloat<W>& B, uint64_t p,
                           StatusNode* status = nullptr) {
    const Division_BigFloatR<W> object(p, base.tasks);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    object.run(memory.context(base), status, T, A, B, memory.workspace_words(), memory.workspace_count());
    EXPECT_TRUE(memory.guards_intact()) << "p " << p;
    EXPECT_LE(T.length, p + 2);
    // Words are stored lowest first, so the last one is the top; a nonzero quotient must not carry
    // a zero top word.
    EXPECT_TRUE(T.length == 0 || T.words[T.length - 1] != 0);
    // The error starts at -1e18, which passes every bound. A zero dividend keeps it, as log2|A|
    // has no finite value there; such a case has to be judged by its words, exponent and sign.
    Quotient<W> q{std::vector<W>(T.words, T.words + T.length), T.exponent, T.sign, -1e18};
    // Subtracting the logarithms divides |T·B - A| by |A|, so operands of very different exponents
    // share one bound.
    if (A.length != 0) q.relative_error = test::log2_error(T, B, A) - log2_abs(A);
    return q;
}

// |T·B - A| <= 4·W^-p·|A|: the quotient to p words.
template <typename W>
double error_bound(uint64_t p) {
    // As a log2 the bound is 2 - p·kBits: with 32-bit words and p = 20 that is 2 - 640 = -638.
    return test::precision_bound<W>(p);
}

TYPED_TEST(DivisionTest, RandomOperandsAgainstMpfr) {
    using W = TypeParam;
    std::mt19937_64 rng(9103 + sizeof(W));
    for (uint64_t tasks : {1, 3}) {
        const ComputeContext ctx = test::newton_context(tasks);
        for (int round = 0; round < 60; round++) {
            // The first twelve rounds take p = 1 to 12, which covers both sides of the change at
            // 10 words from the kernel path; the rest draw p from 1 to 300.
            const uint64_t p = round < 12 ? static_cast<uint64_t>(round + 1) : 1 + rng() % 300;
            // Lengths are drawn apart from p, so operands both shorter and longer than the
            // precision occur. The last arguments, round % 3 and (round / 3) % 3, go through all
            // nine pairs in nine rounds.
            std::vector<W> a = test::random_float_words<W>(rng, 1 + rng() % 200, round % 3);
            std::vector<W> b = test::random_float_words<W>(rng, 1 + rng() % 200, (round / 3) % 3);
            // The two low bits of the round give all four sign pairs every four rounds.
            const uint8_t sa = static_cast<uint8_t>(round & 1), sb = static_cast<uint8_t>((round >> 1) & 1);
            // The cast comes before the subtraction, so the exponent runs from -10 to 10 instead
            // of wrapping as an unsigned value.
            const BigFloat<W> A = test::view_of(a, static_cast<int64_t>(rng() % 21) - 10, sa);
            const BigFloat<W> B = test::view_of(b, static_cast<int64_t>(rng() % 21) - 10, sb);
            SCOPED_TRACE(testing::Message() << "tasks " << tasks << " p " << p << " |A| " << a.size() << " |B| "
                                            << b.size());
            Quotient<W> q{};
            const std::string text = failure([&] { q = divide_guarded<W>(ctx, A, B, p); });
            // After a throw q still holds its initial zeros, so the test must stop here.
            ASSERT_EQ(text, "none");
            EXPECT_LE(q.relative_error, error_bound<W>(p));
            // Sign 1 marks a positive number: equal signs give 1, unequal ones 0.
            EXPECT_EQ(q.sign, sa == sb ? 1 : 0);
        }
    }
}

// Dividends and divisors a little above and below 3/4 and 1, at every bit
// distance down to the last word: their words are all zero or all ones
// below a short top, so B·Q and A differ by a borrow or carry that reaches
// word m - 1 of the window, stops inside it, or crosses it either way.
// Divisors just above 1 have a reciprocal below 1/B (see the reciprocal's
// test), so 1/B and B/B fall short and A stands above B·Q.
TYPED_TEST(DivisionTest, OperandsNearAShortNumberBorrowAcrossTheWindow) {
    using W = TypeParam;
    const uint64_t p = 20;
    const ComputeContext ctx = test::newton_context(1);
    // Ten words more than p keep the short number and its distant last bit together: with 32-bit
    // words there are 960 bits, while s goes up to 639.
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(p + 10) * kBits<W>;
    test::Mpfr near(bits);
    std::mt19937_64 rng(4501);
    std::vector<W> random = test::random_float_words<W>(rng, p + 2);
    std::vector<W> small = test::random_float_words<W>(rng, p + 2);
    // A top word of 1 leaves a single significant bit in it, so this operand has the fewest
    // leading bits its length allows.
    small.back() = 1;
    std::vector<W> one{1};
    for (const double base : {0.75, 1.0}) {
        for (const int sign : {1, -1}) {
            for (long s = 1; s < static_cast<long>(kBits<W> * p); s++) {
                test::set_near_short(near.v, base, sign, s);
                int64_t e = 0;
                std::vector<W> w = test::words_of<W>(near.v, p + 2, e);
                // Signs in all four pairings across the distances.
                const uint8_t sa = static_cast<uint8_t>(s & 1), sb = static_cast<uint8_t>((s >> 1) & 1);
                const BigFloat<W> N = test::view_of(w, e, sa);
                // N stands among the operands, so it is divided by itself, by 1 and by unrelated
                // words, and also divides each of them. Four operands give 16 pairs per distance.
                const BigFloat<W> operands[] = {test::view_of(random, -3, sb), test::view_of(small, -21, sa),
                                                test::view_of(one, 0, sb), N};
                for (const BigFloat<W>& B : operands) {
                    for (const BigFloat<W>& A : operands) {
                        SCOPED_TRACE(testing::Message() << base << (sign > 0 ? " + " : " - ") << "2^-" << s
                                                        << " B " << &B - operands << " A " << &A - operands);
                        Quotient<W> q{};
                        const std::string text = failure([&] { q = divide_guarded<W>(ctx, A, B, p); });
                        ASSERT_EQ(text, "none");
                        // With 32-bit words the loops make 2·2·639·16 = 40896 divisions, so the
                        // first bad one ends the test instead of flooding the output.
                        ASSERT_LE(q.relative_error, error_bound<W>(p));
                        ASSERT_EQ(q.sign, A.sign == B.sign ? 1 : 0);
                    }
                }
            }
        }
    }
}

// B·Q and A agree above word m - 1 and differ there by at most a carry: a
// product off by more (a failing multiplier) stops the division before it
// forms a quotient from the wrong remainder.
TYPED_TEST(DivisionTest, ARemainderOffBeyondACarryIsAConvergenceFailure) {
    using W = TypeParam;
    const uint64_t p = 20;
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(4502);
    std::vector<W> a = test::random_float_words<W>(rng, p + 2), b = test::random_float_words<W>(rng, p + 2);
    const BigFloat<W> A = test::view_of(a, 0, 1), B = test::view_of(b, -2, 0);
    // Declared before the scope that uses it, so the table is destroyed after the scope has ended.
    test::CopyTable<W> table;
    test::TableScope<W> scope(table.table);
    test::copy_stats().reset();
    // An untampered run through this table meets the bound, so the failures below come from the
    // flipped bit alone.
    ASSERT_LE(divide_guarded<W>(ctx, A, B, p).relative_error, error_bound<W>(p));
    // The reciprocal at 11 words forms two products, the division three;
    // its second, B·Q, ends at the compared word.
    uint64_t calls = 0;
    for (const uint32_t flip : {1u, 2u}) {
        SCOPED_TRACE(flip);
        calls = 0;
        // The result is indexed in 32-bit units, so e - s - 1 is the highest unit of the window
        // from s to e. The flips 1 and 2 change its bit 30 or bit 31, far more than a carry of
        // one. Only the fourth product is touched: two belong to the reciprocal, and the third is
        // the division's first.
        test::copy_stats().tamper = [&](uint32_t* out, uint64_t s, uint64_t e, uint64_t, uint64_t) {
            if (++calls == 4) out[e - s - 1] ^= flip << 30;
        };
        const std::string text = failure([&] { divide_guarded<W>(ctx, A, B, p); });
        // rfind from position 0 tests for a prefix; the compared words that follow in the message
        // are left open.
        EXPECT_EQ(text.rfind("Division_BigFloatR::run(): Convergence Failure:\n    topA = ", 0), 0u) << text;
        // An undisturbed division would go on to a fifth product; a count of four shows that it
        // stopped right after the comparison.
        EXPECT_EQ(calls, 4u);
    }
    // The hook refers to flip and calls, which end with the loop and the test, so it must not stay
    // in the shared statistics.
    test::copy_stats().reset();
}

TYPED_TEST(DivisionTest, ZeroAndRefusedOperands) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(2);
    std::mt19937_64 rng(8);
    std::vector<W> a = test::random_float_words<W>(rng, 30), none;
    const BigFloat<W> A = test::view_of(a, 1, 0), zero = test::view_of(none, 0, 1);
    // 1 and 9 take the kernel path, 10 and 50 the iterating one; both must refuse in the same way.
    for (uint64_t p : {1, 9, 10, 50}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        // A zero dividend is settled before the divisor is looked at, so 0/0 gives zero and no
        // exception. Both operands carry sign 1, yet the result's sign is 0.
        const Quotient<W> q = divide_guarded<W>(ctx, zero, zero, p);
        EXPECT_TRUE(q.words.empty());
        EXPECT_EQ(q.exponent, 0);
        EXPECT_EQ(q.sign, 0);
        // The message names the reciprocal, because the zero divisor is found there and not in the
        // division itself.
        EXPECT_EQ(failure([&] { divide_guarded<W>(ctx, A, zero, p); }),
                  "Reciprocal_BigFloatR_E::run(): Divide by zero.");
        // The task count must be the object's, in either direction.
        for (uint64_t tasks : {1, 3}) {
            const Division_BigFloatR<W> object(p, tasks);
            // A control run: divide_guarded plans for the context's own two tasks, so the same
            // operands succeed and only the task count can explain the refusal below.
            EXPECT_EQ(failure([&] { divide_guarded<W>(ctx, A, A, p, nullptr); (void)object; }), "none");
            GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
            BigFloat<W> T = memory.destination();
            EXPECT_EQ(failure([&] {
                          object.run(memory.context(ctx), nullptr, T, A, A, memory.workspace_words(),
                                     memory.workspace_count());
                      }),
                      "Division_BigFloatR<wtype>::run(): Mismatching tds.");
            EXPECT_TRUE(memory.result.untouched());
        }
        // Scratch, then workspace, before any word is written.
        const Division_BigFloatR<W> object(p, 2);
        {
            // The scratch is one byte short and the workspace count passed below is 0. The text
            // reports the scratch sizes, which shows that scratch is checked first.
            GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes - 1);
            BigFloat<W> T = memory.destination();
            EXPECT_EQ(failure([&] {
                          object.run(memory.context(ctx), nullptr, T, A, A, memory.workspace_words(), 0);
                      }),
                      "Division_BigFloatR::run(): " + std::to_string(object.scratch_bytes - 1) + " " +
                          std::to_string(object.scratch_bytes));
            EXPECT_TRUE(memory.result.untouched() && memory.workspace.untouched());
        }
        {
            // Now the scratch suffices and the workspace lacks one word; the two sizes in the text
            // count words here, not bytes.
            GuardedRun<W> memory(object.result_words, object.workspace_words - 1, object.scratch_bytes);
            BigFloat<W> T = memory.destination();
            EXPECT_EQ(failure([&] {
                          object.run(memory.context(ctx), nullptr, T, A, A, memory.workspace_words(),
                                     memory.workspace_count());
                      }),
                      "Division_BigFloatR::run(): " + std::to_string(object.workspace_words - 1) + " " +
                          std::to_string(object.workspace_words));
            EXPECT_TRUE(memory.result.untouched() && memory.workspace.untouched());
        }
    }
}

// A sink whose sections run on a capturing node.
class CapturingSink final : public ConsoleStatus {
public:
    std::vector<std::string> titles;
    std::vector<double> times;
    // Points into root_, so it is valid only until the next section begins or the sink ends.
    test::CapturingStatusNode* node = nullptr;

    void update(int) override {}
    void begin_section(const std::string& title) override {
        titles.push_back(title);
        auto fresh = std::make_unique<test::CapturingStatusNode>();
        node = fresh.get();
        // Replacing root_ drops the previous section's node with its redraws; a sink used for two
        // runs shows only the second.
        root_ = std::move(fresh);
    }
    void end_section(double seconds) override { times.push_back(seconds); }
};

TYPED_TEST(DivisionTest, LargeDivisionShowsItsSteps) {
    using W = TypeParam;
    const ComputeContext ctx = test::newton_context(1);
    std::mt19937_64 rng(9);
    std::vector<W> a = test::random_float_words<W>(rng, 60), b = test::random_float_words<W>(rng, 45);
    const BigFloat<W> A = test::view_of(a, 0, 1), B = test::view_of(b, 3, 1);
    const uint64_t p = 40;  // reciprocal at 21 -> 11 -> the kernel at 6
    const Division_BigFloatR<W> object(p, 1);
    // spawn() takes workspace and scratch as one block, so the words are turned into bytes before
    // the two are added.
    test::GuardedBlock block(object.workspace_words * sizeof(W) + object.scratch_bytes);
    test::GuardedBlock result(object.result_words * sizeof(W));
    BigFloat<W> T = test::destination_in<W>(result);
    CapturingSink sink;
    EventLog log;
    object.spawn(test::with_log(ctx, &log), &sink, T, A, B, AlignedBufferC{block.data(), block.bytes()});
    EXPECT_TRUE(block.guards_intact() && result.guards_intact());
    EXPECT_LE(test::log2_error(T, B, A) - log2_abs(A), error_bound<W>(p));

    EXPECT_NE(log.text().find("Large Division"), std::string::npos);
    EXPECT_EQ(sink.titles, std::vector<std::string>{"Large Division..."});
    EXPECT_EQ(sink.times.size(), 1u);
    ASSERT_NE(sink.node, nullptr);
    const std::vector<std::string>& r = sink.node->redraws;
    const std::string it = "w:Iterating: ";
    // Only the text is taken, since render() puts the colour letter and colon in front itself.
    const std::string d21 = to_string_paren('Y', digits_in_words<W>(21)).text;
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[0], it);
    EXPECT_EQ(r[1], it + "|R:0");
    EXPECT_EQ(r[2], it + "|R:0|G:0");
    EXPECT_EQ(r[3], it + "|R:0|G:0|G:0");
    // The two G items are gone and the step with its digits has taken their place. Entries 4, 5
    // and 7 are checked only through the count of ten.
    EXPECT_EQ(r[6], it + "|R:0|T: 0M |Y:" + to_string_paren('Y', digits_in_words<W>(11)).text);
    // The R item has been popped too, and the digits now stand for 21 words, the reciprocal's
    // precision for p = 40.
    EXPECT_EQ(r[8], it + "|T: 1M |Y:" + d21);
    EXPECT_EQ(r[9], it + "|T: 2M |Y:" + d21);
    EXPECT_TRUE(sink.node->line.empty());

    // Without sink and log the same quotient.
    test::GuardedBlock other(object.result_words * sizeof(W));
    BigFloat<W> U = test::destination_in<W>(other);
    // The block still holds what the first run left in it, so an equal quotient also shows that no
    // cleared memory is needed.
    object.spawn(ctx, nullptr, U, A, B, AlignedBufferC{block.data(), block.bytes()});
    EXPECT_EQ(std::vector<W>(U.words, U.words + U.length), std::vector<W>(T.words, T.words + T.length));
    EXPECT_EQ(U.exponent, T.exponent);

    // Below 10 words the kernel path shows no items of its own.
    const Division_BigFloatR<W> small(9, 1);
    test::GuardedBlock small_block(small.workspace_words * sizeof(W) + small.scratch_bytes);
    CapturingSink quiet;
    object.spawn(ctx, &quiet, U, A, B, AlignedBufferC{block.data(), block.bytes()});
    // The second section gets a fresh node, so the single redraw compared below comes from the
    // 9-word run alone.
    small.spawn(ctx, &quiet, U, A, B, AlignedBufferC{small_block.data(), small_block.bytes()});
    EXPECT_EQ(quiet.node->redraws, std::vector<std::string>{it});

    // A failing run still closes its section and reports its time.
    CapturingSink failing;
    std::vector<W> none;
    // The zero divisor is found only after the section has opened, so the exception has to pass
    // through spawn() while items may still be on the line.
    EXPECT_THROW(object.spawn(ctx, &failing, U, A, test::view_of(none, 0, 1),
                              AlignedBufferC{block.data(), block.bytes()}),
                 ArithmeticException);
    EXPECT_EQ(failing.titles, std::vector<std::string>{"Large Division..."});
    EXPECT_EQ(failing.times.size(), 1u);
    EXPECT_TRUE(failing.node->line.empty());
}

// Destination, workspace and scratch of exactly the planner's figures, with
// guards around them.
TYPED_TEST(DivisionTest, RunsInExactlyThePlannedMemory) {
    using W = TypeParam;
    std::mt19937_64 rng(10);
    const ComputeContext ctx = test::newton_context(3);
    for (uint64_t p : {1, 2, 3, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20, 21, 22, 31, 32, 33, 63, 64, 65, 100, 129, 250,
                       511}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        // Lengths from 1 to p + 4 words give operands with fewer words than the precision as well
        // as ones that must be cut.
        std::vector<W> a = test::random_float_words<W>(rng, 1 + rng() % (p + 4));
        std::vector<W> b = test::random_float_words<W>(rng, 1 + rng() % (p + 4));
        const BigFloat<W> A = test::view_of(a, 5, 1), B = test::view_of(b, -2, 0);
        EXPECT_LE(divide_guarded<W>(ctx, A, B, p).relative_error, error_bound<W>(p));
        uint64_t rw = 0, tw = 0, sb = 0;
        // The query returns 0 on success and must give the same three figures as an object built
        // for the same p and three tasks; otherwise a caller who sized memory by it would be
        // refused or waste space.
        EXPECT_EQ(plan_newton_memory_full_query<W>(&rw, &tw, &sb, p, 3), 0);
        const Division_BigFloatR<W> object(p, 3);
        EXPECT_EQ(rw, object.result_words);
        EXPECT_EQ(tw, object.workspace_words);
        EXPECT_EQ(sb, object.scratch_bytes);
    }
}

TYPED_TEST(DivisionTest, ThousandsOfWordsThroughTheFft) {
    using W = TypeParam;
    const uint64_t p = sizeof(W) == 8 ? 3000 : 5000;
    const ComputeContext ctx = test::newton_context(4);
    // The two tables return different types, so the addresses are compared as void pointers. If
    // the table picked another algorithm at this size, the test would stop here instead of passing
    // without the FFT.
    const auto& algorithm = sizeof(W) == 8 ? static_cast<const void*>(&mul_table_basic64().get_basic64(p + 9))
                                           : static_cast<const void*>(&mul_table_basic32().get_basic32(p + 9));
    ASSERT_EQ(algorithm, static_cast<const void*>(&fft_algorithm<W>()));
    std::mt19937_64 rng(3001);
    // The divisor is longer than p, half of it, or just nine words, against a dividend of p + 5
    // words.
    for (uint64_t n : {p + 40, p / 2, uint64_t(9)}) {
        std::vector<W> a = test::random_float_words<W>(rng, p + 5, 1);
        std::vector<W> b = test::random_float_words<W>(rng, n, static_cast<int>(n % 3));
        const BigFloat<W> A = test::view_of(a, 0, 1), B = test::view_of(b, -11, 0);
        EXPECT_LE(divide_guarded<W>(ctx, A, B, p).relative_error, error_bound<W>(p)) << n;
    }
}

TYPED_TEST(DivisionTest, LibraryEntry) {
    using W = TypeParam;
    const ComputeContext base = test::newton_context(2);
    std::mt19937_64 rng(11);
    std::vector<W> a = test::random_float_words<W>(rng, 70), b = test::random_float_words<W>(rng, 33);
    const BigFloat<W> A = test::view_of(a, 0, 0), B = test::view_of(b, 0, 1);
    const uint64_t p = 64;
    const Division_BigFloatR<W> object(p, 2);
    GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
    BigFloat<W> T = memory.destination();
    // The library entry reports success as 0. The object above serves only to size the memory.
    EXPECT_EQ(division_BigFloat<W>(memory.context(base), T, A, B, p, memory.workspace_words(),
                                   memory.workspace_count()),
              0);
    EXPECT_LE(test::log2_error(T, B, A) - log2_abs(A), error_bound<W>(p));
    // The reciprocal has its own plan, so its sizes must come from its own object and not from the
    // division's.
    const Reciprocal_BigFloatR<W> inverse(p, 2);
    GuardedRun<W> second(inverse.result_words, inverse.workspace_words, inverse.scratch_bytes);
    BigFloat<W> R = second.destination();
    EXPECT_EQ(reciprocal_BigFloat<W>(second.context(base), R, B, p, second.workspace_words(),
                                     second.workspace_count()),
              0);
    const BigFloat<W> one = test::unit_float<W>();
    // The error is |R·B - 1|; since log2 of 1 is 0, nothing needs to be subtracted to make it
    // relative.
    EXPECT_LE(test::log2_error(R, B, one), error_bound<W>(p));
    EXPECT_TRUE(memory.guards_intact() && second.guards_intact());
}

}  // namespace
}  // namespace kvp
