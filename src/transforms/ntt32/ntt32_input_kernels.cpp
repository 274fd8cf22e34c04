#include "transforms/ntt32/ntt32_input_kernels.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {

namespace ntt32_input_detail {

// Broadcast constants are their own pair-swapped forms.
using namespace ntt32_lanes;

// A point is N - 1 halfwords; split row q takes halfwords 2q and 2q + 1, the
// last row of even modes the top one alone.
template <uint32_t N>
void split_row(const Ntt32StageLayout& layout, uint32_t* split, const uint32_t* source) {
    const uint64_t P = layout.kernel_length;
    if constexpr (N == 3) {
        std::memcpy(split, source, P * 4);
    } else {
        constexpr uint32_t H = N - 1, Q = N / 2;
        const auto* bytes = reinterpret_cast<const unsigned char*>(source);
        for (uint64_t t = 0; t < P; ++t) {
            const unsigned char* point = bytes + t * H * 2;
#pragma GCC unroll 4
            for (uint32_t q = 0; q < Q; ++q) {
                uint32_t w = 0;
                std::memcpy(&w, point + 4 * q, 2 * q + 1 < H ? 4 : 2);
                split[q * P + t] = w;
            }
        }
    }
}

// Horner from the top split row: the product is below p and the next row
// enters as s or s - p, below 2^32 - p, so nothing wraps; 4p > 2^32 leaves
// two conditional subtractions at the end.
template <uint32_t N>
void reduce_row(const Ntt32StageLayout& layout, uint32_t* work, const uint32_t* split, const uint32_t* next) {
    constexpr uint32_t Q = N / 2;
    const uint64_t P = layout.kernel_length, pitch = layout.row_units * 8;
    const uint64_t steps = P / 32;
    const auto* ahead = reinterpret_cast<const char*>(next);
    if (ahead != nullptr) _mm_prefetch(ahead, _MM_HINT_T1);
    for (uint32_t j = 0; j < N; ++j) {
        const __m256i p = lanes_set32(int32_t(layout.primes[j]));
        const __m256i two_p = lanes_add32(p, p);
        const __m256i c = lanes_set32(int32_t(layout.two32[j]));
        const __m256i cq = lanes_set32(int32_t(layout.two32_quotient[j]));
        uint32_t* out = work + j * pitch;
        // Modes up to 7 spread the next row's lines over the passes of all
        // primes but the last; wider modes only ask for its first line.
        const bool spread = N <= 7 && ahead != nullptr && j + 1 < N;
        for (uint64_t s = 0; s < steps; ++s) {
            if (spread) _mm_prefetch(ahead + (j * steps + s) * 64 + 63, _MM_HINT_T1);
            const uint64_t t = 32 * s;
#pragma GCC unroll 4
            for (int v = 0; v < 4; ++v) {
                const uint64_t i = t + 8 * v;
                __m256i acc = lanes_load(split + (Q - 1) * P + i);
#pragma GCC unroll 4
                for (int q = int(Q) - 2; q >= 0; --q) {
                    const __m256i x = lanes_load(split + uint64_t(q) * P + i);
                    acc = lanes_add32(mul_shoup(acc, c, cq, cq, p), reduce(x, p));
                }
                lanes_store(out + i, reduce(reduce(acc, two_p), p));
            }
        }
    }
}

template <uint32_t N>
const Ntt32StageLayout& layout_of(const InputStage& stage) {
    return *static_cast<const Ntt32StageLayout*>(stage.plan->layout);
}

template <uint32_t N>
void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    split_row<N>(layout_of<N>(stage), staged, source);
}

template <uint32_t N>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next) {
    reduce_row<N>(layout_of<N>(stage), static_cast<uint32_t*>(points), staged, next);
}

using SplitFn = void (*)(const Ntt32StageLayout&, uint32_t*, const uint32_t*);
using ReduceFn = void (*)(const Ntt32StageLayout&, uint32_t*, const uint32_t*, const uint32_t*);
constexpr std::array<SplitFn, 7> splits = {&split_row<3>, &split_row<4>, &split_row<5>, &split_row<6>,
                                           &split_row<7>, &split_row<8>, &split_row<9>};
constexpr std::array<ReduceFn, 7> reductions = {&reduce_row<3>, &reduce_row<4>, &reduce_row<5>, &reduce_row<6>,
                                                &reduce_row<7>, &reduce_row<8>, &reduce_row<9>};

}  // namespace ntt32_input_detail

void ntt32_split_row(const Ntt32StageLayout& layout, uint32_t* split, const uint32_t* source) {
    ntt32_input_detail::splits[layout.prime_count - 3](layout, split, source);
}

void ntt32_reduce_row(const Ntt32StageLayout& layout, uint32_t* work, const uint32_t* split, const uint32_t* next) {
    ntt32_input_detail::reductions[layout.prime_count - 3](layout, work, split, next);
}

void ntt32_input_members(int32_t n, StageKernels& kernels) {
    static constexpr std::array<decltype(StageKernels::stage_block), 7> stage = {
        &ntt32_input_detail::stage_block<3>, &ntt32_input_detail::stage_block<4>, &ntt32_input_detail::stage_block<5>,
        &ntt32_input_detail::stage_block<6>, &ntt32_input_detail::stage_block<7>, &ntt32_input_detail::stage_block<8>,
        &ntt32_input_detail::stage_block<9>};
    static constexpr std::array<decltype(StageKernels::convert_block), 7> convert = {
        &ntt32_input_detail::convert_block<3>, &ntt32_input_detail::convert_block<4>,
        &ntt32_input_detail::convert_block<5>, &ntt32_input_detail::convert_block<6>,
        &ntt32_input_detail::convert_block<7>, &ntt32_input_detail::convert_block<8>,
        &ntt32_input_detail::convert_block<9>};
    kernels.stage_block = stage[n - ntt32_min_primes];
    kernels.convert_block = convert[n - ntt32_min_primes];
}

}  // namespace kvp
