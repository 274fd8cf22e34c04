// What Code 17's plan and row tests start from: the module registered with
// its rows built, and a descriptor as the start-up set-up leaves it for a
// marked pair before any table is built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/sizes.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/module_descriptor.h"

namespace kvp::test {

class C17ModuleTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        register_transform_module(c17_module);
        if (c17_module.sizing.default_rows.empty()) build_module_params(c17_module);
    }
};

inline C17Tables c17_descriptor(uint32_t p, uint32_t b, uint32_t depth, uint32_t outer) {
    C17Tables tables{};
    tables.prime_count = p;
    tables.prime_set = c17_prime_set(int32_t(p), int32_t(b));
    tables.max_depth = depth;
    tables.max_outer = outer;
    tables.log_primes = ceil_log2(p);
    return tables;
}

}  // namespace kvp::test
