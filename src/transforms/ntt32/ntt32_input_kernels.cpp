#include "transforms/ntt32/ntt32_input_kernels.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/ntt32/ntt32_arithmetic.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {

namespace ntt32_input_detail {

// Broadcast constants are their own pair-swapped forms.
using namespace ntt32_lanes;

// A point is N - 1 halfwords; split row q takes halfwords 2q and 2q + 1, the
// last row of even modes the top one alone. Odd modes' points are whole
// words, which scalar reads move faster than the vector cut.
template <uint32_t N>
void split_row(const Ntt32StageLayout& layout, uint32_t* split, const uint32_t* source) {
    const uint64_t P = layout.kernel_length;
    if constexpr (N == 3) {
        std::memcpy(split, source, P * 4);
    } else if constexpr (N % 2 == 0) {
        ntt_cut_fields<2 * (N - 1), 4, 2>(P, split, source);
    } else {
        constexpr uint32_t Q = N / 2;
        const auto* bytes = reinterpret_cast<const unsigned char*>(source);
        for (uint64_t t = 0; t < P; ++t)
#pragma GCC unroll 4
            for (uint32_t q = 0; q < Q; ++q) std::memcpy(split + q * P + t, bytes + 4 * (t * Q + q), 4);
    }
}

// Horner from the top split row: the product is below p and the next row
// enters as s or s - p, below 2^32 - p, so nothing wraps; 4p > 2^32 leaves
// two conditional subtractions at the end.
struct InputLanes {
    using Lane = __m256i;
    struct Prime {
        __m256i p, two_p, c, cq;  // c = 2^32 mod p, cq its quotient
    };
    [[gnu::always_inline]] static __m256i step(const Prime& m, __m256i acc, __m256i x) {
        return lanes_add32(mul_shoup(acc, m.c, m.cq, m.cq, m.p), reduce(x, m.p));
    }
    [[gnu::always_inline]] static __m256i finish(const Prime& m, __m256i acc) {
        return reduce(reduce(acc, m.two_p), m.p);
    }
};

template <uint32_t N>
void reduce_row(const Ntt32StageLayout& layout, uint32_t* work, const uint32_t* split, const uint32_t* next) {
    const uint64_t P = layout.kernel_length, steps = P / 32;
    const auto* ahead = reinterpret_cast<const char*>(next);
    if (ahead != nullptr) _mm_prefetch(ahead, _MM_HINT_T1);
    ntt_residue_rows<InputLanes, N / 2, N, 1>(
        split, P, work, layout.row_units * 8,
        [&](int j) {
            const __m256i p = lanes_set32(int32_t(layout.primes[j]));
            return InputLanes::Prime{p, lanes_add32(p, p), lanes_set32(int32_t(layout.two32[j])),
                                     lanes_set32(int32_t(layout.two32_quotient[j]))};
        },
        // Modes up to 7 spread the next row's lines over the passes of all
        // primes but the last; wider modes only ask for its first line.
        [&](int j, uint64_t s) {
            if (N <= 7 && ahead != nullptr && j + 1 < int(N))
                _mm_prefetch(ahead + (j * steps + s) * 64 + 63, _MM_HINT_T1);
        });
}

template <uint32_t N>
void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    split_row<N>(ntt_stage_layout<Ntt32StageLayout>(stage), staged, source);
}

template <uint32_t N>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t* next) {
    reduce_row<N>(ntt_stage_layout<Ntt32StageLayout>(stage), static_cast<uint32_t*>(points), staged, next);
}

constexpr auto splits = ntt_mode_table<3, 7>([]<int N>() { return &split_row<N>; });
constexpr auto reductions = ntt_mode_table<3, 7>([]<int N>() { return &reduce_row<N>; });
constexpr auto stage_blocks = ntt_mode_table<3, 7>([]<int N>() { return &stage_block<N>; });
constexpr auto convert_blocks = ntt_mode_table<3, 7>([]<int N>() { return &convert_block<N>; });

}  // namespace ntt32_input_detail

void ntt32_split_row(const Ntt32StageLayout& layout, uint32_t* split, const uint32_t* source) {
    ntt32_input_detail::splits[layout.prime_count - 3](layout, split, source);
}

void ntt32_reduce_row(const Ntt32StageLayout& layout, uint32_t* work, const uint32_t* split, const uint32_t* next) {
    ntt32_input_detail::reductions[layout.prime_count - 3](layout, work, split, next);
}

void ntt32_input_members(int32_t n, StageKernels& kernels) {
    kernels.stage_block = ntt32_input_detail::stage_blocks[n - ntt32_min_primes];
    kernels.convert_block = ntt32_input_detail::convert_blocks[n - ntt32_min_primes];
}

}  // namespace kvp
