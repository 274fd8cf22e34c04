// Constants by series that formula files define, beside the built-in
// constants and MPFR: Pi by the example file pi-chudnovsky (a user
// hypergeometric series) beside "custom pi" and mpfr_const_pi; Zeta(3) by a
// formula of the built-in Wedeniwski series node, (S + 12463) / 10368,
// beside "custom zeta3" and mpfr_zeta_ui.
//
//   bench_formula_series_vs_mpfr <kalvenor executable> [digits ...]
//
// Default digit counts 10^6 and 10^7 ("1e6" is accepted); ours run on eight
// threads, MPFR on one; the columns are formula_rows.h's. MPFR's Zeta(3)
// runs up to 10^6 digits (about ten minutes there); beyond, the formula's
// digits are compared with the built-in constant's. pi-chudnovsky is
// the copy of "Custom Formulas/" the build puts beside the executable, found
// there by name. Exit code 1 when a run failed or fewer digits than asked
// agree.
#include <gmp.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formula_rows.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::printf("usage: %s <kalvenor executable> [digits ...]\n", argv[0]);
        return 1;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    std::string folder = (fs::temp_directory_path() / "kalvenor-formulas-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return 1;
    const fs::path zeta3 = fs::path(folder) / "zeta3-wedeniwski.cfg";
    std::ofstream(zeta3) << "{ NameShort : \"Zeta(3)\" NameLong : \"Zeta(3)\" AlgorithmShort : \"Wedeniwski\" "
                            "AlgorithmLong : \"Wedeniwski\" Formula : { SeriesZeta3Wedeniwski : { "
                            "CoefficientP : 1 CoefficientQ : 12463 CoefficientD : 10368 } } }";
    const std::vector<kvp::bench::FormulaRow> rows = {
        {"Pi", "custom:pi-chudnovsky", "pi", [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }},
        {"Zeta(3)", "custom:" + zeta3.string(), "zeta3", [](mpfr_ptr x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); },
         1000000},
    };
    const bool ok = kvp::bench::run_formula_rows(executable, rows, kvp::bench::digit_counts(argc, argv));
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
