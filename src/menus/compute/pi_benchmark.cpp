/*
 * Offers Pi digit counts from two fixed tables, shows the memory each would need and runs the
 * chosen one. The menu and the command line both begin with prepare_benchmark_session, record
 * their choice as a row pointer in selected_benchmark and end in start_benchmark. Listing a table
 * plans the one session for row after row, so it is left at the last row's size and
 * start_benchmark has to set the digits again. The row pointers aim into static tables and so stay
 * valid after the menus return.
 */
#include "menus/compute/pi_benchmark.h"

#include <algorithm>
#include <limits>

#include "constants/descriptors/constant_descriptor.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/digit_output_options.h"
#include "menus/compute/session_construction.h"
#include "menus/screens/report_lines.h"
#include "platform/memory/allocator_option.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The binary table's label of option n: mantissa by n mod 10, unit by n div 10.
constexpr const char* binary_mantissas[] = {"  1", "  2", "  4", "  8", " 16", " 32", " 64", "128", "256", "512"};
constexpr const char* binary_units[] = {" ", "K", "M", "G", "T"};
// The first binary row is 2^20, so the option number doubles as the exponent. Option 34 takes
// mantissa 4, " 16", and unit 3, "G": 16G, or 2^34 digits.
constexpr uint64_t first_binary_option = 20;

void set_benchmark_digits(NormalFloatSessionB& session, uint64_t digits) {
    // A row above the constant's limit is cut down to it, not refused: with a limit of
    // 1,000,000,000,000 the row "2.5t" would be planned and run at that limit.
    session.set_decimal_digits(std::min(digits, session.settings().constant->max_digits()));
}

// Plans the session for the row and returns what it would need.
uint64_t plan_row(NormalFloatSessionB& session, const BenchmarkSize& row) {
    set_benchmark_digits(session, row.digits);
    return session.required_memory();
}

// "Available Memory:" and the table header; an unknown amount counts as
// everything, so every row shows in the bright colours.
uint64_t print_table_head() {
    Console::println_color("\n", ' ');
    const int64_t available = print_available_memory();
    Console::println_color("Option      Decimal Digits          Approx. Memory Needed", ' ');
    Console::println();
    return available < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(available);
}

void print_needed_memory(uint64_t needed, char color) {
    Console::println_color(to_string_bytes(needed, 2), color);
    Console::set_color('w');
}

void print_option_label(const char* number, const char* text, char color) {
    Console::print_padded(8, number, 'w');
    Console::println_color(text, color);
}

// ---- "bench" options ----

void bench_option_size(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    const std::string& key = args.take().first;
    // The keyword is its own lookup key. at() throws on an unknown name, but bench_option_table
    // registers this handler under the names of this same index. A second size simply overwrites
    // the first.
    session.selected_benchmark = benchmark_size_by_name().at(key);
}

void bench_option_task_decomposition(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    set_session_task_decomposition(session, take_decimal(args));
}

void bench_option_framework(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    option_parallel_framework(&session.parallelism_settings(), args);
}

void bench_option_allocator(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    option_replace_allocator(session.allocator_slot(), args);
}

void bench_option_output_path(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    set_output_folder(session.settings().output, args);
}

void bench_option_output_digits(NormalFloatSessionB& session, CommandLine::ArgumentList& args) {
    // Unlike the path option above, this one plans the session again after changing the output.
    OptionValue::parse_flag(session.settings().output, take_flag(args));
    session.plan_constant_memory();
}

}  // namespace

const std::vector<BenchmarkSize>& decimal_benchmark_sizes() {
    // Order matters: menu option k + 1 picks row k, so a row inserted here renumbers those after
    // it. The name index and the session keep pointers to the rows, so the vector must not change
    // once built.
    static const std::vector<BenchmarkSize> sizes = {
        {"25m", 25000000},        {"50m", 50000000},        {"100m", 100000000},      {"250m", 250000000},
        {"500m", 500000000},      {"1b", 1000000000},       {"2.5b", 2500000000},     {"5b", 5000000000},
        {"10b", 10000000000},     {"25b", 25000000000},     {"50b", 50000000000},     {"100b", 100000000000},
        {"250b", 250000000000},   {"500b", 500000000000},   {"1t", 1000000000000},    {"2.5t", 2500000000000},
    };
    return sizes;
}

