/*
 * Lays out the console text around a computation: the memory table and the header before a run,
 * the machine summary and the closing figures after it. The functions only read the session or
 * record they are given; what they share is the console and its current color.
 * print_computation_summary needs the session's result filled in first, which finish_computation
 * does just before calling it, and it hands the decimal digits on to print_last_digits.
 */
#include "session/computation_report.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/output/output_stage.h"
#include "platform/system/stopwatch.h"
#include "platform/topology/core_topology.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The trailing spaces separate the title from the constant's name, which print_last_digits puts on
// the same line in its own color.
const char* last_digits_title(uint8_t radix) {
    switch (radix) {
        case 10:
            return "Last Decimal Digits:  ";
        case 16:
            return "Last Hexadecimal Digits:  ";
        default:
            return "Last Digits:  ";
    }
}

// Must exceed the longest label for the amounts to line up: "    Twiddle Factor Tables" takes 25
// of the 32 columns.
constexpr size_t requirements_column = 32;

void print_requirement_line(std::string_view label, uint64_t bytes, char color) {
    Console::print_labeled_line(requirements_column, label, to_string_bytes(bytes, 2), color);
}

}  // namespace

void print_memory_requirements(const NormalFloatSessionS& session) {
    // A constant whose swap form is not there yet has nothing to show.
    if (!session.algorithm) return;
    // The saturating sum stays at the largest 64-bit value where a plain addition would wrap round
    // to a small figure.
    const uint64_t working = saturating_add(session.memory_limit, working_slack_bytes);
    const uint64_t total = session.total_memory();
    Console::println_color("", ' ');
    Console::println_color("Memory Requirements", 'P');
    Console::println_color("", 'w');
    print_requirement_line("    Working Memory", working, 'G');
    print_requirement_line("    Twiddle Factor Tables", session.table_memory, 'G');
    print_requirement_line("    Disk I/O Buffers", session.buffer_memory, 'G');
    print_requirement_line("    Program and Threads", session.program_memory, 'G');
    Console::println_color("  " + std::string(40, '-'), ' ');
    print_requirement_line("    Total Memory", total, 'Y');
    Console::println_color("", ' ');
    print_requirement_line("    Disk Memory", session.sized_disk, 'T');
    Console::println_color("", 'w');
    // The memory given is split into the regions; the program comes beside
    // it, so the raise names the total too.
    if (session.required_ram() > session.requested_memory) {
        print_memory_raised("Memory", session.requested_memory, session.required_ram(),
                            "the least this computation takes, " + to_string_size_words(total) +
                                " in all with the program and its threads");
        Console::println();
    }
}

void print_topology(const SystemInfo& summary) {
    constexpr size_t column = 22;
    const ProcessorInfo& cpu = summary.processor;
    // This color stays set until the end of the function, where white replaces it so that later
    // output does not inherit it.
    Console::set_color('t');
    Console::print_labeled_line(column, "Version:", version_dotted_full, ' ');
    Console::print_labeled_line(column, "Processor(s):", cpu.brand.empty() ? "Unable to Detect" : cpu.brand, ' ');
    auto count = [](std::string_view noun, uint64_t n) { return to_string_count_noun(noun, static_cast<int64_t>(n)); };
    const std::string topology = count("thread", cpu.logical_processors) + " / " + count("core", cpu.physical_cores) +
                                 " / " + count("socket", cpu.sockets) + " / " + count("NUMA node", cpu.numa_nodes);
    Console::print_labeled_line(column, "Topology:", topology, ' ');
    // Zero means not detected, here and for the frequency below, so words replace the number.
    if (summary.physical_memory != 0) {
        Console::print_labeled_line(column, "Usable Memory:", to_string_bytes(summary.physical_memory, 3), ' ');
    } else {
        Console::print_labeled_line(column, "Memory:", "Unable to Detect", ' ');
    }
    if (cpu.frequency != 0) {
        // The frequency is shown in hertz without scaling, 3500000000 as 3,500,000,000, and the
        // line is left open for the unit.
        Console::print_labeled(column, "CPU Base Frequency:", to_string_commas(cpu.frequency), ' ');
        Console::println_color(" Hz", 't');
    } else {
        // This label has its own spelling.
        Console::print_labeled_line(column, " CPU BaseFrequency:", "Unable to Detect", ' ');
    }
    Console::set_color('w');
}

void print_computation_header(const NormalFloatSession& session) {
    Console::print_labeled_line(12, "Constant:", session.name_long, session.color);
    const std::string algorithm = session.algorithm_long_name();
    Console::print_labeled_line(12, "Algorithm:", algorithm, 'Y');
    Console::println();
    const ComputeSize& size = session.settings().size;
    Console::print_labeled_line_commas(22, "Decimal Digits:", static_cast<int64_t>(size.decimal_digits), 'G');
    // A hexadecimal count of 0 is how ComputeSize records that this output is off, so it is not
    // shown as a number.
    if (size.hex_digits == 0) {
        Console::print_labeled_line(22, "Hexadecimal Digits:", "Disabled", 'g');
    } else {
        Console::print_labeled_line_commas(22, "Hexadecimal Digits:", static_cast<int64_t>(size.hex_digits), 'G');
    }
}

void print_computation_summary(const NormalFloatSession& session) {
    Console::println();
    Console::print_labeled_line(12, "Start Time:", session.times.date_start, 'Y');
    Console::print_labeled_line(12, "End Time:", session.result.end_date, 'Y');
    Console::println();
    Console::print("Total Computation Time:    ", 'G');
    // The stopwatch counts only the stretches in which it was running, while wall_seconds spans
    // the whole run from start to end, so the two durations can differ.
    Console::println_duration('Y', session.times.stopwatch.totals().wall);
    Console::print("Start-to-End Wall Time:    ", 'G');
    Console::println_duration('Y', session.result.wall_seconds);
    Console::println_color("", 'w');
    print_cpu_utilization(session.times.stopwatch);
    // The digits record must exist by now, but its decimal part may be empty; the last digits are
    // then left out.
    if (const DigitOutputResult* dec = session.result.digits->dec.get()) {
        print_last_digits(dec->last, session.name_long, session.color);
    }
}

// Digits collect in `line`, which is flushed after every 50th. `first` counts the digits that
// precede the first one shown: with first = 900 and 100 digits, the two lines end in the positions
// 950 and 1,000.
void print_last_digits(const LastDigits& last, const std::string& title, char title_color) {
    Console::print(last_digits_title(last.radix), ' ');
    Console::print(title, title_color);
    Console::println_color("", 'w');

    std::string line;
    uint64_t walked = 0;
    for (char digit : last.digits) {
        line += digit;
        walked++;
        if (walked % 10 == 0) line += ' ';
        if (walked % 50 == 0) {
            Console::print(line, 'Y');
            Console::print(" :  ", 'w');
            Console::println_color(to_string_commas(last.first + walked), 'G');
            line.clear();
        }
    }
    // A remainder shorter than 50, such as the last 20 of 120 digits, is printed without a
    // position. After a multiple of 50 the line is already empty and nothing is added.
    if (!line.empty()) Console::println_color(line, 'Y');
    Console::println_color("", 'w');
}

}  // namespace kvp
