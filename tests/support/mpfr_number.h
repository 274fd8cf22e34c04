// An MPFR number that clears itself, at a precision given in bits.
#pragma once

#include <mpfr.h>

namespace kvp::test {

struct Mpfr {
    mpfr_t v;
    explicit Mpfr(mpfr_prec_t bits = 64) { mpfr_init2(v, bits); }
    ~Mpfr() { mpfr_clear(v); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
};

}  // namespace kvp::test
