// The choice of a row by size past a module's last row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"

namespace kvp::test {

// A size above every row: select_for_size raises LimitExceededException
// with the size attempted and no known bound. Hands back its message for
// the caller's own check.
template <class Params>
std::string expect_no_row_for_size(uint64_t over) {
    Params params;
    try {
        params.select_for_size(over);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, over);
        EXPECT_EQ(e.limit, 0u);
        return e.message;
    }
    return "";
}

}  // namespace kvp::test
