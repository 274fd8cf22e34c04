// The outermost levels of a pass over one prime's blocks, done while the
// blocks move between the compact spectrum and the work layout. Work block t
// of a group at work + t c f vectors (one prime); data block t at
// data + t e (n e) vectors (prime-offset compact). Forward: data -> work, data
// read once with streaming loads and left unchanged, work canonical. Inverse:
// work -> data with streaming stores, work left lazy. No fence: the tasks that
// call them issue it.
#pragma once

#include <cstdint>

#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

// count groups of L levels at level m: group g at work + g work_step f,
// data + g data_step (n e), column j0 + (g << z).
void ntt32_outer_pass_fwd(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t L, uint64_t count,
                          uint32_t* work, uint64_t c, uint64_t work_step, const uint32_t* data, uint64_t e,
                          uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z);
void ntt32_outer_pass_inv(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t L, uint64_t count,
                          uint32_t* work, uint64_t c, uint64_t work_step, uint32_t* data, uint64_t e,
                          uint64_t data_step, uint32_t m, uint64_t j0, uint32_t z);
// One group of 2^L blocks at level m, column j.
void ntt32_outer_group_fwd(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t L, uint32_t* work,
                           uint64_t c, const uint32_t* data, uint64_t e, uint32_t m, uint64_t j);
void ntt32_outer_group_inv(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t L, uint32_t* work,
                           uint64_t c, uint32_t* data, uint64_t e, uint32_t m, uint64_t j);

// The one-group kernels (the tables are not read): column 0, and any column.
void ntt32_outer_fwd4(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                      const uint32_t* data, uint64_t e);
void ntt32_outer_fwd8(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                      const uint32_t* data, uint64_t e);
void ntt32_outer_inv4(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                      uint32_t* data, uint64_t e);
void ntt32_outer_inv8(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                      uint32_t* data, uint64_t e);
void ntt32_outer_fwd4_tw(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                         const uint32_t* data, uint64_t e, uint32_t m, uint64_t j);
void ntt32_outer_fwd8_tw(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                         const uint32_t* data, uint64_t e, uint32_t m, uint64_t j);
void ntt32_outer_inv4_tw(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                         uint32_t* data, uint64_t e, uint32_t m, uint64_t j);
void ntt32_outer_inv8_tw(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t* work, uint64_t c,
                         uint32_t* data, uint64_t e, uint32_t m, uint64_t j);

// n groups in one call, strides and advances in vectors: group g at
// work + g work_advance, data + g data_advance, column column0 + g column_step.
void ntt32_outer_fwd4_run(const Ntt32PrimeRecord&, const Ntt32Plan&, uint64_t n, uint32_t* work, uint64_t work_stride,
                          uint64_t work_advance, const uint32_t* data, uint64_t data_stride, uint64_t data_advance,
                          uint32_t r, uint64_t column0, uint64_t column_step);
void ntt32_outer_fwd8_run(const Ntt32PrimeRecord&, const Ntt32Plan&, uint64_t n, uint32_t* work, uint64_t work_stride,
                          uint64_t work_advance, const uint32_t* data, uint64_t data_stride, uint64_t data_advance,
                          uint32_t r, uint64_t column0, uint64_t column_step);
void ntt32_outer_inv4_run(const Ntt32PrimeRecord&, const Ntt32Plan&, uint64_t n, uint32_t* work, uint64_t work_stride,
                          uint64_t work_advance, uint32_t* data, uint64_t data_stride, uint64_t data_advance,
                          uint32_t r, uint64_t column0, uint64_t column_step);
void ntt32_outer_inv8_run(const Ntt32PrimeRecord&, const Ntt32Plan&, uint64_t n, uint32_t* work, uint64_t work_stride,
                          uint64_t work_advance, uint32_t* data, uint64_t data_stride, uint64_t data_advance,
                          uint32_t r, uint64_t column0, uint64_t column_step);

}  // namespace kvp
