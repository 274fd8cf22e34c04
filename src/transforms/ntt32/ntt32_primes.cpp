// Only the primes are typed; their roots, inverses and multiword constants
// are derived at compile time (ntt_prime_sets.h), so no hand-typed number
// can be wrong.
#include "transforms/ntt32/ntt32_primes.h"

#include <cstddef>

#include "transforms/ntt/ntt_prime_sets.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace ntt32_prime_sets {

using Sets = ntt_primes::PrimeSets<uint32_t, 32>;

// clang-format off
constexpr auto set_9_7 = Sets::make<9>({7, 18, {0x7FF80001, 0x7F180001, 0x7EFC0001, 0x7E000001, 0x7D200001, 0x7C5C0001, 0x7BD00001, 0x7BB40001, 0x7A100001}});
constexpr auto set_9_5 = Sets::make<9>({5, 18, {0x7FF80001, 0x7F440001, 0x7E040001, 0x7CD80001, 0x7C9C0001, 0x7B700001, 0x7B340001, 0x79540001, 0x78280001}});
constexpr auto set_9_3 = Sets::make<9>({3, 19, {0x7FF80001, 0x7E780001, 0x7E000001, 0x7CE00001, 0x7C980001, 0x7C800001, 0x7A880001, 0x7A100001, 0x79C80001}});
constexpr auto set_9_1 = Sets::make<9>({1, 21, {0x7F000001, 0x7E000001, 0x7D200001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x77200001, 0x73200001}});
constexpr auto set_8_7 = Sets::make<8>({7, 19, {0x7FF80001, 0x7F180001, 0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x74980001}});
constexpr auto set_8_5 = Sets::make<8>({5, 19, {0x7FF80001, 0x7CD80001, 0x7B700001, 0x78280001, 0x78000001, 0x73F00001, 0x72D80001, 0x6FB80001}});
constexpr auto set_8_3 = Sets::make<8>({3, 20, {0x7E000001, 0x7CE00001, 0x7C800001, 0x7A100001, 0x79500001, 0x78C00001, 0x78000001, 0x75F00001}});
constexpr auto set_8_1 = Sets::make<8>({1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001, 0x6AC00001}});
constexpr auto set_7_7 = Sets::make<7>({7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001, 0x70E00001}});
constexpr auto set_7_5 = Sets::make<7>({5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001, 0x65E00001}});
constexpr auto set_7_3 = Sets::make<7>({3, 21, {0x7E000001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x73200001, 0x70E00001}});
constexpr auto set_7_1 = Sets::make<7>({1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001}});
constexpr auto set_6_7 = Sets::make<6>({7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001}});
constexpr auto set_6_5 = Sets::make<6>({5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001}});
constexpr auto set_6_3 = Sets::make<6>({3, 22, {0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_6_1 = Sets::make<6>({1, 23, {0x7F000001, 0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_5_7 = Sets::make<5>({7, 21, {0x7E000001, 0x7D200001, 0x78C00001, 0x70E00001, 0x6D600001}});
constexpr auto set_5_5 = Sets::make<5>({5, 21, {0x78000001, 0x6F400001, 0x6D600001, 0x65E00001, 0x5DC00001}});
constexpr auto set_5_3 = Sets::make<5>({3, 23, {0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_5_1 = Sets::make<5>({1, 24, {0x7F000001, 0x7E000001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_4_7 = Sets::make<4>({7, 22, {0x7E000001, 0x78C00001, 0x6AC00001, 0x55C00001}});
constexpr auto set_4_5 = Sets::make<4>({5, 22, {0x78000001, 0x6F400001, 0x5DC00001, 0x4EC00001}});
constexpr auto set_4_3 = Sets::make<4>({3, 24, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_4_1 = Sets::make<4>({1, 25, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001}});
constexpr auto set_3_7 = Sets::make<3>({7, 22, {0x7E000001, 0x78C00001, 0x6AC00001}});
constexpr auto set_3_5 = Sets::make<3>({5, 22, {0x78000001, 0x6F400001, 0x5DC00001}});
constexpr auto set_3_3 = Sets::make<3>({3, 25, {0x7E000001, 0x78000001, 0x6C000001}});
constexpr auto set_3_1 = Sets::make<3>({1, 25, {0x7E000001, 0x78000001, 0x6C000001}});
// clang-format on

template <size_t N>
constexpr Ntt32TableSpec spec_of(const Sets::Set<N>& s) {
    return {uint8_t(N), int8_t(s.base), int8_t(s.levels), s.primes, s.roots, s.half_inverses, s.idempotents,
            s.product,  s.ratio,        0};
}

constexpr Ntt32TableSpec specs[] = {
    spec_of(set_9_7), spec_of(set_9_5), spec_of(set_9_3), spec_of(set_9_1), spec_of(set_8_7), spec_of(set_8_5),
    spec_of(set_8_3), spec_of(set_8_1), spec_of(set_7_7), spec_of(set_7_5), spec_of(set_7_3), spec_of(set_7_1),
    spec_of(set_6_7), spec_of(set_6_5), spec_of(set_6_3), spec_of(set_6_1), spec_of(set_5_7), spec_of(set_5_5),
    spec_of(set_5_3), spec_of(set_5_1), spec_of(set_4_7), spec_of(set_4_5), spec_of(set_4_3), spec_of(set_4_1),
    spec_of(set_3_7), spec_of(set_3_5), spec_of(set_3_3), spec_of(set_3_1),
};

static_assert(sizeof(specs) / sizeof(specs[0]) == 28);

}  // namespace ntt32_prime_sets

std::span<const Ntt32TableSpec> ntt32_table_specs() { return ntt32_prime_sets::specs; }

const Ntt32TableSpec* ntt32_find_spec(int32_t n, int32_t b) {
    for (const Ntt32TableSpec& s : ntt32_prime_sets::specs)
        if (s.prime_count == n && s.base == b) return &s;
    return nullptr;
}

}  // namespace kvp
