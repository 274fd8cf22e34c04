// Lane arithmetic of the 64-bit NTT, single thread, operands in cache: ns per
// four-lane vector of the twiddle product (`ntt64_mul_pre`), the pointwise
// product (`ntt64_mul_lazy`) and the quotient of a run-time factor
// (`ntt64_quotient`), beside the Vector Transform's product in doubles
// (`vst_mul_mod`, primes below 2^48) and a scalar loop of unsigned __int128
// products and remainders, in the same run. The last column is the cost per
// modulus bit against the VST's: ns per residue / log2(p), N64 over VST.
//
//   bench_ntt64_kernels [vectors per array]    default 1024 (32 KB an array)
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace {

using kvp::bench::seconds_per_run;
using u128 = unsigned __int128;

template <typename T>
struct Array {
    T* p;
    explicit Array(uint64_t n) : p(static_cast<T*>(kvp::aligned_malloc(n * sizeof(T), 64))) {}
    ~Array() { kvp::aligned_free(p); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
};

volatile uint64_t sink;

}  // namespace

int main(int argc, char** argv) {
    const uint64_t vectors = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    if (vectors == 0 || vectors > (uint64_t(1) << 24)) {
        std::fprintf(stderr, "vectors per array: 1 to 16777216\n");
        return 1;
    }
    const uint64_t words = 4 * vectors;

    // The static tables' prime nearest 2^63, h = 7fb9.
    const uint64_t p = (uint64_t(0x7fb9) << 48) + 1;
    const u128 recip = ~u128(0) / p;
    const kvp::Ntt64Modulus m = kvp::Ntt64Modulus::broadcast(p, uint64_t(recip), uint64_t(recip >> 64));

    Array<uint64_t> x(words), w(words), wq(words), out(words);
    std::mt19937_64 rng(1);
    for (uint64_t i = 0; i < words; ++i) {
        x.p[i] = rng() % p;
        w.p[i] = rng() % p;
        wq.p[i] = uint64_t((u128(w.p[i]) << 64) / p);
    }

    const double vp = kvp::vst_table_specs[0].prime_values[0];
    Array<double> dx(words), dw(words), dout(words);
    for (uint64_t i = 0; i < words; ++i) {
        dx.p[i] = std::floor(double(rng() % uint64_t(vp)) - vp / 2);
        dw.p[i] = std::floor(double(rng() % uint64_t(vp)) - vp / 2);
    }

    // The best of five runs: other work on the machine only ever slows one down.
    auto per_vector = [&](auto&& body) {
        double best = 1e300;
        for (int round = 0; round < 5; ++round) best = std::min(best, seconds_per_run(body));
        return best / double(vectors) * 1e9;
    };

    const double mul_pre = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::ntt64_store(out.p + i, kvp::ntt64_mul_pre(kvp::ntt64_load(x.p + i), kvp::ntt64_load(w.p + i),
                                                           kvp::ntt64_load(wq.p + i), m.p, m.neg_p_hi));
    });
    sink = out.p[words - 1];
    const double mul_lazy = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::ntt64_store(out.p + i,
                             kvp::ntt64_mul_lazy(kvp::ntt64_load(x.p + i), kvp::ntt64_load(w.p + i), m));
    });
    sink = out.p[words - 1];
    const double quotient = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::ntt64_store(out.p + i, kvp::ntt64_quotient(kvp::ntt64_load(w.p + i), m));
    });
    sink = out.p[words - 1];

    const __m256d vpv = _mm256_set1_pd(vp), vqv = _mm256_set1_pd(-1.0 / vp);
    const double vst = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            _mm256_store_pd(dout.p + i,
                            kvp::vst_mul_mod(_mm256_load_pd(dx.p + i), _mm256_load_pd(dw.p + i), vpv, vqv));
    });
    sink = uint64_t(dout.p[words - 1]);

    const double scalar = per_vector([&] {
        for (uint64_t i = 0; i < words; ++i) out.p[i] = uint64_t(u128(x.p[i]) * w.p[i] % p);
    });
    sink = out.p[words - 1];

    // The products agree with the scalar loop (a benchmark of wrong residues is no figure).
    std::vector<uint64_t> want(out.p, out.p + words);
    for (uint64_t i = 0; i < words; i += 4)
        kvp::ntt64_store(out.p + i, kvp::ntt64_mul_pre(kvp::ntt64_load(x.p + i), kvp::ntt64_load(w.p + i),
                                                       kvp::ntt64_load(wq.p + i), m.p, m.neg_p_hi));
    for (uint64_t i = 0; i < words; ++i)
        if (out.p[i] != want[i]) {
            std::fprintf(stderr, "ntt64_mul_pre disagrees with the scalar loop at %llu\n", (unsigned long long)i);
            return 1;
        }

    const double bits_n64 = std::log2(double(p)), bits_vst = std::log2(vp);
    auto per_bit = [&](double ns_vector, double bits) { return ns_vector / 4 / bits; };
    const double vst_bit = per_bit(vst, bits_vst);
    std::printf("N64 lane arithmetic, %llu vectors an array, p = 7fb9 * 2^48 + 1 (%.2f bits); VST p %.2f bits\n",
                (unsigned long long)vectors, bits_n64, bits_vst);
    std::printf("%-22s %10s %12s %14s %16s\n", "operation", "ns/vector", "ns/residue", "x scalar loop",
                "per bit / VST's");
    const struct {
        const char* name;
        double ns, bits;
    } rows[] = {{"ntt64_mul_pre", mul_pre, bits_n64},
                {"ntt64_mul_lazy", mul_lazy, bits_n64},
                {"ntt64_quotient", quotient, bits_n64},
                {"vst_mul_mod", vst, bits_vst},
                {"__int128 % (4 lanes)", scalar, bits_n64}};
    for (const auto& r : rows)
        std::printf("%-22s %10.3f %12.3f %14.2f %16.2f\n", r.name, r.ns, r.ns / 4, scalar / r.ns,
                    per_bit(r.ns, r.bits) / vst_bit);
    return 0;
}
