/*
 * Puts together the text of a benchmark validation file, seals it and stores it under a name of
 * its own. The ValidationFile constructor appends the sections to one string in a fixed order,
 * each write_ helper adding its own, and computes the trailer once the body is complete.
 * save_validation_file then stores body and trailer back to back, which is the layout the
 * validator splits again and compares byte for byte. The clocks are not measured during this: the
 * input must already carry them, as measure_reference_clocks returns them.
 */
#include "session/validation_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/console.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/output/output_stage.h"
#include "farmemory/far_memory.h"
#include "platform/files/paths.h"
#include "platform/files/raw_file.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"
#include "session/computation_records.h"
#include "session/result_records.h"
#include "session/sanity_checks.h"
#include "session/system_description.h"
#include "session/validation_seal.h"

namespace kvp {

namespace {

constexpr const char* kCrlf = "\r\n";

// Unlike add_line in the system section, an empty value leaves the bare label.
void labeled_line(std::string& text, const char* label, const std::string& value) {
    text += label;
    text += value;
    text += kCrlf;
}

std::string size_text(uint64_t bytes) { return to_string_bytes(bytes, 3); }

// The validator takes the version from the first "Validation Version:" in the text, so that line
// must stay ahead of anything from outside, such as the user name, the configuration dump or the
// event log.
void write_preamble(std::string& text, const ValidationInput& input) {
    text += "Benchmark Validation File - DO NOT MODIFY! If you do, it will fail validation.\r\n\r\n";
    text += "Validation Version:    ";
    text += validation_format_version;
    text += "\r\n\r\n";
    text += "Program:               Kalvenor v";
    text += version_build;
    text += kCrlf;
    text += "Tuning:                ";
    text += module_code_name;
    text += "\r\n\r\n";
    labeled_line(text, "User:                  ", read_username(input.program_folder));
    text += kCrlf;
}

void write_validation_header(std::string& text, const ValidationInput& input) {
    labeled_line(text, "Constant:              ", input.constant);
    labeled_line(text, "Algorithm:             ", input.algorithm);
    labeled_line(text, "Decimal Digits:        ", to_string_bytes(input.requested->decimal_digits, 1));
    const uint64_t hex = input.requested->hex_digits;
    labeled_line(text, "Hexadecimal Digits:    ", hex == 0 ? std::string("Disabled") : to_string_bytes(hex, 1));
}

void write_run_settings(std::string& text, const ValidationInput& input) {
    labeled_line(text, "Computation Mode:      ", input.mode != 0 ? "Swap Mode" : "Ram Only");
    labeled_line(text, "Threading Mode:        ",
         input.framework != nullptr ? input.framework->description(input.task_decomposition) : std::string());
    labeled_line(text, "Working Memory:        ", size_text(input.working_bytes));
    labeled_line(text, "Total Memory:          ", size_text(input.total_bytes));
    // These lines exist for a mode above 0 only; without a far memory its three disk figures are
    // written as size 0.
    if (input.mode > 0) {
        text += kCrlf;
        labeled_line(text, "Logical Largest Checkpoint:    ", size_text(input.largest_checkpoint));
        const FileAllocator* far = input.far_memory;
        labeled_line(text, "Logical Peak Disk Usage:       ", size_text(far != nullptr ? far->bytes_peak() : 0));
        labeled_line(text, "Logical Disk Bytes Read:       ", size_text(far != nullptr ? far->bytes_read() : 0));
        labeled_line(text, "Logical Disk Bytes Written:    ", size_text(far != nullptr ? far->bytes_written() : 0));
        labeled_line(text, "Far Memory Error Detection:    ",
                     input.far_errors_detected ? "Enabled" : far_errors_undetected_text);
    }
    text += kCrlf;
}

void write_timing(std::string& text, const ValidationInput& input) {
    TimeSummary summary;
    summary.start_date = input.result->start_date;
    summary.end_date = input.result->end_date;
    summary.total_computation_time = input.stopwatch->totals().wall;
    summary.start_to_end_wall_time = input.result->wall_seconds;
    append_time_summary(text, summary, *input.stopwatch);
    append_cpu_utilization(text, *input.stopwatch);
}

void write_last_digits(std::string& text, const DigitOutputResults& digits) {
    if (digits.dec) text += last_digits_text(digits.dec->last);
    if (digits.hex) text += last_digits_text(digits.hex->last);
}

// `start` counts from 0 and the printed range from 1, both ends included: start 1000 with length
// 500 is written as digits 1001 to 1500.
void write_sha256_line(std::string& text, const DigitOutputResults& digits) {
    if (!digits.dec || !digits.dec->extra) return;
    const HashedDigits& hashed = *digits.dec->extra;
    text += "SHA256-dec(";
    text += to_string_bytes(hashed.start + 1, 1);
    text += " - ";
    text += to_string_bytes(hashed.start + hashed.length, 1);
    text += "): ";
    text += hashed.digest;
    text += "\r\n\r\n";
}

void write_counts(std::string& text, const DigitOutputResults& digits) {
    if (digits.dec) labeled_line(text, "Dec Counts: ", digits.dec->stats.counts.to_string());
    if (digits.hex) labeled_line(text, "Hex Counts: ", digits.hex->stats.counts.to_string());
    text += kCrlf;
}

void write_hash_lines(std::string& text, const DigitOutputResults& digits) {
    // Fully reduced: 2^61-1 and values just below 2^62 fold to their residue.
    if (digits.dec) {
        labeled_line(text, "Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = ",
             std::to_string(digits.dec->stats.reduced_hash()));
    }
    if (digits.hex) {
        labeled_line(text, "Hex Hash: Floor(|x| * 16^hex) mod (2^61 - 1) = ",
             std::to_string(digits.hex->stats.reduced_hash()));
    }
    text += kCrlf;
}

// The sign carries the verdict: above 0 the digits agree up to that position, 0 means no check,
// below 0 the position of the mismatch is negated. The subtraction is done unsigned, so -5 gives 5
// and even the lowest int64_t, which has no positive counterpart, does not overflow.
std::string spot_check_text(int64_t spot_check) {
    if (spot_check > 0) return "Good through " + to_string_int(spot_check, 1);
    if (spot_check == 0) return "Not Available";
    return "Mismatch at " + to_string_bytes(0 - static_cast<uint64_t>(spot_check), 1);
}

void write_sanity_checks(std::string& text, const ValidationInput& input) {
    labeled_line(text, "Spot Check:                 ", spot_check_text(input.spot_check));
    std::string timer = "Disabled due to checkpoint restart";
    // This text stays for a computation that is not contiguous; the timer check runs only for a
    // contiguous one that has its marks.
    if (input.contiguous) {
        timer = input.marks != nullptr
                    ? timer_check_text(timer_sanity_check(*input.marks, *input.result, *input.system))
                    : timer_check_text(kTimerUnableToValidate);
    }
    labeled_line(text, "Timer Sanity Check:         ", timer);
    labeled_line(text, "Frequency Sanity Check:     ", "Disabled in this version of Kalvenor");
    labeled_line(text, "Reference Clock:            ", input.clocks.clock_source);
    labeled_line(text, "Reference Clock 0:          ", "0");
    labeled_line(text, "Reference Clock 1:          ", to_string_bytes(input.clocks.tsc_reads_per_second, 1));
    labeled_line(text, "Reference Clock 2:          ", to_string_bytes(input.clocks.cpuid_per_second, 1));
    labeled_line(text, "Is Debugger Present:        ", "Unknown");
    labeled_line(text, "Is Contiguous:              ", input.contiguous ? "Yes" : "No");
    // Nothing counts recovered memory errors.
    labeled_line(text, "ECC Recovered Errors:       ", "0");
    labeled_line(text, "Colors:                     ", Console::color_enabled ? "Yes" : "No");
    text += kCrlf;
}

}  // namespace

ReferenceClocks measure_reference_clocks() {
    ReferenceClocks clocks;
    clocks.clock_source = read_clocksource();
    clocks.tsc_reads_per_second = count_tsc_reads_per_second();
    clocks.cpuid_per_second = count_cpuid_per_second();
    return clocks;
}

// A space follows every 10 digits, and every 50 end a line with the position reached, `first`
// being the number of digits before these: with first 900, 100 digits give lines closing with 950
// and 1000. A shorter last line gets a line break but no position, and no digits at all leave the
// heading and a blank line.
std::string last_digits_text(const LastDigits& last) {
    std::string text;
    switch (last.radix) {
        case 10:
            text = "Last Decimal Digits:";
            break;
        case 16:
            text = "Last Hexadecimal Digits:";
            break;
        default:
            text = "Last Digits:";
    }
    text += kCrlf;
    uint64_t walked = 0;
    for (char digit : last.digits) {
        text += digit;
        walked++;
        if (walked % 10 == 0) text += ' ';
        if (walked % 50 == 0) {
            text += " :  ";
            text += to_string_bytes(last.first + walked, 1);
            text += kCrlf;
        }
    }
    if (walked % 50 != 0) text += kCrlf;
    text += kCrlf;
    return text;
}

// `system`, `requested`, `result` and `stopwatch` are used without a test and must be set;
// `framework`, `far_memory`, `marks` and `event_log` may be null.
ValidationFile::ValidationFile(const ValidationInput& input) : m_name(input.name) {
    std::string& text = m_body;
    // The byte-order mark is part of the sealed bytes: check_integrity refuses a body that does
    // not begin with it.
    text = "\xEF\xBB\xBF";
    write_preamble(text, input);
    text += describe_system(*input.system);
    write_validation_header(text, input);
    write_run_settings(text, input);
    text += "Configuration Dump:\r\n";
    text += input.config_dump;
    text += kCrlf;
    write_timing(text, input);
    // A result without digits is written like one with neither radix, so the later sections still
    // follow.
    const DigitOutputResults empty;
    const DigitOutputResults& digits = input.result->digits ? *input.result->digits : empty;
    write_last_digits(text, digits);
    write_sha256_line(text, digits);
    write_counts(text, digits);
    write_hash_lines(text, digits);
    write_sanity_checks(text, input);
    text += "Event Log:\r\n";
    if (input.event_log != nullptr) text += *input.event_log;
    text += kCrlf;
    // The validator ends the body at the last line feed followed by these four dashes. The CR LF
    // before them puts them on their own line whatever the log ends in, and nothing may be
    // appended after them: the seal would then cover more than the validator cuts out.
    text += "----";
    m_trailer = validation_trailer(m_body);
}

// Local time in whole seconds, as 15 characters. tm_mon counts from 0 and tm_year from 1900, hence
// the additions.
std::string validation_time_stamp() {
    const std::time_t now = static_cast<std::time_t>(real_time_now_ns() / 1000000000);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

std::string save_validation_file(const ValidationFile& file, const std::string& folder,
                                 const std::function<void(const std::string&)>& before_publish) {
    const std::string stem = join_path(folder, file.name() + " - " + validation_time_stamp());
    std::string path = stem + ".txt";
    {
        // Staged: a run that fails halfway leaves neither a torn file nor an
        // earlier one damaged.
        RawFile out(0, path, RawFile::Staged{}, false);
        out.store(file.body().data(), 0, file.body().size(), true);
        out.store(file.trailer().data(), file.body().size(), file.trailer().size(), true);
        // Runs in one folder in the same second each keep their own file: a
        // name is taken only while it is free, never replaced.
        int n = 2;
        // The plain name is tried first, then " (2)" up to " (999)"; when that is taken too, n is
        // 1000 and the error is raised.
        for (;;) {
            // The callback hears of a name before the file appears under it, and only if the name
            // looks free. Another process can still take it in between; publish_new then fails and
            // the callback runs again for the next free name, so it must not treat a name as
            // final.
            if (before_publish && !file_exists(path)) before_publish(path);
            if (out.publish_new(path)) break;
            if (n == 1000) FileIO::throw_path_error(EEXIST, "save_validation_file()", path, "Unable to create file.");
            path = stem + " (" + std::to_string(n++) + ").txt";
        }
        out.close(true);
    }
    Console::print("Validation File: ", 'G');
    Console::println_color(path, 'P');
    Console::set_color('w');
    return path;
}

}  // namespace kvp
