// User formulas beside the built-in constants and MPFR: sqrt(2) as the
// formula {Sqrt : 2} and as "custom sqrt:2", the golden ratio as (1 +
// sqrt 5) / 2 by LinearCombination and Shift and as "custom goldenratio",
// AGM(1, sqrt 2) as a formula beside mpfr_agm.
//
//   bench_formula_vs_builtin_vs_mpfr <kalvenor executable> [digits ...]
//
// Default digit counts 10^6 and 10^7 ("1e6" is accepted). Each of our runs is
// "custom <constant> -dec:<digits> -hex:0 -TD:8" in a fresh temporary folder
// (the formula files are written to one of their own and named by absolute
// path); "formula" and "built-in" are the "Total Computation Time:" each
// prints, "wall" the formula run's whole life. MPFR computes the value on one
// thread at the digits' precision plus 64 bits ("MPFR value"), then
// mpfr_get_str ("MPFR str"); "MPFR" is both together. "formula/built-in" and
// "formula/MPFR" are time ratios (below 1: the formula is faster); "digits
// agree" counts the leading digits the formula's file and MPFR's string
// share. Exit code 1 when a run failed or fewer digits than asked agree.
#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mpfr_digits.h"
#include "program_runs.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvp::bench::common_prefix;
using kvp::bench::mpfr_decimal_digits;

constexpr uint64_t kGuardDigits = 10;

struct Row {
    const char* label;
    const char* file;      // formula file name
    const char* formula;   // its "Formula" value
    const char* builtin;   // "custom" argument of the built-in constant, or null
    void (*compute)(mpfr_ptr x);
};

void mpfr_golden_ratio(mpfr_ptr x) {
    mpfr_sqrt_ui(x, 5, MPFR_RNDN);
    mpfr_add_ui(x, x, 1, MPFR_RNDN);
    mpfr_div_2ui(x, x, 1, MPFR_RNDN);
}

void mpfr_agm_root2(mpfr_ptr x) {
    mpfr_t root;
    mpfr_init2(root, mpfr_get_prec(x));
    mpfr_sqrt_ui(root, 2, MPFR_RNDN);
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_agm(x, x, root, MPFR_RNDN);
    mpfr_clear(root);
}

const Row rows[] = {
    {"sqrt(2)", "sqrt2", "{ Sqrt : 2 }", "sqrt:2", [](mpfr_ptr x) { mpfr_sqrt_ui(x, 2, MPFR_RNDN); }},
    {"golden ratio", "phi", "{ Shift : [{ LinearCombination : [[1 1] [1 { Sqrt : 5 }]] } -1] }", "goldenratio",
     mpfr_golden_ratio},
    {"AGM(1,sqrt2)", "agm", "{ AGM : { Sqrt : 2 } }", nullptr, mpfr_agm_root2},
};

std::string formula_file_text(const Row& row) {
    return std::string("{ NameShort : \"") + row.file + "\" NameLong : \"" + row.label +
           "\" AlgorithmShort : \"Formula\" AlgorithmLong : \"Formula\" Formula : " + row.formula + " }";
}

kvp::bench::ProgramRun run_ours(const std::string& executable, const std::string& constant, uint64_t digits) {
    return kvp::bench::run_program(executable,
                                   {"custom", constant, "-dec:" + std::to_string(digits), "-hex:0", "-TD:8"});
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    std::vector<uint64_t> counts;
    for (int i = 2; i < argc; i++) counts.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (counts.empty()) counts = {1000000, 10000000};

    std::string formulas = (fs::temp_directory_path() / "kalvenor-formulas-XXXXXX").string();
    if (mkdtemp(formulas.data()) == nullptr) return 1;
    for (const Row& row : rows) {
        std::ofstream(fs::path(formulas) / (std::string(row.file) + ".cfg")) << formula_file_text(row);
    }

    std::printf("%-13s %9s %8s %8s %8s %10s %8s %8s %16s %12s %s\n", "constant", "digits", "formula", "wall",
                "built-in", "MPFR value", "MPFR str", "MPFR", "formula/built-in", "formula/MPFR", "digits agree");
    std::fflush(stdout);
    bool failed = false;
    for (uint64_t digits : counts) {
        for (const Row& row : rows) {
            double value_seconds = 0, string_seconds = 0;
            const std::string theirs =
                mpfr_decimal_digits(row.compute, digits, kGuardDigits, value_seconds, string_seconds);
            const double mpfr_seconds = value_seconds + string_seconds;
            const kvp::bench::ProgramRun formula =
                run_ours(executable, "custom:" + (fs::path(formulas) / row.file).string(), digits);
            double builtin_seconds = -1;
            std::string builtin_failure;
            if (row.builtin != nullptr) {
                const kvp::bench::ProgramRun builtin = run_ours(executable, row.builtin, digits);
                builtin_seconds = builtin.failure.empty() ? builtin.computation_seconds : -1;
                builtin_failure = builtin.failure;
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
            std::printf("%-13s %9llu %8.3f %8.3f %8s %10.3f %8.3f %8.3f %16s %12.4f %llu%s%s%s\n", row.label,
                        static_cast<unsigned long long>(digits), formula.computation_seconds, formula.wall_seconds,
                        builtin_text, value_seconds, string_seconds, mpfr_seconds, ratio_text,
                        formula.failure.empty() ? formula.computation_seconds / mpfr_seconds : 0.0,
                        static_cast<unsigned long long>(agree), ok ? "" : "  (SHORT)",
                        formula.failure.empty() ? "" : ("  (formula: " + formula.failure + ")").c_str(),
                        builtin_failure.empty() ? "" : ("  (built-in: " + builtin_failure + ")").c_str());
            std::fflush(stdout);
        }
    }
    fs::remove_all(formulas);
    return failed ? 1 : 0;
}
