// The 32-bit NTT's column transform across the 2^k blocks of one column in a
// task's work area: the network splits recursively until 2 or 3 levels are
// left, which run in the base cases with the stage calls fused in; the other
// levels run as per-prime column passes, and in the top forms the last levels
// with the twist run in the row pass that moves the blocks to or from the
// compact spectrum. Points, indices and layouts as in ntt32_base_cases.h; the
// passes are those of ntt32_passes(). The inverse forms return the OR of the
// output stage's statuses; a failing block does not stop the others.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp {

// Levels 0 .. k - 1 of the forward network of a 2^c-point transform on its
// elements t + m 2^(c - k), loaded first through the input stage.
void ntt32_recursive_fwd(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, InputStage& in, uint64_t i0,
                         uint64_t di, uint32_t k, uint32_t* x, uint64_t s, uint32_t c, uint64_t t, void* arg);
uint64_t ntt32_recursive_inv(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, OutputStage& out,
                             uint64_t i0, uint64_t di, uint32_t k, uint32_t* x, uint64_t s, uint32_t c, uint64_t t,
                             void* scratch);
// The whole column transform of 2^k points (c = k, t = 0) into the compact
// spectrum at y, and its exact inverse from it.
void ntt32_recursive_fwd_top(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, InputStage& in,
                             uint64_t i0, uint32_t k, uint32_t* x, void* arg, uint32_t* y, uint64_t di,
                             const Ntt32TwiddleRecord& record);
uint64_t ntt32_recursive_inv_top(const Ntt32Tables& tables, const Ntt32Plan& plan, bool plain, OutputStage& out,
                                 uint64_t i0, uint32_t k, uint32_t* x, void* scratch, const uint32_t* y, uint64_t di,
                                 const Ntt32TwiddleRecord& record);

}  // namespace kvp
