// Basecase/Karatsuba squares and balanced products against GMP's mpn_sqr and
// mpn_mul_n on the same operands, for lengths of 4 to 324 64-bit words.
// The 32-bit columns run our 32-bit-word kernels on the same bytes (twice
// the words) against the same GMP call.
//
//   bench_karatsuba_vs_gmp [min_words [max_words]]
//
// Figures are nanoseconds per call, best of several timed batches; "ratio"
// is our time over GMP's (below 1: faster than GMP).
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "numbers/karatsuba.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile uint64_t sink;

// Nanoseconds per call of `body`: batches sized to about 200 microseconds,
// best of 7 batches.
template <typename Body>
double ns_per_call(Body body) {
    uint64_t reps = 1;
    for (;;) {
        const auto start = Clock::now();
        for (uint64_t r = 0; r < reps; r++) body();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (s > 2e-4) break;
        reps *= 2;
    }
    double best = 1e300;
    for (int batch = 0; batch < 7; batch++) {
        const auto start = Clock::now();
        for (uint64_t r = 0; r < reps; r++) body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best * 1e9 / static_cast<double>(reps);
}

struct Row {
    double ours_sqr, gmp_sqr, ours_mul, gmp_mul, ours32_sqr, ours32_mul;
};

Row measure(uint64_t n, std::mt19937_64& rng) {
    static_assert(sizeof(mp_limb_t) == 8);
    std::vector<uint64_t> a(n), b(n), out(2 * n);
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng();
    std::vector<uint64_t> scratch(std::max(kvp::karatsuba_sqr_scratch<uint64_t>(n),
                                           kvp::karatsuba_mul_rec_scratch<uint64_t>(n)) + 1);
    std::vector<mp_limb_t> gout(2 * n);

    // The same bytes as 32-bit words.
    std::vector<uint32_t> a32(2 * n), b32(2 * n), out32(4 * n);
    std::memcpy(a32.data(), a.data(), 8 * n);
    std::memcpy(b32.data(), b.data(), 8 * n);
    std::vector<uint32_t> scratch32(std::max(kvp::karatsuba_sqr_scratch<uint32_t>(2 * n),
                                             kvp::karatsuba_mul_rec_scratch<uint32_t>(2 * n)) + 1);

    Row row{};
    const auto* ga = reinterpret_cast<const mp_limb_t*>(a.data());
    const auto* gb = reinterpret_cast<const mp_limb_t*>(b.data());
    row.gmp_sqr = ns_per_call([&] {
        mpn_sqr(gout.data(), ga, static_cast<mp_size_t>(n));
        sink = gout[n];
    });
    row.ours_sqr = ns_per_call([&] {
        kvp::sqr_dispatch<uint64_t>(out.data(), a.data(), n, scratch.data());
        sink = out[n];
    });
    if (std::memcmp(out.data(), gout.data(), 16 * n) != 0) std::printf("MISMATCH sqr at %llu\n", (unsigned long long)n);
    row.gmp_mul = ns_per_call([&] {
        mpn_mul_n(gout.data(), ga, gb, static_cast<mp_size_t>(n));
        sink = gout[n];
    });
    row.ours_mul = ns_per_call([&] {
        kvp::karatsuba_mul_rec<uint64_t>(out.data(), a.data(), b.data(), n, scratch.data());
        sink = out[n];
    });
    if (std::memcmp(out.data(), gout.data(), 16 * n) != 0) std::printf("MISMATCH mul at %llu\n", (unsigned long long)n);
    row.ours32_sqr = ns_per_call([&] {
        kvp::sqr_dispatch<uint32_t>(out32.data(), a32.data(), 2 * n, scratch32.data());
        sink = out32[n];
    });
    mpn_sqr(gout.data(), ga, static_cast<mp_size_t>(n));
    if (std::memcmp(out32.data(), gout.data(), 16 * n) != 0)
        std::printf("MISMATCH sqr32 at %llu\n", (unsigned long long)n);
    row.ours32_mul = ns_per_call([&] {
        kvp::karatsuba_mul_rec<uint32_t>(out32.data(), a32.data(), b32.data(), 2 * n, scratch32.data());
        sink = out32[n];
    });
    mpn_mul_n(gout.data(), ga, gb, static_cast<mp_size_t>(n));
    if (std::memcmp(out32.data(), gout.data(), 16 * n) != 0)
        std::printf("MISMATCH mul32 at %llu\n", (unsigned long long)n);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t lo = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4;
    const uint64_t hi = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 324;
    std::printf("GMP %s; times in ns per call; ratio = ours / GMP\n", gmp_version);
    std::printf("%6s | %9s %9s %6s | %9s %9s %6s | %9s %6s %9s %6s\n", "words", "sqr", "mpn_sqr", "ratio", "mul",
                "mpn_mul_n", "ratio", "sqr32", "ratio", "mul32", "ratio");
    std::mt19937_64 rng(2024);
    std::vector<uint64_t> lengths;
    for (uint64_t n = lo; n <= hi;) {
        lengths.push_back(n);
        n = n < 32 ? n + 2 : n < 64 ? n + 4 : n < 128 ? n + 8 : n + 16;
    }
    if (lengths.empty() || lengths.back() != hi) lengths.push_back(hi);
    double worst_sqr = 0, worst_mul = 0;
    for (uint64_t n : lengths) {
        const Row r = measure(n, rng);
        const double rs = r.ours_sqr / r.gmp_sqr, rm = r.ours_mul / r.gmp_mul;
        worst_sqr = std::max(worst_sqr, rs);
        worst_mul = std::max(worst_mul, rm);
        std::printf("%6llu | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f | %9.1f %6.2f %9.1f %6.2f\n",
                    static_cast<unsigned long long>(n), r.ours_sqr, r.gmp_sqr, rs, r.ours_mul, r.gmp_mul, rm,
                    r.ours32_sqr, r.ours32_sqr / r.gmp_sqr, r.ours32_mul, r.ours32_mul / r.gmp_mul);
    }
    std::printf("worst 64-bit ratio: sqr %.2f, mul %.2f\n", worst_sqr, worst_mul);
    return 0;
}
