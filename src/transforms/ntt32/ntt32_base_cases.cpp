#include "transforms/ntt32/ntt32_base_cases.h"

#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt32/ntt32_column_sweeps.h"

namespace kvp {
namespace {

namespace sw = ntt32_column_sweeps;

// Prime j's lanes over a walk's points for the shared network: the e
// vectors of each point, one broadcast factor per sweep.
template <uint32_t K>
struct N32BasePoints {
    using Pair = Ntt32ShoupPair;
    const Ntt32PrimeRecord& rec;
    uint64_t e;
    __m256i p;
    uint32_t* at[1u << K];

    template <bool Forward>
    const Ntt32ShoupPair* table(uint32_t level) const {
        return Forward ? rec.scalar_twiddles_fwd[level] : rec.scalar_twiddles_inv[level];
    }
    template <bool Forward, bool Unit>
    void butterflies(uint32_t lo, uint32_t hi, Ntt32ShoupPair w) const {
        if constexpr (Unit) sw::sweep<Forward, true>(at[lo], at[hi], at[lo], at[hi], e, sw::unit(), p);
        else sw::sweep<Forward, false>(at[lo], at[hi], at[lo], at[hi], e, sw::broadcast(w), p);
    }
    template <bool>
    void weigh(uint32_t m, Ntt32ShoupPair w) const {
        sw::weight(at[m], e, sw::broadcast(w), p);
    }
};

// Point m at walk.point(m), prime j's part 8 j row_units words further.
template <uint32_t K>
struct N32BasePrimes {
    const Ntt32Tables& tables;
    const Ntt32Plan& plan;
    const NttPointWalk<uint32_t>& walk;

    uint32_t prime_count() const { return tables.prime_count; }
    N32BasePoints<K> prime(uint32_t j) const {
        const Ntt32PrimeRecord& r = tables.prime_records[j];
        N32BasePoints<K> pts{r, plan.kernel_vectors, lanes_set32(int32_t(r.constants.p[0])), {}};
        for (uint32_t m = 0; m < (1u << K); m++) pts.at[m] = walk.point(m) + 8 * uint64_t(j) * plan.row_units;
        return pts;
    }
};

NttPointWalk<uint32_t> n32_base_walk(const Ntt32Plan& plan, uint32_t* x, uint64_t s, uint64_t i0, uint64_t di) {
    return {x, 8 * s * plan.row_stride, i0, di};
}

template <uint32_t K, bool Odd, bool Col>
void column_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, const NttPointWalk<uint32_t>& walk,
                uint32_t c, uint64_t t, void* arg) {
    ntt_base_forward<K, Odd, Col>(N32BasePrimes<K>{tables, plan, walk}, in, walk, c, t, arg);
}

template <uint32_t K, bool Odd, bool Col>
void column_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out,
                const NttPointWalk<uint32_t>& walk, uint32_t c, uint64_t t, void* scratch) {
    ntt_base_inverse<K, Odd, Col>(N32BasePrimes<K>{tables, plan, walk}, status, out, walk, c, t, scratch);
}

uint32_t* compact(const Ntt32Plan& plan, const uint32_t* y, uint64_t m, uint64_t di, uint32_t j) {
    return const_cast<uint32_t*>(y) + 8 * (m * di * plan.compact_row + uint64_t(j) * plan.compact_block);
}

template <uint32_t K, bool Odd>
void top_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, uint64_t i0, uint32_t* x, void* arg,
             uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {
    const NttPointWalk<uint32_t> walk = n32_base_walk(plan, x, 1, i0, di);
    ntt_read_points<K>(in, walk, arg);
    for (uint32_t j = 0; j < tables.prime_count; j++) {
        const N32BasePoints<K> pts = N32BasePrimes<K>{tables, plan, walk}.prime(j);
        ntt_base_network<K, true, Odd, false, true>(pts, K, 0);
        Ntt32TwiddleRow* entry = record.prime_entries(j);
        for (uint32_t m = 0; m < (1u << K); m += 2)
            sw::dif_twist_store(pts.at[m], pts.at[m + 1], compact(plan, y, m, di, j), compact(plan, y, m + 1, di, j),
                                pts.e, entry[m], entry[m + 1], pts.rec.constants);
    }
}

template <uint32_t K, bool Odd>
void top_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out, uint64_t i0,
             uint32_t* x, void* scratch, const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {
    const NttPointWalk<uint32_t> walk = n32_base_walk(plan, x, 1, i0, di);
    for (uint32_t j = 0; j < tables.prime_count; j++) {
        const N32BasePoints<K> pts = N32BasePrimes<K>{tables, plan, walk}.prime(j);
        Ntt32TwiddleRow* entry = record.prime_entries(j);
        for (uint32_t m = 0; m < (1u << K); m += 2)
            sw::twist_load_dit(compact(plan, y, m, di, j), compact(plan, y, m + 1, di, j), pts.at[m], pts.at[m + 1],
                               pts.e, entry[m], entry[m + 1], pts.rec.constants);
        ntt_base_network<K, false, Odd, false, true>(pts, K, 0);
    }
    ntt_write_points<K>(status, out, walk, scratch);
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
        top_fwd<K, ODD>(tables, plan, in, i0, x, arg, y, di, record);                                                \
    }                                                                                                                \
    void ntt32_topbase_inv##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, uint64_t i0, uint32_t* x, void* scratch,                 \
                                          const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {        \
        top_inv<K, ODD>(tables, plan, status, out, i0, x, scratch, y, di, record);                                   \
    }

