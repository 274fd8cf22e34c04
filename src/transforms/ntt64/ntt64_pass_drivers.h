// The recursive drivers of the 64-bit NTT's outer levels when a transform's
// rows do not fit in cache: the gather (rows read through the input stage,
// the first levels run on the way into the stored array), the scatter (the
// last inverse levels on the way out to the output stage), the column-pass
// drivers for the levels between, and the in-buffer decompositions of one
// group that fits a task's data buffer.
//
// A problem is `count` groups of 2^a stored rows: group row t is global row
// b + t * stride, at X + t * stride stored rows; the next group starts
// `step` rows on. `total` is the enclosing transform's level count, which
// fixes the twiddles; group i has twiddle index start + i * 2^shift (shift
// 0: start + i). Groups wider than the layout's limit (`row_levels` for the
// gather and scatter, `buffer_levels` for the column passes) split into
// e = min(limit, a - 2) top levels over 2^(a - e) groups and a - e levels
// over 2^e runs; forward runs the top first, inverse the runs first.
//
// `plain` picks the cyclic form, else the weighted one; the column-pass
// drivers are always plain. Every call rebuilds the records it uses in the
// task's twiddle area `twiddles`; `data` and `row_scratch` are the task's.
// The scatter drivers return the OR of the output stage's check values.
// Nothing is checked, nothing fenced: whoever launches a driver ends its
// task with the store fence.
#pragma once

#include <cstdint>

namespace kvp {

class InputStage;
class OutputStage;
struct Ntt64Tables;
struct Ntt64Layout;
struct Ntt64TwiddleRow;
struct Ntt64TwiddleRowTable;

// Forward gather.
void ntt64_gather_fwd(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                      uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                      uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                      Ntt64TwiddleRow* twiddles);
void ntt64_gather_fwd_base(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles);
void ntt64_gather_fwd_flat(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles);
void ntt64_gather_fwd_group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                            uint64_t b, uint32_t a, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                            uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles);

// Inverse scatter.
uint64_t ntt64_scatter_inv(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                           uint64_t b, uint32_t a, uint64_t count, uint64_t* data, void* row_scratch, uint64_t* X,
                           uint64_t stride, uint64_t step, uint32_t total, uint64_t start, uint32_t shift,
                           Ntt64TwiddleRow* twiddles);
uint64_t ntt64_scatter_inv_base(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                OutputStage& stage, uint64_t b, uint32_t a, uint64_t count, uint64_t* data,
                                void* row_scratch, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                                uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles);
uint64_t ntt64_scatter_inv_flat(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                OutputStage& stage, uint64_t b, uint32_t a, uint64_t count, uint64_t* data,
                                void* row_scratch, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,
                                uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles);
uint64_t ntt64_scatter_inv_group(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                                 OutputStage& stage, uint64_t b, uint32_t a, uint64_t* data, void* row_scratch,
                                 uint64_t* X, uint64_t stride, uint32_t total, uint64_t start,
                                 Ntt64TwiddleRow* twiddles);

// Column-pass drivers, in place on X (the data buffer is the pass scratch).
// Groups; one group; `count` runs of one larger group (2^a rows at stride,
// run k from X + k * stride * 2^a stored rows, all at the same twiddle
// index); the in-buffer forms with records built once, stepped between
// groups, or held between runs.
#define KVP_NTT64_PASS_DRIVERS(dir)                                                                                \
    void ntt64_passes_##dir(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a, uint64_t count,       \
                            uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step, uint32_t total,            \
                            uint64_t start, uint32_t shift, Ntt64TwiddleRow* twiddles);                             \
    void ntt64_passes_##dir##_group(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,              \
                                    uint64_t* data, uint64_t* X, uint64_t stride, uint32_t total, uint64_t start,  \
                                    Ntt64TwiddleRow* twiddles);                                                     \
    void ntt64_passes_##dir##_runs(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,               \
                                   uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride, uint32_t total,    \
                                   uint64_t start, Ntt64TwiddleRow* twiddles);                                      \
    void ntt64_passes_##dir##_base(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,               \
                                   uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride, uint64_t step,     \
                                   uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles);                      \
    void ntt64_passes_##dir##_base_shift(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,         \
                                         uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride,              \
                                         uint64_t step, uint32_t total, uint64_t start, uint32_t shift,             \
                                         Ntt64TwiddleRow* twiddles);                                                \
    void ntt64_passes_##dir##_runs_base(const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t a,          \
                                        uint64_t count, uint64_t* data, uint64_t* X, uint64_t stride,               \
                                        uint32_t total, uint64_t start, Ntt64TwiddleRow* twiddles);

KVP_NTT64_PASS_DRIVERS(fwd)
KVP_NTT64_PASS_DRIVERS(inv)
#undef KVP_NTT64_PASS_DRIVERS

// The split of a group of R >= 4 rows between the column recursion (R - g
// levels, first forward) and the row passes (the last g levels with the
// twiddles), and of a column recursion of c >= 4 levels (h levels split off
// as sub-recursions, c - h run as column passes).
uint32_t ntt64_gather_row_levels(uint32_t R);
uint32_t ntt64_gather_column_levels(uint32_t c);

// One group of 2^R rows in the data buffer: read through the input stage,
// transformed, each stored row times its twiddles from `records`, written to
// X (row t at X + t * stride stored rows). The scatter is the mirror.
void ntt64_gather_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                       uint64_t b, uint32_t R, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                       const Ntt64TwiddleRowTable& records);
uint64_t ntt64_scatter_rows(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, OutputStage& stage,
                            uint64_t b, uint32_t R, uint64_t* data, void* row_scratch, uint64_t* X, uint64_t stride,
                            const Ntt64TwiddleRowTable& records);

// The column recursion inside the buffer: c levels over the work rows
// `position` + k * buffer_stride (global rows b + k * row_stride), which
// stand at column + k * 2^(R - c) of the group's R-level transform.
void ntt64_gather_columns(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain, InputStage& stage,
                          uint64_t b, uint64_t row_stride, uint32_t c, uint64_t* position, uint64_t buffer_stride,
                          uint32_t R, uint64_t column, void* row_scratch);
uint64_t ntt64_scatter_columns(const Ntt64Tables& tables, const Ntt64Layout& layout, bool plain,
                               OutputStage& stage, uint64_t b, uint64_t row_stride, uint32_t c, uint64_t* position,
                               uint64_t buffer_stride, uint32_t R, uint64_t column, void* row_scratch);

}  // namespace kvp
