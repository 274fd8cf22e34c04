#include "transforms/ntt64/ntt64_input_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "platform/vector/lane_integers.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {

namespace {

// One prime's constants, loaded once per prime. Horner's steps: r < p
// after the product, and a lane with its top bit set enters as lane - p <
// 2^64 - p, so nothing wraps; only the final value is fully reduced.
struct InputLanes {
    using Lane = __m256i;
    struct Prime {
        __m256i p;
        __m256i neg_p_hi;
        __m256i two_p;
        __m256i two_p_biased;  // 2p + 2^63 - 1: s >= 2p as a signed compare of s ^ 2^63
        ShoupVecSw w;          // 2^64 mod p

        explicit Prime(const Ntt64PrimeRecord& r)
            : p(lanes_load(r.header.p)),
              neg_p_hi(lanes_load(r.header.neg_p_hi)),
              two_p(lanes_load(r.header.two_p)),
              two_p_biased(lanes_add64(two_p, lanes_set64(INT64_MAX))),
              w(ntt64_shoup_vec_sw(lanes_load(r.r64.value), lanes_load(r.r64.quotient))) {}
    };
    [[gnu::always_inline]] static __m256i step(const Prime& m, __m256i acc, __m256i l) {
        return lanes_add64(ntt64_mul_pre(acc, m.w, m.p, m.neg_p_hi), ntt64_select_negative(l, lanes_sub64(l, m.p)));
    }
    // Any s below 2^64 to [0, p): 4p > 2^64, so one conditional 2p first.
    [[gnu::always_inline]] static __m256i finish(const Prime& m, __m256i s) {
        const __m256i high = lanes_cmpgt64(lanes_xor(s, lanes_set64(INT64_MIN)), m.two_p_biased);
        return ntt64_reduce(lanes_sub64(s, lanes_and(high, m.two_p)), m.p);
    }
};

// The primes go two at a time over the block, the last of an odd count
// alone, 16 points a step: 4 Q chains hide the product's latency.
template <int32_t P>
uint64_t* reduce_in(const Ntt64Tables& tables, const Ntt64Layout& layout, uint64_t* destination,
                    const uint64_t* lanes) {
    const uint64_t K = layout.kernel_length;
    const uint64_t stride = 4 * layout.block_stride;
    ntt_residue_rows<InputLanes, P / 2, P, 2>(
        lanes, K, destination, stride, [&](int j) { return InputLanes::Prime(tables.prime_records[j]); },
        [](int, uint64_t) {});
    return destination + stride * (P - 1) + K;
}

// A point is p - 1 words: lanes of a word pair, in even modes the last of
// one word.
template <int32_t P>
void split_lanes(uint64_t K, uint64_t* lanes, const uint32_t* source) {
    // One lane of two words: the words as they are.
    if constexpr (P == 3)
        std::memcpy(lanes, source, 8 * K);
    else
        ntt_cut_fields<4 * (P - 1), 8, P % 2 ? 8 : 4>(K, lanes, source);
}

template <int32_t P>
void stage_block(const InputStage& stage, uint32_t* staged, const uint32_t* source) {
    split_lanes<P>(ntt_stage_layout<Ntt64Layout>(stage).kernel_length, reinterpret_cast<uint64_t*>(staged), source);
}

template <int32_t P>
void convert_block(const InputStage& stage, void* points, const uint32_t* staged, const uint32_t*) {
    reduce_in<P>(ntt_stage_record<Ntt64Tables>(stage), ntt_stage_layout<Ntt64Layout>(stage),
                 static_cast<uint64_t*>(points), reinterpret_cast<const uint64_t*>(staged));
}

constexpr auto input_mode_kernels = ntt_mode_table<3, 9>([]<int32_t P>() {
    return Ntt64InputKernels{P, stage_block<P>, convert_block<P>, reduce_in<P>};
});

}  // namespace

const Ntt64ReduceKernel ntt64_reduce_in_m3 = reduce_in<3>, ntt64_reduce_in_m4 = reduce_in<4>,
                        ntt64_reduce_in_m5 = reduce_in<5>, ntt64_reduce_in_m6 = reduce_in<6>,
                        ntt64_reduce_in_m7 = reduce_in<7>, ntt64_reduce_in_m8 = reduce_in<8>,
                        ntt64_reduce_in_m9 = reduce_in<9>, ntt64_reduce_in_m10 = reduce_in<10>,
                        ntt64_reduce_in_m11 = reduce_in<11>;

const Ntt64InputKernels* ntt64_input_kernels(int32_t p) {
    if (p < 3 || p > 11) return nullptr;
    return &input_mode_kernels[p - 3];
}

}  // namespace kvp
