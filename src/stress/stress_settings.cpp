#include "stress/stress_settings.h"

#include "config/object.h"
#include "platform/system/system_info.h"
#include "config/topology/core_topology.h"

namespace kalvenor {

std::vector<std::unique_ptr<StressComponent>> stress_components() {
    struct Row {
        const char* tag;
        const char* name;
        const char* unit;
        const char* category;
        int32_t scale;
        bool enabled;
    };
    static constexpr Row rows[] = {
        {"BKT", "Basecase + Karatsuba", "words", "Scalar Integer", 2, true},
        {"BBP", "BBP Digit Extraction", "terms", "AVX2 Float", 1, true},
        {"SFT", "Small In-Cache FFT", "bits", "AVX2 Float", 2, true},
        {"FFT", "Fast Fourier Transform", "bits", "AVX2 Float", 10, false},
        {"N32", "Classic NTT (32-bit)", "blocks", "AVX2 Integer", 6, false},
        {"N64", "Classic NTT (64-bit)", "blocks", "AVX2 Integer", 4, false},
        {"HNT", "Hybrid NTT", "blocks", "Mixed Workload", 5, true},
        {"VST", "Vector Transform", "blocks", "AVX2 Float", 7, false},
        {"C17", "Code 17 Experiment", "blocks", "AVX2 Mixed", 4, false},
    };
    std::vector<std::unique_ptr<StressComponent>> components;
    components.reserve(std::size(rows));
    for (const Row& row : rows) {
        auto component = std::make_unique<StressComponent>();
        component->tag = row.tag;
        component->name = row.name;
        component->unit = row.unit;
        component->category = row.category;
        component->scale = row.scale;
        component->enabled = row.enabled;
        components.push_back(std::move(component));
    }
    return components;
}

StressSettings::StressSettings() : logical_cores(kvp::get_core_topology()), components(stress_components()) {
    kvp::PageFigures figures = kvp::page_figures();
    uint64_t physical = 0;
    if (__builtin_mul_overflow(figures.physical_pages, figures.page_size, &physical)) physical = UINT64_MAX;
    total_memory = physical / 16 * 15;
}

StressSettings::~StressSettings() = default;
StressSettings::StressSettings(StressSettings&&) noexcept = default;
StressSettings& StressSettings::operator=(StressSettings&&) noexcept = default;

bool StressSettings::enable_component(const std::string& tag) {
    for (auto& component : components) {
        if (component->tag == tag) {
            component->enabled = true;
            return true;
        }
    }
    return false;
}

void StressSettings::disable_all() {
    for (auto& component : components) component->enabled = false;
}

uint64_t StressSettings::count_enabled() const {
    uint64_t count = 0;
    for (const auto& component : components) count += component->enabled ? 1 : 0;
    return count;
}

}  // namespace kalvenor
