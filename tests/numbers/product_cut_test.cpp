#include <gtest/gtest.h>

#include "numbers/product_cut.h"

namespace {

struct CutCase {
    uint64_t s, e, na, nb;
    kvp::ProductCut want;
};

void expect_cut(const kvp::ProductCut& got, const kvp::ProductCut& want, const char* what) {
    EXPECT_EQ(got.swapped, want.swapped) << what;
    EXPECT_EQ(got.s, want.s) << what;
    EXPECT_EQ(got.e, want.e) << what;
    EXPECT_EQ(got.skip_a, want.skip_a) << what;
    EXPECT_EQ(got.na, want.na) << what;
    EXPECT_EQ(got.skip_b, want.skip_b) << what;
    EXPECT_EQ(got.nb, want.nb) << what;
}

// Worked by hand: a word i of the longer operand meets words j < nb of the
// other at positions i + j and i + j + 1, so it can reach s only from
// i = s - nb on; words reach e and above only when the kept lengths exceed e.
TEST(ProductCut, ProductsKeepTheWordsThatReachTheWindow) {
    const CutCase cases[] = {
        {10, 90, 60, 40, {false, 10, 90, 0, 60, 0, 40}},   // nothing to drop
        {70, 100, 40, 60, {true, 30, 60, 30, 30, 10, 30}},  // both lose low words; b is the longer
        {0, 30, 60, 40, {false, 0, 30, 0, 30, 0, 30}},      // both cut to e at the top
        {0, 50, 60, 40, {false, 0, 50, 0, 50, 0, 40}},      // only the longer cut at the top
        {99, 100, 60, 40, {false, 1, 2, 59, 1, 39, 1}},     // the top word alone
        {0, 2, 1, 1, {false, 0, 2, 0, 1, 0, 1}},
    };
    for (const CutCase& c : cases) expect_cut(kvp::cut_product(c.s, c.e, c.na, c.nb), c.want, "product");
}

TEST(ProductCut, SquaresLoseTheSameWordsOnBothSides) {
    const CutCase cases[] = {
        {150, 200, 100, 100, {false, 50, 100, 50, 50, 50, 50}},
        {0, 20, 50, 50, {false, 0, 20, 0, 20, 0, 20}},
        {60, 70, 50, 50, {false, 40, 50, 10, 40, 10, 40}},
        {0, 100, 50, 50, {false, 0, 100, 0, 50, 0, 50}},
    };
    for (const CutCase& c : cases) expect_cut(kvp::cut_square(c.s, c.e, c.na), c.want, "square");
}

}  // namespace
