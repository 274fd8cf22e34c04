// The power table of a CBRv2 conversion: level k keeps the forward transform
// of radix^(base_len 2^k) without its zero low words, at the plan's
// spectrum_offset[k]. Each power is squared from the previous level's kept
// spectrum, so no power is transformed twice. A far conversion's table
// (ConvertPlanS) continues the in-memory levels with far ones.
#pragma once

#include <cstdint>

#include "digits/radix/convert_plan_p.h"

namespace kvp {

class FileAllocator;
class Parallelizer;
class StatusNode;
class TransformTableSet;

// Fills the table and builds the plan's per-level multipliers into
// plan.multipliers (one MultiplierBuffer per level, set by the caller).
// `work` holds the squares (twice the top power's words), `scratch` the
// multipliers' work areas. Stores the last power's word count when asked.
// A square whose zero low words disagree with the plan raises
// AlgorithmFailedException "kvp_CBRv2_ci_btrf_build_table()" "Mismatching
// exponents.". Nothing happens without levels.
template <typename W>
void kvp_CBRv2_ci_btrf_build_table(TransformTableSet* tables, StatusNode* sink, ConvertPlanP<W>& plan,
                                   unsigned char* table, uint64_t* final_power_len, W* work, void* scratch,
                                   Parallelizer* parallelizer);

// The far form: the in-memory levels of the reduced plan as above, in the
// RAM after the fixed part (parameters.record.work + far_fixed_bytes, the
// table first, then spectrum_peak and scratch_peak bytes, then work words
// up to the budget parameters.record.memory_bytes), copied to far_table; then
// each far level's power: the first squared in RAM from the last in-memory
// spectrum, each later one by the previous far level's transform from its
// kept spectrum (fsqr into a spectrum of its own, then inverse), so every
// power is forward-transformed once. The level's far transform is built into
// far_area and its spectrum kept in far_spectra. The far transforms work in
// the whole RAM after the fixed part. Each far power's residue is checked
// against radix^(base_len 2^k): a difference prints the red report and
// raises AlgorithmFailedException "kvp_CBRv2_ci_btrf_build_table_S()" "Power
// Hash Mismatch". plan.multipliers and plan.far_area are set by the caller. A
// budget that leaves no room for the work words raises
// BufferTooSmallException.
template <typename W>
void kvp_CBRv2_ci_btrf_build_table_S(StatusNode* sink, const ConvertPlanSParameters& parameters,
                                     FileAllocator& allocator, ConvertPlanS<W>& plan);

// Destroys the multipliers the table builder put into the plan.
template <typename W>
void release_level_multipliers(ConvertPlanP<W>& plan);

}  // namespace kvp
