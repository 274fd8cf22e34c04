// The form of a module's tuned-rows file (<prefix>_tuned_rows.h in the
// module's folder, <prefix>_tuned_rows in it): opening lines that name the
// tuning run, its date, compiler and processor, then the rows in increasing
// cbitlen. The tuning run (tune_module_*) writes the whole file in this form.
#pragma once

#include <array>
#include <cstddef>

#include "multiply/param_row.h"

namespace kvp {

template <size_t N>
using TunedRows = std::array<ParamRow, N>;

}  // namespace kvp
