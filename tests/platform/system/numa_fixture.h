// The cores this process may run on, beside the fake /proc and /sys tree.
#pragma once

#include <set>
#include <string>

#include "system_tree.h"

namespace kvp::test {

// The cores this process may run on, as a kernel id list ("0-3,6").
std::string allowed_cores_list();
std::set<uint64_t> allowed_cores();

}  // namespace kvp::test
