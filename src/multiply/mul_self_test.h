// A timed self-test of one multiplication algorithm: the largest square that
// fits a memory limit, repeated for a given time through the algorithm's own
// multiply, every product checked against the residue its square must have.
//
// The three operations take the algorithm as their first argument (free
// functions: the algorithm objects stay as they are). Both word sizes.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W>
class MulAlgorithm;

enum class SelfTestResult : uint32_t {
    passed = 0,   // every product checked out
    failed = 1,   // a wrong product or a library exception
    not_run = 2,  // too little memory: no product ran, so nothing was shown
};

struct SelfTestMemory {
    uint64_t per_run = 0;  // one product plus the algorithm's scratch
    uint64_t total = 0;    // operand, tables and `tasks` runs
};

// The memory figures of a test with product length n (words of W) and
// `tasks` tasks, all multiples of 64 bytes.
template <typename W>
SelfTestMemory self_test_memory(const MulAlgorithm<W>& algorithm, uint64_t n, uint64_t tasks);

// The largest product length whose total fits `limit`, or 0 after printing
// "<tag> Test: " and "Insufficient memory to run this test.".
template <typename W>
uint64_t fit_self_test(const MulAlgorithm<W>& algorithm, uint64_t limit, uint64_t tasks);

// Runs the test in `block` (64-byte aligned, at least the total bytes of
// the length that fits `limit`; it stays the caller's) for `seconds`; at
// least one product runs whenever the memory allows one.
template <typename W>
SelfTestResult mul_algorithm_self_test(const MulAlgorithm<W>& algorithm, void* block, uint64_t limit,
                                       double seconds);

extern template SelfTestMemory self_test_memory<uint32_t>(const MulAlgorithm<uint32_t>&, uint64_t, uint64_t);
extern template SelfTestMemory self_test_memory<uint64_t>(const MulAlgorithm<uint64_t>&, uint64_t, uint64_t);
extern template uint64_t fit_self_test<uint32_t>(const MulAlgorithm<uint32_t>&, uint64_t, uint64_t);
extern template uint64_t fit_self_test<uint64_t>(const MulAlgorithm<uint64_t>&, uint64_t, uint64_t);
extern template SelfTestResult mul_algorithm_self_test<uint32_t>(const MulAlgorithm<uint32_t>&, void*, uint64_t,
                                                                 double);
extern template SelfTestResult mul_algorithm_self_test<uint64_t>(const MulAlgorithm<uint64_t>&, void*, uint64_t,
                                                                 double);

}  // namespace kvp
