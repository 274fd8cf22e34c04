/*
 * Turns one block of packed words into points of 48-bit fields, then reduces each point modulo N
 * primes in double arithmetic. unpack must run first: the residue forms read its integer fields
 * and overwrite them with doubles, so they can run only once per unpack. Both residue forms share
 * one body, differing only in whether they also prefetch the next block.
 */
#include "transforms/vst/kernels/vst_input_kernels.h"

#include <immintrin.h>

#include "platform/vector/lane_doubles.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// Horner's step in exact doubles: t 2^48 reduced into about -p/2 .. p/2,
// plus the next field; rint is explicit so the processor's rounding mode
// cannot change it. The chain ends where it stands.
struct InputLanes {
    using Lane = __m256d;
    struct Prime {
        __m256d p, c;  // c = -2^48 / p
    };
    // q is the rounded -t 2^48 / p, so adding p q leaves a remainder of about p/2 at most. The
    // fused multiply-add matters because p q alone need not fit a double. With p = 7, where 2^48
    // leaves 1, t = 4 gives f - 3.
    [[gnu::always_inline]] static __m256d step(const Prime& m, __m256d t, __m256d f) {
        const __m256d q = lanes_round(lanes_mul(t, m.c));
        return lanes_add(f, lanes_fmadd(m.p, q, lanes_mul(t, lanes_set_double(0x1p48))));
    }
    [[gnu::always_inline]] static __m256d finish(const Prime&, __m256d t) { return t; }
};

// Q primes' chains step by step side by side.
template <int N, int Q>
[[gnu::always_inline]] inline void residue_group(const VstPrimeRecord* record, const __m256d* f, double* row,
                                                 uint64_t stride) {
    InputLanes::Prime prime[Q];
#pragma GCC unroll 4
    for (int i = 0; i < Q; ++i)
        prime[i] = {lanes_load_doubles(record[i].prime.lane), lanes_load_doubles(record[i].neg_scaled_inverse.lane)};
    ntt_horner_residues<InputLanes, N / 2, Q, 1>(
        prime, [&](int k, int) { return f[k]; },
        [&](int q, int, __m256d t) { lanes_store(row + stride * uint64_t(q), t); });
}

template <int N, bool Prefetch>
void residues_of(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields, const void* next) {
    constexpr int count = N / 2;
    const uint64_t length = layout.kernel_vectors * 4;
    const uint64_t stride = layout.block_stride * 4;
    double* values = reinterpret_cast<double*>(fields);
    const VstPrimeRecord* record = tables.prime_records;

    if constexpr (Prefetch) _mm_prefetch(static_cast<const char*>(next), _MM_HINT_T0);
    const char* ahead = Prefetch ? static_cast<const char*>(next) + 47 : nullptr;
    uint64_t issued = 0;
    for (uint64_t j = 0; j < length; j += 4) {
        __m256d f[count];
#pragma GCC unroll 8
        for (int k = 0; k < count; ++k) {
            // Load and store share this slot, so each integer vector must be read before its
            // doubles replace it.
            __m256i* at = reinterpret_cast<__m256i*>(fields + k * length + j);
            f[k] = lanes_unsigned_to_double(lanes_load(at));
            lanes_store(values + k * length + j, f[k]);
        }
        // Four primes' chains side by side, the rest of the count after them.
        constexpr int rest = N % 4, full = N - rest;
#pragma GCC unroll 4
        for (int first = 0; first < full; first += 4)
            residue_group<N, 4>(record + first, f, row + stride * first + j, stride);
        // For N = 11, two groups take primes 0 to 7 and this one takes 8 to 10; for N = 4 or 8 a
        // group of zero primes must not be instantiated.
        if constexpr (rest != 0) residue_group<N, rest>(record + full, f, row + stride * full + j, stride);
        if constexpr (Prefetch) {
            // Four points take 12 (N - 1) bytes, so 48-byte steps keep pace with the loop: N = 11
            // has issued 2, 5, 7, then 10 after four vectors. Steps below a 64-byte line skip
            // none, and starting at byte 47 puts the last prefetch on the block's final byte.
            const uint64_t due = (j / 4 + 1) * (N - 1) / 4;
            for (; issued < due; ++issued, ahead += 48) _mm_prefetch(ahead, _MM_HINT_T1);
        }
    }
}

}  // namespace

// A point is 24 (n - 1) bits: 48-bit fields, the last of 24 bits in even
// modes.
template <int N>
void VstInputKernels<N>::unpack(uint64_t length, uint64_t* fields, const uint32_t* words) {
    // Sizes are in bytes: N = 4 cuts 9-byte points into 6 + 3, N = 5 cuts 12 into 6 + 6.
    ntt_cut_fields<3 * (N - 1), 6, N % 2 ? 6 : 3>(length, fields, words);
}

template <int N>
void VstInputKernels<N>::residues(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields) {
    residues_of<N, false>(tables, layout, row, fields, nullptr);
}

template <int N>
void VstInputKernels<N>::residues_prefetch(const VstTables& tables, const VstLayout& layout, double* row,
                                           uint64_t* fields, const void* next) {
    residues_of<N, true>(tables, layout, row, fields, next);
}

template struct VstInputKernels<4>;
template struct VstInputKernels<5>;
template struct VstInputKernels<6>;
template struct VstInputKernels<7>;
template struct VstInputKernels<8>;
template struct VstInputKernels<9>;
template struct VstInputKernels<10>;
template struct VstInputKernels<11>;

}  // namespace kvp
