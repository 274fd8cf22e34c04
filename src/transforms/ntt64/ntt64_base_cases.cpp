#include "transforms/ntt64/ntt64_base_cases.h"

#include <immintrin.h>

#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

// One step of a base case: a butterfly on points (a, b) with the twiddle of
// level n - drop, or the weight of point a (level n + 1). The twiddle index
// is column + multiple * s, s the points' spacing in the whole transform.
// Every flavour and form runs the same table: set a skips the weights, and
// at column 0 an index 0 means the twiddle 1, so the plain butterfly runs
// and point 0 keeps its weight 1.
struct Step {
    bool weight;
    uint8_t a, b;
    uint8_t drop;
    uint8_t multiple;
};

constexpr Step B(uint8_t a, uint8_t b, uint8_t drop, uint8_t multiple) { return {false, a, b, drop, multiple}; }
constexpr Step W(uint8_t a) { return {true, a, 0, 0, a}; }

// Forward: each first-level pair is weighted just before its butterfly; the
// 8-point case finishes points 0-3 before 4-7.
constexpr Step fwd4[] = {W(0), W(2), B(0, 2, 0, 0), W(1), W(3), B(1, 3, 0, 1), B(0, 1, 1, 0), B(2, 3, 1, 0)};
constexpr Step fwd8[] = {W(0),          W(4),          B(0, 4, 0, 0), W(2),          W(6),          B(2, 6, 0, 2),
                         W(1),          W(5),          B(1, 5, 0, 1), W(3),          W(7),          B(3, 7, 0, 3),
                         B(0, 2, 1, 0), B(1, 3, 1, 1), B(0, 1, 2, 0), B(2, 3, 2, 0), B(4, 6, 1, 0), B(5, 7, 1, 1),
                         B(4, 5, 2, 0), B(6, 7, 2, 0)};
// Inverse: each last-level pair is unweighted just after its butterfly.
constexpr Step inv4[] = {B(0, 1, 1, 0), B(2, 3, 1, 0), B(0, 2, 0, 0), W(0), W(2), B(1, 3, 0, 1), W(1), W(3)};
constexpr Step inv8[] = {B(0, 1, 2, 0), B(2, 3, 2, 0), B(0, 2, 1, 0), B(1, 3, 1, 1), B(4, 5, 2, 0), B(6, 7, 2, 0),
                         B(4, 6, 1, 0), B(5, 7, 1, 1), B(0, 4, 0, 0), W(0),          W(4),          B(1, 5, 0, 1),
                         W(1),          W(5),          B(2, 6, 0, 2), W(2),          W(6),          B(3, 7, 0, 3),
                         W(3),          W(7)};

template <uint32_t L>
constexpr const Step* steps_of(bool forward) {
    if constexpr (L == 2) return forward ? fwd4 : inv4;
    else return forward ? fwd8 : inv8;
}
template <uint32_t L>
constexpr uint32_t step_count = L == 2 ? 8 : 20;

[[gnu::always_inline]] inline __m256i broadcast(uint64_t x) { return _mm256_set1_epi64x(int64_t(x)); }

template <bool Forward, bool Twiddled>
void butterfly_sweep(uint64_t* x, uint64_t* y, uint64_t vectors, ShoupPair t, __m256i p, __m256i n) {
    const __m256i w = broadcast(t.value), wq = broadcast(t.quotient);
    for (uint64_t i = 0; i < 4 * vectors; i += 16) {
        for (uint64_t u = i; u < i + 16; u += 4) {
            __m256i a = ntt64_load(x + u), b = ntt64_load(y + u);
            if constexpr (Twiddled) {
                if constexpr (Forward) butterfly_dif(a, b, w, wq, p, n);
                else butterfly_dit(a, b, w, wq, p, n);
            } else if constexpr (Forward) {
                const __m256i sum = ntt64_add(a, b, p);
                b = ntt64_sub(a, b, p);
                a = sum;
            } else {
                const __m256i a0 = ntt64_reduce(a, p), b0 = ntt64_reduce(b, p);
                a = _mm256_add_epi64(a0, b0);
                b = _mm256_sub_epi64(_mm256_add_epi64(a0, p), b0);
            }
            ntt64_store(x + u, a);
            ntt64_store(y + u, b);
        }
    }
}

void weight_sweep(uint64_t* x, uint64_t vectors, ShoupPair t, __m256i p, __m256i n) {
    const __m256i w = broadcast(t.value), wq = broadcast(t.quotient);
    for (uint64_t i = 0; i < 4 * vectors; i += 16)
        for (uint64_t u = i; u < i + 16; u += 4) ntt64_store(x + u, ntt64_mul_pre(ntt64_load(x + u), w, wq, p, n));
}

