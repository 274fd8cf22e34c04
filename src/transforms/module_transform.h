// The parameter sets of the four integer transform modules as the stress
// components and the tuning runs name them: lengths, tags, expanded records
// and the modes of a module. The transforms themselves are NttTransform
// (ntt/ntt_transform.h).
#pragma once

#include <cstdint>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

// U of cbitlen = (p - 1) * m * U * 2^(k - 1): 32, 64, 48, 48.
uint64_t module_unit_bits(TransformModule module);
// "N32", "N64", "VST", "C17".
const char* module_tag(TransformModule module);

// The expanded parameter set (length recomputed from p, m, k).
ParamRecord make_param_record(TransformModule module, int32_t p, int32_t m, int32_t k, int32_t pbk, int32_t bk,
                              int32_t ck);

// Mode map lookup: true when (p, b) is one of the module's modes; max_k then
// holds the largest k of the pair: the largest k among the module's rows of
// that pair, or for a pair no row uses, the largest k whose length stays
// within the module's largest product.
bool module_mode_lookup(TransformModule module, uint32_t p, uint32_t b, uint32_t& max_k);

}  // namespace kvp
