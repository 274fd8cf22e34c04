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

// A new framework of the named kind ("disk-raid0", "legacy-r03"; exact case)
// read from the node by its factory; any other name raises
// InvalidParametersException("", "Invalid FarMemory Framework: <name>").
std::unique_ptr<FarMemoryFramework> create_far_memory_framework(std::string_view name, const ConfigNode& node,
                                                                uint64_t seed);

// Reads a far-memory framework object (context label "FarMemory"): the
// holder takes the seed and the framework that "Framework" names. On any
// failure the holder is unchanged.
void read_far_memory_config(FarMemoryFrameworkHolder& holder, const ConfigNode& node, uint64_t seed);

// "Framework" (the name), then the framework's configuration entries.
std::unique_ptr<Object> write_far_memory_config(const FarMemoryFrameworkHolder& holder);

// Reads a "BenchIO" object: "Memory" (read_requested_memory), "Parallelism",
// "Allocator", "FarMemory", "FarMemoryTuning", in that order. The working memory is
// raised to twice the framework's I/O buffer bytes and the disk size is 8 times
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
