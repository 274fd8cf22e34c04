#include "transforms/ntt32/ntt32_base_cases.h"

#include "transforms/ntt32/ntt32_column_network.h"
#include "transforms/ntt32/ntt32_column_sweeps.h"

namespace kvp {
namespace {

namespace sw = ntt32_column_sweeps;

namespace net = ntt32_column_network;

// One prime's points of a kernel: point m at x + m block, prime j's part.
// The eight-point network runs level 0, then levels 1 and 2 on points 0..3,
// then on 4..7 (the inverse mirrors it), so that each half stays in cache.
template <uint32_t K>
struct Points : net::Points<K> {
    Points(const Ntt32PrimeRecord& r, const Ntt32Plan& plan, uint32_t* x, uint64_t block, uint32_t j, uint32_t c,
           uint64_t t)
        : net::Points<K>(r, plan.kernel_vectors, c, t, places(plan, x, block, j).at) {}
    struct Places {
        uint32_t* at[1u << K];
    };
    static Places places(const Ntt32Plan& plan, uint32_t* x, uint64_t block, uint32_t j) {
        Places pl;
        for (uint32_t m = 0; m < (1u << K); m++) pl.at[m] = x + m * block + 8 * uint64_t(j) * plan.row_units;
        return pl;
    }
    template <bool Forward, bool Odd, bool Col, bool Top>
    void network() {
        net::Points<K>::template network<Forward, Odd, Col, Top, net::Order::halves>();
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
