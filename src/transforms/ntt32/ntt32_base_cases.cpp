#include "transforms/ntt32/ntt32_base_cases.h"

#include <utility>

#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt32/ntt32_column_sweeps.h"

namespace kvp {
namespace {

namespace sw = ntt32_column_sweeps;

// The lanes of one prime for the shared network: the e vectors of each
// point, one broadcast factor per sweep.
struct N32BaseLanes {
    using Word = uint32_t;
    using Pair = Ntt32ShoupPair;
    uint64_t e;
    __m256i p;

    template <bool Forward, bool Unit>
    void sweep(uint32_t* u, uint32_t* v, Ntt32ShoupPair w) const {
        sw::sweep<Forward, Unit>(u, v, u, v, e, Unit ? sw::unit() : sw::broadcast(w), p);
    }
    void weight(uint32_t* u, Ntt32ShoupPair w) const { sw::weight(u, e, sw::broadcast(w), p); }

    static N32BaseLanes of(const Ntt32PrimeRecord& r, const Ntt32Plan& plan) {
        return {plan.kernel_vectors, lanes_set32(int32_t(r.constants.p[0]))};
    }
    static auto tables(const Ntt32PrimeRecord& r) { return std::pair(r.scalar_twiddles_fwd, r.scalar_twiddles_inv); }
    // Prime j's part of a point lies 8 j row_units words into it.
    static uint64_t offset(const Ntt32Plan& plan, uint32_t j) { return 8 * uint64_t(j) * plan.row_units; }
};

using N32BasePrimes = NttBasePrimes<Ntt32Tables, Ntt32Plan, N32BaseLanes>;

NttPointWalk<uint32_t> n32_base_walk(const Ntt32Plan& plan, uint32_t* x, uint64_t s, uint64_t i0, uint64_t di) {
    return {x, 8 * s * plan.row_stride, i0, di};
}

template <uint32_t K, bool Odd, bool Col>
void column_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, const NttPointWalk<uint32_t>& walk,
                uint32_t c, uint64_t t, void* arg) {
    ntt_base_forward<K, Odd, Col>(N32BasePrimes{tables, plan, walk}, in, walk, c, t, arg);
}

template <uint32_t K, bool Odd, bool Col>
void column_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out,
                const NttPointWalk<uint32_t>& walk, uint32_t c, uint64_t t, void* scratch) {
    ntt_base_inverse<K, Odd, Col>(N32BasePrimes{tables, plan, walk}, status, out, walk, c, t, scratch);
}

uint32_t* compact(const Ntt32Plan& plan, const uint32_t* y, uint64_t m, uint64_t di, uint32_t j) {
    return const_cast<uint32_t*>(y) + 8 * (m * di * plan.compact_row + uint64_t(j) * plan.compact_block);
}

// The top kernels' distance-1 pairs fused with the twists and the move to
// (forward) or from the compact spectrum at y.
template <bool Forward>
auto twist_fuse(const Ntt32Tables& tables, const Ntt32Plan& plan, const uint32_t* y, uint64_t di,
                const Ntt32TwiddleRecord& record) {
    return [&tables, &plan, &record, y, di](const auto& pts, uint32_t j, uint32_t lo, uint32_t hi) {
        Ntt32TwiddleRow* entry = record.prime_entries(j);
        uint32_t* const ylo = compact(plan, y, lo, di, j);
        uint32_t* const yhi = compact(plan, y, hi, di, j);
        const Ntt32PrimeVector& k = tables.prime_records[j].constants;
        if constexpr (Forward)
            sw::dif_twist_store(pts.at[lo], pts.at[hi], ylo, yhi, pts.lanes.e, entry[lo], entry[hi], k);
        else
            sw::twist_load_dit(ylo, yhi, pts.at[lo], pts.at[hi], pts.lanes.e, entry[lo], entry[hi], k);
    };
}

template <bool Odd>
uint32_t top_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, uint64_t i0, uint32_t k,
                 uint32_t* x, void* arg, uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {
    const NttPointWalk<uint32_t> walk = n32_base_walk(plan, x, 1, i0, di);
    return ntt_base_top_dispatch_forward<Odd>(N32BasePrimes{tables, plan, walk}, in, walk, k, arg,
                                              twist_fuse<true>(tables, plan, y, di, record));
}

template <bool Odd>
uint32_t top_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out, uint64_t i0,
                 uint32_t k, uint32_t* x, void* scratch, const uint32_t* y, uint64_t di,
                 const Ntt32TwiddleRecord& record) {
    const NttPointWalk<uint32_t> walk = n32_base_walk(plan, x, 1, i0, di);
    return ntt_base_top_dispatch_inverse<Odd>(N32BasePrimes{tables, plan, walk}, status, out, walk, k, scratch,
                                              twist_fuse<false>(tables, plan, y, di, record));
}

}  // namespace

