/*
 * Maps a constant's id to a newly made descriptor of the matching class, owned by the caller.
 */
#include "session/default_constants.h"

#include "formulas/custom_formula_constant.h"

namespace kvp {

std::unique_ptr<ConstantDescriptor> make_default_constant(ConstantId id) {
    // The unsigned cast turns a negative id into a large value, -1 into 4294967295, which matches
    // no case. It therefore falls to the default and gives an empty pointer, as an id past the
    // last constant does.
    switch (static_cast<uint32_t>(id)) {
        case constant_sqrt: return std::make_unique<SqrtConstant>();
        case constant_goldenratio: return std::make_unique<GoldenRatioConstant>();
        case constant_e: return std::make_unique<EConstant>();
        case constant_pi: return std::make_unique<PiConstant>();
        case constant_log: return std::make_unique<LogConstant>();
        case constant_zeta3: return std::make_unique<Zeta3Constant>();
        case constant_catalan: return std::make_unique<CatalanConstant>();
        case constant_lemniscate: return std::make_unique<LemniscateConstant>();
        case constant_gamma: return std::make_unique<EulerGammaConstant>();
        case constant_brent: return std::make_unique<EulerGammaOverrideConstant>();
        case constant_custom: return std::make_unique<CustomFormulaConstant>();
        default: return nullptr;
    }
}

}  // namespace kvp
