#include "transforms/module_transform.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "multiply/bkt_algorithm.h"
#include "transforms/c17/c17_algorithm.h"
#include "transforms/c17/c17_params.h"
#include "transforms/c17/c17_tables.h"
#include "transforms/ntt32/ntt32_algorithm.h"
#include "transforms/ntt32/ntt32_params.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "transforms/ntt64/ntt64_algorithm.h"
#include "transforms/ntt64/ntt64_params.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/vst_algorithm.h"
#include "transforms/vst/vst_params.h"
#include "transforms/vst/vst_tables.h"

namespace kvp {

namespace {

struct ModuleRows {
    const std::vector<ParamRow>& tuned;
    const std::vector<ParamRow>& defaults;
    std::span<const ModeDescriptor> modes;
};

ModuleRows module_rows(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return {ntt32_tuned_rows, ntt32_default_rows, ntt32_mode_map()};
        case TransformModule::n64: return {ntt64_tuned_rows, ntt64_default_rows, ntt64_mode_map()};
        case TransformModule::vst: return {vst_tuned_rows, vst_default_rows, vst_mode_map()};
        case TransformModule::c17: break;
    }
    return {c17_tuned_rows, c17_default_rows, c17_mode_map()};
}

uint64_t module_max_bits(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return ntt32_max_bits;
        case TransformModule::n64: return ntt64_max_bits;
        case TransformModule::vst: return vst_max_bits;
        case TransformModule::c17: break;
    }
    return c17_max_bits;
}

}  // namespace

uint64_t module_unit_bits(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return ntt32_unit_bits;
        case TransformModule::n64: return ntt64_unit_bits;
        case TransformModule::vst: return vst_unit_bits;
        case TransformModule::c17: break;
    }
    return c17_unit_bits;
}

const char* module_tag(TransformModule module) {
    switch (module) {
        case TransformModule::n32: return "N32";
        case TransformModule::n64: return "N64";
        case TransformModule::vst: return "VST";
        case TransformModule::c17: break;
    }
    return "C17";
}

ParamRecord make_param_record(TransformModule module, int32_t p, int32_t m, int32_t k, int32_t pbk, int32_t bk,
                              int32_t ck) {
    ParamRecord r;
    r.p = p;
    r.m = m;
    r.k = k;
    r.pbk = pbk;
    r.bk = bk;
    r.ck = ck;
    const ParamRow row{static_cast<int8_t>(p), static_cast<int8_t>(m), static_cast<int8_t>(k), 0, 0, 0};
    r.length = cbitlen(row, module_unit_bits(module));
    return r;
}

bool module_mode_lookup(TransformModule module, uint32_t p, uint32_t b, uint32_t& max_k) {
    const ModuleRows rows = module_rows(module);
    bool found = false;
    for (const ModeDescriptor& mode : rows.modes) {
        if (mode.p == p && mode.b == b) found = true;
    }
    if (!found) return false;
    max_k = 0;
    for (const std::vector<ParamRow>* table : {&rows.tuned, &rows.defaults}) {
        for (const ParamRow& row : *table) {
            if (static_cast<uint32_t>(row.p) == p && static_cast<uint32_t>(row.m) == b && row.k > 0)
                max_k = std::max<uint32_t>(max_k, static_cast<uint32_t>(row.k));
        }
    }
    if (max_k == 0 && p >= 2) {
        // A pair that no row uses: the largest k whose length stays within
        // the module's largest product.
        const uint64_t limit = module_max_bits(module);
        const uint64_t base = uint64_t(p - 1) * b * module_unit_bits(module);
        uint32_t k = 1;
        while (k < 62 && (base << k) >> k == base && base << k <= limit) k++;
        max_k = k;
    }
    return true;
}

ModuleTransform::ModuleTransform(TransformModule module, const ParamRecord& params, uint64_t tasks)
    : module_(module), params_(params), tasks_(tasks == 0 ? 1 : tasks) {
    if (params_.k - params_.pbk + 1 < 4)
        throw TransformTooSmallException("", "Transform length is too small.");
    multiplier_ = std::make_unique<BasecaseKaratsubaMultiplier<uint64_t>>((params_.length + 63) / 64);
}

ModuleTransform ModuleTransform::for_length(TransformModule module, uint64_t bits, uint64_t tasks) {
    const ModuleRows rows = module_rows(module);
    ParamRecord params;
    select_param_row(params, rows.tuned, rows.defaults, module_unit_bits(module), bits);
    return ModuleTransform(module, params, tasks);
}

ModuleTransform::ModuleTransform(ModuleTransform&&) noexcept = default;
ModuleTransform& ModuleTransform::operator=(ModuleTransform&&) noexcept = default;
ModuleTransform::~ModuleTransform() = default;

uint64_t ModuleTransform::spectrum_bytes() const { return multiplier_->spectrum_bytes; }
uint64_t ModuleTransform::work_bytes() const { return multiplier_->work_bytes; }

}  // namespace kvp
