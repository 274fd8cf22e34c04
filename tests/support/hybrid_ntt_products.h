// Whether the Hybrid NTT's products are built in this tree. The tests of its
// callers that square through it skip until they are.
#pragma once

#include <gtest/gtest.h>

namespace kvp::test {

inline constexpr bool hybrid_ntt_products_built = false;

}  // namespace kvp::test

#define KVP_SKIP_WITHOUT_HYBRID_NTT_PRODUCTS()                                                       \
    do {                                                                                             \
        if (!::kvp::test::hybrid_ntt_products_built) GTEST_SKIP() << "waits for the Hybrid NTT's products"; \
    } while (false)
