/*
 * Swaps a test's algorithm for that of the first row in the far-memory 64-bit table whose
 * threshold reaches 2N, raising when none does.
 */
#include "stress/stress_multiply_test.h"

#include "core/raise.h"
#include "multiply/algorithm_table.h"

namespace kvp {

void StressMultiplyTest::revert_to_default_algorithm() {
    reverted = true;
    const uint64_t length = 2 * N;
    for (const AlgorithmTable::Row& row : mul_table_swap64().rows()) {
        if (row.threshold >= length) {
            algorithm = row.algorithm;
            return;
        }
    }
    throw_limit_exceeded("AlgorithmTable::get_algorithm()", "", 0, length);
}

}  // namespace kvp
