// Pi by our Chudnovsky series in memory (1 and 8 tasks) beside MPFR's
// mpfr_const_pi and beside a plain Chudnovsky binary splitting on GMP's mpz
// numbers written here, in one run; the three values are compared digit for
// digit.
//
//   bench_pi_vs_gmp_vs_mpfr [rounds [digits ...]]
//
// The decimal digit counts given (default 10^4 and 10^5; "1e7" is 10^7).
// Figures are seconds, best of `rounds` (default 3); "scaling" is our
// 1-task time over our 8-task time, the ratios are ours over theirs (below
// 1: faster), "digits agree" counts the digits after the point on which all
// four values agree, of the digits and 10 guard digits computed. MPFR's
// cache of Pi is emptied before every call, so each call computes Pi. The
// mpz splitting works in decimal fixed point (its square root and division
// at 10^(digits + 10)); ours and MPFR's are binary, turned into digits after
// the timing.
//
// Products run through the start-up tables: the FFT above the basecase and
// Karatsuba rows, the Vector Transform above the FFT.
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "constants/pi/pi_series.h"
#include "gmp_chudnovsky.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "series/planning/series_evaluators.h"

namespace {

using namespace kvp;

constexpr uint64_t kGuardDigits = 10;

// ---- digits of the three results ----

// floor(m 2^(64 e) 10^scale) in decimal.
std::string digits_of(const mpz_t m, int64_t e, uint64_t scale) {
    mpz_t x;
    mpz_init(x);
    mpz_ui_pow_ui(x, 10, scale);
    mpz_mul(x, x, m);
    if (e >= 0) {
        mpz_mul_2exp(x, x, 64 * static_cast<uint64_t>(e));
    } else {
        mpz_fdiv_q_2exp(x, x, 64 * static_cast<uint64_t>(-e));
    }
    std::string text(mpz_sizeinbase(x, 10) + 2, '\0');
    mpz_get_str(text.data(), 10, x);
    text.resize(std::char_traits<char>::length(text.c_str()));
    mpz_clear(x);
    return text;
}

std::string digits_of(const BigFloat<uint64_t>& x, uint64_t scale) {
    mpz_t m;
    mpz_init(m);
    mpz_import(m, x.length, -1, 8, 0, 0, x.words);
    const std::string text = digits_of(m, x.exponent, scale);
    mpz_clear(m);
    return text;
}

std::string digits_of(const mpfr_t x, uint64_t scale) {
    mpz_t m;
    mpz_init(m);
    // Exponents of MPFR values of whole words' precision are taken down to
    // a multiple of 64 first.
    mpfr_exp_t e = mpfr_get_z_2exp(m, x);
    const int64_t down = ((e % 64) + 64) % 64;
    mpz_mul_2exp(m, m, static_cast<uint64_t>(down));
    e -= down;
    const std::string text = digits_of(m, e / 64, scale);
    mpz_clear(m);
    return text;
}

// Leading digits that two texts share.
uint64_t common_digits(const std::string& a, const std::string& b) {
    uint64_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) n++;
    return n;
}

// ---- ours ----

struct Ours {
    std::unique_ptr<FusedPiChudnovskyB> pi;
    bench::AlignedWords destination, workspace;
    BigFloat<uint64_t> D{};

    Ours(uint64_t words, uint64_t tasks)
        : pi(std::make_unique<FusedPiChudnovskyB>(false, words, tasks, false)),
          destination(pi->result_words),
          workspace(pi->scratch_bytes / 8) {}

    void run(const ComputeContext& context) {
        D = BigFloat<uint64_t>{};
        D.buffer = D.words = destination.data();
        D.capacity = pi->result_words;
        pi->run(context, nullptr, D, AlignedBufferC{workspace.data(), pi->scratch_bytes});
    }
};

int run_bench(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();

    std::printf("%8s %6s %9s %9s %8s %9s %9s %8s %8s %8s %8s %s\n", "digits", "words", "ours 1t", "ours 8t",
                "scaling", "MPFR", "GMP mpz", "1t/MPFR", "8t/MPFR", "1t/GMP", "8t/GMP", "digits agree");
    for (const uint64_t digits : bench::counts_from_arguments(argc, argv, 2, {10000, 100000})) {
        // The digits and the guard digits, in 64-bit words, plus one.
        const uint64_t words =
            static_cast<uint64_t>(std::ceil(static_cast<double>(digits + kGuardDigits) / 19.265919722494796)) + 1;
        ComputeContext context;
        context.parallelizer = parallelizer.get();
        context.tables = &acquire_shared_mul_tables(4 * 64 * (words + 64));

        Ours one(words, 1), eight(words, 8);
        context.tasks = 1;
        const double t1 = bench::best_seconds(rounds, [&] { one.run(context); });
        context.tasks = 8;
        const double t8 = bench::best_seconds(rounds, [&] { eight.run(context); });

        mpfr_t theirs;
        mpfr_init2(theirs, static_cast<mpfr_prec_t>(64 * words));
        const double t_mpfr = bench::best_seconds(rounds, [&] {
            mpfr_free_cache();
            mpfr_const_pi(theirs, MPFR_RNDN);
        });
        mpz_t gmp;
        mpz_init(gmp);
        const double t_gmp = bench::best_seconds(rounds, [&] { bench::gmp_chudnovsky(gmp, digits + kGuardDigits); });

        const uint64_t scale = digits + kGuardDigits;
        std::string gmp_text(mpz_sizeinbase(gmp, 10) + 2, '\0');
        mpz_get_str(gmp_text.data(), 10, gmp);
        gmp_text.resize(std::char_traits<char>::length(gmp_text.c_str()));
        const std::string mpfr_text = digits_of(theirs, scale);
        const std::string one_text = digits_of(one.D, scale);
        const std::string eight_text = digits_of(eight.D, scale);
        // "3" and the digits after the point.
        uint64_t agree = common_digits(mpfr_text, gmp_text);
        agree = std::min(agree, common_digits(mpfr_text, one_text));
        agree = std::min(agree, common_digits(mpfr_text, eight_text));
        agree = agree > 0 ? agree - 1 : 0;
        std::printf("%8llu %6llu %9.5f %9.5f %8.2f %9.5f %9.5f %8.2f %8.2f %8.2f %8.2f %llu%s\n",
                    static_cast<unsigned long long>(digits), static_cast<unsigned long long>(words), t1, t8, t1 / t8,
                    t_mpfr, t_gmp, t1 / t_mpfr, t8 / t_mpfr, t1 / t_gmp, t8 / t_gmp,
                    static_cast<unsigned long long>(agree), agree >= digits ? "" : "  (SHORT)");
        mpz_clear(gmp);
        mpfr_clear(theirs);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
