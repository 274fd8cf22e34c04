// Only the primes are typed; their roots, inverses and multiword constants
// are derived at compile time (ntt_prime_sets.h), so no hand-typed number
// can be wrong.
#include "transforms/ntt32/ntt32_primes.h"

#include "transforms/ntt/ntt_prime_sets.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace ntt32_prime_sets {

// Per set: the prime count, the base, the levels and the primes.
// clang-format off
constexpr ntt_primes::PrimeRow<9> rows[] = {
    {9, 7, 18, {0x7FF80001, 0x7F180001, 0x7EFC0001, 0x7E000001, 0x7D200001, 0x7C5C0001, 0x7BD00001, 0x7BB40001, 0x7A100001}},
    {9, 5, 18, {0x7FF80001, 0x7F440001, 0x7E040001, 0x7CD80001, 0x7C9C0001, 0x7B700001, 0x7B340001, 0x79540001, 0x78280001}},
    {9, 3, 19, {0x7FF80001, 0x7E780001, 0x7E000001, 0x7CE00001, 0x7C980001, 0x7C800001, 0x7A880001, 0x7A100001, 0x79C80001}},
    {9, 1, 21, {0x7F000001, 0x7E000001, 0x7D200001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x77200001, 0x73200001}},
    {8, 7, 19, {0x7FF80001, 0x7F180001, 0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x74980001}},
    {8, 5, 19, {0x7FF80001, 0x7CD80001, 0x7B700001, 0x78280001, 0x78000001, 0x73F00001, 0x72D80001, 0x6FB80001}},
    {8, 3, 20, {0x7E000001, 0x7CE00001, 0x7C800001, 0x7A100001, 0x79500001, 0x78C00001, 0x78000001, 0x75F00001}},
    {8, 1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001, 0x6AC00001}},
    {7, 7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001, 0x70E00001}},
    {7, 5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001, 0x65E00001}},
    {7, 3, 21, {0x7E000001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x73200001, 0x70E00001}},
    {7, 1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001}},
    {6, 7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001}},
    {6, 5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001}},
    {6, 3, 22, {0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6C000001, 0x66000001}},
    {6, 1, 23, {0x7F000001, 0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001}},
    {5, 7, 21, {0x7E000001, 0x7D200001, 0x78C00001, 0x70E00001, 0x6D600001}},
    {5, 5, 21, {0x78000001, 0x6F400001, 0x6D600001, 0x65E00001, 0x5DC00001}},
    {5, 3, 23, {0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001}},
    {5, 1, 24, {0x7F000001, 0x7E000001, 0x78000001, 0x6C000001, 0x66000001}},
    {4, 7, 22, {0x7E000001, 0x78C00001, 0x6AC00001, 0x55C00001}},
    {4, 5, 22, {0x78000001, 0x6F400001, 0x5DC00001, 0x4EC00001}},
    {4, 3, 24, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001}},
    {4, 1, 25, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001}},
    {3, 7, 22, {0x7E000001, 0x78C00001, 0x6AC00001}},
    {3, 5, 22, {0x78000001, 0x6F400001, 0x5DC00001}},
    {3, 3, 25, {0x7E000001, 0x78000001, 0x6C000001}},
    {3, 1, 25, {0x7E000001, 0x78000001, 0x6C000001}},
};
// clang-format on

constexpr auto& specs = ntt_primes::spec_table<Ntt32TableSpec, uint32_t, 32, rows>;
// Seven modes times four bases make 28 rows. The assertion counts them but does not notice a pair
// entered twice in place of another. In each row the level count must be one that all its primes
// support: for {3, 1, 25}, 0x7E000001 - 1 is 63 * 2^25, while the other two primes allow 2^27 and
// 2^26, so the first one sets the limit of 25. The base must divide p - 1 too, as 3 divides 63, 15
// and 27 in the row for base 3.
static_assert(specs.size() == 28);

}  // namespace ntt32_prime_sets

// The span views a compile-time table with static storage, so it and the pointers into it stay
// valid for the whole run and nobody frees them.
std::span<const Ntt32TableSpec> ntt32_table_specs() { return ntt32_prime_sets::specs; }

// Callers must test for null before they read a field. ntt32_max_levels turns it into 0 levels:
// (3, 1) gives 25, while (2, 1) has no set and gives 0. The refusal of parameter rows takes this
// function as a template argument, so a change to its signature reaches that code too.
const Ntt32TableSpec* ntt32_find_spec(int32_t n, int32_t b) {
    return ntt_primes::find_spec(ntt32_prime_sets::specs, n, b);
}

}  // namespace kvp
