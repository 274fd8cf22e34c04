// Start-up registration of the multiplication algorithm objects and the
// build of the four global algorithm tables.
#pragma once

#include "multiply/algorithm_table.h"

namespace kvp {

// The start-up lists: BKT and FFT, then the transform modules that serve the
// start-up tables, by their largest products; the far-memory list holds
// those modules alone.
const AlgorithmList& basic_algorithm_list();
const AlgorithmList& swap_algorithm_list();

// Runs once on the start-up thread, right after the module tables: makes the
// algorithm objects (BKT and FFT in memory for both word sizes; HNT in memory
// and in far memory for both; each registered transform module in memory and,
// when it has a far-memory form, in far memory for both), registers them by
// tag and builds mul_table_basic32, mul_table_basic64, mul_table_swap32 and
// mul_table_swap64 from the start-up lists. A second call does nothing.
void register_multiplication_algorithms();

}  // namespace kvp
