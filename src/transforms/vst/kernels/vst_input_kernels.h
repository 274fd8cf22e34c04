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

namespace kvp {

struct VstTables;
struct VstLayout;

using VstUnpackKernel = void (*)(uint64_t length, uint64_t* fields, const uint32_t* words);
using VstResidueKernel = void (*)(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
using VstResiduePrefetchKernel = void (*)(const VstTables& tables, const VstLayout& layout, double* row,
                                          uint64_t* fields, const void* next);

void vst_c17_unpack_in_m1(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m2(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m3(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m4(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m5(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m6(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m7(uint64_t length, uint64_t* fields, const uint32_t* words);
void vst_c17_unpack_in_m8(uint64_t length, uint64_t* fields, const uint32_t* words);

void vst_residues_in_m1(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m2(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m3(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m4(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m5(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m6(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m7(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);
void vst_residues_in_m8(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields);

void vst_residues_in_m1_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m2_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m3_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m4_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m5_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m6_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m7_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);
void vst_residues_in_m8_prefetch(const VstTables& tables, const VstLayout& layout, double* row, uint64_t* fields,
                                 const void* next);

// The kernels of mode n at index n - 4.
extern const VstUnpackKernel vst_unpack_kernels[8];
extern const VstResidueKernel vst_residue_kernels[8];
extern const VstResiduePrefetchKernel vst_residue_prefetch_kernels[8];

// Fields per point of mode n: ceil((n - 1) / 2).
constexpr int vst_input_fields(int n) { return n / 2; }
// Packed words of one block of `length` points of mode n.
constexpr uint64_t vst_input_words(int n, uint64_t length) { return 3 * uint64_t(n - 1) * length / 4; }

}  // namespace kvp
