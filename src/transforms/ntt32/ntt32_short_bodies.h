// Whole operations of the 32-bit NTT on a set of only four or eight blocks of
// every prime: the set is one transform of M C points, its first log2 M
// levels a column step across the blocks (the in-cache transform's radix-4
// network, with one twiddle per point from the record's level tables
// a + 1 .. a + log2 M), the rest the block kernel on each block. Nothing in
// the program calls them: the drivers take 16 blocks and more.
//
// Work block r of prime i lies at work + r n f + i f vectors, spectrum block
// r at spectrum + r n e + i e. The stages see whole work rows, block r at
// work + r n f. Each body works prime by prime, and for eight blocks
// finishes the first four (column levels and kernel) before it touches the
// other four. It returns 1 when `levels` (log2 M) is 2 or 3, and 0, having
// read and written nothing, otherwise. The check values of the output stage
// are ORed into *flag, which is never cleared. Each ends with a store fence.
#pragma once

#include <cstdint>

#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {

// Reads the M blocks (every prime, each naming the next), then the forward:
// the work blocks keep the column step's values, the kernel's forward of
// each goes to its spectrum block. Residues in [0, p) in and out.
uint32_t ntt32_short_forward(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t levels, InputStage& in,
                             uint32_t* work, uint32_t* spectrum, void* scratch);

// The kernel's square-and-inverse of each kept spectrum block into its work
// block (the next hint: the same prime's following spectrum block, null
// after the last), the inverse column step, then the M blocks to the output
// stage, unscaled, in [0, 2p).
uint32_t ntt32_short_inverse_sqr(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* flag, uint32_t levels,
                                 OutputStage& out, uint32_t* work, const uint32_t* spectrum, void* scratch);

// As the square, with the kernel's product of the spectra a and b.
uint32_t ntt32_short_inverse_mul(const Ntt32Tables& tables, const Ntt32Plan& plan, uint64_t* flag, uint32_t levels,
                                 OutputStage& out, uint32_t* work, const uint32_t* spectrum_a,
                                 const uint32_t* spectrum_b, void* scratch);

}  // namespace kvp
