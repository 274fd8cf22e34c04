#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "digits/pi_text.h"
#include "digits/radix/radix_oracle.h"
#include "digits/radix/verify.h"
#include "functions/newton/newton_fixture.h"
#include "numbers/residue.h"

namespace kvp {
namespace {

// floor(f 10^(19 m)) mod 2^61-1 for f = the words over 2^(64 n), by GMP.
uint64_t gmp_floor_hash(const std::vector<uint64_t>& f, uint64_t m) {
    test::Mpz F, P, mod(test::kMersenne61);
    test::mpz_from_words(F.v, f.data(), f.size());
    mpz_ui_pow_ui(P.v, 10, 19 * m);
    mpz_mul(F.v, F.v, P.v);
    mpz_fdiv_q_2exp(F.v, F.v, 64 * f.size());
    mpz_mod(F.v, F.v, mod.v);
    return mpz_sgn(F.v) == 0 ? 0 : mpz_getlimbn(F.v, 0);
}

// The binary side of the conversion check must see the whole fraction: a
// fraction longer than the words it reads (random words and Pi), at sizes
// where R^m reaches far below the odd power's words, with either product
// flag. It may come out one unit low, never more.
TEST(ConversionCheck, BinaryResidueCoversTheWholeFraction) {
    const ComputeContext c = test::newton_context(2, 2 * 16384 * 64);
    for (const uint64_t m : {1ull, 10ull, 30ull, 100ull, 1000ull, 5000ull}) {
        for (const bool short_product : {false, true}) {
            const VerifyB<uint64_t> v(test::R19, m, 2, short_product);
            test::AlignedBlock workspace(v.total_bytes);
            const std::vector<uint64_t> fractions[] = {test::random_words(m + 5, m), test::pi_fraction(m + 5)};
            for (const std::vector<uint64_t>& f : fractions) {
                SCOPED_TRACE(testing::Message() << "m " << m << " short " << short_product << " top " << f.back());
                std::vector<uint64_t> x = f;
                x.push_back(3);
                const BigFloat<uint64_t> number{x.data(), x.size(), -static_cast<int64_t>(f.size()), 1, x.data(),
                                                x.size()};
                uint64_t got = 0;
                try {
                    got = v.hash_binary(c.tables, nullptr, number, m, workspace.view(), *c.parallelizer);
                } catch (const Exception& e) {
                    e.print();
                    ADD_FAILURE() << e.get_typename();
                    continue;
                }
                const uint64_t want = gmp_floor_hash(f, m);
                EXPECT_TRUE(got == want || residue_canonical(got + 1) == want) << got << " " << want;
            }
        }
    }
}

}  // namespace
}  // namespace kvp
