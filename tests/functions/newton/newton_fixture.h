// What the tests of the Newton functions share: the start-up tables (the
// FFT serves products above the basecase/Karatsuba row), contexts, guarded
// memory of exactly a planner's figures, random floats and MPFR values of
// floats.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/guarded_block.h"
#include "support/mpfr_number.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/transform_helper.h"

namespace kvp::test {

template <typename W>
constexpr uint64_t kBits = 8 * sizeof(W);

// The start-up tables and a context on the shared parallelizer whose
// transform tables cover products up to `bits`.
inline ComputeContext newton_context(uint64_t tasks, uint64_t bits = 2 * 12000 * 64) {
    static const bool built = [] {
        build_fft_constants();
        register_multiplication_algorithms();
        return true;
    }();
    (void)built;
    ComputeContext ctx;
    ctx.tasks = tasks;
    ctx.parallelizer = &shared_parallelizer();
    ctx.tables = &acquire_shared_mul_tables(bits);
    return ctx;
}

// The context writing to `log` (null: no log).
inline ComputeContext with_log(ComputeContext context, EventLog* log) {
    context.event_log = log;
    return context;
}

// The exception's function and message (buffer sizes for a
// BufferTooSmallException), or "none".
template <class F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const BufferTooSmallException& e) {
        return e.function + ": " + std::to_string(e.buffer_size) + " " + std::to_string(e.required_size);
    } catch (const StringException& e) {
        return e.function + ": " + e.message;
    }
    return "none";
}

// log2 of 4·W^-p: a result to precision p is that close, relatively.
template <typename W>
double precision_bound(uint64_t p) {
    return 2.0 - static_cast<double>(kBits<W> * p);
}

// The float 1.
template <typename W>
BigFloat<W> unit_float() {
    static W one = 1;
    return BigFloat<W>{&one, 1, 0, 1, &one, 1};
}

// An empty destination of `words` words in a guarded block.
template <typename W>
BigFloat<W> destination_in(const GuardedBlock& block) {
    BigFloat<W> T{};
    T.words = T.buffer = block.words<W>();
    T.capacity = block.bytes() / sizeof(W);
    return T;
}

// A destination of `words` words, a workspace and a scratch area, each in
// its own guarded block.
template <typename W>
struct GuardedRun {
    GuardedBlock result, workspace, scratch;

    GuardedRun(uint64_t result_words, uint64_t workspace_words, uint64_t scratch_bytes)
        : result(result_words * sizeof(W)), workspace(workspace_words * sizeof(W)), scratch(scratch_bytes) {}

    BigFloat<W> destination() const { return destination_in<W>(result); }
    W* workspace_words() const { return workspace.words<W>(); }
    uint64_t workspace_count() const { return workspace.bytes() / sizeof(W); }
    ComputeContext context(const ComputeContext& base) const {
        ComputeContext ctx = base;
        ctx.scratch = scratch.data();
        ctx.scratch_bytes = scratch.bytes();
        return ctx;
    }
    bool guards_intact() const {
        return result.guards_intact() && workspace.guards_intact() && scratch.guards_intact();
    }
};

// The precisions the planned-memory tests run at: the kernels, the first
// driver levels, odd and even halves, and a few levels on the FFT.
inline const std::vector<uint64_t> kPlannedPrecisions = {0,  1,  2,  3,  8,  9,  10, 11, 12,  13,  17,  18, 19,
                                                         20, 21, 22, 31, 32, 33, 63, 64, 65, 100, 129, 250, 511};

// The precisions a driver's step is counted at: the first levels, odd and
// even halves, both sides of the last basecase/Karatsuba product, and the
// FFT.
inline const std::vector<uint64_t> kStepPrecisions = {10,  11,  18,  19,  20,  21,  40,  64,  100,
                                                      150, 161, 162, 163, 170, 320, 321, 640, 1000};

// `body(ctx, p)` for one and three tasks at each of kStepPrecisions.
template <typename Body>
void for_each_counted_step(Body&& body) {
    for (uint64_t tasks : {1u, 3u}) {
        const ComputeContext ctx = newton_context(tasks);
        for (uint64_t p : kStepPrecisions) {
            SCOPED_TRACE(testing::Message() << "p " << p << ", tasks " << tasks);
            body(ctx, p);
        }
    }
}

