// The stress test's multiplication component, as far as the multiplication
// framework touches it: the operand length, the algorithm the test runs and
// whether it fell back to the default one.
#pragma once

#include <cstdint>

namespace kvp {

class MulAlgorithmBase;

struct StressMultiplyTest {
    uint64_t N = 0;                                // operand length in words
    const MulAlgorithmBase* algorithm = nullptr;   // not owned
    bool reverted = false;

    // Called when the configured algorithm cannot build a multiplier for 2N:
    // takes the far-memory 64-bit table's algorithm for 2N instead. Raises
    // LimitExceededException "AlgorithmTable::get_algorithm()" when no row
    // reaches 2N (the flag is set all the same).
    void revert_to_default_algorithm();
};

}  // namespace kvp
