// Mode A of the BBP summation against a plain 128-bit integer loop over the
// same terms: a slice of 10^7 terms of each family of the 4-term sum at hex
// offset 10^8, one thread, 64 bits of each term. Prints ns per term of both
// and their ratio, and the first 32 bits of each family's sum from both.
//
//   bench_bbp_vs_int128 [terms]     terms per family (default 10000000)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "stress/bbp/bbp_mode_a.h"
#include "stress/bbp/fraction_float.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t pow2_mod(uint64_t e, uint64_t m) {
    unsigned __int128 result = 1 % m;
    unsigned __int128 base = 2 % m;
    for (; e != 0; e >>= 1) {
        if (e & 1) result = result * base % m;
        base = base * base % m;
    }
    return static_cast<uint64_t>(result);
}

// The sum of floor(frac(2^e / m) * 2^64) over the terms, modulo 2^64.
uint64_t peer_sum(const kvp::BBPv2::Term& t, uint64_t start, uint64_t end) {
    uint64_t sum = 0;
    for (uint64_t k = start; k < end; k++) {
        const uint64_t m = t.denominator_step * k + t.denominator_base;
        const int64_t e = t.exponent_step * int64_t(k) + t.exponent_base;
        const uint64_t r = pow2_mod(uint64_t(e), m);
        sum += static_cast<uint64_t>((static_cast<unsigned __int128>(r) << 64) / m);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t terms = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const uint64_t offset = 100000000;
    if (terms == 0 || terms > offset) {
        std::printf("terms must lie in [1, %llu]\n", static_cast<unsigned long long>(offset));
        return 1;
    }
    const int64_t d = 4 * int64_t(offset);
    const kvp::BBPv2::Term families[4] = {{8, 1, -4, d + 2}, {8, 4, -4, d + 1}, {8, 5, -4, d}, {8, 6, -4, d}};
    const uint64_t start = offset - terms;

    std::printf(
        "BBP terms k in [%llu, %llu) of each family, one thread, 64 bits "
        "per term\n",
        static_cast<unsigned long long>(start), static_cast<unsigned long long>(offset));
    std::printf("%-22s %14s %14s %8s   %-8s %-8s\n", "family", "Mode A ns/term", "int128 ns/term", "ratio", "Mode A",
                "int128");
    double total_a = 0;
    double total_peer = 0;
    const kvp::BBPv2::SummerFP49 mode_a;
    for (const kvp::BBPv2::Term& t : families) {
        kvp::FractionFloat acc(2);
        auto begin = std::chrono::steady_clock::now();
        mode_a.add_range(acc, start, offset, t);
        const double seconds_a = seconds_since(begin);
        begin = std::chrono::steady_clock::now();
        const uint64_t peer = peer_sum(t, start, offset);
        const double seconds_peer = seconds_since(begin);
        total_a += seconds_a;
        total_peer += seconds_peer;
        char name[64];
        std::snprintf(name, sizeof name, "2^(-4k+%lld)/(8k+%llu)", static_cast<long long>(t.exponent_base - d),
                      static_cast<unsigned long long>(t.denominator_base));
        std::printf("%-22s %14.2f %14.2f %8.2f   %08x %08x\n", name, seconds_a * 1e9 / double(terms),
                    seconds_peer * 1e9 / double(terms), seconds_peer / seconds_a, acc.words()[0],
                    static_cast<uint32_t>(peer >> 32));
    }
    std::printf("%-22s %14.2f %14.2f %8.2f\n", "all four", total_a * 1e9 / double(4 * terms),
                total_peer * 1e9 / double(4 * terms), total_peer / total_a);
    return 0;
}
