// The "BenchIO" record (the saved settings of the I/O performance analysis)
// and the far-memory framework object: "Framework" naming the kind, then the
// kind's own keys. Swap-mode sessions hold the same framework object.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "farmemory/far_memory_framework.h"

namespace kvp {

class ConfigNode;
class IoBenchmark;
class Object;

class FarMemoryFrameworkHolder {
public:
    // Handed on to a disk-raid0 framework built from a record; not stored in
    // files.
    uint64_t value = 0;
    std::unique_ptr<FarMemoryFramework> settings;

    // A disk-raid0 framework with its defaults and this value.
    explicit FarMemoryFrameworkHolder(uint64_t value = 0);
    FarMemoryFrameworkHolder(FarMemoryFrameworkHolder&&) noexcept;
    FarMemoryFrameworkHolder& operator=(FarMemoryFrameworkHolder&&) noexcept;
    ~FarMemoryFrameworkHolder();
};

// A new framework of the named kind ("disk-raid0", "legacy-r03"; exact case)
// read from the node; any other name raises InvalidParametersException("",
// "Invalid FarMemory Framework: <name>").
std::unique_ptr<FarMemoryFramework> create_far_memory_framework(std::string_view name, const ConfigNode& node,
                                                                uint64_t value);

// Reads a far-memory framework object (context label "FarMemory"): the
// holder takes the value and the framework that "Framework" names. On any
// failure the holder is unchanged.
void read_far_memory_config(FarMemoryFrameworkHolder& holder, const ConfigNode& node, uint64_t value);

// "Framework" (the name), then the framework's configuration entries.
std::unique_ptr<Object> write_far_memory_config(const FarMemoryFrameworkHolder& holder);

// Reads a "BenchIO" object: "Memory", "Parallelism", "Allocator",
// "FarMemory", "FarMemoryTuning", in that order. The working memory is
// raised to twice the framework's buffer memory and the disk size is 8 times
// it; both saturate instead of wrapping. On any failure the benchmark is
// unchanged.
void read_benchio_config(IoBenchmark& benchmark, const ConfigNode& node);

// The "BenchIO" object of the benchmark's settings.
std::unique_ptr<Object> write_benchio_config(const IoBenchmark& benchmark);

// Asks for a path, loads it and builds new I/O benchmark settings from the
// root object's section under `key` ("BenchIO"). A failure is reported,
// paused on and gives null.
std::unique_ptr<IoBenchmark> prompt_io_benchmark_config(std::string_view key);

}  // namespace kvp
