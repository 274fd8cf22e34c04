// The bottom steps of the Vector Transform: the two or three lowest levels
// above the block kernel over a run of 4 or 8 packed rows, joined to the
// kernel calls in one visit per prime.
//
// Forward: expand the run's packed blocks, one radix-4/8 decimation in
// frequency into the workspace, then forward_store on every block, which
// writes it packed over the block it came from. Inverse: inverse_fsqr (square
// forms, source S to destination D) or inverse_fmul (multiply forms, result
// over A) on every block, one radix-4/8 decimation in time, reduced and
// packed. Every block of a prime is read before any is written, so D may be S.
//
// Areas are the address of block 0 of prime 0 of the first run; run j starts
// j * 2^a packed rows later. The workspace holds 4 or 8 blocks block_stride
// vectors apart, one more for the multiply forms (scratch of the last block's
// kernel call). The n-run forms pass prefetch hints on across primes and
// runs; the one-run forms prefetch nothing after a run. Results leave with
// streaming stores; the callers fence.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;

// Levels 2 or 3 run the n-run form of that radix and return true; any other
// level count touches nothing and returns false.
bool vst_bottom_fwd(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                    double* workspace, void* packed);
bool vst_bottom_sqr_inv(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                        double* workspace, void* destination, const void* source);
bool vst_bottom_mul_inv(const VstTables& tables, const VstLayout& layout, uint32_t levels, uint64_t count,
                        double* workspace, void* a, const void* b);

void vst_bottom_fwd4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                     void* packed);
void vst_bottom_fwd8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                     void* packed);
void vst_run_fwd4(const VstTables& tables, const VstLayout& layout, double* workspace, void* packed);
void vst_run_fwd8(const VstTables& tables, const VstLayout& layout, double* workspace, void* packed);

void vst_bottom_sqr_inv4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                         void* destination, const void* source);
void vst_bottom_sqr_inv8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace,
                         void* destination, const void* source);
void vst_run_sqr_inv4(const VstTables& tables, const VstLayout& layout, double* workspace, void* destination,
                      const void* source);
void vst_run_sqr_inv8(const VstTables& tables, const VstLayout& layout, double* workspace, void* destination,
                      const void* source);

void vst_bottom_mul_inv4(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace, void* a,
                         const void* b);
void vst_bottom_mul_inv8(const VstTables& tables, const VstLayout& layout, uint64_t count, double* workspace, void* a,
                         const void* b);
void vst_run_mul_inv4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b);
void vst_run_mul_inv8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b);

}  // namespace kvp
