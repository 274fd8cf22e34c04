/*
 * Holds the display text of the two formulas and prints a picture line by line between two line
 * breaks; the menu takes the names and pictures from here, while run_bbp() passes name strings of
 * its own.
 */
#include "stress/bbp/bbp_pictures.h"

#include "core/console.h"
#include "stress/bbp/bbp_settings.h"

namespace kvp {

namespace {

constexpr BbpFormulaText bbp_four_term_text = {
    "Original 4-term BBP",
    {
        "         inf   1  (  4      2      1      1   )",
        "    Pi = SUM ---- ( ---- - ---- - ---- - ---- )",
        "         k=0 16^k ( 8k+1   8k+4   8k+5   8k+6 )",
    },
};

constexpr BbpFormulaText bbp_seven_term_text = {
    "Bellard's 7-term BBP",
    {
        "         inf (-1)^k (   2^-1   2^-6    2^2      1     2^-4    2^-4    2^-6  )",
        "    Pi = SUM ------ ( - ---- - ---- + ----- - ----- - ----- - ----- + ----- )",
        "         k=0 1024^k (   4k+1   4k+3   10k+1   10k+3   10k+5   10k+7   10k+9 )",
    },
};

}  // namespace

// The reference points to constants with static lifetime, so callers may keep it.
const BbpFormulaText& bbp_formula_text(int32_t formula) {
    return formula == bbp_formula_4term ? bbp_four_term_text : bbp_seven_term_text;
}

void print_bbp_formula(int32_t formula, char color) {
    Console::println();
    for (const char* line : bbp_formula_text(formula).picture) Console::println_color(line, color);
    Console::println();
}

}  // namespace kvp
