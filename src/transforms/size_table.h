// The finish of a tuning run's parameter rows: a table a length can be looked
// up in, longest rows last, with no row whose spectrum is larger than that of
// a row supporting at least the same length.
#pragma once

#include <vector>

#include "multiply/param_record.h"

namespace kvp {
struct ModuleDescriptor;
}

namespace kvp::SizeTable {

// Sorts the rows by length, then mode and the three block parameters, drops
// every dominated row (clearing it first) and every row of length 0. The
// spectrum cost of a row is mode * base * U * 2^point_levels, U the module's
// unit bits.
void finalize(std::vector<ParamRecord>& table, const ModuleDescriptor& module);

}  // namespace kvp::SizeTable
