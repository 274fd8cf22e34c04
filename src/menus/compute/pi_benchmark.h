// The Pi benchmark: its two size tables, the interactive menus and the
// command-line mode "bench" with its option table. The benchmark computes Pi
// with the constant's default algorithm, in memory, without hexadecimal digits
// and without the verification of the output, through the session's normal
// run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/option_table.h"

namespace kvp {

class NormalFloatSessionB;

struct BenchmarkSize {
    std::string name;  // also the command-line keyword
    uint64_t digits = 0;
};

// Menu options 1 to 16: "25m" ... "2.5t".
const std::vector<BenchmarkSize>& decimal_benchmark_sizes();
// Menu options 20 to 37: option n is 2^n digits, "1M" ... "128G".
const std::vector<BenchmarkSize>& binary_benchmark_sizes();
// Both tables by name; names are case-sensitive ("1m" is not "1M").
const std::map<std::string, const BenchmarkSize*, std::less<>>& benchmark_size_by_name();

// A benchmark session made afresh (seed 0): no size chosen, verification
// off, planned.
void prepare_benchmark_session(std::unique_ptr<NormalFloatSessionB>& session);

// The interactive benchmark on a prepared session: thread mode, size, run.
void Menu_Benchmark(NormalFloatSessionB& session);
// True when a decimal size was chosen, false when the binary sizes were asked for.
bool Menu_BenchmarkSize(NormalFloatSessionB& session);
void Menu_BenchmarkSizeBinary(NormalFloatSessionB& session);
// The chosen size, no hexadecimal digits, the "none" framework for one
// task, then the computation.
void start_benchmark(NormalFloatSessionB& session);

// The main menu's "Benchmark Pi": a prepared session and Menu_Benchmark.
void run_benchmark_menu();

// The mode "bench": the arguments from its keyword on. No further argument
// opens the menus; otherwise the option table applies and the chosen size
// runs ("No benchmark size selected." when none was given).
void parse_bench_arguments(std::unique_ptr<NormalFloatSessionB>& session, CommandLine::ArgumentList& args);

// Every size name, "-TD", "-PF", "-MA", "-o", "-od"; its usage lists them.
const OptionTable<NormalFloatSessionB>& bench_option_table();
CommandLine::Usage bench_usage();

}  // namespace kvp
