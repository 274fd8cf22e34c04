// Start-up registration of the multiplication algorithm objects and the
// build of the four global algorithm tables.
#pragma once

namespace kvp {

// Runs once on the start-up thread, right after the module tables: makes the
// 22 algorithm objects (BKT, FFT and N32 in memory for both word sizes; N64,
// HNT, VST and C17 in memory and in far memory for both), registers them by
// tag and builds mul_table_basic32, mul_table_basic64, mul_table_swap32 and
// mul_table_swap64 from the start-up lists. A second call does nothing.
void register_multiplication_algorithms();

}  // namespace kvp
