#include "transforms/vst/kernels/vst_input_kernels.h"

#include <immintrin.h>


#include "platform/vector/lane_doubles.h"
#include "transforms/ntt/ntt_input_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

// A point is 24 (n - 1) bits: 48-bit fields, the last of 24 bits in even
// modes.
template <int N>
void unpack(uint64_t length, uint64_t* fields, const uint32_t* words) {
    ntt_cut_fields<3 * (N - 1), 6, N % 2 ? 6 : 3>(length, fields, words);
}

// Horner's step in exact doubles: t 2^48 reduced into about -p/2 .. p/2,
// plus the next field; rint is explicit so the processor's rounding mode
// cannot change it. The chain ends where it stands.
struct InputLanes {
    using Lane = __m256d;
    struct Prime {
        __m256d p, c;  // c = -2^48 / p
    };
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
void residues(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields, const void* next) {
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
            __m256i* at = reinterpret_cast<__m256i*>(fields + k * length + j);
            f[k] = lanes_unsigned_to_double(lanes_load(at));
            lanes_store(values + k * length + j, f[k]);
        }
        // Four primes' chains side by side, the rest of the count after them.
        constexpr int rest = N % 4, full = N - rest;
#pragma GCC unroll 4
        for (int first = 0; first < full; first += 4)
            residue_group<N, 4>(record + first, f, row + stride * first + j, stride);
        if constexpr (rest != 0) residue_group<N, rest>(record + full, f, row + stride * full + j, stride);
        if constexpr (Prefetch) {
            const uint64_t due = (j / 4 + 1) * (N - 1) / 4;
            for (; issued < due; ++issued, ahead += 48) _mm_prefetch(ahead, _MM_HINT_T1);
        }
    }
}

}  // namespace

#define KVP_VST_INPUT_KERNELS(M, N)                                                                              \
    void vst_c17_unpack_in_m##M(uint64_t length, uint64_t* fields, const uint32_t* words) {                      \
        unpack<N>(length, fields, words);                                                                        \
    }                                                                                                            \
    void vst_residues_in_m##M(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields) { \
        residues<N, false>(tables, layout, row, fields, nullptr);                                                \
    }                                                                                                            \
    void vst_residues_in_m##M##_prefetch(const VstTables& tables, const VstLayout& layout, double* row,          \
                                         uint64_t* fields, const void* next) {                                   \
        residues<N, true>(tables, layout, row, fields, next);                                                    \
    }

KVP_VST_INPUT_KERNELS(1, 4)
KVP_VST_INPUT_KERNELS(2, 5)
KVP_VST_INPUT_KERNELS(3, 6)
KVP_VST_INPUT_KERNELS(4, 7)
KVP_VST_INPUT_KERNELS(5, 8)
KVP_VST_INPUT_KERNELS(6, 9)
KVP_VST_INPUT_KERNELS(7, 10)
KVP_VST_INPUT_KERNELS(8, 11)
#undef KVP_VST_INPUT_KERNELS

const VstUnpackKernel vst_unpack_kernels[8] = {
    vst_c17_unpack_in_m1, vst_c17_unpack_in_m2, vst_c17_unpack_in_m3, vst_c17_unpack_in_m4,
    vst_c17_unpack_in_m5, vst_c17_unpack_in_m6, vst_c17_unpack_in_m7, vst_c17_unpack_in_m8,
};
const VstResidueKernel vst_residue_kernels[8] = {
    vst_residues_in_m1, vst_residues_in_m2, vst_residues_in_m3, vst_residues_in_m4,
    vst_residues_in_m5, vst_residues_in_m6, vst_residues_in_m7, vst_residues_in_m8,
};
const VstResiduePrefetchKernel vst_residue_prefetch_kernels[8] = {
    vst_residues_in_m1_prefetch, vst_residues_in_m2_prefetch, vst_residues_in_m3_prefetch,
    vst_residues_in_m4_prefetch, vst_residues_in_m5_prefetch, vst_residues_in_m6_prefetch,
    vst_residues_in_m7_prefetch, vst_residues_in_m8_prefetch,
};

}  // namespace kvp