const std::vector<BenchmarkSize>& binary_benchmark_sizes() {
    // Row k must hold 2^(20 + k) without gaps, since the menu works out option and label from k
    // alone; a missing row would put wrong labels on all that follow. The last, k = 17, is option
    // 37.
    static const std::vector<BenchmarkSize> sizes = {
        {"1M", 1ull << 20},  {"2M", 1ull << 21},  {"4M", 1ull << 22},   {"8M", 1ull << 23},   {"16M", 1ull << 24},
        {"32M", 1ull << 25}, {"64M", 1ull << 26}, {"128M", 1ull << 27}, {"256M", 1ull << 28}, {"512M", 1ull << 29},
        {"1G", 1ull << 30},  {"2G", 1ull << 31},  {"4G", 1ull << 32},   {"8G", 1ull << 33},   {"16G", 1ull << 34},
        {"32G", 1ull << 35}, {"64G", 1ull << 36}, {"128G", 1ull << 37},
    };
    return sizes;
}

const std::map<std::string, const BenchmarkSize*, std::less<>>& benchmark_size_by_name() {
    // The initialiser calls both table functions, so the vectors are complete before the map that
    // points into them and are destroyed after it.
    static const auto index = [] {
        std::map<std::string, const BenchmarkSize*, std::less<>> map;
        for (const BenchmarkSize& row : decimal_benchmark_sizes()) map.emplace(row.name, &row);
        for (const BenchmarkSize& row : binary_benchmark_sizes()) map.emplace(row.name, &row);
        return map;
    }();
    return index;
}

void prepare_benchmark_session(std::unique_ptr<NormalFloatSessionB>& session) {
    make_benchmark_session(session, 0);
    session->selected_benchmark = nullptr;
    // Switched off before planning, so that the plan is made without verification.
    session->settings().verify_output = false;
    session->plan_constant_memory();
}

void Menu_Benchmark(NormalFloatSessionB& session) {
    Console::println_color("Benchmark Pi:", 'P');
    Console::println();
    Console::set_color('w');
    // Asked only when there is more than one task to give up. Choosing 0 sets one task, and it
    // does so before the size tables are listed, so their memory figures are planned for that
    // thread mode; 1 leaves the decomposition alone.
    if (session.parallelism().tasks > 1) {
        Console::println_color("Select a Benchmark Type:", ' ');
        Console::println();
        print_option_label("  0", "Single-Threaded", 'G');
        print_option_label("  1", "Multi-Threaded", 'G');
        Console::println();
        if (Console::scan_int_range("option: ", 0, 1, 'T') == 0) set_session_task_decomposition(session, 1);
    }
    // A false here is a request for the other table, not a failure. The binary menu has no such
    // way out, so a size is chosen by the time the run starts.
    if (!Menu_BenchmarkSize(session)) Menu_BenchmarkSizeBinary(session);
    start_benchmark(session);
}

bool Menu_BenchmarkSize(NormalFloatSessionB& session) {
    const uint64_t available = print_table_head();
    const std::vector<BenchmarkSize>& rows = decimal_benchmark_sizes();
    for (size_t k = 0; k < rows.size(); k++) {
        const uint64_t needed = plan_row(session, rows[k]);
        // The comparison is strict: a row needing exactly the available amount counts as not
        // fitting. Such rows only change colour and can still be chosen.
        const bool fits = needed < available;
        Console::print_right(3, static_cast<int64_t>(k + 1), ' ');
        Console::print_right_commas(23, static_cast<int64_t>(rows[k].digits), fits ? 'G' : 'g');
        Console::print(std::string(16, ' '));
        print_needed_memory(needed, fits ? 'Y' : 'y');
    }
    Console::println();
    print_option_label("  0", "I prefer SuperPi sizes... (1M, 2M, 4M...)", 'T');
    Console::println();
    const uint64_t option = Console::scan_int_range("option: ", 0, rows.size(), 'T');
    if (option == 0) return false;
    // Options count from 1 and rows from 0, so option 7 is rows[6], "2.5b". The pointer outlives
    // this call because rows refers to the static table.
    session.selected_benchmark = &rows[option - 1];
    return true;
}

