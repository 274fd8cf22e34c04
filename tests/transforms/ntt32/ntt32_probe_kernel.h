// A kernel class that does nothing: the tests that only place and find
// kernels in the table need an object of the interface, not a transform.
#pragma once

#include "transforms/ntt32/ntt32_kernels.h"

namespace kvp::test {

struct Ntt32ProbeKernel final : Ntt32KernelFixed {
    using Ntt32KernelFixed::Ntt32KernelFixed;
    void forward_ip(const Ntt32PrimeRecord&, uint32_t*, const void*) const override {}
    void forward(const Ntt32PrimeRecord&, uint32_t*, uint32_t*) const override {}
    void inverse_fsqr(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const void*) const override {}
    void inverse_fmul(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const uint32_t*, const void*,
                      const void*) const override {}
    void sqr_block(const Ntt32PrimeRecord&, uint32_t*, uint32_t*, const void*) const override {}
    void mul_block(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, uint32_t*, const void*) const override {}
    void mul_kept_block(const Ntt32PrimeRecord&, uint32_t*, const uint32_t*, const void*) const override {}
};

}  // namespace kvp::test
