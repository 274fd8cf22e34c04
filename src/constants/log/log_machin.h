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

// An empty number over the next `words` words of `space`, which then
// begins after them.
BigFloat<uint64_t> cut_number(AlignedBufferC& space, uint64_t words);

// "<c> ArcCoth( <x> ):", c in signed decimal.
std::string arccoth_term_line(uint64_t x, int64_t c);

// The (argument, coefficient) pairs of a formula record, in its order.
LogMachinFormula machin_formula(const TermList& formula);

// log 2 = 18 ArcCoth(26) - 2 ArcCoth(4801) + 8 ArcCoth(8749), the primary
// formula of 2 at every precision.
LogMachinFormula log2_primary_formula();

}  // namespace kvp
