// What every fixed-length kernel of the 32-bit NTT shares: the shape of a
// block of L = B * 2^K residues, the prefetch hints, the streaming loads and
// stores of kept spectra, and where each root a kernel reads lies in the
// prime's record. The kernels' forward and inverse steps are templates over
// the shape, so the ten classes are one code path.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/vector/lane_integers.h"
#include "platform/vector/lane_transposes.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp::ntt32_kernels {

template <uint32_t B, uint32_t K>
struct Shape {
    static_assert((B == 1 && K >= 6 && K <= 8) || (B == 3 && K >= 5 && K <= 7) || ((B == 5 || B == 7) && (K == 5 || K == 6)),
                  "no kernel class of this length");
    static constexpr uint32_t base = B;
    static constexpr uint32_t levels = K;
    static constexpr uint32_t length = B << K;         // L residues
    static constexpr uint32_t vectors = length / 8;    // n
    static constexpr uint32_t groups = vectors / 8;    // full groups of eight vectors
    static constexpr bool tail = vectors % 8 == 4;     // four vectors past the groups
    static constexpr uint32_t chunks = 1u << (K - 3);  // chunks of B vectors after the radix-2 levels
    static constexpr uint32_t radix2_levels = K - 3;   // levels m = 0 .. K - 4
};

// Second-level-cache hints for the first `lines` 64-byte lines at `base`
// (hinted at base + 64 i + 63). A null base hints nothing; a hint is never
// read or written.
struct Hint {
    const char* base = nullptr;
    uint32_t lines = 0;

    Hint() = default;
    Hint(const void* p, uint32_t n) : base(static_cast<const char*>(p)), lines(p != nullptr ? n : 0) {}
    explicit operator bool() const { return lines != 0; }
    void line(uint32_t i) const { _mm_prefetch(base + 64 * uint64_t(i) + 63, _MM_HINT_T1); }
};

// One prime's constants in registers, loaded once per call so that no loop
// reloads them.
struct Lanes {
    __m256i p, m_lo, m_lo_sw, m_hi;

    explicit Lanes(const Ntt32PrimeVector& c)
        : p(lanes_load(c.p)), m_lo(lanes_load(c.m_lo)), m_lo_sw(lanes_load(c.m_lo_sw)), m_hi(lanes_load(c.m_hi)) {}
};

// The roots both directions' steps multiply by, in registers. A root in
// every lane: its quotient needs no pair exchange.
struct Broadcast {
    __m256i w, wq;
};
inline Broadcast broadcast(Ntt32ShoupPair x) {
    return {lanes_set32(int32_t(x.value)), lanes_set32(int32_t(x.quotient))};
}
inline Broadcast broadcast(const Ntt32ShoupRow& row) { return {lanes_load(row.value), lanes_load(row.quotient)}; }

struct Twiddle {
    __m256i w, wq, wq_sw;
};
inline Twiddle twiddle(const Ntt32ShoupRow& row) {
    __m256i wq = lanes_load(row.quotient);
    return {lanes_load(row.value), wq, lanes_swap_halves(wq)};
}

inline __m256i mul(__m256i x, const Broadcast& b, __m256i p) { return ntt32_lanes::mul_shoup(x, b.w, b.wq, b.wq, p); }
inline __m256i mul(__m256i x, const Twiddle& t, __m256i p) { return ntt32_lanes::mul_shoup(x, t.w, t.wq, t.wq_sw, p); }

// a - c + p of reduced a, c: in [1, 2p), fed straight into a product.
inline __m256i diff(__m256i a, __m256i c, __m256i p) { return lanes_sub32(lanes_add32(a, p), c); }

// The roots, by the kernels' own names for them. r = r_L is the block's root,
// r_N = r^(L / N).
// The radix-2 level m (half-distance 8B 2^m residues): row j, lane l holds
// r_(2s)^(8j + l).
inline const Ntt32ShoupRow* level_table_fwd(const Ntt32PrimeRecord& r, uint32_t m) { return r.vector_twiddles_fwd[m + 4]; }
inline const Ntt32ShoupRow* level_table_inv(const Ntt32PrimeRecord& r, uint32_t m) { return r.vector_twiddles_inv[m + 4]; }
// r_8^j (j = 0..3) as a scalar pair.
inline Ntt32ShoupPair scalar_root_fwd(const Ntt32PrimeRecord& r, uint32_t j) { return r.scalar_twiddles_fwd[3][j]; }
inline Ntt32ShoupPair scalar_root_inv(const Ntt32PrimeRecord& r, uint32_t j) { return r.scalar_twiddles_inv[3][j]; }
// r_B^j (j = 1 .. B - 1) broadcast; both directions read it.
inline const Ntt32ShoupRow& radix_root(const Ntt32PrimeRecord& r, uint32_t j) { return r.b_root_powers[j - 1]; }
// Lane l: r_(8B)^(t l), t = 1 .. B - 1.
inline const Ntt32ShoupRow& chunk_twiddles_fwd(const Ntt32PrimeRecord& r, uint32_t t) { return r.radix_b_twiddles_fwd[t - 1]; }
inline const Ntt32ShoupRow& chunk_twiddles_inv(const Ntt32PrimeRecord& r, uint32_t t) { return r.radix_b_twiddles_inv[t - 1]; }
// The tail's lane patterns: row 0 (1, r_4, 1, r_4, ...), row 1 (1, r_8, r_8^2, r_8^3, ...).
inline const Ntt32ShoupRow& tail_roots_fwd(const Ntt32PrimeRecord& r, uint32_t i) { return r.lane_twiddles_fwd[i]; }
inline const Ntt32ShoupRow& tail_roots_inv(const Ntt32PrimeRecord& r, uint32_t i) { return r.lane_twiddles_inv[i]; }

}  // namespace kvp::ntt32_kernels
