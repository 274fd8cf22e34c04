#include "transforms/ntt32/ntt32_output_kernels.h"

#include <array>
#include <cstring>

#include "platform/vector/lane_doubles.h"
#include "platform/vector/lane_products.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/ntt/ntt_output_kernels.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {

namespace ntt32_output_detail {

// Broadcast constants are their own pair-swapped forms.
using namespace ntt32_lanes;

const Ntt32StageLayout& layout_of(const OutputStage& stage) {
    return *static_cast<const Ntt32StageLayout*>(stage.plan->layout);
}

// Four points in the even 32-bit lanes of r: y's words, each in the low half
// of its 64-bit lane. Column k sums the low halves of r_j c_j[k] and the
// high halves of r_j c_j[k - 1], so every sum stays below 2 n 2^32.
template <uint32_t N>
[[gnu::always_inline]] inline void recombine4(const __m256i* r, const uint32_t* idem, const uint32_t* m,
                                              __m256d figure, __m256i* words) {
    const __m256i low = lanes_set64(0xffffffff);
    __m256i col[N + 1];
    ntt_crt_columns<int(N), 1, int(N)>([&](int j, int) { return r[j]; },
                                       [&](int j, int k) { return lanes_set32(int32_t(idem[j * N + k])); }, col);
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
        carry = lanes_sar64_32(v);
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
        flags = ntt_check_fold32(flags, top);
    }
    return ntt_check_value32(flags);
}

void scale_prime(const OutputStage& stage, void* points, uint32_t prime, uint32_t scale_index) {
    const Ntt32StageLayout& layout = layout_of(stage);
    const uint32_t* pair = layout.scales[prime] + 2 * uint64_t(scale_index);
    const __m256i p = lanes_set32(int32_t(layout.primes[prime]));
    const __m256i w = lanes_set32(int32_t(pair[0])), wq = lanes_set32(int32_t(pair[1]));
    ntt_scale_row(static_cast<uint32_t*>(points) + prime * layout.row_units * 8, layout.kernel_length / 8,
                  [&](__m256i x) { return mul_shoup(x, w, wq, wq, p); });
}

template <uint32_t N>
uint64_t recombine_block(const OutputStage& stage, void* rows, const void* points) {
    return recombine_row<N>(layout_of(stage), static_cast<uint32_t*>(rows), static_cast<const uint32_t*>(points));
}

void store_block(const OutputStage& stage, uint32_t* destination, const uint32_t* words) {
    ntt_stream_words(destination, words, stage.words_per_block);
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
constexpr auto all_members = ntt_mode_table<3, 7>([]<int N>() {
    return OutputMembers{&scale_prime, &recombine_block<N>, &store_block, &sum_rows<N>};
});
constexpr auto recombinations = ntt_mode_table<3, 7>([]<int N>() { return &recombine_row<N>; });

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
