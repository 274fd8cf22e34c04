// The table the benchmarks of formula files print: each row runs one
// formula file and, when it has one, the built-in constant it equals, each
// as "custom <constant> -dec:<digits> -hex:0 -TD:8" in a fresh temporary
// folder, beside MPFR on one thread at the digits' precision plus 64 bits.
//
// "formula" and "built-in" are the "Total Computation Time:" each prints,
// "wall" the formula run's whole life; "MPFR value" the value, "MPFR str"
// mpfr_get_str, "MPFR" both. "formula/built-in" and "formula/MPFR" are time
// ratios (below 1: the formula is faster); "digits agree" counts the leading
// digits the formula's file and MPFR's string share (the built-in run's
// digits, marked "vs built-in", where MPFR would take hours: its Zeta(3)
// time grows with the square of the digits).
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpfr_digits.h"
#include "program_runs.h"

namespace kvp::bench {

struct FormulaRow {
    const char* label;
    std::string formula;   // "custom" argument of the formula file ("custom:<path or name>")
    const char* builtin;   // "custom" argument of the built-in constant, or null
    void (*compute)(mpfr_ptr x);
    // Above this many digits MPFR is not run (0: no limit) and the digits
    // are compared with the built-in run's.
    uint64_t mpfr_max_digits = 0;
};

inline ProgramRun run_custom(const std::string& executable, const std::string& constant, uint64_t digits) {
    return run_program(executable, {"custom", constant, "-dec:" + std::to_string(digits), "-hex:0", "-TD:8"});
}

// Prints the table for every digit count and row; false when a run failed
// or fewer digits than asked agree with MPFR's.
inline bool run_formula_rows(const std::string& executable, const std::vector<FormulaRow>& rows,
                             const std::vector<uint64_t>& counts) {
    constexpr uint64_t kGuardDigits = 10;
    std::printf("%-13s %9s %8s %8s %8s %10s %8s %8s %16s %12s %s\n", "constant", "digits", "formula", "wall",
                "built-in", "MPFR value", "MPFR str", "MPFR", "formula/built-in", "formula/MPFR", "digits agree");
    std::fflush(stdout);
    bool failed = false;
    for (uint64_t digits : counts) {
        for (const FormulaRow& row : rows) {
            const bool with_mpfr = row.mpfr_max_digits == 0 || digits <= row.mpfr_max_digits;
            double value_seconds = -1, string_seconds = -1;
            std::string theirs;
            if (with_mpfr) theirs = mpfr_decimal_digits(row.compute, digits, kGuardDigits, value_seconds, string_seconds);
            const double mpfr_seconds = with_mpfr ? value_seconds + string_seconds : -1;
            const ProgramRun formula = run_custom(executable, row.formula, digits);
            double builtin_seconds = -1;
            std::string builtin_failure;
            if (row.builtin != nullptr) {
                ProgramRun builtin = run_custom(executable, row.builtin, digits);
                builtin_seconds = builtin.failure.empty() ? builtin.computation_seconds : -1;
                builtin_failure = builtin.failure;
                if (!with_mpfr) theirs = std::move(builtin.digits);
            }
            const uint64_t agree = formula.failure.empty() ? common_prefix(formula.digits, theirs) : 0;
            const uint64_t integer_digits = formula.digits.size() > digits ? formula.digits.size() - digits : 1;
            const bool ok = formula.failure.empty() && builtin_failure.empty() && agree >= integer_digits + digits;
            failed = failed || !ok;
            char builtin_text[32] = "-";
            char ratio_text[32] = "-";
            if (builtin_seconds >= 0) {
                std::snprintf(builtin_text, sizeof builtin_text, "%.3f", builtin_seconds);
                if (formula.failure.empty()) {
                    std::snprintf(ratio_text, sizeof ratio_text, "%.3f", formula.computation_seconds / builtin_seconds);
                }
            }
            char mpfr_text[3][32] = {"-", "-", "-"};
            char mpfr_ratio_text[32] = "-";
            if (with_mpfr) {
                std::snprintf(mpfr_text[0], sizeof mpfr_text[0], "%.3f", value_seconds);
                std::snprintf(mpfr_text[1], sizeof mpfr_text[1], "%.3f", string_seconds);
                std::snprintf(mpfr_text[2], sizeof mpfr_text[2], "%.3f", mpfr_seconds);
                if (formula.failure.empty()) {
                    std::snprintf(mpfr_ratio_text, sizeof mpfr_ratio_text, "%.4f",
                                  formula.computation_seconds / mpfr_seconds);
                }
            }
            std::printf("%-13s %9llu %8.3f %8.3f %8s %10s %8s %8s %16s %12s %llu%s%s%s%s\n", row.label,
                        static_cast<unsigned long long>(digits), formula.computation_seconds, formula.wall_seconds,
                        builtin_text, mpfr_text[0], mpfr_text[1], mpfr_text[2], ratio_text, mpfr_ratio_text,
                        static_cast<unsigned long long>(agree), with_mpfr ? "" : " vs built-in", ok ? "" : "  (SHORT)",
                        formula.failure.empty() ? "" : ("  (formula: " + formula.failure + ")").c_str(),
                        builtin_failure.empty() ? "" : ("  (built-in: " + builtin_failure + ")").c_str());
            std::fflush(stdout);
        }
    }
    return !failed;
}

// The digit counts of the command line after the executable ("1e6" is
// accepted); 10^6 and 10^7 when none are given.
inline std::vector<uint64_t> digit_counts(int argc, char** argv) {
    std::vector<uint64_t> counts;
    for (int i = 2; i < argc; i++) counts.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (counts.empty()) counts = {1000000, 10000000};
    return counts;
}

}  // namespace kvp::bench
