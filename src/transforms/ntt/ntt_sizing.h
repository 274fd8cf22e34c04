// What a number-theoretic transform's algorithm objects give the
// multiplication framework besides the common products: the memory a product
// up to a length needs, the sized multiplier for a length, and the full
// product through a transform of half the length (CRT_mulp) with the memory
// it needs. Lengths and windows count words of W (32 or 64 bits); one code
// path serves every module.
//
// The sizing walks visit the rows the choice by size can take for a length
// up to the asked one (for_each_row_chosen): the tuned rows up to and
// including the first that reaches it, then the default rows past the
// longest tuned row, up to and including the first that reaches it. Every
// transform sized or built here takes the tasks its spectrum pays for of
// those offered (ntt_tasks_for_spectrum), so the memory plans and the
// products agree.
#pragma once

#include <cstdint>
#include <functional>

namespace kvp {

struct ParamRecord;

class SizedMultiplier;
struct ModuleDescriptor;
struct ComputeContext;

// The largest spectrum and scratch of the rows visited for `words` words;
// returns the largest scratch + 2 spectra.
template <typename W>
uint64_t ntt_memory_sizes(const ModuleDescriptor& module, uint64_t& spectrum_bytes, uint64_t& work_bytes,
                          uint64_t words, uint64_t tasks);

// The module's transform for `words` words built in `storage` (a
// MultiplierBuffer). No row long enough: LimitExceededException.
template <typename W>
SizedMultiplier* ntt_make_multiplier(const ModuleDescriptor& module, void* storage, uint64_t words, uint64_t tasks);

// The workspace ntt_multiply_crt needs for any product up to `words` words:
// per row visited, 2.5 spectra + scratch of the transform one level shorter,
// or 2 spectra + scratch of the row itself when the shorter one has too few
// levels; the largest of these.
template <typename W>
uint64_t ntt_crt_memory(const ModuleDescriptor& module, uint64_t words, uint64_t tasks);

// Product words [s, e) of a * b into out[0 ..] through CRT_mulp over the
// transform one level shorter than the row for na + nb words, in the
// context's scratch (sized by ntt_crt_memory; not checked). When that
// transform has too few levels, the row's own transform runs mul_rr_xx.
// No row long enough: LimitExceededException.
template <typename W>
void ntt_multiply_crt(const ModuleDescriptor& module, const ComputeContext& workspace, W* out, uint64_t s, uint64_t e,
                      const W* a, uint64_t na, const W* b, uint64_t nb);

// Calls f for every row the sizing walks visit for `bits` bits.
void ntt_walk_rows(const ModuleDescriptor& module, uint64_t bits, const std::function<void(const ParamRecord&)>& f);
// The record one level shorter: its length halves.
ParamRecord ntt_half_record(const ModuleDescriptor& module, const ParamRecord& record);

}  // namespace kvp
