// The Newton functions on in-memory floats beside MPFR's on the same
// operands, one thread, in one run; each result is checked against MPFR's.
//
//   bench_newton_vs_mpfr [max_words [rounds]]
//
// p from 1,000 up to max_words (default 10,000) 64-bit words, growing by
// 10^(1/4); operands of p words. Figures are milliseconds, best of `rounds`
// (default 3); "ratio" is ours over MPFR's (below 1: faster), "/mul" ours
// over one product of p words (two p/2-word operands) through the
// multiplier the reciprocal's top step uses (the table's for p + 8 words),
// "/p*p" ours over one full product of two p-word operands (shown while the
// table's transforms reach 2p words), "bits" how many bits of ours agree
// with MPFR's correctly rounded result.
//
// A function is a row of `rows`: its name, the run of ours on planned memory
// and the MPFR call it is compared with.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "bench_support.h"
#include "functions/newton/division.h"
#include "functions/newton/invsqrt.h"
#include "functions/newton/reciprocal.h"
#include "numbers/compute_context.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/transform_helper.h"

namespace {

using namespace kvp;
using F = BigFloat<uint64_t>;

// Operands and memory of one size; rows add what their runs need.
struct Case {
    uint64_t p = 0;
    ComputeContext context;
    F x{}, y{};
    F result{};
    std::vector<std::shared_ptr<void>> owned;

    // n 64-byte aligned words that live as long as the case.
    uint64_t* words(uint64_t n) {
        auto block = std::make_shared<bench::AlignedWords>(n);
        owned.push_back(block);
        return block->data();
    }
    // The destination, workspace and scratch of a planned function.
    uint64_t* plan_memory(uint64_t result_words, uint64_t workspace_words, uint64_t scratch_bytes) {
        result = F{};
        result.words = result.buffer = words(result_words);
        result.capacity = result_words;
        context.scratch = words(scratch_bytes / 8 + 1);
        context.scratch_bytes = scratch_bytes;
        return words(workspace_words);
    }
};

struct Row {
    const char* name;
    // Plans ours for the case and returns its run; the result is c.result.
    std::function<std::function<void()>(Case& c)> ours;
    // MPFR's result at the output's precision.
    std::function<void(mpfr_t out, const mpfr_t x, const mpfr_t y)> theirs;
};

const std::vector<Row> rows = {
    {"reciprocal",
     [](Case& c) -> std::function<void()> {
         auto object = std::make_shared<Reciprocal_BigFloatR<uint64_t>>(c.p, 1);
         c.owned.push_back(object);
         uint64_t* workspace = c.plan_memory(object->result_words, object->workspace_words, object->scratch_bytes);
         return [&c, object, workspace] {
             object->run(c.context, nullptr, c.result, c.x, c.p, workspace, object->workspace_words);
         };
     },
     [](mpfr_t out, const mpfr_t x, const mpfr_t) { mpfr_ui_div(out, 1, x, MPFR_RNDN); }},
    {"division",
     [](Case& c) -> std::function<void()> {
         auto object = std::make_shared<Division_BigFloatR<uint64_t>>(c.p, 1);
         c.owned.push_back(object);
         uint64_t* workspace = c.plan_memory(object->result_words, object->workspace_words, object->scratch_bytes);
         return [&c, object, workspace] {
             object->run(c.context, nullptr, c.result, c.y, c.x, workspace, object->workspace_words);
         };
     },
     [](mpfr_t out, const mpfr_t x, const mpfr_t y) { mpfr_div(out, y, x, MPFR_RNDN); }},
    {"invsqrt",
     [](Case& c) -> std::function<void()> {
         auto object = std::make_shared<InvsqrtFloat_BigFloatR<uint64_t>>(c.p, 1);
         c.owned.push_back(object);
         uint64_t* workspace = c.plan_memory(object->result_words, object->workspace_words, object->scratch_bytes);
         return [&c, object, workspace] {
             object->run(c.context, nullptr, c.result, c.x, c.p, workspace, object->workspace_words);
         };
     },
     [](mpfr_t out, const mpfr_t x, const mpfr_t) { mpfr_rec_sqrt(out, x, MPFR_RNDN); }},
};

void mpfr_of(mpfr_t out, const F& v) {
    mpfr_set_prec(out, static_cast<mpfr_prec_t>(64 * v.length));
    mpz_t z;
    mpz_init(z);
    mpz_import(z, v.length, -1, 8, 0, 0, v.words);
    mpfr_set_z_2exp(out, z, static_cast<mpfr_exp_t>(64 * v.exponent), MPFR_RNDN);
    if (v.sign == 0) mpfr_neg(out, out, MPFR_RNDN);
    mpz_clear(z);
}

// Bits of `ours` that agree with `theirs`: -log2 of the relative difference.
double agreeing_bits(const F& ours, const mpfr_t theirs) {
    mpfr_t a, d;
    mpfr_init2(a, 64);
    mpfr_init2(d, mpfr_get_prec(theirs) + 64 * static_cast<mpfr_prec_t>(ours.length) + 64);
    mpfr_of(a, ours);
    mpfr_sub(d, a, theirs, MPFR_RNDN);
    double bits = 1e9;
    if (!mpfr_zero_p(d)) {
        mpfr_div(d, d, theirs, MPFR_RNDN);
        mpfr_abs(d, d, MPFR_RNDN);
        long e = 0;
        const double m = mpfr_get_d_2exp(&e, d, MPFR_RNDN);
        bits = -(static_cast<double>(e) + std::log2(m));
    }
    mpfr_clear(a);
    mpfr_clear(d);
    return bits;
}

}  // namespace

