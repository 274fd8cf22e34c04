// Basecase/Karatsuba squares and balanced products against GMP's mpn_sqr and
// mpn_mul_n on the same operands, for lengths of 1 to 324 64-bit words.
// The 32-bit columns run our 32-bit-word kernels on the same bytes (twice
// the words) against the same GMP call; the "odd" columns run one 32-bit
// word less (2n - 1 words, the top half of GMP's last limb unused).
//
//   bench_karatsuba_vs_gmp [min_words [max_words [rounds]]]
//
// Figures are nanoseconds per call: batches of about 100 microseconds, ours
// and GMP's taken in turn, best of `rounds` (default 9) batches each, so
// that a burst of load from elsewhere hits both sides alike. "ratio" is our
// time over GMP's (below 1: faster than GMP).
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "numbers/karatsuba.h"

namespace {


using Pair = kvp::bench::RacePair;

template <typename Ours, typename Gmp>
Pair race(Ours ours, Gmp gmp, int rounds) {
    return kvp::bench::race_calls(ours, gmp, rounds);
}

constexpr int kColumns = 6;
const char* const kNames[kColumns] = {"mul64", "sqr64", "mul32", "sqr32", "mul32 odd", "sqr32 odd"};

struct Row {
    Pair col[kColumns];
};

Row measure(uint64_t n, std::mt19937_64& rng, int rounds) {
    static_assert(sizeof(mp_limb_t) == 8);
    std::vector<uint64_t> a(n), b(n), out(2 * n);
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng();
    std::vector<uint64_t> scratch(std::max(kvp::karatsuba_sqr_scratch<uint64_t>(n),
                                           kvp::karatsuba_mul_rec_scratch<uint64_t>(n)) + 1);
    std::vector<mp_limb_t> gout(2 * n), want_sqr(2 * n), want_mul(2 * n);
    const auto* ga = reinterpret_cast<const mp_limb_t*>(a.data());
    const auto* gb = reinterpret_cast<const mp_limb_t*>(b.data());
    const auto gn = static_cast<mp_size_t>(n);
    mpn_sqr(want_sqr.data(), ga, gn);
    mpn_mul_n(want_mul.data(), ga, gb, gn);

    // The same bytes as 32-bit words; the odd operands drop the top word.
    const uint64_t n32 = 2 * n;
    std::vector<uint32_t> a32(n32), b32(n32), out32(2 * n32);
    std::memcpy(a32.data(), a.data(), 8 * n);
    std::memcpy(b32.data(), b.data(), 8 * n);
    std::vector<uint32_t> scratch32(std::max(kvp::karatsuba_sqr_scratch<uint32_t>(n32),
                                             kvp::karatsuba_mul_rec_scratch<uint32_t>(n32)) + 1);
    std::vector<uint32_t> a_odd(a32.begin(), a32.end() - 1), b_odd(b32.begin(), b32.end() - 1);
    std::vector<mp_limb_t> want_sqr_odd(2 * n), want_mul_odd(2 * n), ta(n), tb(n);
    std::memcpy(ta.data(), a.data(), 8 * n);
    std::memcpy(tb.data(), b.data(), 8 * n);
    ta[n - 1] &= 0xFFFFFFFFu;
    tb[n - 1] &= 0xFFFFFFFFu;
    mpn_sqr(want_sqr_odd.data(), ta.data(), gn);
    mpn_mul_n(want_mul_odd.data(), ta.data(), tb.data(), gn);

    const auto gmp_sqr = [&] { mpn_sqr(gout.data(), ga, gn); };
    const auto gmp_mul = [&] { mpn_mul_n(gout.data(), ga, gb, gn); };
    Row row{};
    // Times column c and checks what the last call of ours left behind.
    const auto column = [&](int c, auto ours, auto gmp, const void* got, const std::vector<mp_limb_t>& want,
                            uint64_t bytes) {
        row.col[c] = race(ours, gmp, rounds);
        if (std::memcmp(got, want.data(), bytes) != 0)
            std::printf("MISMATCH %s at %llu\n", kNames[c], static_cast<unsigned long long>(n));
    };
    column(
        0, [&] { kvp::karatsuba_mul_rec<uint64_t>(out.data(), a.data(), b.data(), n, scratch.data()); }, gmp_mul,
        out.data(), want_mul, 16 * n);
    column(
        1, [&] { kvp::sqr_dispatch<uint64_t>(out.data(), a.data(), n, scratch.data()); }, gmp_sqr, out.data(),
        want_sqr, 16 * n);
    column(
        2, [&] { kvp::karatsuba_mul_rec<uint32_t>(out32.data(), a32.data(), b32.data(), n32, scratch32.data()); },
        gmp_mul, out32.data(), want_mul, 16 * n);
    column(
        3, [&] { kvp::sqr_dispatch<uint32_t>(out32.data(), a32.data(), n32, scratch32.data()); }, gmp_sqr,
        out32.data(), want_sqr, 16 * n);
    column(
        4,
        [&] { kvp::karatsuba_mul_rec<uint32_t>(out32.data(), a_odd.data(), b_odd.data(), n32 - 1, scratch32.data()); },
        gmp_mul, out32.data(), want_mul_odd, 16 * n - 8);
    column(
        5, [&] { kvp::sqr_dispatch<uint32_t>(out32.data(), a_odd.data(), n32 - 1, scratch32.data()); }, gmp_sqr,
        out32.data(), want_sqr_odd, 16 * n - 8);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t lo = argc > 1 ? std::max<uint64_t>(1, std::strtoull(argv[1], nullptr, 10)) : 1;
    const uint64_t hi = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 324;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    std::printf("GMP %s; ns per call; ratio = ours / GMP; length in 64-bit words n (32-bit: 2n words, odd: "
                "2n - 1)\n",
                gmp_version);
    std::printf("%5s", "n");
    for (const char* name : kNames) std::printf(" | %9s %9s %5s", name, "GMP", "ratio");
    std::printf("\n");
    std::mt19937_64 rng(2024);
    std::vector<uint64_t> lengths;
    for (uint64_t n = lo; n <= hi;) {
        lengths.push_back(n);
        n = n < 40 ? n + 1 : n < 64 ? n + 4 : n < 128 ? n + 8 : n + 16;
    }
    if (lengths.empty() || lengths.back() != hi) lengths.push_back(hi);
    double worst[kColumns] = {};
    for (uint64_t n : lengths) {
        const Row r = measure(n, rng, rounds);
        std::printf("%5llu", static_cast<unsigned long long>(n));
        for (int c = 0; c < kColumns; c++) {
            const double ratio = r.col[c].ours / r.col[c].gmp;
            worst[c] = std::max(worst[c], ratio);
            std::printf(" | %9.1f %9.1f %5.2f", r.col[c].ours, r.col[c].gmp, ratio);
        }
        std::printf("\n");
    }
    std::printf("worst ratio:");
    for (int c = 0; c < kColumns; c++) std::printf(" %s %.2f%s", kNames[c], worst[c], c + 1 < kColumns ? "," : "\n");
    return 0;
}
