// The input kernels of the Vector Transform: one block of packed 32-bit words
// to points of 24 * (n - 1) bits split into 48-bit fields (unpack), then the
// fields to one residue per prime in the working row (residues). Modes
// n = 4 to 11 are m1 to m8; the unpack kernels of modes 4 to 9 also serve the
// C17 transform with its own block length.
//
// Unpack: `length` points (a multiple of 16, at least 32) from the
// 3 * (n - 1) * length / 4 words at `words` (any 4-byte alignment, read no
// further); field f of point j (bits 48f on, 48 bits, 24 for the last field of
// an even mode) goes to fields[f * length + j]. `fields` is 32-byte aligned.
//
// Residues: for prime i the length doubles at row + 4 * block_stride * i are
// point j modulo the prime, in about -p/2 .. 2^48 + p/2; the spare vector
// after each prime is left alone. The fields are left as their double values.
// The prefetching form also pulls the next block's words at `next` (not null)
// into the cache and computes the same bits.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_input_kernels.h"

namespace kvp {

struct VstTables;
struct VstLayout;

using VstUnpackKernel = void (*)(uint64_t length, uint64_t* fields, const uint32_t* words);
using VstResidueKernel = void (*)(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
using VstResiduePrefetchKernel = void (*)(const VstTables& tables, const VstLayout& layout, double* row,
                                          uint64_t* fields, const void* next);

// The three kernels of mode N, 4 to 11 (instantiated for those alone).
template <int N>
struct VstInputKernels {
    static void unpack(uint64_t length, uint64_t* fields, const uint32_t* words);
    static void residues(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
    static void residues_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                  const void* next);
};

inline constexpr VstUnpackKernel vst_c17_unpack_in_m1 = VstInputKernels<4>::unpack,
                                 vst_c17_unpack_in_m2 = VstInputKernels<5>::unpack,
                                 vst_c17_unpack_in_m3 = VstInputKernels<6>::unpack,
                                 vst_c17_unpack_in_m4 = VstInputKernels<7>::unpack,
                                 vst_c17_unpack_in_m5 = VstInputKernels<8>::unpack,
                                 vst_c17_unpack_in_m6 = VstInputKernels<9>::unpack,
                                 vst_c17_unpack_in_m7 = VstInputKernels<10>::unpack,
                                 vst_c17_unpack_in_m8 = VstInputKernels<11>::unpack;
inline constexpr VstResidueKernel vst_residues_in_m1 = VstInputKernels<4>::residues,
                                  vst_residues_in_m2 = VstInputKernels<5>::residues,
                                  vst_residues_in_m3 = VstInputKernels<6>::residues,
                                  vst_residues_in_m4 = VstInputKernels<7>::residues,
                                  vst_residues_in_m5 = VstInputKernels<8>::residues,
                                  vst_residues_in_m6 = VstInputKernels<9>::residues,
                                  vst_residues_in_m7 = VstInputKernels<10>::residues,
                                  vst_residues_in_m8 = VstInputKernels<11>::residues;
inline constexpr VstResiduePrefetchKernel vst_residues_in_m1_prefetch = VstInputKernels<4>::residues_prefetch,
                                          vst_residues_in_m2_prefetch = VstInputKernels<5>::residues_prefetch,
                                          vst_residues_in_m3_prefetch = VstInputKernels<6>::residues_prefetch,
                                          vst_residues_in_m4_prefetch = VstInputKernels<7>::residues_prefetch,
                                          vst_residues_in_m5_prefetch = VstInputKernels<8>::residues_prefetch,
                                          vst_residues_in_m6_prefetch = VstInputKernels<9>::residues_prefetch,
                                          vst_residues_in_m7_prefetch = VstInputKernels<10>::residues_prefetch,
                                          vst_residues_in_m8_prefetch = VstInputKernels<11>::residues_prefetch;

// The kernels of mode n at index n - 4.
inline constexpr auto vst_unpack_kernels = ntt_mode_table<4, 8>([]<int N>() { return &VstInputKernels<N>::unpack; });
inline constexpr auto vst_residue_kernels =
    ntt_mode_table<4, 8>([]<int N>() { return &VstInputKernels<N>::residues; });
inline constexpr auto vst_residue_prefetch_kernels =
    ntt_mode_table<4, 8>([]<int N>() { return &VstInputKernels<N>::residues_prefetch; });

// Fields per point of mode n: ceil((n - 1) / 2).
constexpr int vst_input_fields(int n) { return n / 2; }
// Packed words of one block of `length` points of mode n.
constexpr uint64_t vst_input_words(int n, uint64_t length) { return 3 * uint64_t(n - 1) * length / 4; }

}  // namespace kvp
