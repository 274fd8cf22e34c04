// The twiddle-generating radix-4/8 kernels: two or three levels over 4 or 8
// blocks of one prime, with every compact block multiplied by its own running
// twist (forward: the outputs, inverse: the inputs). Work block t at
// work + t c f vectors (f = row_units); compact block t at data + t e n e
// vectors (n e = compact_row, data offset to the prime's block); entry t at
// rows + t. Each call leaves `current` of the entries it uses times
// step^kernel_vectors, so the next call on them goes on. No fence.
#pragma once

#include <cstdint>

#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt32/ntt32_twiddle_records.h"

namespace kvp {

// Forward: two stages in place on work, the last fused with the twist and
// streamed to the compact blocks in bit-reversed order. Canonical in and out.
void ntt32_row_fwd4(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows);
void ntt32_row_fwd8(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows);
// Inverse: the compact blocks streamed in and twisted (any 32-bit input),
// then the stages on work; lazy out, unnormalised.
void ntt32_row_inv4(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows);
void ntt32_row_inv8(const Ntt32Tables& tables, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows);

// Whole-pass kernels: in place on the compact blocks (data = prime 0's block
// 0) for every prime, ordinary loads and stores; prime i's blocks at
// data + 8 i e words, its entries record.prime_entries(i); work neither read
// nor written.
void ntt32_top_fwd4(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* work, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record);
void ntt32_top_fwd8(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* work, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record);
void ntt32_top_inv4(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* work, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record);
void ntt32_top_inv8(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* work, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record);

}  // namespace kvp