template <uint32_t L, bool Forward, bool Weighted>
void run_steps(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* data, uint64_t point_step,
               uint32_t levels, uint64_t column) {
    constexpr uint32_t P = 1u << L;
    const uint64_t s = uint64_t(1) << (levels - L);
    const uint64_t point_words = 4 * point_step * layout.row_stride;
    for (uint32_t j = 0; j < tables.prime_count; ++j) {
        const Ntt64PrimeRecord& r = tables.prime_records[j];
        ShoupPair* const* table = Forward ? r.twiddles : r.twiddles_inv;
        const __m256i p = broadcast(r.prime), n = broadcast(ntt64_neg_p_hi(r.prime));
        uint64_t* point[P];
        for (uint32_t m = 0; m < P; ++m) point[m] = data + m * point_words + 4 * j * layout.prime_stride;
        const Step* steps = steps_of<L>(Forward);
        for (uint32_t i = 0; i < step_count<L>; ++i) {
            const Step& st = steps[i];
            const uint64_t index = column + st.multiple * s;
            if (st.weight) {
                if (Weighted && index != 0)
                    weight_sweep(point[st.a], layout.kernel_vectors, table[levels + 1][index], p, n);
            } else {
                const ShoupPair t = table[levels - st.drop][index];
                if (index != 0) butterfly_sweep<Forward, true>(point[st.a], point[st.b], layout.kernel_vectors, t, p, n);
                else butterfly_sweep<Forward, false>(point[st.a], point[st.b], layout.kernel_vectors, t, p, n);
            }
        }
    }
}

template <uint32_t L, bool Weighted>
void forward(const Ntt64Tables& tables, const Ntt64Layout& layout, InputStage& stage, uint64_t position,
             uint64_t position_step, uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
             void* scratch) {
    constexpr uint32_t P = 1u << L;
    for (uint32_t m = 0; m < P; ++m)
        stage.read_block(data + 4 * m * point_step * layout.row_stride, position + m * position_step, scratch,
                         m + 1 < P ? position + (m + 1) * position_step : no_next_block);
    run_steps<L, true, Weighted>(tables, layout, data, point_step, levels, column);
}

template <uint32_t L, bool Weighted>
void inverse(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* flags, OutputStage& stage,
             uint64_t position, uint64_t position_step, uint64_t* data, uint64_t point_step, uint32_t levels,
             uint64_t column, void* scratch) {
    constexpr uint32_t P = 1u << L;
    run_steps<L, false, Weighted>(tables, layout, data, point_step, levels, column);
    for (uint32_t m = 0; m < P; ++m)
        *flags |= stage.write_block(data + 4 * m * point_step * layout.row_stride, position + m * position_step,
                                    scratch);
}

}  // namespace

#define KVP_NTT64_BASE_CASE(name, L, weighted)                                                                     \
    void ntt64_base_fwd##name(const Ntt64Tables& tables, const Ntt64Layout& layout, InputStage& stage,             \
                              uint64_t position, uint64_t position_step, uint64_t* data, uint64_t point_step,      \
                              uint32_t levels, void* scratch) {                                                    \
        forward<L, weighted>(tables, layout, stage, position, position_step, data, point_step, levels, 0,          \
                             scratch);                                                                             \
    }                                                                                                              \
    void ntt64_base_inv##name(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* flags,               \
                              OutputStage& stage, uint64_t position, uint64_t position_step, uint64_t* data,       \
                              uint64_t point_step, uint32_t levels, void* scratch) {                               \
        inverse<L, weighted>(tables, layout, flags, stage, position, position_step, data, point_step, levels, 0,   \
                             scratch);                                                                             \
    }                                                                                                              \
    void ntt64_base_fwd##name##_col(const Ntt64Tables& tables, const Ntt64Layout& layout, InputStage& stage,       \
                                    uint64_t position, uint64_t position_step, uint64_t* data,                     \
                                    uint64_t point_step, uint32_t levels, uint64_t column, void* scratch) {        \
        forward<L, weighted>(tables, layout, stage, position, position_step, data, point_step, levels, column,     \
                             scratch);                                                                             \
    }                                                                                                              \
    void ntt64_base_inv##name##_col(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* flags,         \
                                    OutputStage& stage, uint64_t position, uint64_t position_step,                 \
                                    uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,         \
                                    void* scratch) {                                                               \
        inverse<L, weighted>(tables, layout, flags, stage, position, position_step, data, point_step, levels,      \
                             column, scratch);                                                                     \
    }

