// The example formula files of "Custom Formulas/" with the value each gives,
// for the whole-program tests that run them in memory and in swap mode.
#pragma once

#include <mpfr.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/zeta3_oracle.h"

namespace kvp::test {

inline std::string sample_path(const std::string& name) {
    return std::string(KALVENOR_SOURCE_DIR) + "/Custom Formulas/" + name + ".cfg";
}

struct SampleFormula {
    const char* name;
    void (*set)(mpfr_ptr);
};

inline void PrintTo(const SampleFormula& s, std::ostream* out) { *out << s.name; }

inline void sample_pi(mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }

inline constexpr SampleFormula sample_formulas[] = {
    {"pi-machin", sample_pi},
    {"pi-chudnovsky", sample_pi},
    {"pi-bbp", sample_pi},
    {"pi-lemniscate", sample_pi},
    // MPFR's own zeta(3) takes seconds at large sizes; the oracle's series, not.
    {"zeta3-apery", set_zeta3},
    {"catalan", [](mpfr_ptr x) { mpfr_const_catalan(x, MPFR_RNDN); }},
    {"bessel-j0",
     [](mpfr_ptr x) {
         mpfr_set_ui(x, 2, MPFR_RNDN);
         mpfr_j0(x, x, MPFR_RNDN);
     }},
    {"log2-machin", [](mpfr_ptr x) { mpfr_const_log2(x, MPFR_RNDN); }},
    {"log10-agm", [](mpfr_ptr x) { mpfr_log_ui(x, 10, MPFR_RNDN); }},
};

// A test name of a sample: its name with '_' for '-'.
inline std::string sample_test_name(const ::testing::TestParamInfo<SampleFormula>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

}  // namespace kvp::test
