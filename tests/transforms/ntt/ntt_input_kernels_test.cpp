// The shared Horner chain of the input kernels over a toy lane policy
// (16-bit fields, primes below 2^20, four scalar lanes a vector), against
// the residue of each point's whole value taken at once; and the per-mode
// tables built from kernel templates.
#include "transforms/ntt/ntt_input_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kvp {
namespace {

// Steps leave lazy values in [0, 2p), so a chain that skipped its finish
// would show.
struct ToyHornerLanes {
    struct Lane {
        uint64_t w[4];
    };
    struct Prime {
        uint64_t p;
    };
    static Lane step(const Prime& m, Lane acc, Lane x) {
        Lane r;
        for (int l = 0; l < 4; ++l) r.w[l] = ((acc.w[l] << 16) + x.w[l]) % m.p + (l % 2 == 0 ? m.p : 0);
        return r;
    }
    static Lane finish(const Prime& m, Lane acc) {
        Lane r;
        for (int l = 0; l < 4; ++l) r.w[l] = acc.w[l] % m.p;
        return r;
    }
};

// fields[k][v][l]: field k of lane l of vector v; out[q][v][l] the residues.
template <int Fields, int Primes, int Vectors>
void run_toy_chain(const ToyHornerLanes::Prime* primes, const std::vector<uint64_t>& fields,
                   std::vector<uint64_t>& out, std::vector<int>& stores) {
    ntt_horner_residues<ToyHornerLanes, Fields, Primes, Vectors>(
        primes,
        [&](int k, int v) {
            ToyHornerLanes::Lane x;
            for (int l = 0; l < 4; ++l) x.w[l] = fields[(k * Vectors + v) * 4 + l];
            return x;
        },
        [&](int q, int v, ToyHornerLanes::Lane r) {
            ++stores[q * Vectors + v];
            for (int l = 0; l < 4; ++l) out[(q * Vectors + v) * 4 + l] = r.w[l];
        });
}

template <int Fields, int Primes, int Vectors>
void check_toy_chain(uint64_t seed) {
    const ToyHornerLanes::Prime primes[3] = {{1048573}, {1048571}, {65537}};
    std::mt19937_64 random(seed);
    std::vector<uint64_t> fields(Fields * Vectors * 4);
    for (uint64_t& f : fields) f = random() & 0xffff;
    // The extremes: all fields at their largest, and all zero.
    for (int l = 0; l < 4 && Vectors > 1; ++l)
        for (int k = 0; k < Fields; ++k) {
            fields[(k * Vectors + 0) * 4 + l] = l < 2 ? 0xffff : 0;
        }
    std::vector<uint64_t> out(Primes * Vectors * 4, ~uint64_t(0));
    std::vector<int> stores(Primes * Vectors, 0);
    run_toy_chain<Fields, Primes, Vectors>(primes, fields, out, stores);
    for (int q = 0; q < Primes; ++q)
        for (int v = 0; v < Vectors; ++v) {
            EXPECT_EQ(stores[q * Vectors + v], 1) << q << " " << v;
            for (int l = 0; l < 4; ++l) {
                unsigned __int128 value = 0;
                for (int k = Fields - 1; k >= 0; --k) value = (value << 16) | fields[(k * Vectors + v) * 4 + l];
                EXPECT_EQ(out[(q * Vectors + v) * 4 + l], uint64_t(value % primes[q].p))
                    << "fields " << Fields << " prime " << q << " vector " << v << " lane " << l;
            }
        }
}

TEST(NttHornerResidues, EveryChainEndsOnItsPointsResidue) {
    check_toy_chain<1, 1, 1>(1);
    check_toy_chain<2, 2, 4>(2);
    check_toy_chain<4, 3, 2>(3);
    check_toy_chain<6, 1, 3>(4);
}

template <int N>
int squared_mode() {
    return N * N;
}

TEST(NttModeTable, EntryIServesModeFirstPlusI) {
    constexpr auto values = ntt_mode_table<3, 4>([]<int N>() { return N * 10; });
    static_assert(values.size() == 4 && values[0] == 30 && values[3] == 60);
    constexpr auto kernels = ntt_mode_table<5, 3>([]<int N>() { return &squared_mode<N>; });
    EXPECT_EQ(kernels[0](), 25);
    EXPECT_EQ(kernels[1](), 36);
    EXPECT_EQ(kernels[2](), 49);
}

}  // namespace
}  // namespace kvp