KVP_NTT32_COLUMN_KERNELS(2, 4, plain, false)
KVP_NTT32_COLUMN_KERNELS(3, 8, plain, false)
KVP_NTT32_COLUMN_KERNELS(2, 4, odd, true)
KVP_NTT32_COLUMN_KERNELS(3, 8, odd, true)
#undef KVP_NTT32_COLUMN_KERNELS

namespace {

// The base-case rule, once: k = 2 or 3 runs the 4- or 8-point case, column
// 0 its form without offset; any other k runs none.
template <bool Odd>
uint32_t try_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, const NttPointWalk<uint32_t>& walk,
                 const NttBaseColumn& at, void* arg) {
    const uint32_t c = at.levels;
    const uint64_t t = at.column;
    if (at.case_levels == 2 && t == 0) column_fwd<2, Odd, false>(tables, plan, in, walk, c, 0, arg);
    else if (at.case_levels == 2) column_fwd<2, Odd, true>(tables, plan, in, walk, c, t, arg);
    else if (at.case_levels == 3 && t == 0) column_fwd<3, Odd, false>(tables, plan, in, walk, c, 0, arg);
    else if (at.case_levels == 3) column_fwd<3, Odd, true>(tables, plan, in, walk, c, t, arg);
    else return 0;
    return 1;
}

template <bool Odd>
uint32_t try_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out,
                 const NttPointWalk<uint32_t>& walk, const NttBaseColumn& at, void* scratch) {
    const uint32_t c = at.levels;
    const uint64_t t = at.column;
    if (at.case_levels == 2 && t == 0) column_inv<2, Odd, false>(tables, plan, status, out, walk, c, 0, scratch);
    else if (at.case_levels == 2) column_inv<2, Odd, true>(tables, plan, status, out, walk, c, t, scratch);
    else if (at.case_levels == 3 && t == 0) column_inv<3, Odd, false>(tables, plan, status, out, walk, c, 0, scratch);
    else if (at.case_levels == 3) column_inv<3, Odd, true>(tables, plan, status, out, walk, c, t, scratch);
    else return 0;
    return 1;
}

}  // namespace

#define KVP_NTT32_BASE_STEPS(VARIANT, ODD)                                                                           \
    uint32_t ntt32_try_base_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          const NttPointWalk<uint32_t>& walk, const NttBaseColumn& at, void* arg) {  \
        return try_fwd<ODD>(tables, plan, in, walk, at, arg);                                                        \
    }                                                                                                                \
    uint32_t ntt32_try_base_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, const NttPointWalk<uint32_t>& walk,                      \
                                          const NttBaseColumn& at, void* scratch) {                                  \
        return try_inv<ODD>(tables, plan, status, out, walk, at, scratch);                                           \
    }                                                                                                                \
    uint32_t ntt32_try_base_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          uint64_t i0, uint64_t di, uint32_t k, uint32_t* x, uint64_t s,             \
                                          uint32_t c, uint64_t t, void* arg) {                                       \
        return try_fwd<ODD>(tables, plan, in, n32_base_walk(plan, x, s, i0, di), {k, c, t}, arg);                    \
    }                                                                                                                \
    uint32_t ntt32_try_base_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, uint64_t i0, uint64_t di, uint32_t k, uint32_t* x,       \
                                          uint64_t s, uint32_t c, uint64_t t, void* scratch) {                       \
        return try_inv<ODD>(tables, plan, status, out, n32_base_walk(plan, x, s, i0, di), {k, c, t}, scratch);       \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,       \
                                             uint64_t i0, uint32_t k, uint32_t* x, void* arg, uint32_t* y,           \
                                             uint64_t di, const Ntt32TwiddleRecord& record) {                        \
        if (k == 2) top_fwd<2, ODD>(tables, plan, in, i0, x, arg, y, di, record);                                    \
        else if (k == 3) top_fwd<3, ODD>(tables, plan, in, i0, x, arg, y, di, record);                               \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,     \
                                             OutputStage& out, uint64_t i0, uint32_t k, uint32_t* x, void* scratch,  \
                                             const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {     \
        if (k == 2) top_inv<2, ODD>(tables, plan, status, out, i0, x, scratch, y, di, record);                       \
        else if (k == 3) top_inv<3, ODD>(tables, plan, status, out, i0, x, scratch, y, di, record);                  \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }

KVP_NTT32_BASE_STEPS(plain, false)
KVP_NTT32_BASE_STEPS(odd, true)
#undef KVP_NTT32_BASE_STEPS

}  // namespace kvp
