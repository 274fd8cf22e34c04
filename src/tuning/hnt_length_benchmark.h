// Developer benchmark of the Hybrid NTT at every length of one of its row
// tables.
#pragma once

#include <cstdint>

namespace kvp {

struct HybridNttRow;

namespace MulTest {
// Asks for a minimum length, a memory limit, threads and a time per length,
// then times every row from the minimum on, one line per row, until a row's
// single instance no longer fits the limit.
void prompt_memory_limit(const HybridNttRow* rows, uint64_t row_count);
}  // namespace MulTest

// The two entries: the primary and the secondary row table.
void hnt_length_benchmark_primary();
void hnt_length_benchmark_secondary();

}  // namespace kvp