// How the checks that refuse a run one unit short begin.
inline const std::string kCutRefusal = "LinearWordBuffer::cut_from_bottom(): ";
inline const std::string kProductRefusal = "TransformHelper::TransformHelper(): ";

// The status-code form of a planner gives the figures of the object planned
// for the same (p_max, tds).
template <typename Object>
void expect_query_gives(int (*query)(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t), uint64_t p_max,
                        uint64_t tds) {
    uint64_t rw = 0, tw = 0, sb = 0;
    EXPECT_EQ(query(&rw, &tw, &sb, p_max, tds), 0);
    const Object object(p_max, tds);
    EXPECT_EQ(rw, object.result_words);
    EXPECT_EQ(tw, object.workspace_words);
    EXPECT_EQ(sb, object.scratch_bytes);
}

// A planned object's run, `run(context, T, workspace, words)`, one word of
// workspace short is refused by the cut; with only the scratch its top
// level's product of `length` words asks (two spectra and the multiplier's
// work) it goes through, and one byte less is refused by that product.
template <typename W, typename Object, typename Run>
void expect_one_word_or_one_byte_less_fails(const Object& object, const ComputeContext& ctx, uint64_t length,
                                            Run&& run) {
    {
        GuardedRun<W> memory(object.result_words, object.workspace_words - 1, object.scratch_bytes);
        BigFloat<W> T = memory.destination();
        EXPECT_EQ(failure([&] {
                      run(memory.context(ctx), T, memory.workspace_words(), memory.workspace_count());
                  }).substr(0, 37),
                  "LinearWordBuffer::cut_from_bottom(): ");
        EXPECT_TRUE(memory.guards_intact());
    }
    TransformHelper<W> probe(ctx, length);
    const uint64_t need = 2 * probe.spectrum_bytes() + probe.work_bytes();
    EXPECT_LE(need, object.scratch_bytes);
    GuardedRun<W> exact(object.result_words, object.workspace_words, need);
    BigFloat<W> T = exact.destination();
    EXPECT_EQ(failure([&] { run(exact.context(ctx), T, exact.workspace_words(), exact.workspace_count()); }), "none");
    GuardedRun<W> less(object.result_words, object.workspace_words, need - 1);
    BigFloat<W> U = less.destination();
    EXPECT_EQ(failure([&] { run(less.context(ctx), U, less.workspace_words(), less.workspace_count()); }),
              "TransformHelper::TransformHelper(): " + std::to_string(need - 1) + " " + std::to_string(need));
    EXPECT_TRUE(exact.guards_intact() && less.guards_intact());
}

// A planned object's run, `run(context, T, workspace, words)`, in a
// destination of its result words, `workspace_words` and `scratch_bytes`:
// "none" or the refusal; the guards stay intact, and a run that goes through
// meets `check(T)`.
template <typename W, typename Object, typename Run, typename Check>
std::string planned_outcome(const Object& object, const ComputeContext& ctx, uint64_t workspace_words,
                            uint64_t scratch_bytes, Run&& run, Check&& check) {
    GuardedRun<W> memory(object.result_words, workspace_words, scratch_bytes);
    BigFloat<W> T = memory.destination();
    const std::string f =
        failure([&] { run(memory.context(ctx), T, memory.workspace_words(), memory.workspace_count()); });
    EXPECT_TRUE(memory.guards_intact());
    if (f == "none") check(T);
    return f;
}

// n random words with a non-zero top word; patterns 1 and 2 favour long runs
// of all-ones and zero words (carries and borrows across words).
template <typename W>
std::vector<W> random_float_words(std::mt19937_64& rng, uint64_t n, int pattern = 0) {
    std::vector<W> w(n);
    for (uint64_t i = 0; i < n; i++) {
        W v = static_cast<W>(rng());
        if (pattern == 1 && rng() % 4 != 0) v = static_cast<W>(~W(0));
        if (pattern == 2 && rng() % 4 != 0) v = 0;
        w[i] = v;
    }
    if (n > 0 && w[n - 1] == 0) w[n - 1] = static_cast<W>(rng() | 1);
    return w;
}