KVP_NTT64_BASE_CASE(4_a, 2, false)
KVP_NTT64_BASE_CASE(8_a, 3, false)
KVP_NTT64_BASE_CASE(4_b, 2, true)
KVP_NTT64_BASE_CASE(8_b, 3, true)
#undef KVP_NTT64_BASE_CASE

namespace {

// Column 0 runs the plain form: the same steps with the unit twiddles skipped.
using ForwardCase = void (*)(const Ntt64Tables&, const Ntt64Layout&, InputStage&, uint64_t, uint64_t, uint64_t*,
                             uint64_t, uint32_t, uint64_t, void*);
using InverseCase = void (*)(const Ntt64Tables&, const Ntt64Layout&, uint64_t*, OutputStage&, uint64_t, uint64_t,
                             uint64_t*, uint64_t, uint32_t, uint64_t, void*);
constexpr ForwardCase forward_cases[2][2] = {{forward<2, false>, forward<3, false>},
                                             {forward<2, true>, forward<3, true>}};
constexpr InverseCase inverse_cases[2][2] = {{inverse<2, false>, inverse<3, false>},
                                             {inverse<2, true>, inverse<3, true>}};

bool is_base_case(uint32_t c) { return c == 2 || c == 3; }

uint32_t dispatch_forward(bool weighted, const Ntt64Tables& tables, const Ntt64Layout& layout, InputStage& stage,
                          uint64_t position, uint64_t position_step, uint32_t c, uint64_t* data, uint64_t point_step,
                          uint32_t levels, uint64_t column, void* scratch) {
    if (!is_base_case(c)) return 0;
    forward_cases[weighted][c - 2](tables, layout, stage, position, position_step, data, point_step, levels, column,
                                   scratch);
    return 1;
}

uint32_t dispatch_inverse(bool weighted, const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* flags,
                          OutputStage& stage, uint64_t position, uint64_t position_step, uint32_t c, uint64_t* data,
                          uint64_t point_step, uint32_t levels, uint64_t column, void* scratch) {
    if (!is_base_case(c)) return 0;
    inverse_cases[weighted][c - 2](tables, layout, flags, stage, position, position_step, data, point_step, levels,
                                   column, scratch);
    return 1;
}

}  // namespace

#define KVP_NTT64_BASE_DISPATCH(flavour, weighted)                                                                 \
    uint32_t ntt64_base_dispatch_fwd_##flavour(const Ntt64Tables& tables, const Ntt64Layout& layout,               \
                                               InputStage& stage, uint64_t position, uint64_t position_step,       \
                                               uint32_t c, uint64_t* data, uint64_t point_step, uint32_t levels,   \
                                               uint64_t column, void* scratch) {                                   \
        return dispatch_forward(weighted, tables, layout, stage, position, position_step, c, data, point_step,     \
                                levels, column, scratch);                                                          \
    }                                                                                                              \
    uint32_t ntt64_base_dispatch_inv_##flavour(const Ntt64Tables& tables, const Ntt64Layout& layout,               \
                                               uint64_t* flags, OutputStage& stage, uint64_t position,             \
                                               uint64_t position_step, uint32_t c, uint64_t* data,                 \
                                               uint64_t point_step, uint32_t levels, uint64_t column,              \
                                               void* scratch) {                                                    \
        return dispatch_inverse(weighted, tables, layout, flags, stage, position, position_step, c, data,          \
                                point_step, levels, column, scratch);                                              \
    }

KVP_NTT64_BASE_DISPATCH(a, false)
KVP_NTT64_BASE_DISPATCH(b, true)
#undef KVP_NTT64_BASE_DISPATCH

uint32_t ntt64_base_dispatch_fwd(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 InputStage& stage, uint64_t position, uint64_t position_step, uint32_t c,
                                 uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch) {
    return dispatch_forward(flag == 0, tables, layout, stage, position, position_step, c, data, point_step, levels,
                            column, scratch);
}

uint32_t ntt64_base_dispatch_inv(uint8_t flag, const Ntt64Tables& tables, const Ntt64Layout& layout,
                                 uint64_t* flags, OutputStage& stage, uint64_t position, uint64_t position_step,
                                 uint32_t c, uint64_t* data, uint64_t point_step, uint32_t levels, uint64_t column,
                                 void* scratch) {
    return dispatch_inverse(flag == 0, tables, layout, flags, stage, position, position_step, c, data, point_step,
                            levels, column, scratch);
}

}  // namespace kvp
