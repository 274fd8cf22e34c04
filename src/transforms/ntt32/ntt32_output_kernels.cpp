#include "transforms/ntt32/ntt32_output_kernels.h"

#include <array>
#include <cstring>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {

namespace ntt32_output_detail {

// Broadcast constants are their own pair-swapped forms.
using namespace ntt32_lanes;

const Ntt32StageLayout& layout_of(const OutputStage& stage) {
    return *static_cast<const Ntt32StageLayout*>(stage.plan->layout);
}

// v >> 32 as signed, per 64-bit lane.
[[gnu::always_inline]] inline __m256i shift_down_signed(__m256i v) {
    return lanes_blend32<0xaa>(lanes_shr64(v, 32), lanes_sar32(v, 31));
}

// Four points in the even 32-bit lanes of r: y's words, each in the low half
// of its 64-bit lane. Column k sums the low halves of r_j c_j[k] and the
// high halves of r_j c_j[k - 1], so every sum stays below 2 n 2^32.
template <uint32_t N>
[[gnu::always_inline]] inline void recombine4(const __m256i* r, const uint32_t* idem, const uint32_t* m,
                                              __m256d figure, __m256i* words) {
    const __m256i low = lanes_set64(0xffffffff);
    __m256i col[N + 1];
    // f sums whole products modulo 2^64 and g their high halves, so that
    // f - g 2^32 is the exact sum of the low halves.
    __m256i high_prev = lanes_zero();
#pragma GCC unroll 9
    for (uint32_t k = 0; k < N; ++k) {
        __m256i f = lanes_zero(), g = lanes_zero();
#pragma GCC unroll 9
        for (uint32_t j = 0; j < N; ++j) {
            const __m256i prod = lanes_mul32x32(r[j], lanes_set32(int32_t(idem[j * N + k])));
            f = lanes_add64(f, prod);
            g = lanes_add64(g, lanes_shr64(prod, 32));
        }
        col[k] = lanes_add64(lanes_sub64(f, lanes_shl64(g, 32)), high_prev);
        high_prev = g;
    }
    col[N] = high_prev;
    // Q from the two top columns; the lower ones are below the estimate's
    // error.
    const __m256d z =
        lanes_fmadd(lanes_unsigned_to_double(col[N - 1]), lanes_set_double(0x1p-32), lanes_unsigned_to_double(col[N]));
    const __m256i q0 = lanes_nearest_integer(lanes_mul(z, figure));
    const __m256i q1 = lanes_shr64(q0, 32);
    // y = x - Q M modulo 2^(32 N), which holds it whole.
#pragma GCC unroll 9
    for (uint32_t k = 0; k < N; ++k) {
        const __m256i mk = lanes_set32(int32_t(m[k]));
        const __m256i p0 = lanes_mul32x32(q0, mk);
        const __m256i p1 = lanes_mul32x32(q1, mk);
        col[k] = lanes_sub64(col[k], lanes_and(p0, low));
        if (k + 1 < N) {
            col[k + 1] = lanes_sub64(col[k + 1], lanes_shr64(p0, 32));
            col[k + 1] = lanes_sub64(col[k + 1], lanes_and(p1, low));
        }
        if (k + 2 < N) col[k + 2] = lanes_sub64(col[k + 2], lanes_shr64(p1, 32));
    }
    __m256i carry = lanes_zero();
#pragma GCC unroll 9
    for (uint32_t k = 0; k < N; ++k) {
        const __m256i v = lanes_add64(col[k], carry);
        words[k] = v;
        carry = shift_down_signed(v);
    }
}

template <uint32_t N>
uint64_t recombine_row(const Ntt32StageLayout& layout, uint32_t* rows, const uint32_t* work) {
    const uint64_t P = layout.kernel_length, pitch = layout.row_units * 8;
    const __m256d figure = lanes_set_double(layout.figure);
    const uint32_t* idem = layout.crt_idempotents;
    const uint32_t* m = layout.crt_product;
    __m256i flags = lanes_zero();
    for (uint64_t i = 0; i < P; i += 8) {
        __m256i even[N], odd[N], ye[N], yo[N];
#pragma GCC unroll 9
        for (uint32_t j = 0; j < N; ++j) {
            even[j] = lanes_load(work + j * pitch + i);
            odd[j] = lanes_shr64(even[j], 32);
        }
        recombine4<N>(even, idem, m, figure, ye);
        recombine4<N>(odd, idem, m, figure, yo);
        __m256i top = lanes_zero();
#pragma GCC unroll 9
        for (uint32_t w = 0; w < N; ++w) {
            top = lanes_blend32<0xaa>(ye[w], lanes_shl64(yo[w], 32));
            lanes_store(rows + w * P + i, top);
        }
        flags = lanes_or(flags, lanes_xor(top, lanes_sar32(top, 31)));
    }
    alignas(32) uint32_t lanes[8];
    lanes_store(lanes, flags);
    uint32_t flag = 0;
    for (uint32_t lane : lanes) flag |= lane;
    return flag;
}

template <uint32_t N>
void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
    const Ntt32StageLayout& layout = layout_of(stage);
    const uint64_t P = layout.kernel_length;
    uint32_t* row = static_cast<uint32_t*>(points) + prime * layout.row_units * 8;
    const uint32_t* pair = layout.scales[prime] + 2 * uint64_t(scale_index);
    const __m256i p = lanes_set32(int32_t(layout.primes[prime]));
    const __m256i w = lanes_set32(int32_t(pair[0])), wq = lanes_set32(int32_t(pair[1]));
    for (uint64_t i = 0; i < P; i += 8) lanes_store(row + i, mul_shoup(lanes_load(row + i), w, wq, wq, p));
}

