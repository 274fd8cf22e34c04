// The count of coefficient warnings the summation modes have printed in this
// process: a run that saw one more than at its start cannot trust its digits.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvp::BBPv2 {

inline std::atomic<uint64_t> coefficient_warning_count{0};

}  // namespace kvp::BBPv2