void Menu_BenchmarkSizeBinary(NormalFloatSessionB& session) {
    const uint64_t available = print_table_head();
    const std::vector<BenchmarkSize>& rows = binary_benchmark_sizes();
    for (size_t k = 0; k < rows.size(); k++) {
        const uint64_t n = first_binary_option + k;
        // Planned before anything of the row is printed, because the need decides the colour of
        // its digits too.
        const uint64_t needed = plan_row(session, rows[k]);
        const bool fits = needed < available;
        const char digits_color = fits ? 'G' : 'g';
        Console::print_right(3, static_cast<int64_t>(n), ' ');
        Console::print("    ", 'w');
        Console::print(binary_mantissas[n % 10], digits_color);
        Console::print(" ", 'w');
        Console::print(binary_units[n / 10], digits_color);
        Console::print("   - ");
        Console::print_right_commas(17, static_cast<int64_t>(rows[k].digits), digits_color);
        Console::print(std::string(12, ' '));
        print_needed_memory(needed, fits ? 'Y' : 'y');
    }
    Console::println_color("\n", ' ');
    const uint64_t option =
        Console::scan_int_range("option: ", first_binary_option, first_binary_option + rows.size() - 1, 'T');
    // Option 30 is rows[10], "1G". The range asked for above keeps the index between 0 and 17.
    session.selected_benchmark = &rows[option - first_binary_option];
}

void start_benchmark(NormalFloatSessionB& session) {
    if (session.selected_benchmark == nullptr) throw_invalid_parameters("", "No benchmark size selected.");
    // Set again even after a menu, whose listing left the session at the largest row of its table
    // and not at the chosen one.
    set_benchmark_digits(session, session.selected_benchmark->digits);
    session.set_hex_digits(0);
    // Tested here, after the menu or the options have settled the task count, so a single task
    // ends up with "none" even when "-PF" named another framework.
    if (session.parallelism().tasks <= 1) replace_framework(session.parallelism_settings().framework, "none");
    session.run_computation(nullptr);
}

void run_benchmark_menu() {
    // This local owns the session, which is released when the menu and its run are over.
    std::unique_ptr<NormalFloatSessionB> session;
    prepare_benchmark_session(session);
    Menu_Benchmark(*session);
}

void parse_bench_arguments(std::unique_ptr<NormalFloatSessionB>& session, CommandLine::ArgumentList& args) {
    // Drops the mode's keyword, so what is left is options only.
    args.take();
    prepare_benchmark_session(session);
    // The menu starts the run itself, so returning here keeps the benchmark from running twice.
    if (!options_remain(args)) {
        Menu_Benchmark(*session);
        return;
    }
    apply_option_table(bench_option_table(), *session, args);
    if (session->selected_benchmark == nullptr) throw_invalid_parameters("", "No benchmark size selected.");
    start_benchmark(*session);
}

CommandLine::Usage bench_usage() {
    // Joins the names in table order, which lets a new row show up in the usage without an edit
    // here.
    auto names = [](const std::vector<BenchmarkSize>& sizes) {
        std::vector<std::string> list;
        for (const BenchmarkSize& size : sizes) list.push_back(size.name);
        return join_texts(list, " ");
    };
    CommandLine::Usage usage{"The words of \"bench\": one size, then options.", {}};
    usage.lines.push_back("sizes in decimal digits: " + names(decimal_benchmark_sizes()));
    usage.lines.push_back("sizes in 2^n digits:     " + names(binary_benchmark_sizes()));
    for (std::string& line : output_option_usage(false)) usage.lines.push_back(std::move(line));
    usage.lines.push_back(task_decomposition_option_usage());
    usage.lines.push_back(framework_option_usage());
    usage.lines.push_back(allocator_option_usage());
    return usage;
}

const OptionTable<NormalFloatSessionB>& bench_option_table() {
    static const auto table = [] {
        OptionTable<NormalFloatSessionB> map = {
            {"-o", bench_option_output_path},
            {"-od", bench_option_output_digits},
            {"-TD", bench_option_task_decomposition},
            {"-PF", bench_option_framework},
            {"-MA", bench_option_allocator},
        };
        // Size names come from the index, so a row added to either table becomes a keyword as
        // well; they share one handler, which tells them apart by the word typed.
        for (const auto& [name, row] : benchmark_size_by_name()) map.emplace(name, bench_option_size);
        map.usage = bench_usage();
        return map;
    }();
    return table;
}

}  // namespace kvp
