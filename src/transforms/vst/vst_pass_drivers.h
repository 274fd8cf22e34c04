// The pass drivers of the Vector Transform: recursions that cut a run of
// 2^a packed rows into column levels, done by one top pass with the task's
// twiddle rows, and row levels, done by an in-cache entry or by recursion.
// Each driver has a sequential form and a parallel form over
// parallel_for_2d (items = column groups or runs, sections = task slices).
//
// Packed addresses (`first`, areas) are a packed row: block t of a run is
// first + t * stride packed rows, a row being packed_row units of 32 bytes.
// Strides and group steps count packed rows. I is the index level, e the
// column, s the shift of the twiddle fillers; `column` is a task's column
// buffer and `twiddles` its twiddle rows, over which the drivers build their
// RowTwiddleTable. Packed data leave with streaming stores: the sequential
// forms leave fencing to the caller, every parallel task fences.
#pragma once

#include <cstdint>

namespace kvp {

struct VstTables;
struct VstLayout;
struct VstSections;
struct VstSlice;
struct RowTwiddleState;
class Parallelizer;

// Top-pass column drivers. run: count groups of a levels at consecutive
// columns, group k at first + k * group_step. run_skip: columns 2^s apart.
// run_repeat: the same columns, groups 2^a * stride apart. split: one column
// of any a. groups: count columns of a levels, 2^a * stride apart.
// groups_skip: count columns e + (k << s), group_step apart. parallel: the
// parallel form of groups_skip over `tasks` sections.
void vst_top_run_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                     void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                     RowTwiddleState* twiddles);
void vst_top_run_skip_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                          double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                          int32_t s, RowTwiddleState* twiddles);
void vst_top_run_repeat_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                            double* column, void* first, uint64_t stride, uint32_t I, uint64_t e,
                            RowTwiddleState* twiddles);
void vst_top_split_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column, void* first,
                       uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles);
void vst_top_groups_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                        void* first, uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles);
void vst_top_groups_skip_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                             double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                             uint64_t e, int32_t s, RowTwiddleState* twiddles);
void vst_top_parallel_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                          const VstSections& sections, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                          uint64_t e, int32_t s, Parallelizer& parallelizer, uint64_t tasks);

void vst_top_run_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                     void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                     RowTwiddleState* twiddles);
void vst_top_run_skip_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                          double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I, uint64_t e,
                          int32_t s, RowTwiddleState* twiddles);
void vst_top_run_repeat_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                            double* column, void* first, uint64_t stride, uint32_t I, uint64_t e,
                            RowTwiddleState* twiddles);
void vst_top_split_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, double* column, void* first,
                       uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles);
void vst_top_groups_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count, double* column,
                        void* first, uint64_t stride, uint32_t I, uint64_t e, RowTwiddleState* twiddles);
void vst_top_groups_skip_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                             double* column, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                             uint64_t e, int32_t s, RowTwiddleState* twiddles);
void vst_top_parallel_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t count,
                          const VstSections& sections, void* first, uint64_t stride, uint64_t group_step, uint32_t I,
                          uint64_t e, int32_t s, Parallelizer& parallelizer, uint64_t tasks);

// Row drivers, one family per operation. vst_rows_X: one run of 2^a packed
// rows. _run: n consecutive runs, run t at t * 2^a rows after the areas.
// X_parallel: one run over `tasks` sections; parallel_X: n runs over them.
//   fwd: S, the spectrum built in place.
//   sqr_inv: D written, S read (D may be S).   mul_inv: A written, B read.
//   sqr: D.   sqr_keep: D, its spectrum kept in K.   mul_spectrum: D times
//   the kept spectrum K.   mul: A times B into A.   mul_keep: as mul, B's
//   area receiving B's own spectrum.
void vst_rows_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice, void* s);
void vst_rows_fwd_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n, const VstSlice& slice,
                      void* s);
void vst_rows_fwd_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
                           void* s, Parallelizer& parallelizer, uint64_t tasks);
void vst_rows_parallel_fwd(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                           const VstSections& sections, void* s, Parallelizer& parallelizer, uint64_t tasks);

void vst_rows_sqr_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice, void* d,
                      const void* s);
void vst_rows_sqr_inv_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                          const VstSlice& slice, void* d, const void* s);
void vst_rows_sqr_inv_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,
                               const VstSections& sections, void* d, const void* s, Parallelizer& parallelizer,
                               uint64_t tasks);
void vst_rows_parallel_sqr_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                               const VstSections& sections, void* d, const void* s, Parallelizer& parallelizer,
                               uint64_t tasks);

void vst_rows_mul_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice,
                      void* a_area, const void* b);
void vst_rows_mul_inv_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                          const VstSlice& slice, void* a_area, const void* b);
void vst_rows_mul_inv_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,
                               const VstSections& sections, void* a_area, const void* b, Parallelizer& parallelizer,
                               uint64_t tasks);
void vst_rows_parallel_mul_inv(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                               const VstSections& sections, void* a_area, const void* b, Parallelizer& parallelizer,
                               uint64_t tasks);

void vst_rows_sqr(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice, void* d);
void vst_rows_sqr_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n, const VstSlice& slice,
                      void* d);
void vst_rows_sqr_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
                           void* d, Parallelizer& parallelizer, uint64_t tasks);
void vst_rows_parallel_sqr(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                           const VstSections& sections, void* d, Parallelizer& parallelizer, uint64_t tasks);

void vst_rows_sqr_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice, void* d,
                       void* k);
void vst_rows_sqr_keep_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                           const VstSlice& slice, void* d, void* k);
void vst_rows_sqr_keep_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,
                                const VstSections& sections, void* d, void* k, Parallelizer& parallelizer,
                                uint64_t tasks);
void vst_rows_parallel_sqr_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                                const VstSections& sections, void* d, void* k, Parallelizer& parallelizer,
                                uint64_t tasks);

void vst_rows_mul_spectrum(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice,
                           void* d, const void* k);
void vst_rows_mul_spectrum_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                               const VstSlice& slice, void* d, const void* k);
void vst_rows_mul_spectrum_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,
                                    const VstSections& sections, void* d, const void* k, Parallelizer& parallelizer,
                                    uint64_t tasks);
void vst_rows_parallel_mul_spectrum(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                                    const VstSections& sections, void* d, const void* k, Parallelizer& parallelizer,
                                    uint64_t tasks);

void vst_rows_mul(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice, void* a_area,
                  void* b);
void vst_rows_mul_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n, const VstSlice& slice,
                      void* a_area, void* b);
void vst_rows_mul_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSections& sections,
                           void* a_area, void* b, Parallelizer& parallelizer, uint64_t tasks);
void vst_rows_parallel_mul(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                           const VstSections& sections, void* a_area, void* b, Parallelizer& parallelizer,
                           uint64_t tasks);

void vst_rows_mul_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, const VstSlice& slice,
                       void* a_area, void* b);
void vst_rows_mul_keep_run(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                           const VstSlice& slice, void* a_area, void* b);
void vst_rows_mul_keep_parallel(const VstTables& tables, const VstLayout& layout, uint32_t a,
                                const VstSections& sections, void* a_area, void* b, Parallelizer& parallelizer,
                                uint64_t tasks);
void vst_rows_parallel_mul_keep(const VstTables& tables, const VstLayout& layout, uint32_t a, uint64_t n,
                                const VstSections& sections, void* a_area, void* b, Parallelizer& parallelizer,
                                uint64_t tasks);

}  // namespace kvp