#define KVP_NTT32_COLUMN_KERNELS(K, M, VARIANT, ODD)                                                                 \
    void ntt32_base_fwd##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,             \
                                       uint64_t i0, uint64_t di, uint32_t* x, uint64_t s, uint32_t c, void* arg) {   \
        column_fwd<K, ODD, false>(tables, plan, in, n32_base_walk(plan, x, s, i0, di), c, 0, arg);                   \
    }                                                                                                                \
    void ntt32_base_fwd##M##_##VARIANT##_col(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,       \
                                             uint64_t i0, uint64_t di, uint32_t* x, uint64_t s, uint32_t c,          \
                                             uint64_t t, void* arg) {                                                \
        column_fwd<K, ODD, true>(tables, plan, in, n32_base_walk(plan, x, s, i0, di), c, t, arg);                    \
    }                                                                                                                \
    void ntt32_base_inv##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,           \
                                       OutputStage& out, uint64_t i0, uint64_t di, uint32_t* x, uint64_t s,          \
                                       uint32_t c, void* scratch) {                                                  \
        column_inv<K, ODD, false>(tables, plan, status, out, n32_base_walk(plan, x, s, i0, di), c, 0, scratch);      \
    }                                                                                                                \
    void ntt32_base_inv##M##_##VARIANT##_col(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,     \
                                             OutputStage& out, uint64_t i0, uint64_t di, uint32_t* x, uint64_t s,    \
                                             uint32_t c, uint64_t t, void* scratch) {                                \
        column_inv<K, ODD, true>(tables, plan, status, out, n32_base_walk(plan, x, s, i0, di), c, t, scratch);       \
    }                                                                                                                \
    void ntt32_topbase_fwd##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          uint64_t i0, uint32_t* x, void* arg, uint32_t* y, uint64_t di,             \
                                          const Ntt32TwiddleRecord& record) {                                        \
        top_fwd<ODD>(tables, plan, in, i0, K, x, arg, y, di, record);                                                \
    }                                                                                                                \
    void ntt32_topbase_inv##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, uint64_t i0, uint32_t* x, void* scratch,                 \
                                          const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {        \
        top_inv<ODD>(tables, plan, status, out, i0, K, x, scratch, y, di, record);                                   \
    }

KVP_NTT32_COLUMN_KERNELS(2, 4, plain, false)
KVP_NTT32_COLUMN_KERNELS(3, 8, plain, false)
KVP_NTT32_COLUMN_KERNELS(2, 4, odd, true)
KVP_NTT32_COLUMN_KERNELS(3, 8, odd, true)
#undef KVP_NTT32_COLUMN_KERNELS

#define KVP_NTT32_BASE_STEPS(VARIANT, ODD)                                                                           \
    uint32_t ntt32_try_base_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          const NttPointWalk<uint32_t>& walk, const NttBaseColumn& at, void* arg) {  \
        return ntt_base_dispatch_forward<ODD>(N32BasePrimes{tables, plan, walk}, in, walk, at, arg);                 \
    }                                                                                                                \
    uint32_t ntt32_try_base_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, const NttPointWalk<uint32_t>& walk,                      \
                                          const NttBaseColumn& at, void* scratch) {                                  \
        const N32BasePrimes primes{tables, plan, walk};                                                              \
        return ntt_base_dispatch_inverse<ODD>(primes, status, out, walk, at, scratch);                               \
    }                                                                                                                \
    uint32_t ntt32_try_base_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          uint64_t i0, uint64_t di, uint32_t k, uint32_t* x, uint64_t s,             \
                                          uint32_t c, uint64_t t, void* arg) {                                       \
        return ntt32_try_base_fwd_##VARIANT(tables, plan, in, n32_base_walk(plan, x, s, i0, di), {k, c, t}, arg);    \
    }                                                                                                                \
    uint32_t ntt32_try_base_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, uint64_t i0, uint64_t di, uint32_t k, uint32_t* x,       \
                                          uint64_t s, uint32_t c, uint64_t t, void* scratch) {                       \
        const NttPointWalk<uint32_t> walk = n32_base_walk(plan, x, s, i0, di);                                       \
        return ntt32_try_base_inv_##VARIANT(tables, plan, status, out, walk, {k, c, t}, scratch);                    \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,       \
                                             uint64_t i0, uint32_t k, uint32_t* x, void* arg, uint32_t* y,           \
                                             uint64_t di, const Ntt32TwiddleRecord& record) {                        \
        return top_fwd<ODD>(tables, plan, in, i0, k, x, arg, y, di, record);                                          \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,     \
                                             OutputStage& out, uint64_t i0, uint32_t k, uint32_t* x, void* scratch,  \
                                             const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {     \
        return top_inv<ODD>(tables, plan, status, out, i0, k, x, scratch, y, di, record);                             \
    }

KVP_NTT32_BASE_STEPS(plain, false)
KVP_NTT32_BASE_STEPS(odd, true)
#undef KVP_NTT32_BASE_STEPS

}  // namespace kvp
