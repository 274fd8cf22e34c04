// The settings of the component stress test: cores, memory placement and
// budget, time limits and the list of components. Only the settings and
// the component table live here so far; the test itself builds on them.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "stress/stress_runner.h"

namespace kvp {
class Object;
}

namespace kvp {

// One kind of work of the component stress test. The plain entries only
// describe themselves; components with work of their own size themselves to
// a memory budget and make runners in blocks of memory_per_thread bytes.
struct StressComponent {
    std::string tag;       // the component's key in files and options
    std::string name;      // shown in the menu
    std::string unit;      // unit word of its size
    std::string category;  // the kind of work
    int32_t scale = 1;     // 1 (processor) to 10 (memory traffic)
    bool enabled = false;
    uint64_t memory_per_thread = 0;  // bytes of one instance; 0 is shown as "small"
    uint64_t size = 0;               // the work size of one instance, in `unit`

    StressComponent() = default;
    StressComponent(std::string tag, std::string name, std::string unit, std::string category, int32_t scale,
                    bool enabled);
    StressComponent(const StressComponent&) = delete;
    StressComponent& operator=(const StressComponent&) = delete;
    virtual ~StressComponent();

    // The largest size whose instance fits `budget` bytes; sets size and
    // memory_per_thread (which may exceed the budget at the smallest size).
    // Nothing for entries without work of their own.
    virtual void fit(uint64_t budget);
    // A runner over `block` (at least memory_per_thread bytes, 64-byte
    // aligned, kept alive by the caller while the runner lives). Null for
    // entries without work of their own.
    virtual std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const;
    // False when the component has no arithmetic to run (its module's
    // drivers not ready()): it is shown as "Not Available" and can be
    // neither enabled nor run.
    virtual bool available() const;

protected:
    // fit's search: size = the largest in [1, limit) whose bytes(size) fits
    // `budget` (1 when none does), bytes growing with the size;
    // memory_per_thread = its bytes.
    template <class Bytes>
    void fit_largest(uint64_t budget, uint64_t limit, Bytes bytes) {
        uint64_t lo = 1;
        uint64_t hi = limit;
        while (hi - lo > 1) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (bytes(mid) > budget) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        size = lo;
        memory_per_thread = bytes(lo);
    }
};

inline constexpr uint64_t max_stress_seconds = 1000000;

class StressSettings {
public:
    bool allocate_locally = true;
    std::set<uint64_t> logical_cores;
    uint64_t total_memory = 0;
    uint64_t seconds_per_test = 120;
    uint64_t seconds_total = 0;  // 0: no limit
    bool stop_on_error = true;
    std::vector<std::unique_ptr<StressComponent>> components;

    // The defaults: local memory, every core of the machine, 15/16 of the
    // physical memory, 120 s per test, no total limit, stop on error, and
    // the component table with BKT, BBP, SFT and HNT enabled (those of them
    // that are available), the budget distributed.
    StressSettings();
    virtual ~StressSettings();
    StressSettings(StressSettings&&) noexcept;
    StressSettings& operator=(StressSettings&&) noexcept;

    // Enables the component with exactly this tag (case-sensitive), fitted
    // to the per-core share, then redistributes the budget and updates the
    // limits; false (nothing changed) when no component has the tag. A
    // component that is not available raises "<name> is not available yet.".
    bool enable_component(const std::string& tag);
    // Every available component; then distribute_budget and update_limits.
    void enable_all();
    // Every component off and update_limits; sizes stay as they are.
    void disable_all();
    uint64_t count_enabled() const;

    // Caps total_memory at cores * 2^47, fits every enabled component to
    // the per-core share and raises total_memory to cover the largest
    // component's need on every core. Call after any change of cores,
    // memory or enabled components.
    void distribute_budget();
    // A non-zero total limit becomes at least one full pass over the
    // enabled components (capped at max_stress_seconds); never lowered.
    void update_limits();

    // Configuration form: "AllocateLocally", "LogicalCores", "TotalMemory",
    // "SecondsPerTest", "SecondsTotal", "StopOnError", "Tests".
    virtual std::unique_ptr<kvp::Object> settings_object() const;
    // Report form, with the record's "Warnings" and "Errors".
    virtual std::unique_ptr<kvp::Object> report_object() const;
};

// The components in their fixed order, with their default enabled flags:
// BKT and BBP have work of their own, FFT and SFT their FFT runs, HNT is a
// plain entry, and every registered transform module has its component at
// the place its descriptor gives.
std::vector<std::unique_ptr<StressComponent>> stress_components();

}  // namespace kvp
