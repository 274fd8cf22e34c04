// The in-memory binary-splitting recursion on a series with the sizes of
// the Chudnovsky series (CommonP2B3 form: P, Q, R), with 1 and 8 tasks,
// beside the same sum by a plain recursive binary splitting on GMP's mpz
// numbers, in one run. Both results are compared word for word.
//
//   bench_bsr_vs_gmp [max_terms [rounds [min_terms]]]
//
// Terms from min_terms (default 1,000) up to max_terms (default 10,000),
// growing by 10^(1/2). Figures are seconds, best of `rounds` (default 3).
// "scaling" is the 1-task time over the 8-task time; "ratio" our 1-task
// time over GMP's (below 1: faster than GMP).
//
// Products run as in the program: through the start-up algorithm tables and
// the program-wide transform tables of the largest product's size.
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "platform/parallel/parallel_framework.h"
#include "series/bsr/bsr_block.h"
#include "series/bsr_context.h"
#include "series/series.h"
#include "series/series_plans.h"
#include "support/mpz_split.h"

namespace {

using namespace kvp;

constexpr uint64_t kA = 13591409;
constexpr uint64_t kB = 545140134;
constexpr uint64_t kC3Over24 = 10939058860032000ull;  // 640320^3 / 24

using u128 = unsigned __int128;

u128 term_p(uint64_t k) { return u128(kA) + u128(kB) * k; }
u128 term_q(uint64_t k) { return k == 0 ? 1 : u128(k) * k * k * kC3Over24; }
u128 term_r(uint64_t k) { return u128(6 * k + 1) * (2 * k + 1) * (6 * k + 5); }

// P/Q = sum over k of (-1)^(k+1) p(k) r(0)...r(k-1) / (q(0)...q(k)).
class ChudnovskySized final : public SizedSeries<ExactSeries> {
public:
    explicit ChudnovskySized(uint64_t n) {
        terms = n;
        small_range = 16;
        series_param = 8;
    }
    // ln of q(0)...q(n-1), bounded above (q(0) counted as a full term).
    double log_size(double n) const override { return 3 * std::lgamma(n + 1) + n * kLogC; }
    DoubleDouble log_size_dd(const DoubleDouble& n) const override {
        return dd_add(dd_mul(DoubleDouble{0.0, 3.0}, dd_log_gamma(dd_add(n, DoubleDouble{0.0, 1.0}))),
                      dd_mul(n, DoubleDouble{0.0, kLogC}));
    }
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }

    // From the last term down: P = p(k) Q - r(k) P (each range's first term
    // positive), Q = q(k) Q, R = r(k) R.
    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override {
        uint64_t pw[2], qw[2], rw[2];
        BasicInt<uint64_t> p = small(pw, term_p(b - 1)), q = small(qw, term_q(b - 1)), r = small(rw, term_r(b - 1));
        P.set_BasicInt(p);
        Q.set_BasicInt(q);
        R.set_BasicInt(r);
        for (uint64_t k = b - 1; k-- > a;) {
            p = small(pw, term_p(k));
            q = small(qw, term_q(k));
            r = small(rw, term_r(k));
            T1.set_mulB(p, Q);
            T2.set_mulB(r, P);
            P.set_sub(T1, T2);
            T1.set_mulB(q, Q);
            Q.set_BasicInt(T1);
            T1.set_mulB(r, R);
            R.set_BasicInt(T1);
        }
    }
    void BSR_Exact(BSR_Context& context, ExactFloat<uint64_t>& P, ExactFloat<uint64_t>& Q, ExactFloat<uint64_t>& R,
                   ExactFloat<uint64_t>& T, uint64_t a, uint64_t b) const override {
        exact_from_small_range(*this, context, P, Q, R, T, a, b, true);
    }

private:
    static constexpr double kLogC = 36.93126;  // above ln(640320^3 / 24)

    static BasicInt<uint64_t> small(uint64_t* w, u128 v) {
        w[0] = static_cast<uint64_t>(v);
        w[1] = static_cast<uint64_t>(v >> 64);
        BasicInt<uint64_t> x{w, w[1] != 0 ? 2u : 1u, 2, 0};
        x.rehash();
        return x;
    }
};

