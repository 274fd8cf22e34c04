// The option tables of the modes that read options after their keyword
// ("bench", "stress", "benchio", "custom"), and the Pi benchmark sizes.
// A table maps an option key to a plain handler that takes the mode's target
// and the argument list and consumes its own arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"

namespace kalvenor {
class StressSettings;
}

namespace kvp {

class DigitOutput;
class IoBenchmark;
struct MemoryRequest;
struct FarMemoryTuningParameters;

namespace CommandLine {
class ArgumentList;
}

// ---- Pi benchmark sizes ----------------------------------------------------

struct BenchmarkSize {
    std::string name;
    uint64_t digits = 0;
};

// Both lists are built on first use and never change afterwards.
const std::vector<BenchmarkSize>& benchmark_sizes_decimal();
const std::vector<BenchmarkSize>& benchmark_sizes_binary();
// Name -> entry, from the decimal list and then the binary list.
const std::map<std::string, BenchmarkSize, std::less<>>& benchmark_size_index();

// ---- Tables ----------------------------------------------------------------

template <class Target>
using OptionHandler = void (*)(Target& target, CommandLine::ArgumentList& args);
template <class Target>
using OptionTable = std::map<std::string, OptionHandler<Target>, std::less<>>;

// Prints "Invalid Parameter: <key>" as a warning and ends the program with 1.
[[noreturn]] void reject_unknown_option(const std::string& key);

// The key of the argument at the current index.
const std::string& current_option_key(const CommandLine::ArgumentList& args);
bool options_remain(const CommandLine::ArgumentList& args);

// Applies `table` to the arguments from the current index until they run out.
template <class Target>
void apply_option_table(const OptionTable<Target>& table, Target& target, CommandLine::ArgumentList& args) {
    while (options_remain(args)) {
        const std::string& key = current_option_key(args);
        auto it = table.find(key);
        if (it == table.end()) reject_unknown_option(key);
        it->second(target, args);
    }
}

// ---- Digit-output switches ---------------------------------------------------

namespace OptionValue {
// false: a "none" output with an empty path. true: a "txt" output with an
// empty path and raw I/O when the output writes digits; "none" stays.
void parse_flag(std::unique_ptr<DigitOutput>& output, bool flag);
// "none" stays. Otherwise n != 0: "kqd" with n digits per file (-1: 0,
// unbounded), raw I/O; n == 0: "txt" with raw I/O. Empty path either way.
void parse_number(std::unique_ptr<DigitOutput>& output, int64_t n);
}  // namespace OptionValue

// ---- "bench" ---------------------------------------------------------------

// What the benchmark table sets on the Pi benchmark session.
struct BenchmarkTarget {
    uint64_t selected_digits = 0;  // 0: no size selected
    ParallelConfig parallelism;
    AllocatorHolder allocator;
    std::unique_ptr<DigitOutput> output;
    // The session's print_constant_sizing; may be empty.
    std::function<void()> print_sizing;
};

const OptionTable<BenchmarkTarget>& benchmark_option_table();
// Applies the table; then InvalidParametersException "No benchmark size
// selected." when no size was chosen.
void parse_benchmark_options(BenchmarkTarget& target, CommandLine::ArgumentList& args);

void bench_option_output_path(BenchmarkTarget& target, CommandLine::ArgumentList& args);
void bench_option_output_digits(BenchmarkTarget& target, CommandLine::ArgumentList& args);
void bench_option_task_decomposition(BenchmarkTarget& target, CommandLine::ArgumentList& args);
void bench_option_framework(BenchmarkTarget& target, CommandLine::ArgumentList& args);
void bench_option_allocator(BenchmarkTarget& target, CommandLine::ArgumentList& args);
void bench_option_size(BenchmarkTarget& target, CommandLine::ArgumentList& args);

// ---- "stress" --------------------------------------------------------------

const OptionTable<kalvenor::StressSettings>& stress_option_table();

void stress_option_memory(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_seconds_per_test(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_seconds_total(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args);
void stress_option_component(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args);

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

    virtual void select_algorithm(const std::string& name) = 0;
    virtual void set_decimal_digits(uint64_t digits) = 0;
    virtual void set_hex_digits(uint64_t digits) = 0;
    virtual void set_verify(bool verify) = 0;
    // The current session's print_constant_sizing.
    virtual void print_constant_sizing() = 0;
    virtual std::unique_ptr<DigitOutput>& digit_output() = 0;

    // sync_sessions, then the in-memory (false) or swap (true) session
    // becomes current. When that session cannot exist it raises instead and
    // leaves the current session in place.
    virtual void select_mode(bool swap) = 0;

    // Both sessions.
    virtual ParallelConfig* parallelism() = 0;
    virtual AllocatorHolder* allocator() = 0;
    virtual void update_sizing() = 0;
    // Swap session only.
    virtual MemoryRequest* memory_request() = 0;
    virtual void update_memory_plan() = 0;
    virtual FarMemoryTuningParameters* far_memory_tuning() = 0;
};

const OptionTable<ComputeOptionTarget>& compute_option_table();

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

// Builds every table and size list now (start-up calls it once).
void build_option_tables();

}  // namespace kvp
