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
// Karatsuba rows, the Vector Transform above the FFT. A second table runs
// ours again, 1 and 8 tasks, with every product above the basecase/Karatsuba
// rows forced to Code 17 (the tests' ForcedModuleTable), beside the same runs
// on the start-up tables: C17's seconds, its ratio to the start-up run
// (aim: at most 1.3) and the digits on which it agrees with MPFR's; the
// runs where C17 is the faster are listed after it.
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "constants/pi/pi_series.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "gmp_chudnovsky.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "series/planning/series_evaluators.h"
#include "transforms/c17/c17_module.h"
#include "transform_products.h"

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

// Ours on 1 and 8 tasks under one table set: best seconds and digits.
struct OursPair {
    double t1 = 0, t8 = 0;
    std::string one_text, eight_text;
};

OursPair run_ours(uint64_t words, uint64_t scale, int rounds, ComputeContext context) {
    OursPair r;
    Ours one(words, 1), eight(words, 8);
    context.tasks = 1;
    r.t1 = bench::best_seconds(rounds, [&] { one.run(context); });
    context.tasks = 8;
    r.t8 = bench::best_seconds(rounds, [&] { eight.run(context); });
    r.one_text = digits_of(one.D, scale);
    r.eight_text = digits_of(eight.D, scale);
    return r;
}

// One line of the forced table: the start-up runs' seconds beside C17's.
struct ForcedRow {
    uint64_t digits = 0;
    double start_t1 = 0, start_t8 = 0;
    double t1 = 0, t8 = 0;
    bool ran = false;
    std::string failure;
    uint64_t agree = 0;
    uint64_t operations = 0;  // C17's, over all its runs: 0 would mean none ran there
};

void print_forced_rows(const std::vector<ForcedRow>& rows) {
    std::printf("\nProducts forced to C17 above the basecase/Karatsuba rows, beside the start-up tables\n");
    std::printf("%8s %9s %9s %8s %9s %9s %8s %9s %s\n", "digits", "start 1t", "C17 1t", "C17/st", "start 8t", "C17 8t",
                "C17/st", "C17 ops", "C17 digits agree");
    std::string wins;
    for (const ForcedRow& row : rows) {
        if (!row.ran) {
            std::printf("%8llu %9.5f %9s %8s %9.5f   %s\n", static_cast<unsigned long long>(row.digits),
                        row.start_t1, "-", "-", row.start_t8, row.failure.c_str());
            continue;
        }
        const double r1 = row.t1 / row.start_t1, r8 = row.t8 / row.start_t8;
        std::printf("%8llu %9.5f %9.5f %8.3f %9.5f %9.5f %8.3f %9llu %llu%s%s\n",
                    static_cast<unsigned long long>(row.digits), row.start_t1, row.t1, r1, row.start_t8, row.t8, r8,
                    static_cast<unsigned long long>(row.operations), static_cast<unsigned long long>(row.agree),
                    row.agree >= row.digits ? "" : "  (SHORT)", row.operations > 0 ? "" : "  (NOT ON C17)");
        for (const auto& [ratio, tasks] : {std::pair{r1, "1t"}, std::pair{r8, "8t"}}) {
            if (ratio >= 1) continue;
            wins += (wins.empty() ? "" : ", ") + to_string_commas(row.digits) + " digits " + tasks;
        }
    }
    std::printf("C17 faster than the start-up tables at: %s\n", wins.empty() ? "none of these runs" : wins.c_str());
}

int run_bench(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();

    std::vector<ForcedRow> forced_rows;
    std::printf("%8s %6s %9s %9s %8s %9s %9s %8s %8s %8s %8s %s\n", "digits", "words", "ours 1t", "ours 8t",
                "scaling", "MPFR", "GMP mpz", "1t/MPFR", "8t/MPFR", "1t/GMP", "8t/GMP", "digits agree");
    for (const uint64_t digits : bench::counts_from_arguments(argc, argv, 2, {10000, 100000})) {
        // The digits and the guard digits, in 64-bit words, plus one.
        const uint64_t words =
            static_cast<uint64_t>(std::ceil(static_cast<double>(digits + kGuardDigits) / 19.265919722494796)) + 1;
        const uint64_t product_bits = 4 * 64 * (words + 64);
        const uint64_t scale = digits + kGuardDigits;
        ComputeContext context;
        context.parallelizer = parallelizer.get();
        context.tables = &acquire_shared_mul_tables(product_bits);
        const OursPair ours = run_ours(words, scale, rounds, context);

        mpfr_t theirs;
        mpfr_init2(theirs, static_cast<mpfr_prec_t>(64 * words));
        const double t_mpfr = bench::best_seconds(rounds, [&] {
            mpfr_free_cache();
            mpfr_const_pi(theirs, MPFR_RNDN);
        });
        mpz_t gmp;
        mpz_init(gmp);
        const double t_gmp = bench::best_seconds(rounds, [&] { bench::gmp_chudnovsky(gmp, digits + kGuardDigits); });

        std::string gmp_text(mpz_sizeinbase(gmp, 10) + 2, '\0');
        mpz_get_str(gmp_text.data(), 10, gmp);
        gmp_text.resize(std::char_traits<char>::length(gmp_text.c_str()));
        const std::string mpfr_text = digits_of(theirs, scale);
        // "3" and the digits after the point.
        uint64_t agree = common_digits(mpfr_text, gmp_text);
        agree = std::min(agree, common_digits(mpfr_text, ours.one_text));
        agree = std::min(agree, common_digits(mpfr_text, ours.eight_text));
        agree = agree > 0 ? agree - 1 : 0;
        std::printf("%8llu %6llu %9.5f %9.5f %8.2f %9.5f %9.5f %8.2f %8.2f %8.2f %8.2f %llu%s\n",
                    static_cast<unsigned long long>(digits), static_cast<unsigned long long>(words), ours.t1, ours.t8,
                    ours.t1 / ours.t8, t_mpfr, t_gmp, ours.t1 / t_mpfr, ours.t8 / t_mpfr, ours.t1 / t_gmp,
                    ours.t8 / t_gmp, static_cast<unsigned long long>(agree), agree >= digits ? "" : "  (SHORT)");
        std::fflush(stdout);
        mpz_clear(gmp);
        mpfr_clear(theirs);

        // The same runs with C17's table set and forced tables in place while
        // they last; the set is built before the timing.
        ForcedRow row;
        row.digits = digits;
        row.start_t1 = ours.t1;
        row.start_t8 = ours.t8;
        try {
            const test::ForcedModuleTable forced(c17_module, product_bits);
            const test::ModuleOperationCount count(c17_module);
            ComputeContext c17_context;
            c17_context.parallelizer = parallelizer.get();
            c17_context.tables = &forced.tables();
            const OursPair c17 = run_ours(words, scale, rounds, c17_context);
            row.t1 = c17.t1;
            row.t8 = c17.t8;
            const uint64_t a =
                std::min(common_digits(mpfr_text, c17.one_text), common_digits(mpfr_text, c17.eight_text));
            row.agree = a > 0 ? a - 1 : 0;
            row.operations = count.operations();
            row.ran = true;
        } catch (const Exception& e) {
            row.failure = bench::failure_text(e);
        } catch (const std::exception& e) {
            row.failure = e.what();
        }
        forced_rows.push_back(std::move(row));
    }
    print_forced_rows(forced_rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
