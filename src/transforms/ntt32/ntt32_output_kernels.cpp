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

const Ntt32StageLayout& layout_of(const OutputStage& stage) { return ntt_stage_layout<Ntt32StageLayout>(stage); }

// Four points in the even 32-bit lanes of r: y's words, each in the low half
// of its 64-bit lane of col (N + 1 columns). Column k sums the low halves of
// r_j c_j[k] and the high halves of r_j c_j[k - 1], so every sum stays below
// 2 n 2^32.
template <uint32_t N>
[[gnu::always_inline]] inline void recombine4(const __m256i* r, const uint32_t* idem, const uint32_t* m,
                                              __m256d figure, __m256i* col) {
    ntt_crt_columns<int(N), 1, int(N)>([&](int j, int) { return r[j]; },
                                       [&](int j, int k) { return lanes_set32(int32_t(idem[j * N + k])); }, col);
    // Q from the two top columns; the lower ones are below the estimate's
    // error. y = x - Q M modulo 2^(32 N), which holds it whole.
    ntt_crt_take_multiple<int(N), 0, int(N), false>(col, ntt_crt_estimate<2, false>(col + N - 1, figure),
                                                     [&](int k) { return lanes_set32(int32_t(m[k])); });
    ntt_crt_carry<int(N)>(col);
}

template <uint32_t N>
uint64_t recombine_row(const Ntt32StageLayout& layout, uint32_t* rows, const uint32_t* work) {
    const uint64_t P = layout.kernel_length, pitch = layout.row_units * 8;
    const __m256d figure = lanes_set_double(layout.figure);
    const uint32_t* idem = layout.crt_idempotents;
    const uint32_t* m = layout.crt_product;
    __m256i flags = lanes_zero();
    for (uint64_t i = 0; i < P; i += 8) {
        __m256i even[N], odd[N], ye[N + 1], yo[N + 1];
#pragma GCC unroll 9
        for (uint32_t j = 0; j < N; ++j) {
            even[j] = lanes_load(work + j * pitch + i);
            odd[j] = lanes_shr64(even[j], 32);
        }
        recombine4<N>(even, idem, m, figure, ye);
        recombine4<N>(odd, idem, m, figure, yo);
        flags = ntt_store_words<int(N), true>(
            rows + i, P, [&](int w) { return lanes_blend32<0xaa>(ye[w], lanes_shl64(yo[w], 32)); }, flags);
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

// One column a word of the row: a group of points (one for odd n, whose
// fields are whole words; two for even n, the second field starting
// mid-word) adds its coefficients' words at their columns.
template <uint32_t N>
void sum_rows(const OutputStage& stage, uint32_t* words, const void* rows, void* entry) {
    constexpr bool even = N % 2 == 0;
    constexpr uint32_t r = (N - 1) / 2, S = even ? N - 1 : r, G = even ? 2 : 1;
    // The columns a group can reach.
    constexpr uint32_t W = even ? r + N + 1 : N;
    const uint64_t P = layout_of(stage).kernel_length;
    const auto* y = static_cast<const uint32_t*>(rows);
    ntt_fold_row<W, S, ntt32_carry_entry_words(N)>(
        words, P / G, static_cast<uint32_t*>(entry), [&](uint64_t g, int64_t* a) __attribute__((always_inline)) {
            const uint64_t t = g * G;
#pragma GCC unroll 9
            for (uint32_t k = 0; k + 1 < N; ++k) a[k] += y[k * P + t];
            a[N - 1] += int32_t(y[(N - 1) * P + t]);
            if constexpr (even) {
#pragma GCC unroll 9
                for (uint32_t k = 0; k + 1 < N; ++k) a[r + k] += int64_t(y[k * P + t + 1]) << 16;
                a[r + N - 1] += int64_t(int32_t(y[(N - 1) * P + t + 1])) * 65536;
            }
        });
}

constexpr auto all_members = ntt_mode_table<3, 7>([]<int N>() {
    return NttOutputStageKernels{N, &scale_prime, &recombine_block<N>, &ntt_store_block, &sum_rows<N>};
});
constexpr auto recombinations = ntt_mode_table<3, 7>([]<int N>() { return &recombine_row<N>; });

}  // namespace ntt32_output_detail

uint64_t ntt32_recombine_row(const Ntt32StageLayout& layout, uint32_t* rows, const uint32_t* work) {
    return ntt32_output_detail::recombinations[layout.prime_count - 3](layout, rows, work);
}

void ntt32_output_members(int32_t n, StageKernels& kernels) {
    ntt_set_output_members(ntt32_output_detail::all_members[n - ntt32_min_primes], kernels);
}

}  // namespace kvp
