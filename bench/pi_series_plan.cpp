// The Chudnovsky series of Pi through its PSR plan and the in-memory parts
// loop, with 1 and 8 tasks: time, terms per second, the speed-up of 8 tasks,
// and how evenly the plan for 8 tasks spreads the cost over its blocks.
//
//   bench_pi_series_plan [max_words [rounds]]
//
// Targets from 1,000 words up to max_words (default 10,000), growing by
// 10^(1/2); figures are seconds, best of `rounds` (default 3). "spread" is
// (largest - smallest) / largest of the blocks' product sizes, the last
// block left out (it ends where the series does).
//
// Until the transform modules exist every product above the basecase range
// runs through the Karatsuba multiplier at any length.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_support.h"
#include "numbers/number_views.h"
#include "platform/parallel/parallel_framework.h"
#include "series/bsr/bsr_merges.h"
#include "series/bsr/parts_loop.h"
#include "series/planning/builtin_series.h"
#include "series/planning/psr_plan.h"

namespace {

using namespace kvp;
constexpr SeriesForm kCommon = SeriesForm::CommonP2B3;

double run_plan(const PSR_SeriesB<kCommon>& psr, uint64_t tasks, Parallelizer& parallelizer, int rounds) {
    const PsrFigures& peak = psr.plan.peak;
    bench::AlignedWords p(peak.w1), q(peak.w1), x(peak.w2), y(peak.w2), scratch(peak.bytes / 8 + 8);
    auto view = [](bench::AlignedWords& w, uint64_t words) {
        BigFloat64 v{};
        v.buffer = v.words = w.data();
        v.capacity = words;
        v.sign = 1;
        return v;
    };
    BSR_ContextB ctx{};
    ctx.tasks = tasks;
    ctx.parallelizer = &parallelizer;
    ctx.scratch = scratch.data();
    ctx.scratch_bytes = peak.bytes;
    return bench::best_seconds(rounds, [&] {
        BigFloat64 P = view(p, peak.w1), Q = view(q, peak.w1), X = view(x, peak.w2), Y = view(y, peak.w2);
        BinarySplitting::CommonP2B3::run_parts(psr.plan, ctx, nullptr, P, Q, X, Y);
    });
}

// (largest - smallest) / largest of the blocks' sizes, the last one left out.
double cost_spread(const Series& series, const PsrPlanB<kCommon>& plan) {
    if (plan.nodes.size() < 2) return 0;
    double lo = 1e300, hi = 0;
    for (size_t i = 0; i + 1 < plan.nodes.size(); i++) {
        const BsrBlockPlan<kCommon>& b = plan.nodes[i]->block;
        const double size = series.log_range_size(b.a, b.b).hi;
        lo = std::min(lo, size);
        hi = std::max(hi, size);
    }
    return (hi - lo) / hi;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const bench::AnyLengthProducts products;
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();

    std::printf("%8s %8s %7s %10s %10s %12s %8s %7s\n", "words", "terms", "blocks", "1 task", "8 tasks",
                "terms/s (8)", "speed-up", "spread");
    for (double w = 1000; w <= static_cast<double>(max_words) * 1.001; w *= std::sqrt(10.0)) {
        const uint64_t words = static_cast<uint64_t>(std::llround(w));
        const Series_PiChudnovsky series(words);
        const PSR_SeriesB<kCommon> one(series, -1, 1, 13591409, 4270934400ull, words, 1, false);
        const PSR_SeriesB<kCommon> eight(series, -1, 1, 13591409, 4270934400ull, words, 8, false);
        const double t1 = run_plan(one, 1, *parallelizer, rounds);
        const double t8 = run_plan(eight, 8, *parallelizer, rounds);
        std::printf("%8llu %8llu %7zu %10.4f %10.4f %12.0f %8.2f %6.1f%%\n", static_cast<unsigned long long>(words),
                    static_cast<unsigned long long>(series.terms), eight.plan.nodes.size(), t1, t8,
                    static_cast<double>(series.terms) / t8, t1 / t8, 100 * cost_spread(series, eight.plan));
    }
    return 0;
}
