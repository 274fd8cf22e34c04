#include "farmemory/benchio_record.h"

#include <string>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/config_file.h"
#include "platform/memory/allocator_records.h"

namespace kvp {

std::unique_ptr<FarMemoryFramework> create_far_memory_framework(std::string_view name, const ConfigNode& node,
                                                                uint64_t seed) {
    if (name == "legacy-r03") return make_legacy_r03_settings(node, seed);
    if (name == "disk-raid0") return make_disk_raid0_settings(node, seed);
    throw_invalid_parameters("", "Invalid FarMemory Framework: " + std::string(name));
}

void read_far_memory_config(FarMemoryFrameworkHolder& holder, const ConfigNode& node, uint64_t seed) {
    const Object& object = node.expect_object("FarMemory");
    auto framework = create_far_memory_framework(object.get_string("Framework"), node, seed);
    holder.seed = seed;
    holder.replace(std::move(framework));
}

std::unique_ptr<Object> write_far_memory_config(const FarMemoryFrameworkHolder& holder) {
    auto object = Object::create();
    object->add_string("Framework", holder.framework->name());
    object->merge(*holder.framework->to_config());
    return object;
}

void read_benchio_config(IoBenchmark& benchmark, const ConfigNode& node) {
    const Object& object = node.expect_object("BenchIO");
    const uint64_t memory = read_requested_memory(object, "Memory");
    ParallelConfig parallelism;
    read_parallelism_config(parallelism, object.get("Parallelism"));
    AllocatorHolder allocator;
    load_memory_allocator(allocator, object.get("Allocator"));
    FarMemoryFrameworkHolder far_memory;
    read_far_memory_config(far_memory, object.get("FarMemory"), 0);
    FarMemoryTuningParameters tuning(object.get("FarMemoryTuning"));
    tuning.user_set = false;

    benchmark.working_memory = memory;
    benchmark.parallelism = std::move(parallelism);
    benchmark.allocator = std::move(allocator);
    benchmark.far_memory = std::move(far_memory);
    benchmark.tuning = tuning;
    benchmark.run_state.reset();
    benchmark.fit_memory();
}

std::unique_ptr<Object> write_benchio_config(const IoBenchmark& benchmark) {
    auto object = Object::create();
    object->add_node("Memory", std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(benchmark.working_memory)));
    object->add_node("Parallelism", write_parallelism_config(benchmark.parallelism));
    object->add_node("Allocator", write_allocator_config(*benchmark.allocator));
    object->add_node("FarMemory", write_far_memory_config(benchmark.far_memory));
    object->add_node("FarMemoryTuning", benchmark.tuning.settings_object());
    return object;
}

std::unique_ptr<IoBenchmark> prompt_io_benchmark_config(std::string_view key) {
    std::optional<std::string> path = prompt_config_path(false);
    if (!path) return nullptr;
    try {
        std::unique_ptr<ConfigNode> root = parse_config_text(*path);
        const Object& section = root->expect_object("").get_object(key);
        auto benchmark = std::make_unique<IoBenchmark>();
        read_benchio_config(*benchmark, section);
        return benchmark;
    } catch (const Exception& e) {
        e.print();
        Console::pause('w');
    }
    return nullptr;
}

}  // namespace kvp
