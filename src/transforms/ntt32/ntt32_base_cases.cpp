#include "transforms/ntt32/ntt32_base_cases.h"

#include "transforms/ntt32/ntt32_column_sweeps.h"
#include "transforms/ntt32/ntt32_incache.h"

namespace kvp {
namespace {

namespace sw = ntt32_column_sweeps;

// The pairs of each network in the order they run: four points as in cache;
// eight: level 0, then levels 1 and 2 on points 0..3, then on 4..7 (the
// inverse mirrors it), so that each half stays in cache.
constexpr uint8_t fwd8[12][2] = {{0, 4}, {2, 6}, {1, 5}, {3, 7}, {0, 2}, {1, 3},
                                 {0, 1}, {2, 3}, {4, 6}, {5, 7}, {4, 5}, {6, 7}};
constexpr uint8_t inv8[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                                 {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

template <bool Forward, uint32_t K>
constexpr const auto& pair_order() {
    if constexpr (K == 2)
        return Forward ? ntt32_incache::fwd4_order : ntt32_incache::inv4_order;
    else
        return Forward ? fwd8 : inv8;
}

// One prime's part of a kernel: the points' vectors of that prime, and the
// levels, entries and tables the stage rule gives.
template <uint32_t K>
struct Points {
    const Ntt32PrimeRecord& rec;
    uint64_t e;
    uint32_t c;
    uint64_t t;
    uint32_t* at[1u << K];
    __m256i p;

    Points(const Ntt32PrimeRecord& r, const Ntt32Plan& plan, uint32_t* x, uint64_t block, uint32_t j, uint32_t c_,
           uint64_t t_)
        : rec(r), e(plan.kernel_vectors), c(c_), t(t_), p(_mm256_set1_epi32(int32_t(r.constants.p[0]))) {
        for (uint32_t m = 0; m < (1u << K); m++) at[m] = x + m * block + 8 * uint64_t(j) * plan.row_units;
    }
    uint64_t spacing() const { return uint64_t(1) << (c - K); }

    template <bool Forward>
    void weigh(uint32_t m, bool col) {
        if (!col && m == 0) return;
        const Ntt32ShoupPair* w = Forward ? rec.scalar_twiddles_fwd[c + 1] : rec.scalar_twiddles_inv[c + 1];
        sw::weight(at[m], e, sw::broadcast(w[t + m * spacing()]), p);
    }

    // The pair (lo, hi): its distance gives the level, lo's place in its group
    // the entry.
    template <bool Forward, bool Col>
    void pair(uint32_t lo, uint32_t hi) {
        const uint32_t d = hi - lo;
        const uint32_t level = K - 1 - uint32_t(__builtin_ctz(d));
        const uint64_t u = lo & (d - 1);
        const Ntt32ShoupPair* w = Forward ? rec.scalar_twiddles_fwd[c - level] : rec.scalar_twiddles_inv[c - level];
        if (!Col && u == 0) {
            if (Forward) sw::dif<true>(at[lo], at[hi], e, sw::unit(), p);
            else sw::dit<true>(at[lo], at[hi], e, sw::unit(), p);
            return;
        }
        const sw::Factor f = sw::broadcast(w[t + u * spacing()]);
        if (Forward) sw::dif<false>(at[lo], at[hi], e, f, p);
        else sw::dit<false>(at[lo], at[hi], e, f, p);
    }

    // The network, the odd weights of a point just before its first forward
    // butterfly or just after its last inverse one; Top leaves out the
    // distance-1 level, which the twist sweeps run.
    template <bool Forward, bool Odd, bool Col, bool Top>
    void network() {
        for (const auto& pr : pair_order<Forward, K>()) {
            const uint32_t lo = pr[0], hi = pr[1];
            const bool first_level = hi - lo == (1u << (K - 1));
            if (Top && hi - lo == 1) continue;
            if (Forward && Odd && first_level) weigh<true>(lo, Col), weigh<true>(hi, Col);
            pair<Forward, Col>(lo, hi);
            if (!Forward && Odd && first_level) weigh<false>(lo, Col), weigh<false>(hi, Col);
        }
    }
};

template <uint32_t K>
void load_points(InputStage& in, uint64_t i0, uint64_t di, uint32_t* x, uint64_t block, void* arg) {
    for (uint32_t m = 0; m < (1u << K); m++)
        in.read_block(x + m * block, i0 + m * di, arg, m + 1 < (1u << K) ? i0 + (m + 1) * di : no_next_block);
}

template <uint32_t K>
void store_points(uint64_t* status, OutputStage& out, uint64_t i0, uint64_t di, uint32_t* x, uint64_t block,
                  void* scratch) {
    for (uint32_t m = 0; m < (1u << K); m++) *status |= out.write_block(x + m * block, i0 + m * di, scratch);
}

template <uint32_t K, bool Odd, bool Col>
void column_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, uint64_t i0, uint64_t di,
                uint32_t* x, uint64_t s, uint32_t c, uint64_t t, void* arg) {
    const uint64_t block = 8 * s * plan.row_stride;
    load_points<K>(in, i0, di, x, block, arg);
    for (uint32_t j = 0; j < tables.prime_count; j++)
        Points<K>(tables.prime_records[j], plan, x, block, j, c, t).template network<true, Odd, Col, false>();
}

template <uint32_t K, bool Odd, bool Col>
void column_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out, uint64_t i0,
                uint64_t di, uint32_t* x, uint64_t s, uint32_t c, uint64_t t, void* scratch) {
    const uint64_t block = 8 * s * plan.row_stride;
    for (uint32_t j = 0; j < tables.prime_count; j++)
        Points<K>(tables.prime_records[j], plan, x, block, j, c, t).template network<false, Odd, Col, false>();
    store_points<K>(status, out, i0, di, x, block, scratch);
}

uint32_t* compact(const Ntt32Plan& plan, const uint32_t* y, uint64_t m, uint64_t di, uint32_t j) {
    return const_cast<uint32_t*>(y) + 8 * (m * di * plan.compact_row + uint64_t(j) * plan.compact_block);
}

template <uint32_t K, bool Odd>
void top_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in, uint64_t i0, uint32_t* x, void* arg,
             uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {
    const uint64_t block = 8 * plan.row_stride;
    load_points<K>(in, i0, di, x, block, arg);
    for (uint32_t j = 0; j < tables.prime_count; j++) {
        Points<K> pts(tables.prime_records[j], plan, x, block, j, K, 0);
        pts.template network<true, Odd, false, true>();
        Ntt32TwiddleRow* entry = record.prime_entries(j);
        for (uint32_t m = 0; m < (1u << K); m += 2)
            sw::dif_twist_store(pts.at[m], pts.at[m + 1], compact(plan, y, m, di, j), compact(plan, y, m + 1, di, j),
                                pts.e, entry[m], entry[m + 1], pts.rec.constants);
    }
}

template <uint32_t K, bool Odd>
void top_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status, OutputStage& out, uint64_t i0,
             uint32_t* x, void* scratch, const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {
    const uint64_t block = 8 * plan.row_stride;
    for (uint32_t j = 0; j < tables.prime_count; j++) {
        Points<K> pts(tables.prime_records[j], plan, x, block, j, K, 0);
        Ntt32TwiddleRow* entry = record.prime_entries(j);
        for (uint32_t m = 0; m < (1u << K); m += 2)
            sw::twist_load_dit(compact(plan, y, m, di, j), compact(plan, y, m + 1, di, j), pts.at[m], pts.at[m + 1],
                               pts.e, entry[m], entry[m + 1], pts.rec.constants);
        pts.template network<false, Odd, false, true>();
    }
    store_points<K>(status, out, i0, di, x, block, scratch);
}

}  // namespace

#define KVP_NTT32_COLUMN_KERNELS(K, M, VARIANT, ODD)                                                                \
    void ntt32_base_fwd##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,             \
                                       uint64_t i0, uint64_t di, uint32_t* x, uint64_t s, uint32_t c, void* arg) {   \
        column_fwd<K, ODD, false>(tables, plan, in, i0, di, x, s, c, 0, arg);                                        \
    }                                                                                                                \
    void ntt32_base_fwd##M##_##VARIANT##_col(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,       \
                                             uint64_t i0, uint64_t di, uint32_t* x, uint64_t s, uint32_t c,          \
                                             uint64_t t, void* arg) {                                                \
        column_fwd<K, ODD, true>(tables, plan, in, i0, di, x, s, c, t, arg);                                         \
    }                                                                                                                \
    void ntt32_base_inv##M##_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,           \
                                       OutputStage& out, uint64_t i0, uint64_t di, uint32_t* x, uint64_t s,          \
                                       uint32_t c, void* scratch) {                                                  \
        column_inv<K, ODD, false>(tables, plan, status, out, i0, di, x, s, c, 0, scratch);                          \
    }                                                                                                                \
    void ntt32_base_inv##M##_##VARIANT##_col(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,     \
                                             OutputStage& out, uint64_t i0, uint64_t di, uint32_t* x, uint64_t s,    \
                                             uint32_t c, uint64_t t, void* scratch) {                                \
        column_inv<K, ODD, true>(tables, plan, status, out, i0, di, x, s, c, t, scratch);                           \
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

#define KVP_NTT32_BASE_STEPS(VARIANT)                                                                                \
    uint32_t ntt32_try_base_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,          \
                                          uint64_t i0, uint64_t di, uint32_t k, uint32_t* x, uint64_t s,             \
                                          uint32_t c, uint64_t t, void* arg) {                                       \
        if (k == 2 && t == 0) ntt32_base_fwd4_##VARIANT(tables, plan, in, i0, di, x, s, c, arg);                    \
        else if (k == 2) ntt32_base_fwd4_##VARIANT##_col(tables, plan, in, i0, di, x, s, c, t, arg);               \
        else if (k == 3 && t == 0) ntt32_base_fwd8_##VARIANT(tables, plan, in, i0, di, x, s, c, arg);               \
        else if (k == 3) ntt32_base_fwd8_##VARIANT##_col(tables, plan, in, i0, di, x, s, c, t, arg);               \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }                                                                                                                \
    uint32_t ntt32_try_base_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,        \
                                          OutputStage& out, uint64_t i0, uint64_t di, uint32_t k, uint32_t* x,       \
                                          uint64_t s, uint32_t c, uint64_t t, void* scratch) {                       \
        if (k == 2 && t == 0) ntt32_base_inv4_##VARIANT(tables, plan, status, out, i0, di, x, s, c, scratch);       \
        else if (k == 2) ntt32_base_inv4_##VARIANT##_col(tables, plan, status, out, i0, di, x, s, c, t, scratch);  \
        else if (k == 3 && t == 0) ntt32_base_inv8_##VARIANT(tables, plan, status, out, i0, di, x, s, c, scratch);  \
        else if (k == 3) ntt32_base_inv8_##VARIANT##_col(tables, plan, status, out, i0, di, x, s, c, t, scratch);  \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_fwd_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, InputStage& in,       \
                                             uint64_t i0, uint32_t k, uint32_t* x, void* arg, uint32_t* y,           \
                                             uint64_t di, const Ntt32TwiddleRecord& record) {                        \
        if (k == 2) ntt32_topbase_fwd4_##VARIANT(tables, plan, in, i0, x, arg, y, di, record);                      \
        else if (k == 3) ntt32_topbase_fwd8_##VARIANT(tables, plan, in, i0, x, arg, y, di, record);                 \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }                                                                                                                \
    uint32_t ntt32_try_topbase_inv_##VARIANT(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* status,     \
                                             OutputStage& out, uint64_t i0, uint32_t k, uint32_t* x, void* scratch,  \
                                             const uint32_t* y, uint64_t di, const Ntt32TwiddleRecord& record) {     \
        if (k == 2) ntt32_topbase_inv4_##VARIANT(tables, plan, status, out, i0, x, scratch, y, di, record);         \
        else if (k == 3) ntt32_topbase_inv8_##VARIANT(tables, plan, status, out, i0, x, scratch, y, di, record);    \
        else return 0;                                                                                               \
        return 1;                                                                                                    \
    }

KVP_NTT32_BASE_STEPS(plain)
KVP_NTT32_BASE_STEPS(odd)
#undef KVP_NTT32_BASE_STEPS

}  // namespace kvp
