// Tuned rows of module "N64" (64-bit NTT), in increasing cbitlen: p, m, k, pbk, bk, ck.
// Tuning run: none: no tuned rows yet; the default rows serve every size
// Date: none
// Compiler: none
// Processor: none
// The module's tuning run (tune_module_*) writes this file in this form; its output replaces it.
#pragma once

#include "transforms/ntt/ntt_tuned_rows.h"

namespace kvp {

inline constexpr TunedRows<0> ntt64_tuned_rows{{
}};

}  // namespace kvp
