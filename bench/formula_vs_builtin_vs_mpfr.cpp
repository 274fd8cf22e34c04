// User formulas beside the built-in constants and MPFR: sqrt(2) as the
// formula {Sqrt : 2} and as "custom sqrt:2", the golden ratio as (1 +
// sqrt 5) / 2 by LinearCombination and Shift and as "custom goldenratio",
// AGM(1, sqrt 2) as a formula beside mpfr_agm.
//
//   bench_formula_vs_builtin_vs_mpfr <kalvenor executable> [digits ...]
//
// Default digit counts 10^6 and 10^7 ("1e6" is accepted); the columns are
// formula_rows.h's. The formula files are written to a temporary folder of
// their own and named by absolute path. Exit code 1 when a run failed or
// fewer digits than asked agree.
#include <gmp.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formula_rows.h"

namespace {

struct Formula {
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

const Formula formulas[] = {
    {"sqrt(2)", "sqrt2", "{ Sqrt : 2 }", "sqrt:2", [](mpfr_ptr x) { mpfr_sqrt_ui(x, 2, MPFR_RNDN); }},
    {"golden ratio", "phi", "{ Shift : [{ LinearCombination : [[1 1] [1 { Sqrt : 5 }]] } -1] }", "goldenratio",
     mpfr_golden_ratio},
    {"AGM(1,sqrt2)", "agm", "{ AGM : { Sqrt : 2 } }", nullptr, mpfr_agm_root2},
};

std::string formula_file_text(const Formula& formula) {
    return std::string("{ NameShort : \"") + formula.file + "\" NameLong : \"" + formula.label +
           "\" AlgorithmShort : \"Formula\" AlgorithmLong : \"Formula\" Formula : " + formula.formula + " }";
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    std::string folder = (fs::temp_directory_path() / "kalvenor-formulas-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    std::vector<kvp::bench::FormulaRow> rows;
    for (const Formula& formula : formulas) {
        std::ofstream(fs::path(folder) / (std::string(formula.file) + ".cfg")) << formula_file_text(formula);
        rows.push_back({formula.label, "custom:" + (fs::path(folder) / formula.file).string(), formula.builtin,
                        formula.compute});
    }
    const bool ok = kvp::bench::run_formula_rows(executable, rows, kvp::bench::digit_counts(argc, argv));
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
