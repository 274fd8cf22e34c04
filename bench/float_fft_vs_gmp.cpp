// Products and squares of n 64-bit words through the floating-point FFT
// multiplier beside GMP's mpn_mul_n and mpn_sqr on the same operands, one
// thread, in one run; both results are compared word for word.
//
//   bench_float_fft_vs_gmp [max_words [rounds]]
//
// n from 1,000 up to max_words (default 300,000, capped by the FFT's largest
// size), growing by 10^(1/2). Figures are milliseconds, best of `rounds`
// (default 3); "ratio" is ours over GMP's (below 1: faster than GMP).
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/memory/aligned_malloc.h"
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

    build_fft_constants();
    const FftTableSizer sizer(128 * max_words);
    void* block = aligned_malloc(sizer.bytes(), 64);
    sizer.place(block);
    TransformTableSet tables;
    tables.limit = 128 * max_words;
    tables.fft = block;
    const TransformContext ctx{1, nullptr, nullptr, &tables};

    std::mt19937_64 rng(12345);
    std::printf("%10s %10s %10s %7s %10s %10s %7s %s\n", "words", "mul ms", "GMP ms", "ratio", "sqr ms", "GMP ms",
                "ratio", "check");
    for (double w = 1000; w <= static_cast<double>(max_words) * 1.001; w *= std::sqrt(10.0)) {
        const uint64_t n = static_cast<uint64_t>(std::llround(w));
        std::vector<uint64_t> a(n), b(n), ours(2 * n), theirs(2 * n);
        for (uint64_t i = 0; i < n; i++) {
            a[i] = rng();
            b[i] = rng();
        }
        FloatFFT fft(128 * n);
        bench::AlignedWords scratch((2 * fft.spectrum_bytes + fft.work_bytes) / 8 + 8);
        unsigned char* base = reinterpret_cast<unsigned char*>(scratch.data());
        void* W = base;
        void* K = base + fft.spectrum_bytes;
        void* work = base + 2 * fft.spectrum_bytes;

        const double mul = 1000 * bench::best_seconds(rounds, [&] {
            fft.mul_rr_xx(ctx, work, ours.data(), 0, 2 * n, W, a.data(), n, K, b.data(), n);
        });
        const double gmp_mul = 1000 * bench::best_seconds(rounds, [&] {
            mpn_mul_n(reinterpret_cast<mp_limb_t*>(theirs.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                      reinterpret_cast<const mp_limb_t*>(b.data()), static_cast<mp_size_t>(n));
        });
        bool same = ours == theirs;
        const double sqr = 1000 * bench::best_seconds(rounds, [&] { fft.sqr_r_x(ctx, work, ours.data(), 0, 2 * n, W, a.data(), n); });
        const double gmp_sqr = 1000 * bench::best_seconds(rounds, [&] {
            mpn_sqr(reinterpret_cast<mp_limb_t*>(theirs.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                    static_cast<mp_size_t>(n));
        });
        same = same && ours == theirs;
        std::printf("%10llu %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f %s\n", static_cast<unsigned long long>(n), mul,
                    gmp_mul, mul / gmp_mul, sqr, gmp_sqr, sqr / gmp_sqr, same ? "same" : "DIFFERENT");
    }
    aligned_free(block);
    return 0;
}
