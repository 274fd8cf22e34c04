// Pi by the Chudnovsky series on 8 tasks under a given table set, and the
// digits on which a result agrees with MPFR's: the Pi runs of the benchmarks
// that force every product through one transform beside the start-up tables.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "constants/pi/pi_series.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "series/planning/series_evaluators.h"
#include "transform_products.h"

namespace kvp::bench {

// The digits after the point on which x (words times 2^(64 e)) and MPFR's
// value agree: -log10 of their difference.
inline uint64_t agreeing_digits(const BigFloat<uint64_t>& x, const mpfr_t theirs) {
    mpz_t m;
    mpz_init(m);
    mpz_import(m, x.length, -1, 8, 0, 0, x.words);
    mpfr_t ours, difference;
    mpfr_init2(ours, mpfr_prec_t(64 * x.length + 64));
    mpfr_init2(difference, mpfr_get_prec(theirs));
    mpfr_set_z_2exp(ours, m, mpfr_exp_t(64 * x.exponent), MPFR_RNDN);
    mpfr_sub(difference, ours, theirs, MPFR_RNDN);
    uint64_t digits = 0;
    if (mpfr_zero_p(difference)) {
        digits = uint64_t(double(mpfr_get_prec(theirs)) * 0.30102999566398120);
    } else {
        mpfr_abs(difference, difference, MPFR_RNDN);
        mpfr_log10(difference, difference, MPFR_RNDN);
        const double d = -mpfr_get_d(difference, MPFR_RNDN);
        digits = d > 0 ? uint64_t(d) : 0;
    }
    mpfr_clear(difference);
    mpfr_clear(ours);
    mpz_clear(m);
    return digits;
}

struct PiRun {
    double seconds = 0;
    uint64_t digits = 0;
    std::string failure;
};

// Pi to `words` words on 8 tasks under the tables in place now.
inline PiRun run_pi(uint64_t words, Parallelizer& parallelizer, TransformTableSet& tables, const mpfr_t theirs) {
    PiRun run;
    try {
        ComputeContext context;
        context.parallelizer = &parallelizer;
        context.tables = &tables;
        context.tasks = 8;
        FusedPiChudnovskyB pi(false, words, 8, false);
        bench::AlignedWords destination(pi.result_words), workspace(pi.scratch_bytes / 8);
        BigFloat<uint64_t> D{};
        D.buffer = D.words = destination.data();
        D.capacity = pi.result_words;
        run.seconds = bench::best_seconds(1, [&] {
            pi.run(context, nullptr, D, AlignedBufferC{workspace.data(), pi.scratch_bytes});
        });
        run.digits = agreeing_digits(D, theirs);
    } catch (const Exception& e) {
        run.failure = failure_text(e);
    }
    return run;
}

// Pi to `digits` digits on the start-up tables and through `forced`
// (words, product bits, MPFR's Pi) -> PiRun, which puts its forced tables in
// place for its run; both lines printed as `label` says. False when the
// forced run is short of the digits.
template <class Forced>
bool run_pi_beside(uint64_t digits, Parallelizer& parallelizer, const char* label, Forced&& forced) {
    const uint64_t words = uint64_t(std::ceil(double(digits + 10) / 19.265919722494796)) + 1;
    std::printf("Pi to %s digits (%s words), 8 tasks; MPFR's value checks the digits\n",
                to_string_commas(digits).c_str(), to_string_commas(words).c_str());
    mpfr_t theirs;
    mpfr_init2(theirs, mpfr_prec_t(64 * words + 64));
    mpfr_const_pi(theirs, MPFR_RNDN);
    mpfr_free_cache();
    const uint64_t product_bits = 4 * 64 * (words + 64);
    const PiRun start_up = run_pi(words, parallelizer, acquire_shared_mul_tables(product_bits), theirs);
    PiRun forced_run;
    try {
        forced_run = forced(words, product_bits, theirs);
    } catch (const std::exception& e) {
        forced_run.failure = e.what();
    }
    mpfr_clear(theirs);
    auto line = [&](const char* who, const PiRun& r) {
        if (!r.failure.empty()) {
            std::printf("  %-18s %s\n", who, r.failure.c_str());
        } else {
            std::printf("  %-18s %10.3f s, %s digits agree%s\n", who, r.seconds, to_string_commas(r.digits).c_str(),
                        r.digits >= digits ? "" : " (SHORT)");
        }
    };
    line("start-up tables", start_up);
    line(label, forced_run);
    if (forced_run.failure.empty() && start_up.failure.empty())
        std::printf("  forced / start-up %.3f\n", forced_run.seconds / start_up.seconds);
    return forced_run.failure.empty() ? forced_run.digits >= digits : true;
}

}  // namespace kvp::bench
