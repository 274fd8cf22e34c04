// Products and squares of n 64-bit words through the floating-point FFT
// multiplier beside GMP's mpn_mul_n and mpn_sqr on the same operands, in one
// run; both results are compared word for word.
//
//   bench_float_fft_vs_gmp [max_words [rounds [threads]]]
//
// n from 1,000 up to max_words (default 300,000, capped by the FFT's largest
// size), growing by 10^(1/2). Figures are milliseconds, best of `rounds`
// (default 3); "ratio" is ours over GMP's (below 1: faster than GMP).
//
// One FFT product runs on one thread, so the threaded figures run `threads`
// (default 8) products at once, each on its own operands, for ours and for
// GMP: "ratio" compares the two, "vs 1 GMP" is how many GMP products on one
// thread the same time would give (threads · GMP single / ours at once).
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/float_fft.h"

namespace {

using namespace kvp;


}  // namespace

int main(int argc, char** argv) {
    const uint64_t largest = fft_length_table[fft_length_rows_count - 1].capacity();
    uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300000;
    max_words = std::min<uint64_t>(max_words, largest / 128);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 8;

    build_fft_constants();
    const FftTableSizer sizer(128 * max_words);
    void* block = aligned_malloc(sizer.bytes(), 64);
    sizer.place(block);
    TransformTableSet tables;
    tables.limit = 128 * max_words;
    tables.fft = block;
    const TransformContext ctx{1, nullptr, nullptr, &tables};

    std::mt19937_64 rng(12345);
    std::printf("%8s | %9s %9s %6s | %9s %9s %6s | %9s %9s %6s %8s | %s\n", "words", "mul ms", "GMP ms", "ratio",
                "sqr ms", "GMP ms", "ratio", "mul x" , "GMP x", "ratio", "vs 1 GMP", "check");
    for (double w = 1000; w <= static_cast<double>(max_words) * 1.001; w *= std::sqrt(10.0)) {
        const uint64_t n = static_cast<uint64_t>(std::llround(w));
        FloatFFT fft(128 * n);
        // Everything one product needs, one set per thread.
        struct Lane {
            std::vector<uint64_t> a, b, ours, theirs;
            bench::AlignedWords scratch;
            Lane(uint64_t n, uint64_t scratch_words, std::mt19937_64& rng)
                : a(n), b(n), ours(2 * n), theirs(2 * n), scratch(scratch_words) {
                for (uint64_t i = 0; i < n; i++) {
                    a[i] = rng();
                    b[i] = rng();
                }
            }
        };
        std::vector<Lane> lanes;
        for (int t = 0; t < threads; t++) lanes.emplace_back(n, (2 * fft.spectrum_bytes + fft.work_bytes) / 8 + 8, rng);
        auto our_mul = [&](Lane& l) {
            unsigned char* base = reinterpret_cast<unsigned char*>(l.scratch.data());
            fft.mul_rr_xx(ctx, base + 2 * fft.spectrum_bytes, l.ours.data(), 0, 2 * n, base, l.a.data(), n,
                          base + fft.spectrum_bytes, l.b.data(), n);
        };
        auto our_sqr = [&](Lane& l) {
            unsigned char* base = reinterpret_cast<unsigned char*>(l.scratch.data());
            fft.sqr_r_x(ctx, base + 2 * fft.spectrum_bytes, l.ours.data(), 0, 2 * n, base, l.a.data(), n);
        };
        auto gmp_mul = [&](Lane& l) {
            mpn_mul_n(reinterpret_cast<mp_limb_t*>(l.theirs.data()), reinterpret_cast<const mp_limb_t*>(l.a.data()),
                      reinterpret_cast<const mp_limb_t*>(l.b.data()), static_cast<mp_size_t>(n));
        };
        auto gmp_sqr = [&](Lane& l) {
            mpn_sqr(reinterpret_cast<mp_limb_t*>(l.theirs.data()), reinterpret_cast<const mp_limb_t*>(l.a.data()),
                    static_cast<mp_size_t>(n));
        };
        // All lanes at once, one thread each.
        auto at_once = [&](auto&& f) {
            return bench::best_seconds(rounds, [&] {
                std::vector<std::thread> pool;
                for (Lane& l : lanes) pool.emplace_back([&] { f(l); });
                for (std::thread& t : pool) t.join();
            });
        };
        Lane& first = lanes.front();
        const double mul = 1000 * bench::best_seconds(rounds, [&] { our_mul(first); });
        const double gmul = 1000 * bench::best_seconds(rounds, [&] { gmp_mul(first); });
        bool same = first.ours == first.theirs;
        const double sqr = 1000 * bench::best_seconds(rounds, [&] { our_sqr(first); });
        const double gsqr = 1000 * bench::best_seconds(rounds, [&] { gmp_sqr(first); });
        same = same && first.ours == first.theirs;
        const double mul_x = 1000 * at_once(our_mul);
        const double gmul_x = 1000 * at_once(gmp_mul);
        for (const Lane& l : lanes) same = same && l.ours == l.theirs;
        std::printf("%8llu | %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f %8.2f | %s\n",
                    static_cast<unsigned long long>(n), mul, gmul, mul / gmul, sqr, gsqr, sqr / gsqr, mul_x, gmul_x,
                    mul_x / gmul_x, threads * gmul / mul_x, same ? "same" : "DIFFERENT");
    }
    aligned_free(block);
    return 0;
}
