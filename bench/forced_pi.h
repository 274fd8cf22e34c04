// Pi by the Chudnovsky series with every product above the basecase/
// Karatsuba row forced through one transform module, beside the same run on
// the start-up tables, both checked against MPFR's Pi (pi_runs.h): what the
// benchmarks of a module print after its products.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>

#include "algorithms/forced_module_table.h"
#include "pi_runs.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/module_descriptor.h"

namespace kvp::bench {

// Pi to `digits` digits forced through `module` and on the start-up tables;
// false when the forced run is short of the digits.
inline bool run_pi_beside(const ModuleDescriptor& module, uint64_t digits, Parallelizer& parallelizer) {
    const std::string label = std::string("forced ") + module.tag + " table";
    return run_pi_beside(digits, parallelizer, label.c_str(),
                         [&](uint64_t words, uint64_t product_bits, const mpfr_t theirs) {
                             test::ForcedModuleTable table(module, product_bits);
                             return run_pi(words, parallelizer, table.tables(), theirs);
                         });
}

}  // namespace kvp::bench
