// The parallelism record of a computation: threads, task decomposition and
// the parallel framework, with its configuration ("Parallelism") and report
// objects.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class ConfigNode;
class Object;
class ParallelFramework;

namespace CommandLine {
class ArgumentList;
}

inline constexpr uint64_t max_task_decomposition = 65536;

struct ParallelConfig {
    uint64_t threads = 0;  // usable processors; never stored in files
    uint64_t tasks = 0;    // 1 to 65536
    std::unique_ptr<ParallelFramework> framework;

    // With the defaults of set_defaults.
    ParallelConfig();
    ~ParallelConfig();
    ParallelConfig(ParallelConfig&&) noexcept;
    ParallelConfig& operator=(ParallelConfig&&) noexcept;

    // threads = usable processors; tasks = that number when it is a power of
    // two, else twice it, at most 65536; a "pushpool" framework with its
    // defaults.
    void set_defaults();
    // The same for `processors` processors.
    void set_defaults(uint64_t processors);
};

// 1 to 65536 becomes the task count; anything else raises
// InvalidParametersException("", "Task decomposition must be between 1 and
// 65,536.") and leaves the record as it was.
void set_task_decomposition(ParallelConfig& config, uint64_t tasks);

// Reads a "Parallelism" object: "TaskDecomposition" and "Framework" are
// required and the framework is built from the same object; threads become
// the number of usable processors. On any failure the record is unchanged.
void read_parallelism_config(ParallelConfig& config, const ConfigNode& node);

// "TaskDecomposition", "Framework", then the framework's settings entries.
std::unique_ptr<Object> write_parallelism_config(const ParallelConfig& config);

// "TaskDecomposition" as a count object, then "Framework": the framework's
// report object with "DisplayText" (its description) appended.
std::unique_ptr<Object> parallelism_report_object(const ParallelConfig& config);

// The "-PF" option of the custom computation: `config` is the record of the
// in-memory or swap form being set up, null for any other mode.
void option_parallel_framework(ParallelConfig* config, CommandLine::ArgumentList& args);

// The usage lines of "-PF" (with the framework names) and "-TD".
std::string framework_option_usage();
std::string task_decomposition_option_usage();

}  // namespace kvp
