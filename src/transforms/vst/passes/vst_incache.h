// In-cache transforms of one prime's run of 2^a consecutive blocks (block j
// at data + j * kernel_stride vectors): the outer layers and the block
// kernel run back to back while the run is in cache, instead of separate
// outer, kernel and inverse passes over memory.
//
// Each recursion splits a as the recursive layers do, runs the outer forward
// column pass with R = a, c = 0, restarts every row run as a transform of its
// own (R = a - d, c = 0), and, when it inverts, ends with the outer inverse
// column pass. The radix-4 / radix-8 kernels do the last forward layer, the
// block kernel slot on every block in order and the first inverse layer.
// All need a >= 2 and vector tables up to kernel_levels + a. Inverses do
// not scale.
//
// Kept spectra are in the packed rows' arrangement: the caller passes prime
// i's block 0; block j is j * packed_row units of 32 bytes further on.
#pragma once

#include <cstdint>

namespace kvp {

struct VstPrimeRecord;
struct VstLayout;

// Leaves every block as mul_pair expects its operand: the outer forward
// (R = a, c = 0) followed by the block forward.
void vst_incache_fwd(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data);
void vst_incache_sqr(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data);
// `operand` went through vst_incache_fwd on the same layout and record.
void vst_incache_mul(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                     const double* operand);

// n consecutive runs of 2^a blocks; run r at data + r * kernel_stride * 2^a
// vectors, the operand advancing alike.
void vst_incache_fwd_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data);
void vst_incache_sqr_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data);
void vst_incache_mul_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data,
                          const double* operand);

void vst_incache_fwd4(const VstPrimeRecord& record, const VstLayout& layout, double* data);
void vst_incache_sqr4(const VstPrimeRecord& record, const VstLayout& layout, double* data);
void vst_incache_mul4(const VstPrimeRecord& record, const VstLayout& layout, double* data, const double* operand);
void vst_incache_fwd8(const VstPrimeRecord& record, const VstLayout& layout, double* data);
void vst_incache_sqr8(const VstPrimeRecord& record, const VstLayout& layout, double* data);
void vst_incache_mul8(const VstPrimeRecord& record, const VstLayout& layout, double* data, const double* operand);

// With kept spectra.
// store: forward, every block's spectrum stored to `keep`.
// inv_sqr: the inverse of the square of `spectrum`, into data.
// inv_mul: the inverse of the product of spectra `sa` and `sb`, into data;
//   the block slot just after the run is scratch and is overwritten.
// sqr_keep: the square of data, its forward spectrum stored to `keep`.
// mul_spectrum: data times `spectrum`; `temp` holds one block, never advances.
// mul_keep: data times `operand` (as vst_incache_mul), the operand's spectrum
//   stored to `keep`.
void vst_incache_store(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data, void* keep);
void vst_incache_inv_sqr(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                         const void* spectrum);
void vst_incache_inv_mul(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                         const void* sa, const void* sb);
void vst_incache_sqr_keep(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data, void* keep);
void vst_incache_mul_spectrum(const VstPrimeRecord& record, const VstLayout& layout, int a, double* temp,
                              double* data, const void* spectrum);
void vst_incache_mul_keep(const VstPrimeRecord& record, const VstLayout& layout, int a, double* data,
                          const double* operand, void* keep);

// n consecutive runs of 2^a blocks; packed areas advance by 2^a packed rows
// per run.
void vst_incache_store_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n, double* data,
                            void* keep);
void vst_incache_inv_sqr_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                              double* data, const void* spectrum);
void vst_incache_inv_mul_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                              double* data, const void* sa, const void* sb);
void vst_incache_sqr_keep_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                               double* data, void* keep);
void vst_incache_mul_spectrum_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                                   double* temp, double* data, const void* spectrum);
void vst_incache_mul_keep_rows(const VstPrimeRecord& record, const VstLayout& layout, int a, uint64_t n,
                               double* data, const double* operand, void* keep);

void vst_incache_store4(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep);
void vst_incache_store8(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep);
void vst_incache_inv_sqr4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                          const void* spectrum);
void vst_incache_inv_sqr8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                          const void* spectrum);
void vst_incache_inv_mul4(const VstPrimeRecord& record, const VstLayout& layout, double* data, const void* sa,
                          const void* sb);
void vst_incache_inv_mul8(const VstPrimeRecord& record, const VstLayout& layout, double* data, const void* sa,
                          const void* sb);
void vst_incache_sqr_keep4(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep);
void vst_incache_sqr_keep8(const VstPrimeRecord& record, const VstLayout& layout, double* data, void* keep);
void vst_incache_mul_spectrum4(const VstPrimeRecord& record, const VstLayout& layout, double* temp, double* data,
                               const void* spectrum);
void vst_incache_mul_spectrum8(const VstPrimeRecord& record, const VstLayout& layout, double* temp, double* data,
                               const void* spectrum);
void vst_incache_mul_keep4(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                           const double* operand, void* keep);
void vst_incache_mul_keep8(const VstPrimeRecord& record, const VstLayout& layout, double* data,
                           const double* operand, void* keep);

// n consecutive groups of 4 or 8 blocks with one unbroken read-ahead chain:
// hints and the inv_mul scratch reach into the next group, null only after
// the last.
void vst_incache_store4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                               void* keep);
void vst_incache_store8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                               void* keep);
void vst_incache_inv_sqr4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* spectrum);
void vst_incache_inv_sqr8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* spectrum);
void vst_incache_inv_mul4_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* sa, const void* sb);
void vst_incache_inv_mul8_groups(const VstPrimeRecord& record, const VstLayout& layout, uint64_t n, double* data,
                                 const void* sa, const void* sb);

}  // namespace kvp
