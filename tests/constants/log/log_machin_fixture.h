// A Machin-like formula of the logarithm from its (x, coefficient) pairs.
#pragma once

#include <algorithm>
#include <vector>

#include "constants/log/log_machin.h"

namespace kvp::test {

inline LogMachinFormula formula_of(const std::vector<LogMachinFormula::Pair>& pairs) {
    LogMachinFormula f;
    f.count = pairs.size();
    std::copy(pairs.begin(), pairs.end(), f.pairs);
    return f;
}

}  // namespace kvp::test
