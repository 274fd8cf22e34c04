// The prompt every menu asks a number of digits with: the help on suffixes,
// then a size read until it lies in [lo, hi].
#pragma once

#include <cstdint>
#include <string_view>

namespace kvp::Menu {

uint64_t enter_digits(std::string_view prompt, uint64_t lo, uint64_t hi);

}  // namespace kvp::Menu
