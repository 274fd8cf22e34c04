// Logarithms of integers by Machin-like formulas in memory: the runs of
// ArcCothAdd_Taylor_BigFloatR and Log_Machin_BigFloatR (declared with their
// figures in series/planning/series_evaluators.h), the term line they print
// and the formula records they are built from.
#pragma once

#include <cstdint>
#include <string>

#include "series/planning/series_evaluators.h"

namespace kvp {

struct TermList;

// "<c> ArcCoth( <x> ):", c in signed decimal.
std::string arccoth_term_line(uint64_t x, int64_t c);

// The (argument, coefficient) pairs of a formula record, in its order.
LogMachinFormula machin_formula(const TermList& formula);

// The primary or secondary formula of log n derived for `words` words; a
// derivation failure is AlgorithmFailedException ("Log_Machin_BigFloatR()",
// its text).
LogMachinFormula derived_log_formula(uint64_t n, bool primary, uint64_t words);

}  // namespace kvp
