// The number views by name only, for headers that pass them by reference.
#pragma once

#include <cstdint>

namespace kvp {

template <typename W> class BasicInt;
template <typename W> class BigInt;
template <typename W> class BigFloat;
template <typename W> class ExactFloat;

// The 64-bit forms the series and merges work in.
using BigFloat64 = BigFloat<uint64_t>;
using ExactFloat64 = ExactFloat<uint64_t>;

}  // namespace kvp
