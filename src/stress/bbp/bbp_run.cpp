/*
 * Turns a session into a finished extraction and prints it. run_bbp() picks the formula and builds
 * its list of families, each a sum of 2^(c k + d) / (a k + b) to add or subtract;
 * run_bbp_formula() sums them one after another into a single accumulator, timing the whole. The
 * process-wide warning count is read before and after the sums, and if it has changed the digits
 * are printed as untrusted and an exception follows.
 */
#include "stress/bbp/bbp_run.h"

#include <string>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"
#include "stress/bbp/bbp_coefficient_warnings.h"
#include "stress/bbp/bbp_settings.h"
#include "stress/bbp/fraction_float.h"

namespace kvp {

namespace {

BbpFamily bbp_family(uint64_t a, uint64_t b, int64_t c, int64_t d, bool add) {
    return BbpFamily{BBPv2::Term{a, b, c, d}, add};
}

void run_bbp_session(const BBPSession& session, const char* formula_name, const std::vector<BbpFamily>& families) {
    Console::print_label_value_line("Formula", formula_name, 'G');
    Console::println();
    // Copied by index, in the order of the three modes.
    const BbpModeFlags modes = {session.mode_enabled[0], session.mode_enabled[1], session.mode_enabled[2]};
    run_bbp_formula(modes, families, session.hex_offset, session.digits, session.terms, session.words,
                    session.threads, session.pin_threads);
}

}  // namespace

std::vector<BbpFamily> bbp_4term_families(uint64_t hex_offset) {
    // The offset bound of the settings keeps 4N within a signed word.
    const int64_t n4 = static_cast<int64_t>(4 * hex_offset);
    // Each row is one fraction of the formula times 16^N, with powers of two moved out of the
    // divisor so that it is odd: 2 / (8k+4) becomes 2^-1 / (2k+1), hence 2, 1 and n4 - 1. The
    // factor 16^-k is the -4 per term.
    return {
        bbp_family(8, 1, -4, n4 + 2, true),
        bbp_family(2, 1, -4, n4 - 1, false),
        bbp_family(8, 5, -4, n4, false),
        bbp_family(4, 3, -4, n4 - 1, false),
    };
}

std::vector<BbpFamily> bbp_7term_families(uint64_t hex_offset) {
    const int64_t n4 = static_cast<int64_t>(4 * hex_offset);
    // The sign (-1)^k is removed by giving even and odd k families of their own, so the 7
    // fractions make 14 rows with doubled divisor steps and 2^-20 per term. For -2^-1 / (4k+1),
    // even k gives 8k+1 with n4 - 1, subtracted; odd k gives 8k+5 with ten more bits taken off, n4
    // - 11, added.
    return {
        bbp_family(8, 1, -20, n4 - 1, false),
        bbp_family(8, 3, -20, n4 - 6, false),
        bbp_family(8, 5, -20, n4 - 11, true),
        bbp_family(8, 7, -20, n4 - 16, true),
        bbp_family(20, 1, -20, n4 + 2, true),
        bbp_family(20, 3, -20, n4, false),
        bbp_family(20, 5, -20, n4 - 4, false),
        bbp_family(20, 7, -20, n4 - 4, false),
        bbp_family(20, 9, -20, n4 - 6, true),
        bbp_family(20, 11, -20, n4 - 8, false),
        bbp_family(20, 13, -20, n4 - 10, true),
        bbp_family(20, 15, -20, n4 - 14, true),
        bbp_family(20, 17, -20, n4 - 14, true),
        bbp_family(20, 19, -20, n4 - 16, false),
    };
}

// A formula value other than the two throws before anything is printed.
void run_bbp(const BBPSession& session) {
    if (session.formula == bbp_formula_4term) {
        run_bbp_session(session, " Original 4-term BBP", bbp_4term_families(session.hex_offset));
    } else if (session.formula == bbp_formula_7term) {
        run_bbp_session(session, " Bellard's 7-term BBP", bbp_7term_families(session.hex_offset));
    } else {
        throw_invalid_parameters("run_bbp()", "Invalid Algorithm");
    }
}

void run_bbp_formula(const BbpModeFlags& modes, const std::vector<BbpFamily>& families, uint64_t hex_offset,
                     uint64_t digits, uint64_t terms, uint64_t words, uint64_t threads, bool pin_threads) {
    Console::print_labeled_line_commas(22, "Hexadecimal Offset:", static_cast<int64_t>(hex_offset), 'G');
    Console::print_labeled_line_commas(22, "Digits to Compute:", static_cast<int64_t>(digits), 'G');
    Console::println();
    Console::print_labeled_commas(12, "Threads:", static_cast<int64_t>(threads), 'Y');
    if (pin_threads) Console::print("  (pinned to cores)", 'T');
    Console::println();
    Console::println();
    Console::print_labeled_line_commas(22, "Terms Needed:", static_cast<int64_t>(terms), 'G');
    Console::print_labeled_commas(22, "Internal Precision:", static_cast<int64_t>(8 * words), 'G');
    Console::print(" Hexadecimal Digits");
    Console::println();
    Console::println();
    Console::print_label_value_line("Start Time", local_date_string(), 'Y');
    Console::println();

    // The modes warn when a divisor passes their limit; such a sum is
    // garbage, so its digits must not be shown as correct.
    const uint64_t warnings_before = BBPv2::coefficient_warning_count.load();
    // Starts once for all families; each one adds to or subtracts from the same fraction, so only
    // the final state holds the digits.
    FractionFloat accumulator(words);
    {
        // Lives in this block only, so the progress status is gone before the digits are printed.
        LinearConsoleStatus progress(79, 0.1);
        const WallTime start = wall_clock_now();
        Stopwatch stopwatch;
        stopwatch.start();
        for (const BbpFamily& f : families) {
            sum_bbp_term_family(accumulator, &progress, modes, f.term, f.add, terms, threads, pin_threads);
            Console::println();
        }
        stopwatch.stop();
        Console::print_label_value_line("End Time", local_date_string(), 'Y');
        Console::println();
        Console::print("Total Time:    ");
        Console::println_duration('G', wall_interval(start, wall_clock_now()));
        Console::println();
        print_cpu_utilization(stopwatch);
    }
    // Compared with the count at the start and not with 0, so warnings from an earlier run in the
    // same process do not spoil this one.
    const bool trusted = BBPv2::coefficient_warning_count.load() == warnings_before;

    // Passing 0 as the number of digits is how an untrusted result is shown: no digit then counts
    // as requested.
    print_bbp_legend(trusted ? digits : 0);
    print_bbp_digits(hex_offset, accumulator.to_hex_string(), trusted ? digits : 0);
    if (!trusted) {
        // Thrown after the printing, so the digits can still be seen while the caller learns that
        // the run failed.
        throw AlgorithmFailedException("run_bbp_formula()",
                                       "A summation exceeded its coefficient limit. No digit can be trusted.");
    }
}

void print_bbp_legend(uint64_t digits) {
    // Without colours the legend has to say in words how many digits count, or that none do; with
    // colours it is the same text for every count.
    if (!Console::color_enabled) {
        if (digits == 0) {
            Console::print("None of the digits below can be trusted.");
        } else {
            Console::print("The first " + to_string_commas(digits) +
                           " digits below are the requested ones and should be correct;");
            Console::println();
            Console::print("the rest are extra working precision and may not be correct.");
        }
        Console::println();
        Console::println();
        return;
    }
    Console::print("Green", 'g');
    Console::print(" = Requested digits that should be correct.", 'w');
    Console::println();
    Console::print("Red  ", 'r');
    Console::print(" = Extra working precision. May not be correct.", 'w');
    Console::println();
    Console::println();
}

void print_bbp_digits(uint64_t hex_offset, std::string_view text, uint64_t digits) {
    Console::print("Hexadecimal Digits starting from: 16^-");
    // Offset N skips N digits, so the first one shown has the weight 16^-(N+1); offset 0 starts at
    // 16^-1.
    Console::print(std::to_string(hex_offset + 1));
    Console::println();
    for (uint64_t p = 0, chunk = 0; p < text.size(); p += 8, chunk++) {
        // Eight groups of 8 make a line of 64 digits.
        if (chunk % 8 == 0) {
            Console::println();
            Console::print("  ");
        }
        const std::string_view group = text.substr(p, 8);
        // Uses the group's real size, since the last one may be shorter than 8.
        const uint64_t e = p + group.size();
        // With 20 digits requested the groups at 0 and 8 are green, the one at 16 is split into 4
        // green and 4 red, and later ones are red. With 0 requested all are red.
        if (e <= digits) {
            Console::print(group, 'g');
        } else if (p < digits) {
            Console::print(group.substr(0, digits - p), 'g');
            Console::print(group.substr(digits - p), 'r');
        } else {
            Console::print(group, 'r');
        }
        Console::print(" ");
    }
    Console::set_color('w');
    Console::println();
    Console::println();
}

}  // namespace kvp
