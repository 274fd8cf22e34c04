// The sets are the Vector Transform's first 24 (ntt_primes48.h); every
// constant is derived from the primes at compile time.
#include "transforms/c17/tables/c17_prime_sets.h"

#include <cstddef>

#include "transforms/ntt/ntt_primes48.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_prime_data {

using Sets = ntt_primes::PrimeSets<uint64_t, 48>;

constexpr auto set_4_1 = Sets::make<4>(ntt_primes::primes48_4_1);
constexpr auto set_4_3 = Sets::make<4>(ntt_primes::primes48_4_3);
constexpr auto set_4_5 = Sets::make<4>(ntt_primes::primes48_4_5);
constexpr auto set_4_7 = Sets::make<4>(ntt_primes::primes48_4_7);
constexpr auto set_5_1 = Sets::make<5>(ntt_primes::primes48_5_1);
constexpr auto set_5_3 = Sets::make<5>(ntt_primes::primes48_5_3);
constexpr auto set_5_5 = Sets::make<5>(ntt_primes::primes48_5_5);
constexpr auto set_5_7 = Sets::make<5>(ntt_primes::primes48_5_7);
constexpr auto set_6_1 = Sets::make<6>(ntt_primes::primes48_6_1);
constexpr auto set_6_3 = Sets::make<6>(ntt_primes::primes48_6_3);
constexpr auto set_6_5 = Sets::make<6>(ntt_primes::primes48_6_5);
constexpr auto set_6_7 = Sets::make<6>(ntt_primes::primes48_6_7);
constexpr auto set_7_1 = Sets::make<7>(ntt_primes::primes48_7_1);
constexpr auto set_7_3 = Sets::make<7>(ntt_primes::primes48_7_3);
constexpr auto set_7_5 = Sets::make<7>(ntt_primes::primes48_7_5);
constexpr auto set_7_7 = Sets::make<7>(ntt_primes::primes48_7_7);
constexpr auto set_8_1 = Sets::make<8>(ntt_primes::primes48_8_1);
constexpr auto set_8_3 = Sets::make<8>(ntt_primes::primes48_8_3);
constexpr auto set_8_5 = Sets::make<8>(ntt_primes::primes48_8_5);
constexpr auto set_8_7 = Sets::make<8>(ntt_primes::primes48_8_7);
constexpr auto set_9_1 = Sets::make<9>(ntt_primes::primes48_9_1);
constexpr auto set_9_3 = Sets::make<9>(ntt_primes::primes48_9_3);
constexpr auto set_9_5 = Sets::make<9>(ntt_primes::primes48_9_5);
constexpr auto set_9_7 = Sets::make<9>(ntt_primes::primes48_9_7);

template <size_t N>
constexpr C17PrimeSet set_of(const Sets::Set<N>& s) {
    return {uint8_t(N), uint8_t(s.base), uint8_t(s.levels), s.primes, s.roots, s.half_inverses, s.idempotents,
            s.product, s.ratio};
}

}  // namespace c17_prime_data

constinit const C17PrimeSet c17_prime_sets[24] = {
    c17_prime_data::set_of(c17_prime_data::set_4_1), c17_prime_data::set_of(c17_prime_data::set_4_3),
    c17_prime_data::set_of(c17_prime_data::set_4_5), c17_prime_data::set_of(c17_prime_data::set_4_7),
    c17_prime_data::set_of(c17_prime_data::set_5_1), c17_prime_data::set_of(c17_prime_data::set_5_3),
    c17_prime_data::set_of(c17_prime_data::set_5_5), c17_prime_data::set_of(c17_prime_data::set_5_7),
    c17_prime_data::set_of(c17_prime_data::set_6_1), c17_prime_data::set_of(c17_prime_data::set_6_3),
    c17_prime_data::set_of(c17_prime_data::set_6_5), c17_prime_data::set_of(c17_prime_data::set_6_7),
    c17_prime_data::set_of(c17_prime_data::set_7_1), c17_prime_data::set_of(c17_prime_data::set_7_3),
    c17_prime_data::set_of(c17_prime_data::set_7_5), c17_prime_data::set_of(c17_prime_data::set_7_7),
    c17_prime_data::set_of(c17_prime_data::set_8_1), c17_prime_data::set_of(c17_prime_data::set_8_3),
    c17_prime_data::set_of(c17_prime_data::set_8_5), c17_prime_data::set_of(c17_prime_data::set_8_7),
    c17_prime_data::set_of(c17_prime_data::set_9_1), c17_prime_data::set_of(c17_prime_data::set_9_3),
    c17_prime_data::set_of(c17_prime_data::set_9_5), c17_prime_data::set_of(c17_prime_data::set_9_7),
};

const C17PrimeSet* c17_prime_set(int32_t count, int32_t odd) {
    if (count < 4 || count > 9 || odd < 1 || odd > 7 || odd % 2 == 0) return nullptr;
    return &c17_prime_sets[(count - 4) * 4 + odd / 2];
}

}  // namespace kvp