// The same sum on mpz numbers, recursively halved: term k's sum T is
// -+p(k), its ratio P is r(k).
void gmp_term(uint64_t k, test::MpzSplit& s) {
    auto set = [](mpz_t x, u128 v) {
        mpz_set_ui(x, static_cast<uint64_t>(v >> 64));
        mpz_mul_2exp(x, x, 64);
        mpz_add_ui(x, x, static_cast<uint64_t>(v));
    };
    set(s.T, term_p(k));
    if (k % 2 == 0) mpz_neg(s.T, s.T);
    set(s.Q, term_q(k));
    set(s.P, term_r(k));
}

void mpz_of(mpz_t out, const ExactFloat<uint64_t>& x) {
    mpz_import(out, x.length, -1, 8, 0, 0, x.words);
    mpz_mul_2exp(out, out, 64 * static_cast<uint64_t>(x.exponent));
    if (x.sign == 0) mpz_neg(out, out);
}


struct Run {
    double seconds = 0;
    bool same = false;
};

Run run_block(const ChudnovskySized& series, uint64_t n, uint64_t tasks, Parallelizer& parallelizer,
              TransformTableSet& tables, int rounds, mpz_srcptr P_ref, mpz_srcptr Q_ref) {
    const BsrBlockPlan<SeriesForm::CommonP2B3> plan(series, 0, n, 0, tasks, 1, 0);
    std::vector<bench::AlignedWords> buffers;
    for (int i = 0; i < 4; i++) buffers.emplace_back(plan.words);
    bench::AlignedWords scratch(plan.bytes / 8 + 8);
    ExactFloat<uint64_t> views[4];
    auto reset = [&] {
        for (int i = 0; i < 4; i++) views[i] = ExactFloat<uint64_t>{buffers[i].data(), 0, 0, 1, 0, buffers[i].data(), plan.words};
    };
    BSR_Context ctx{};
    ctx.tasks = tasks;
    ctx.parallelizer = &parallelizer;
    ctx.tables = &tables;
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = plan.bytes;
    Run r;
    r.seconds = bench::best_seconds(rounds, [&] {
        reset();
        run_plan(plan, ctx, nullptr, {&views[0], &views[1], &views[2], &views[3]});
    });
    mpz_t P, Q;
    mpz_inits(P, Q, nullptr);
    mpz_of(P, views[0]);
    mpz_of(Q, views[1]);
    r.same = mpz_cmp(P, P_ref) == 0 && mpz_cmp(Q, Q_ref) == 0;
    mpz_clears(P, Q, nullptr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t max_terms = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const uint64_t min_terms = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;

    build_multiplication_module_tables();
    register_multiplication_algorithms();
    // Tables for the largest product: two results of the largest sum.
    const uint64_t largest = static_cast<uint64_t>(ChudnovskySized(max_terms).words_for_range(0, max_terms));
    TransformTableSet& tables = acquire_shared_mul_tables(2 * 64 * largest + 4096);
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();

    std::printf("%10s %10s %10s %10s %8s %10s %7s %s\n", "terms", "words", "1 task", "8 tasks", "scaling", "GMP mpz",
                "ratio", "check");
    for (double t = static_cast<double>(min_terms); t <= static_cast<double>(max_terms) * 1.001; t *= std::sqrt(10.0)) {
        const uint64_t n = static_cast<uint64_t>(std::llround(t));
        const ChudnovskySized series(n);
        test::MpzSplit ref;
        const double gmp = bench::best_seconds(rounds, [&] { test::mpz_split(ref, 0, n, gmp_term); });
        const Run one = run_block(series, n, 1, *parallelizer, tables, rounds, ref.T, ref.Q);
        const Run eight = run_block(series, n, 8, *parallelizer, tables, rounds, ref.T, ref.Q);
        std::printf("%10llu %10lld %10.4f %10.4f %8.2f %10.4f %7.2f %s\n", static_cast<unsigned long long>(n),
                    static_cast<long long>(series.words_for_range(0, n)), one.seconds, eight.seconds,
                    one.seconds / eight.seconds, gmp, one.seconds / gmp, one.same && eight.same ? "same" : "DIFFERENT");
    }
    return 0;
}
