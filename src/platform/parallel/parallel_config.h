// The parallelism record of a computation: threads, task decomposition and
// the framework, as far as reading it from a configuration object needs.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

struct ParallelConfig {
    uint64_t threads = 0;
    uint64_t tasks = 0;
    std::unique_ptr<ParallelFramework> framework;
};

// Reads a "Parallel Framework" object: threads become the number of online
// processors; "TaskDecomposition" (1 to 65536) and "Framework" are required,
// and the framework is built from the same object. The record's framework is
// replaced only once the new one exists.
void read_parallelism_config(ParallelConfig& config, const ConfigNode& node);

// The "-PF" option of the custom computation: `config` is the record of the
// in-memory or swap form being set up, null for any other mode.
void option_parallel_framework(ParallelConfig* config, CommandLine::ArgumentList& args);

}  // namespace kvp
