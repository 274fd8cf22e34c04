// The sets are the Vector Transform's first 24 (ntt_primes48.h); every
// constant is derived from the primes at compile time.
#include "transforms/c17/tables/c17_prime_sets.h"

#include <cstddef>

#include "transforms/ntt/ntt_primes48.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_prime_data {

template <const auto& List>
constexpr C17PrimeSet set_of() {
    const auto& s = ntt_primes::made_set<uint64_t, 48, List>;
    return {uint8_t(sizeof(s.primes) / sizeof(s.primes[0])), uint8_t(s.base), uint8_t(s.levels), s.primes, s.roots,
            s.half_inverses, s.idempotents, s.product, s.ratio};
}

}  // namespace c17_prime_data

#define KVP_C17_SET(n, b) c17_prime_data::set_of<ntt_primes::primes48_##n##_##b>()

constinit const C17PrimeSet c17_prime_sets[24] = {
    KVP_C17_SET(4, 1), KVP_C17_SET(4, 3), KVP_C17_SET(4, 5), KVP_C17_SET(4, 7),
    KVP_C17_SET(5, 1), KVP_C17_SET(5, 3), KVP_C17_SET(5, 5), KVP_C17_SET(5, 7),
    KVP_C17_SET(6, 1), KVP_C17_SET(6, 3), KVP_C17_SET(6, 5), KVP_C17_SET(6, 7),
    KVP_C17_SET(7, 1), KVP_C17_SET(7, 3), KVP_C17_SET(7, 5), KVP_C17_SET(7, 7),
    KVP_C17_SET(8, 1), KVP_C17_SET(8, 3), KVP_C17_SET(8, 5), KVP_C17_SET(8, 7),
    KVP_C17_SET(9, 1), KVP_C17_SET(9, 3), KVP_C17_SET(9, 5), KVP_C17_SET(9, 7),
};

#undef KVP_C17_SET

const C17PrimeSet* c17_prime_set(int32_t count, int32_t odd) {
    if (count < 4 || count > 9 || odd < 1 || odd > 7 || odd % 2 == 0) return nullptr;
    return &c17_prime_sets[(count - 4) * 4 + odd / 2];
}

}  // namespace kvp
