// Throughput of the word-split kernels, serial beside two-lane, per point width.
//
//   bench_word_split [points]      default 1M points (rounded to whole steps)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "numbers/word_split.h"

namespace {

using kvp::bench::seconds_per_run;

// Times the split, merge and carry kernels at one width and prints nanoseconds per point. The
// carry figure is a difference of two timings.
template <unsigned W>
void bench(uint64_t points) {
    using Shape = kvp::WordSplitShape<W>;
    // Rounds down to a multiple of x2_step, so the serial and two-lane kernels run over the same n
    // and their figures compare directly.
    const uint64_t n = points / Shape::x2_step * Shape::x2_step;
    std::mt19937_64 rng(W);
    // A point takes W bits, packed without gaps: at W = 72, 8 points fill 8 * 72 / 64 = 9 words.
    std::vector<uint64_t> words(n * W / 64), planes(Shape::product_planes * n);
    for (auto& w : words) w = rng();
    std::vector<uint64_t> product(Shape::product_planes * n);
    // The arithmetic shift by 8 keeps the sign, giving values in [-2^55, 2^55) stored as two's
    // complement.
    for (auto& p : product) p = static_cast<uint64_t>(static_cast<int64_t>(rng()) >> 8);

    auto carry_run = [&](auto kernel) {
        return seconds_per_run([&] {
            // Refilled inside the timed section so that every run starts from the same input with
            // a new carry state. The copy is timed alone below and subtracted.
            planes = product;
            kvp::SplitCarryState state;
            kernel(n, planes.data(), state);
        });
    };
    const double copy = seconds_per_run([&] { planes = product; });
    const double split1 = seconds_per_run([&] { kvp::split_points<W>(n, planes.data(), words.data()); });
    const double merge1 = seconds_per_run([&] { kvp::merge_points<W>(n, planes.data(), words.data()); });
    const double carry1 = carry_run(kvp::carry_points<W>) - copy;
    std::printf("W = %3u  serial   split %7.2f  merge %7.2f  carry %7.2f  ns/point\n", W, split1 * 1e9 / n,
                merge1 * 1e9 / n, carry1 * 1e9 / n);
    // With if constexpr, a width without has_x2 never instantiates the two-lane kernels.
    if constexpr (Shape::has_x2) {
        const double split2 = seconds_per_run([&] { kvp::split_points_x2<W>(n, planes.data(), words.data()); });
        const double merge2 = seconds_per_run([&] { kvp::merge_points_x2<W>(n, planes.data(), words.data()); });
        const double carry2 = carry_run(kvp::carry_points_x2<W>) - copy;
        std::printf("         two-lane split %7.2f  merge %7.2f  carry %7.2f  ns/point\n", split2 * 1e9 / n,
                    merge2 * 1e9 / n, carry2 * 1e9 / n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : uint64_t{1} << 20;
    bench<72>(points);
    bench<96>(points);
    bench<120>(points);
    bench<144>(points);
    bench<168>(points);
    bench<192>(points);
    bench<216>(points);
    bench<240>(points);
}