template <typename W>
BigFloat<W> view_of(std::vector<W>& w, int64_t exponent, uint8_t sign) {
    return BigFloat<W>{w.data(), w.size(), w.empty() ? 0 : exponent, sign, w.data(), w.size()};
}

// x exactly: the precision of out is set to hold it.
template <typename W>
void mpfr_of(mpfr_t out, const BigFloat<W>& x) {
    mpfr_set_prec(out, static_cast<mpfr_prec_t>(kBits<W> * (x.length + 1)));
    if (x.length == 0) {
        mpfr_set_zero(out, 1);
        return;
    }
    mpz_t z;
    mpz_init(z);
    mpz_import(z, x.length, -1, sizeof(W), 0, 0, x.words);
    mpfr_set_z_2exp(out, z, static_cast<mpfr_exp_t>(x.exponent * static_cast<int64_t>(kBits<W>)), MPFR_RNDN);
    if (x.sign == 0) mpfr_neg(out, out, MPFR_RNDN);
    mpz_clear(z);
}

// base + sign * 2^-s in `out` (rounded to its precision): an operand just
// above or below a short number, whose Newton steps borrow or carry across
// their windows.
inline void set_near_short(mpfr_ptr out, double base, int sign, long s) {
    Mpfr step(8);
    mpfr_set_si_2exp(step.v, sign, -s, MPFR_RNDN);
    mpfr_set_d(out, base, MPFR_RNDN);
    mpfr_add(out, out, step.v, MPFR_RNDN);
}

// The top words of an MPFR value (truncated) as a float of n words.
template <typename W>
std::vector<W> words_of(mpfr_srcptr v, uint64_t n, int64_t& exponent) {
    Mpfr scaled(mpfr_get_prec(v));
    const int64_t top = (mpfr_get_exp(v) - 1) / static_cast<int64_t>(kBits<W>) + (mpfr_get_exp(v) > 0 ? 1 : 0);
    exponent = top - static_cast<int64_t>(n);
    mpfr_mul_2si(scaled.v, v, -exponent * static_cast<int64_t>(kBits<W>), MPFR_RNDN);
    mpz_t z;
    mpz_init(z);
    mpfr_get_z(z, scaled.v, MPFR_RNDZ);
    std::vector<W> w(n);
    size_t count = 0;
    mpz_export(w.data(), &count, -1, sizeof(W), 0, 0, z);
    w.resize(count);
    mpz_clear(z);
    // Low zero words leave the number shorter at the same value.
    uint64_t low = 0;
    while (low < w.size() && w[low] == 0) low++;
    exponent += static_cast<int64_t>(low);
    return std::vector<W>(w.begin() + low, w.end());
}

// log2 |x|, x non-zero.
template <typename W>
double log2_abs(const BigFloat<W>& x) {
    Mpfr v;
    mpfr_of(v.v, x);
    long e = 0;
    const double d = mpfr_get_d_2exp(&e, v.v, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(std::fabs(d));
}

// log2 |a·b - c| exactly (a very negative number for an exact result).
template <typename W>
double log2_error(const BigFloat<W>& a, const BigFloat<W>& b, const BigFloat<W>& c) {
    Mpfr A, B, C;
    mpfr_of(A.v, a);
    mpfr_of(B.v, b);
    mpfr_of(C.v, c);
    Mpfr P(mpfr_get_prec(A.v) + mpfr_get_prec(B.v) + mpfr_get_prec(C.v) + 64);
    mpfr_mul(P.v, A.v, B.v, MPFR_RNDN);
    mpfr_sub(P.v, P.v, C.v, MPFR_RNDN);
    if (mpfr_zero_p(P.v)) return -1e18;
    mpfr_abs(P.v, P.v, MPFR_RNDN);
    long e = 0;
    const double d = mpfr_get_d_2exp(&e, P.v, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(d);
}

}  // namespace kvp::test
