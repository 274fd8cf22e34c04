// Transform objects of the four integer transform modules, as the stress
// components, the tuning runs and the benchmarks see them: set up from a
// parameter set and a task count, or from a product length in bits; each
// gives its parameter set, its length in bits, the bytes of one spectrum and
// of its work area, and a sized multiplier that runs its products.
//
// Stand-in: until the modules' transforms exist, the multiplier is the
// basecase/Karatsuba multiplier for the transform's length (its "spectrum" is
// the operand's words), and the memory figures are that multiplier's.
#pragma once

#include <cstdint>
#include <memory>

#include "multiply/param_record.h"
#include "multiply/twiddle_sizer.h"

namespace kvp {

class SizedMultiplier;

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

class ModuleTransform {
public:
    // A parameter set that leaves fewer than four levels
    // (k - pbk + 1 < 4) raises TransformTooSmallException
    // "Transform length is too small.".
    ModuleTransform(TransformModule module, const ParamRecord& params, uint64_t tasks);
    // The first row of the tuned, then the default table that covers `bits`;
    // none: LimitExceededException.
    static ModuleTransform for_length(TransformModule module, uint64_t bits, uint64_t tasks);

    ModuleTransform(ModuleTransform&&) noexcept;
    ModuleTransform& operator=(ModuleTransform&&) noexcept;
    ~ModuleTransform();

    TransformModule module() const { return module_; }
    const ParamRecord& params() const { return params_; }
    uint64_t tasks() const { return tasks_; }
    uint64_t bits() const { return params_.length; }
    uint64_t spectrum_bytes() const;  // one operand, a multiple of 64
    uint64_t work_bytes() const;      // a multiple of 64
    // Products of up to bits() bits; the caller passes [spectrum | spectrum |
    // work] areas of the sizes above.
    SizedMultiplier& multiplier() const { return *multiplier_; }

private:
    TransformModule module_;
    ParamRecord params_;
    uint64_t tasks_ = 1;
    std::unique_ptr<SizedMultiplier> multiplier_;
};

}  // namespace kvp
