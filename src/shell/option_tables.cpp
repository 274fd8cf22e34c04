#include "shell/option_tables.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/command_line.h"
#include "core/exceptions.h"
#include "core/options.h"
#include "core/raise.h"
#include "core/text_parse.h"
#include "digits/digit_output.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/paths.h"
#include "platform/memory/allocator_option.h"
#include "stress/stress_settings.h"

namespace kvp {

namespace {

constexpr BenchmarkSize decimal_sizes[] = {
    {"25m", 25000000},           {"50m", 50000000},          {"100m", 100000000},
    {"250m", 250000000},         {"500m", 500000000},        {"1b", 1000000000},
    {"2.5b", 2500000000},        {"5b", 5000000000},         {"10b", 10000000000},
    {"25b", 25000000000},        {"50b", 50000000000},       {"100b", 100000000000},
    {"250b", 250000000000},      {"500b", 500000000000},     {"1t", 1000000000000},
    {"2.5t", 2500000000000},
};

constexpr BenchmarkSize binary_sizes[] = {
    {"1M", 1ull << 20},  {"2M", 1ull << 21},  {"4M", 1ull << 22},   {"8M", 1ull << 23},   {"16M", 1ull << 24},
    {"32M", 1ull << 25}, {"64M", 1ull << 26}, {"128M", 1ull << 27}, {"256M", 1ull << 28}, {"512M", 1ull << 29},
    {"1G", 1ull << 30},  {"2G", 1ull << 31},  {"4G", 1ull << 32},   {"8G", 1ull << 33},   {"16G", 1ull << 34},
    {"32G", 1ull << 35}, {"64G", 1ull << 36}, {"128G", 1ull << 37},
};

// The option values below end the program as an invalid parameter when
// their number does not fit in 64 bits.

// "decimal": leading digits only; no digit reads 0.
uint64_t take_decimal(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(args, [](const std::string& value) {
        const char* cursor = value.c_str();
        return parse_digits(cursor);
    });
}

// "number": digits with an optional K, M, B or T.
uint64_t take_count(CommandLine::ArgumentList& args) {
    return CommandLine::take_number(args,
                                    [](const std::string& value) { return parse_size_with_suffix(value.c_str()); });
}

// "flag": the number without a leading '-'; empty is false.
bool take_flag(CommandLine::ArgumentList& args) { return CommandLine::take_number(args, read_option_flag); }

bool writes_digits(const DigitOutput* output) { return output != nullptr && std::string_view(output->name()) != "none"; }

// "-o": the option itself, then the folder as the next argument, whole.
void set_output_folder(std::unique_ptr<DigitOutput>& output, CommandLine::ArgumentList& args) {
    args.take();
    if (args.current_index() >= args.size()) throw_expected_more_parameters();
    std::string folder = args.argument(args.current_index());
    args.set_current_index(args.current_index() + 1);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (!path_check(folder)) throw ParseException("", "Path is not writable.");
    if (!output) output = std::make_unique<NoDigitOutput>();
    output->path = std::move(folder);
}

void call(const std::function<void()>& action) {
    if (action) action();
}

uint64_t take_capped_memory(CommandLine::ArgumentList& args) {
    return std::min(take_binary_size(args), MAX_REQUESTED_MEMORY);
}

}  // namespace

const std::vector<BenchmarkSize>& benchmark_sizes_decimal() {
    static const std::vector<BenchmarkSize> list(std::begin(decimal_sizes), std::end(decimal_sizes));
    return list;
}

const std::vector<BenchmarkSize>& benchmark_sizes_binary() {
    static const std::vector<BenchmarkSize> list(std::begin(binary_sizes), std::end(binary_sizes));
    return list;
}

const std::map<std::string, BenchmarkSize, std::less<>>& benchmark_size_index() {
    static const auto index = [] {
        std::map<std::string, BenchmarkSize, std::less<>> map;
        for (const auto& entry : benchmark_sizes_decimal()) map.insert_or_assign(entry.name, entry);
        for (const auto& entry : benchmark_sizes_binary()) map.insert_or_assign(entry.name, entry);
        return map;
    }();
    return index;
}

void reject_unknown_option(const std::string& key) { CommandLine::reject_parameter(key); }

const std::string& current_option_key(const CommandLine::ArgumentList& args) {
    return args.pair(args.current_index()).first;
}

bool options_remain(const CommandLine::ArgumentList& args) { return args.current_index() < args.size(); }

namespace OptionValue {

void parse_flag(std::unique_ptr<DigitOutput>& output, bool flag) {
    if (!flag) {
        output = std::make_unique<NoDigitOutput>();
        return;
    }
    if (writes_digits(output.get())) output = std::make_unique<TextDigitOutput>(std::string(), true);
}

void parse_number(std::unique_ptr<DigitOutput>& output, int64_t n) {
    if (!writes_digits(output.get())) return;
    if (n == 0) {
        output = std::make_unique<TextDigitOutput>(std::string(), true);
        return;
    }
    uint64_t per_file = n == -1 ? 0 : static_cast<uint64_t>(n);
    output = std::make_unique<KqdDigitOutput>(std::string(), per_file, true);
}

}  // namespace OptionValue

// ---- "bench" ---------------------------------------------------------------

void bench_option_output_path(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    set_output_folder(target.output, args);
}

void bench_option_output_digits(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    bool flag = take_flag(args);
    OptionValue::parse_flag(target.output, flag);
    call(target.print_sizing);
}

void bench_option_task_decomposition(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    set_task_decomposition(target.parallelism, take_decimal(args));
    call(target.print_sizing);
}

void bench_option_framework(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    option_parallel_framework(&target.parallelism, args);
}

void bench_option_allocator(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    option_replace_allocator(target.allocator, args);
}

void bench_option_size(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    const std::string& key = args.take().first;
    auto it = benchmark_size_index().find(key);
    if (it == benchmark_size_index().end()) throw_invalid_command(key);
    target.selected_digits = it->second.digits;
}

const OptionTable<BenchmarkTarget>& benchmark_option_table() {
    static const auto table = [] {
        OptionTable<BenchmarkTarget> map = {
            {"-o", bench_option_output_path},
            {"-od", bench_option_output_digits},
            {"-TD", bench_option_task_decomposition},
            {"-PF", bench_option_framework},
            {"-MA", bench_option_allocator},
        };
        for (const auto& [name, entry] : benchmark_size_index()) map.emplace(name, bench_option_size);
        return map;
    }();
    return table;
}

void parse_benchmark_options(BenchmarkTarget& target, CommandLine::ArgumentList& args) {
    apply_option_table(benchmark_option_table(), target, args);
    if (target.selected_digits == 0) throw_invalid_parameters("", "No benchmark size selected.");
}

// ---- "stress" --------------------------------------------------------------

void stress_option_memory(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args) {
    settings.total_memory = take_capped_memory(args);
}

void stress_option_seconds_per_test(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args) {
    uint64_t seconds = take_decimal(args);
    settings.seconds_per_test = std::clamp<uint64_t>(seconds, 1, kalvenor::max_stress_seconds);
}

void stress_option_seconds_total(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args) {
    uint64_t seconds = take_decimal(args);
    settings.seconds_total = std::min(seconds, kalvenor::max_stress_seconds);
}

void stress_option_component(kalvenor::StressSettings& settings, CommandLine::ArgumentList& args) {
    const std::string& key = args.take().first;
    if (!settings.enable_component(key)) throw_invalid_command(key);
}

const OptionTable<kalvenor::StressSettings>& stress_option_table() {
    static const OptionTable<kalvenor::StressSettings> table = {
        {"-M", stress_option_memory},      {"-D", stress_option_seconds_per_test},
        {"-TL", stress_option_seconds_total}, {"BKT", stress_option_component},
        {"BBP", stress_option_component},  {"SFT", stress_option_component},
        {"FFT", stress_option_component},  {"N32", stress_option_component},
        {"N64", stress_option_component},  {"HNT", stress_option_component},
        {"VST", stress_option_component},  {"C17", stress_option_component},
    };
    return table;
}

// ---- "benchio" -------------------------------------------------------------

void io_option_memory(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    MemoryRequest request;
    option_memory(args, request);
    settings.working_memory = request.requested_memory;
    settings.disk_size = static_cast<uint64_t>(request.disk_memory);
}

void io_option_allocator(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    option_replace_allocator(settings.allocator, args);
}

void io_option_framework(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    option_parallel_framework(&settings.parallelism, args);
}

void io_option_task_decomposition(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    set_task_decomposition(settings.parallelism, take_decimal(args));
}

void io_option_min_io(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    MinIoSetting setting;
    option_min_io(args, setting);
    settings.tuning.bytes_per_seek = setting.min_io_size;
    settings.tuning.user_set = true;
}

const OptionTable<IoBenchmark>& io_option_table() {
    static const OptionTable<IoBenchmark> table = {
        {"-M", io_option_memory},
        {"-MA", io_option_allocator},
        {"-PF", io_option_framework},
        {"-TD", io_option_task_decomposition},
        {"-minIO", io_option_min_io},
    };
    return table;
}

// ---- "custom" --------------------------------------------------------------

void compute_option_algorithm(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    option_algorithm(
        args, [&](const std::string& name) { target.select_algorithm(name); }, nullptr);
    target.print_constant_sizing();
}

void compute_option_dec(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    target.set_decimal_digits(take_count(args));
    target.print_constant_sizing();
}

void compute_option_hex(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    target.set_hex_digits(take_count(args));
    target.print_constant_sizing();
}

void compute_option_output_path(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    set_output_folder(target.digit_output(), args);
}

void compute_option_output_digits(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    bool flag = take_flag(args);
    OptionValue::parse_flag(target.digit_output(), flag);
    target.print_constant_sizing();
}

void compute_option_compress(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    int64_t n = CommandLine::take_number(args, read_option_value);
    OptionValue::parse_number(target.digit_output(), n);
    target.print_constant_sizing();
}

void compute_option_verify(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    bool verify = false;
    option_verify(args, verify, nullptr);
    target.set_verify(verify);
    target.print_constant_sizing();
}

void compute_option_mode(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    uint64_t index = args.current_index();
    const std::string& value = args.take().second;
    if (value != "ram" && value != "swap") throw_invalid_command(args.argument(index));
    target.select_mode(value == "swap");
}

void compute_option_allocator(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    AllocatorHolder* holder = target.allocator();
    if (holder == nullptr) option_allocator_unsupported(args);
    option_replace_allocator(*holder, args);
}

void compute_option_framework(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    option_parallel_framework(target.parallelism(), args);
}

void compute_option_task_decomposition(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    uint64_t n = take_decimal(args);
    ParallelConfig* config = target.parallelism();
    if (config == nullptr) throw_invalid_parameters("", "Option -TD is not supported for this mode.");
    set_task_decomposition(*config, n);
    target.update_sizing();
}

void compute_option_memory(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    MemoryRequest* request = target.memory_request();
    if (request == nullptr) {
        args.take();
        throw_invalid_parameters("", "Option -M is not supported for this mode.");
    }
    option_memory(args, *request);
    target.update_memory_plan();
}

void compute_option_min_io(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    FarMemoryTuningParameters* tuning = target.far_memory_tuning();
    if (tuning == nullptr) {
        args.take();
        throw_invalid_parameters("", "Option -minIO is not supported for this mode.");
    }
    MinIoSetting setting;
    option_min_io(args, setting);
    tuning->bytes_per_seek = setting.min_io_size;
    tuning->user_set = true;
}

const OptionTable<ComputeOptionTarget>& compute_option_table() {
    static const OptionTable<ComputeOptionTarget> table = {
        {"-algorithm", compute_option_algorithm},
        {"-dec", compute_option_dec},
        {"-hex", compute_option_hex},
        {"-o", compute_option_output_path},
        {"-od", compute_option_output_digits},
        {"-C", compute_option_compress},
        {"-compress", compute_option_compress},
        {"-verify", compute_option_verify},
        {"-mode", compute_option_mode},
        {"-MA", compute_option_allocator},
        {"-PF", compute_option_framework},
        {"-TD", compute_option_task_decomposition},
        {"-M", compute_option_memory},
        {"-minIO", compute_option_min_io},
    };
    return table;
}

void build_option_tables() {
    benchmark_option_table();
    stress_option_table();
    io_option_table();
    compute_option_table();
}

}  // namespace kvp
