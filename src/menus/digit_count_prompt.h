// The prompt every menu asks a number of digits with: the help on suffixes,
// then a size read until it lies in [lo, hi].
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value_set.h"

namespace kvp::Menu {

uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi);
// For a caller that checks the count further and takes only `taken` of
// [lo, hi]: a count the prompt refuses is told those values.
uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi, const ValueSet& taken);

}  // namespace kvp::Menu