int run_bench(int argc, char** argv);

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    build_fft_constants();
    register_multiplication_algorithms();
    SequentialParallelizer sequential;
    ComputeContext base;
    base.tasks = 1;
    base.parallelizer = &sequential;
    base.tables = &acquire_shared_mul_tables(2 * 64 * (max_words + 16));

    std::mt19937_64 rng(2024);
    std::printf("%-11s %8s %10s %10s %7s %10s %7s %10s %7s %8s\n", "function", "words", "ours ms", "MPFR ms", "ratio",
                "mul ms", "/mul", "p*p ms", "/p*p", "bits");
    for (double w = 1000; w <= static_cast<double>(max_words) * 1.001; w *= std::sqrt(std::sqrt(10.0))) {
        const uint64_t p = static_cast<uint64_t>(std::llround(w));
        Case operands;
        operands.p = p;
        operands.context = base;
        uint64_t* xw = operands.words(p);
        uint64_t* yw = operands.words(p);
        for (uint64_t i = 0; i < p; i++) {
            xw[i] = rng();
            yw[i] = rng();
        }
        xw[p - 1] |= 1;
        yw[p - 1] |= 1;
        operands.x = F{xw, p, -static_cast<int64_t>(p) + 3, 1, xw, p};
        operands.y = F{yw, p, -static_cast<int64_t>(p) - 2, 1, yw, p};

        // One product of p words (two p/2-word operands) through the
        // multiplier of the reciprocal's top step.
        const uint64_t half = p / 2;
        const F a{xw, half, 0, 1, xw, half}, b{yw, half, 0, 1, yw, half};
        Case product = operands;
        double mul = 0;
        {
            TransformHelper<uint64_t> helper(base, p + 8);
            product.plan_memory(p + 2, 0, helper.scratch_bytes());
            mul = 1000 * bench::best_seconds(rounds, [&] {
                BigFloatTransformR::mul_rr_xx<uint64_t>(helper.context, helper.multiplier(),
                                                        helper.work(product.context), product.result, p,
                                                        helper.slot1(product.context), a,
                                                        helper.slot2(product.context), b);
            });
        }

        // One full product of the two p-word operands, where a real
        // transform serves 2p words.
        double full = 0;
        try {
            TransformHelper<uint64_t> helper(base, 2 * p);
            const F fa{xw, p, 0, 1, xw, p}, fb{yw, p, 0, 1, yw, p};
            product.plan_memory(2 * p + 2, 0, helper.scratch_bytes());
            full = 1000 * bench::best_seconds(rounds, [&] {
                BigFloatTransformR::mul_rr_xx<uint64_t>(helper.context, helper.multiplier(),
                                                        helper.work(product.context), product.result, 2 * p,
                                                        helper.slot1(product.context), fa,
                                                        helper.slot2(product.context), fb);
            });
        } catch (const Exception&) {
            full = 0;
        }

        mpfr_t mx, my, out;
        mpfr_inits2(64, mx, my, out, static_cast<mpfr_ptr>(nullptr));
        mpfr_of(mx, operands.x);
        mpfr_of(my, operands.y);
        mpfr_set_prec(out, static_cast<mpfr_prec_t>(64 * p));
        for (const Row& row : rows) {
            Case c = operands;
            const std::function<void()> run = row.ours(c);
            const double ours = 1000 * bench::best_seconds(rounds, run);
            const double theirs = 1000 * bench::best_seconds(rounds, [&] { row.theirs(out, mx, my); });
            std::printf("%-11s %8llu %10.3f %10.3f %7.2f %10.3f %7.2f %10.3f %7.2f %8.0f\n", row.name,
                        static_cast<unsigned long long>(p), ours, theirs, ours / theirs, mul, ours / mul, full,
                        full > 0 ? ours / full : 0.0,
                        std::min(agreeing_bits(c.result, out), 64.0 * static_cast<double>(p) + 64));
        }
        mpfr_clears(mx, my, out, static_cast<mpfr_ptr>(nullptr));
    }
    return 0;
}
