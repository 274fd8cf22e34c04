/*
 * Holds the component table and the settings built on it, keeping the memory budget, the sizes of
 * enabled components and the time limit in step. Enabling a component sets its flag, then sizes
 * the enabled ones to an equal share per core, then lifts the time limit to one full pass; both
 * later steps look at the flags, so the flag goes first. Code that changes cores, memory or flags
 * directly has to run those steps itself.
 */
#include "stress/stress_settings.h"

#include <algorithm>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "stress/bbp_stress.h"
#include "stress/bkt_stress.h"
#include "stress/fft_stress.h"
#include "stress/hnt_stress.h"
#include "stress/transform_components.h"
#include "transforms/module_descriptor.h"

#include "config/object.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"

namespace kvp {

StressComponent::StressComponent(std::string tag, std::string name, std::string unit, std::string category,
                                 int32_t scale, bool enabled)
    : tag(std::move(tag)),
      name(std::move(name)),
      unit(std::move(unit)),
      category(std::move(category)),
      scale(scale),
      enabled(enabled) {}

StressComponent::~StressComponent() = default;

void StressComponent::fit(uint64_t) {}

std::unique_ptr<StressRunner> StressComponent::make_runner(void*, uint64_t) const { return nullptr; }

bool StressComponent::available() const { return true; }

std::vector<std::unique_ptr<StressComponent>> stress_components() {
    std::vector<std::unique_ptr<StressComponent>> components;
    components.push_back(std::make_unique<BktStressComponent>(true));
    components.push_back(std::make_unique<BbpStressComponent>(true));
    components.push_back(std::make_unique<FftStressComponent>(true, true));
    components.push_back(std::make_unique<FftStressComponent>(false, false));
    components.push_back(std::make_unique<HntStressComponent>(true));
    // Each transform module's component at its own place, in order of place.
    std::vector<const ModuleDescriptor*> modules(transform_modules().begin(), transform_modules().end());
    // Inserting in ascending order keeps a later insert from pushing an earlier one off its place.
    // With places 2 and 5, the first goes in at 2 and the second at 5 of the then six entries; the
    // other way round, the one at 5 would be moved on to 6.
    std::stable_sort(modules.begin(), modules.end(), [](const ModuleDescriptor* a, const ModuleDescriptor* b) {
        return a->stress.position < b->stress.position;
    });
    for (const ModuleDescriptor* module : modules) {
        // A place past the end becomes an append, which keeps the insert iterator valid.
        const size_t place = std::min<size_t>(module->stress.position, components.size());
        components.insert(components.begin() + int64_t(place), make_transform_component(*module, false));
    }
    return components;
}

StressSettings::StressSettings() : logical_cores(kvp::get_core_topology()), components(stress_components()) {
    kvp::PageFigures figures = kvp::page_figures();
    uint64_t physical = 0;
    if (__builtin_mul_overflow(figures.physical_pages, figures.page_size, &physical)) physical = UINT64_MAX;
    // Dividing first keeps the product within 64 bits; 16 GiB gives 15 GiB.
    total_memory = physical / 16 * 15;
    // What cannot run is never a default.
    for (auto& component : components) {
        if (!component->available()) component->enabled = false;
    }
    distribute_budget();
}

StressSettings::~StressSettings() = default;
StressSettings::StressSettings(StressSettings&&) noexcept = default;
StressSettings& StressSettings::operator=(StressSettings&&) noexcept = default;

namespace {

// A record being built may have no cores yet; its share is then the whole.
uint64_t stress_worker_count(const std::set<uint64_t>& cores) { return cores.empty() ? 1 : cores.size(); }

}  // namespace

bool StressSettings::enable_component(const std::string& tag) {
    for (auto& component : components) {
        if (component->tag != tag) continue;
        // Raised before anything is changed, so the settings stay as they were.
        if (!component->available()) kvp::throw_not_available("", component->name);
        component->fit(total_memory / stress_worker_count(logical_cores));
        component->enabled = true;
        distribute_budget();
        update_limits();
        return true;
    }
    return false;
}

void StressSettings::enable_all() {
    for (auto& component : components) {
        if (component->available()) component->enabled = true;
    }
    distribute_budget();
    update_limits();
}

void StressSettings::disable_all() {
    for (auto& component : components) component->enabled = false;
    update_limits();
}

void StressSettings::distribute_budget() {
    const uint64_t n = stress_worker_count(logical_cores);
    total_memory = std::min(total_memory, saturating_multiply(n, uint64_t(1) << 47));
    // Fixed before the loop, so a component that raises the total does not widen the share of
    // those after it in this call.
    const uint64_t share = total_memory / n;
    for (auto& component : components) {
        if (!component->enabled) continue;
        component->fit(share);
        // Covers a smallest size above the share: with 4 cores and 1000 bytes the share is 250,
        // and a component needing 300 lifts the total to 1200.
        total_memory = std::max(total_memory, saturating_multiply(n, component->memory_per_thread));
    }
}

void StressSettings::update_limits() {
    if (seconds_total == 0) return;
    // With three components enabled at 120 s, a limit of 200 becomes 360, while 500 stays.
    const uint64_t pass = std::min(saturating_multiply(count_enabled(), seconds_per_test), max_stress_seconds);
    seconds_total = std::max(seconds_total, pass);
}

uint64_t StressSettings::count_enabled() const {
    uint64_t count = 0;
    for (const auto& component : components) count += component->enabled ? 1 : 0;
    return count;
}

}  // namespace kvp

namespace kvp {

// Starts with no function set, which stress_before_check tests for before it calls.
StressStepHooks stress_step_hooks;

}  // namespace kvp
