// The option tables of the modes "stress", "benchio" and "custom" (the Pi
// benchmark's table is its menus'), each with the usage that a refusal of an
// unknown word lists.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/option_table.h"
#include "digits/digit_output_options.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"

namespace kvp {
class StressSettings;
}

namespace kvp {

class DigitOutput;
class FarMemoryFramework;
class IoBenchmark;
struct MemoryRequest;
struct FarMemoryTuningParameters;

namespace CommandLine {
class ArgumentList;
}

// ---- "stress" --------------------------------------------------------------

const OptionTable<kvp::StressSettings>& stress_option_table();

void stress_option_memory(kvp::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_seconds_per_test(kvp::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_seconds_total(kvp::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_component(kvp::StressSettings& settings, CommandLine::ArgumentList& args);

// ---- "benchio" -------------------------------------------------------------

const OptionTable<IoBenchmark>& io_option_table();

void io_option_memory(IoBenchmark& settings, CommandLine::ArgumentList& args);
void io_option_allocator(IoBenchmark& settings, CommandLine::ArgumentList& args);
void io_option_framework(IoBenchmark& settings, CommandLine::ArgumentList& args);
void io_option_task_decomposition(IoBenchmark& settings, CommandLine::ArgumentList& args);
void io_option_min_io(IoBenchmark& settings, CommandLine::ArgumentList& args);

// ---- "custom" --------------------------------------------------------------

// What the computation table needs of the custom-compute holder. Accessors
// return null when the current session is not of a kind the option serves.
class ComputeOptionTarget {
public:
    virtual ~ComputeOptionTarget() = default;

    // The swap-mode options taken so far, as typed ("-M:200M", "-swap:raid0
    // a b"): a later "-mode:ram" would drop them, so it is refused.
    std::vector<std::string> swap_options;

    virtual void select_algorithm(const std::string& name) = 0;
    virtual void set_decimal_digits(uint64_t digits) = 0;
    virtual void set_hex_digits(uint64_t digits) = 0;
    virtual void set_verify(bool verify) = 0;
    // The current session's print_constant_sizing.
    virtual void print_constant_sizing() = 0;
    virtual std::unique_ptr<DigitOutput>& digit_output() = 0;

    // ensure_sessions, then the in-memory (false) or swap (true) session
    // becomes current. When that session cannot exist it raises instead and
    // leaves the current session in place.
    virtual void select_mode(bool swap) = 0;

    // Both sessions.
    virtual ParallelConfig* parallelism() = 0;
    virtual AllocatorHolder* allocator() = 0;
    virtual void update_sizing() = 0;
    // Swap session only.
    virtual MemoryRequest* memory_request() = 0;
    // The request becomes the swap session's total memory, which is then
    // planned again: size_float_writer_ram, then plan_swap_memory.
    virtual void update_memory_plan() = 0;
    virtual FarMemoryTuningParameters* far_memory_tuning() = 0;
    // The framework replaces the swap session's far memory, whose tuning is
    // then refreshed.
    virtual void replace_far_memory(std::unique_ptr<FarMemoryFramework> framework) = 0;
};

const OptionTable<ComputeOptionTarget>& compute_option_table();

// "Option <key> is not supported for this mode." and the fix: -mode:swap
// before it.
[[noreturn]] void refuse_swap_only(const std::string& key);

void compute_option_algorithm(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_dec(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_hex(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_output_path(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_output_digits(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_compress(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_verify(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_mode(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_allocator(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_framework(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_task_decomposition(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_memory(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
void compute_option_min_io(ComputeOptionTarget& target, CommandLine::ArgumentList& args);
// "-swap:raid0" or "-swap:raid3", then the paths up to the next option.
void compute_option_swap(ComputeOptionTarget& target, CommandLine::ArgumentList& args);

// The constants with their parameters and every option of the table.
CommandLine::Usage custom_usage();

// Builds every table and size list now (start-up calls it once).
void build_option_tables();

}  // namespace kvp
