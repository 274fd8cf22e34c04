// The two BBP formulas of Pi as the screens show them: their names and
// their three-line pictures.
#pragma once

#include <array>
#include <cstdint>

namespace kvp {

struct BbpFormulaText {
    const char* name;
    std::array<const char*, 3> picture;
};

// Formula 0 gives the 4-term text; every other value the 7-term one, as the
// run picks its formula.
const BbpFormulaText& bbp_formula_text(int32_t formula);

// A new line, the three lines of the picture in the colour, a new line.
void print_bbp_formula(int32_t formula, char color);

}  // namespace kvp
