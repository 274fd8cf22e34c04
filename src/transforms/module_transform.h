// The parameter sets of the integer transform modules as the stress
// components and the tuning runs name them: expanded records and the modes
// of a module. The transforms themselves are NttTransform
// (ntt/ntt_transform.h).
#pragma once

#include <cstdint>

#include "multiply/param_record.h"

namespace kvp {

struct ModuleDescriptor;

// The expanded parameter set (length recomputed from p, m, k).
ParamRecord make_param_record(const ModuleDescriptor& module, int32_t p, int32_t m, int32_t k, int32_t pbk,
                              int32_t bk, int32_t ck);

// Mode map lookup: true when (p, b) is one of the module's modes; max_k then
// holds the largest k of the pair: the largest k among the module's rows of
// that pair, or for a pair no row uses, the largest k whose length stays
// within the module's largest product.
bool module_mode_lookup(const ModuleDescriptor& module, uint32_t p, uint32_t b, uint32_t& max_k);

}  // namespace kvp