template <uint32_t N>
uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
    return recombine_row<N>(layout_of(stage), static_cast<uint32_t*>(rows), static_cast<const uint32_t*>(points));
}

template <uint32_t N>
void store_block(const OutputStage& stage, uint32_t* destination, const uint32_t* words) {
    const uint64_t R = stage.words_per_block;
    for (uint64_t i = 0; i < R; i += 8) lanes_stream(destination + i, lanes_loadu(words + i));
}

// Column sums of 64 bits, one column a word of the row: a group of points
// (one for odd n, whose fields are whole words; two for even n, the second
// field starting mid-word) adds its coefficients' words at their columns,
// then the group's S words leave with the running carry and the columns
// move down. No column grows past a few times 2^48.
template <uint32_t N>
void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
    constexpr bool even = N % 2 == 0;
    constexpr uint32_t r = (N - 1) / 2, S = even ? N - 1 : r, G = even ? 2 : 1;
    // The columns a group can reach.
    constexpr uint32_t W = even ? r + N + 1 : N;
    constexpr uint32_t K = ntt32_carry_entry_words(N);
    const uint64_t P = layout_of(stage).kernel_length;
    const auto* y = static_cast<const uint32_t*>(rows);
    auto* e = static_cast<uint32_t*>(entry);
    int64_t a[W] = {};
#pragma GCC unroll 5
    for (uint32_t k = 0; k + 1 < K; ++k) a[k] = e[k];
    a[K - 1] = int32_t(e[K - 1]);
    int64_t carry = 0;
    for (uint64_t t = 0; t < P; t += G, words += S) {
#pragma GCC unroll 9
        for (uint32_t k = 0; k + 1 < N; ++k) a[k] += y[k * P + t];
        a[N - 1] += int32_t(y[(N - 1) * P + t]);
        if constexpr (even) {
#pragma GCC unroll 9
            for (uint32_t k = 0; k + 1 < N; ++k) a[r + k] += int64_t(y[k * P + t + 1]) << 16;
            a[r + N - 1] += int64_t(int32_t(y[(N - 1) * P + t + 1])) * 65536;
        }
#pragma GCC unroll 8
        for (uint32_t i = 0; i < S; ++i) {
            const int64_t v = a[i] + carry;
            words[i] = uint32_t(v);
            carry = v >> 32;
        }
#pragma GCC unroll 20
        for (uint32_t i = 0; i < W; ++i) a[i] = i + S < W ? a[i + S] : 0;
    }
#pragma GCC unroll 5
    for (uint32_t k = 0; k < K; ++k) {
        const int64_t v = a[k] + carry;
        e[k] = uint32_t(v);
        carry = v >> 32;
    }
}

struct OutputMembers {
    decltype(StageKernels::scale_prime) scale;
    decltype(StageKernels::recombine_block) recombine;
    decltype(StageKernels::store_block) store;
    decltype(StageKernels::sum_rows) sum;
};
template <uint32_t N>
constexpr OutputMembers members_of() {
    return {&scale_prime<N>, &recombine_block<N>, &store_block<N>, &sum_rows<N>};
}
constexpr std::array<OutputMembers, 7> all_members = {members_of<3>(), members_of<4>(), members_of<5>(),
                                                      members_of<6>(), members_of<7>(), members_of<8>(),
                                                      members_of<9>()};

using RecombineFn = uint64_t (*)(const Ntt32StageLayout&, uint32_t*, const uint32_t*);
constexpr std::array<RecombineFn, 7> recombinations = {&recombine_row<3>, &recombine_row<4>, &recombine_row<5>,
                                                       &recombine_row<6>, &recombine_row<7>, &recombine_row<8>,
                                                       &recombine_row<9>};

}  // namespace ntt32_output_detail

uint64_t ntt32_recombine_row(const Ntt32StageLayout& layout, uint32_t* rows, const uint32_t* work) {
    return ntt32_output_detail::recombinations[layout.prime_count - 3](layout, rows, work);
}

void ntt32_output_members(int32_t n, StageKernels& kernels) {
    const ntt32_output_detail::OutputMembers& m = ntt32_output_detail::all_members[n - ntt32_min_primes];
    kernels.scale_prime = m.scale;
    kernels.recombine_block = m.recombine;
    kernels.store_block = m.store;
    kernels.sum_rows = m.sum;
}

}  // namespace kvp
