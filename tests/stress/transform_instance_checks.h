// What the tests of the transform components' instances share: a block of
// the instance's memory, and GMP's square of its operand against its product.
#pragma once

#include <gmp.h>

#include <cstdint>

#include "platform/aligned_malloc.h"
#include "stress/transform_test_instance.h"

namespace kvp::test {

struct AlignedBlock {
    void* p;
    explicit AlignedBlock(uint64_t bytes) : p(aligned_malloc(bytes, 64)) {}
    ~AlignedBlock() { aligned_free(p); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

inline bool product_is_square(const TransformTestInstance& instance) {
    mpz_t a, square, product;
    mpz_inits(a, square, product, nullptr);
    mpz_import(a, instance.n, -1, 8, 0, 0, instance.operand);
    mpz_mul(square, a, a);
    mpz_import(product, 2 * instance.n, -1, 8, 0, 0, instance.product);
    const bool equal = mpz_cmp(square, product) == 0;
    mpz_clears(a, square, product, nullptr);
    return equal;
}

}  // namespace kvp::test
