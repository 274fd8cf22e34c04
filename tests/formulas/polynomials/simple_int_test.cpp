// SimpleInt: storage, conversions and arithmetic.
#include "formulas/polynomials/simple_int.h"

#include <gtest/gtest.h>

namespace kvp::Polynomials {
namespace {

TEST(SimpleInt, DefaultIsZeroInline) {
    const SimpleInt z;
    EXPECT_TRUE(z.is_zero());
    EXPECT_EQ(z.sign_flag(), 1);
    EXPECT_EQ(z.capacity(), 0u);
    EXPECT_TRUE(z.is_inline());
}

}  // namespace
}  // namespace kvp::Polynomials
