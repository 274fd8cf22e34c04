// The two residues of a 2n-word value below 2^(64n) - 1, as a far
// transform's inverses give them: modulo 2^(32n) - 1 in c1, modulo
// 2^(32n) + 1 in c2 with its bit 32n as the flag; through GMP.
#pragma once

#include <cstdint>
#include <vector>

#include "numbers/numbers_fixture.h"

namespace kvp::test {

struct CrtResidues {
    std::vector<uint32_t> c1, c2;
    uint32_t flag = 0;
};

inline CrtResidues crt_residues_of(const std::vector<uint32_t>& p, uint64_t n) {
    Mpz v, m, r;
    mpz_from_words(v, p.data(), p.size());
    CrtResidues h;
    mpz_set_ui(m, 1);
    mpz_mul_2exp(m, m, 32 * n);
    mpz_sub_ui(m, m, 1);
    mpz_mod(r, v, m);
    h.c1 = words_from_mpz<uint32_t>(r, n);
    mpz_add_ui(m, m, 2);
    mpz_mod(r, v, m);
    h.flag = uint32_t(mpz_sizeinbase(r, 2) > 32 * n);
    if (h.flag != 0) mpz_set_ui(r, 0);
    h.c2 = words_from_mpz<uint32_t>(r, n);
    return h;
}

}  // namespace kvp::test
