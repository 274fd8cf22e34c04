// Only the primes and the scales are typed in; the roots, inverses and
// multiword constants are derived here at compile time, so no hand-typed
// 48-bit digit can be wrong.
#include "transforms/c17/tables/c17_prime_sets.h"

#include <cstddef>

#include "transforms/crt_constants.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_prime_data {

using crt_constants::pow_mod;

constexpr uint64_t smallest_primitive_root(uint64_t p) {
    uint64_t factors[64] = {};
    size_t count = 0;
    uint64_t rest = p - 1;
    for (uint64_t q = 2; q * q <= rest; q++) {
        if (rest % q != 0) continue;
        factors[count++] = q;
        while (rest % q == 0) rest /= q;
    }
    if (rest > 1) factors[count++] = rest;
    for (uint64_t g = 2;; g++) {
        bool primitive = true;
        for (size_t i = 0; i < count && primitive; i++) primitive = pow_mod(g, (p - 1) / factors[i], p) != 1;
        if (primitive) return g;
    }
}

template <size_t N>
struct SetData {
    uint64_t primes[N];
    uint64_t roots[N];
    uint64_t half_inverses[N];
    uint64_t crt_basis[N * N];
    uint64_t crt_modulus[N];
    uint8_t odd_factor, max_log;
    double crt_scale;
};

template <size_t N>
constexpr SetData<N> make_set(int odd, int max_log, const uint64_t (&primes)[N], double crt_scale) {
    SetData<N> s{};
    s.odd_factor = uint8_t(odd);
    s.max_log = uint8_t(max_log);
    s.crt_scale = crt_scale;
    const uint64_t length = uint64_t(odd) << max_log;
    for (size_t i = 0; i < N; i++) {
        const uint64_t p = primes[i];
        s.primes[i] = p;
        s.roots[i] = pow_mod(smallest_primitive_root(p), (p - 1) / length, p);
        s.half_inverses[i] = p - (p - 1) / uint64_t(2 * odd);
    }
    crt_constants::idempotents_of<uint64_t, 48, N>(primes, s.crt_modulus, s.crt_basis);
    return s;
}

// clang-format off
constexpr auto set_4_1 = make_set<4>(1, 43, {0xF00000000001, 0xE80000000001, 0x580000000001, 0x480000000001}, 12.174341112271772);
constexpr auto set_4_3 = make_set<4>(3, 41, {0xF00000000001, 0xC60000000001, 0x9C0000000001, 0x480000000001}, 8.046857943154023);
constexpr auto set_4_5 = make_set<4>(5, 39, {0xF78000000001, 0xF00000000001, 0xCD0000000001, 0xBB8000000001}, 1.8811277199090868);
constexpr auto set_4_7 = make_set<4>(7, 39, {0xC40000000001, 0xB98000000001, 0x5E8000000001, 0x2A0000000001}, 29.763142044889264);
constexpr auto set_5_1 = make_set<5>(1, 42, {0xF00000000001, 0xE80000000001, 0xC40000000001, 0x9C0000000001, 0x580000000001}, 7.339006259203094);
constexpr auto set_5_3 = make_set<5>(3, 39, {0xF78000000001, 0xF00000000001, 0xEE8000000001, 0xC60000000001, 0xBB8000000001}, 2.090540260907365);
constexpr auto set_5_5 = make_set<5>(5, 39, {0xF78000000001, 0xF00000000001, 0xCD0000000001, 0xBB8000000001, 0x528000000001}, 5.837196318748132);
constexpr auto set_5_7 = make_set<5>(7, 38, {0xF6C000000001, 0xD3C000000001, 0xC40000000001, 0xB98000000001, 0x94C000000001}, 3.891009458432781);
constexpr auto set_6_1 = make_set<6>(1, 42, {0xF00000000001, 0xE80000000001, 0xC40000000001, 0x9C0000000001, 0x580000000001, 0x480000000001}, 26.094244477166228);
constexpr auto set_6_3 = make_set<6>(3, 39, {0xF78000000001, 0xF00000000001, 0xEE8000000001, 0xC60000000001, 0xBB8000000001, 0xB88000000001}, 2.90069542976847);
constexpr auto set_6_5 = make_set<6>(5, 39, {0xF78000000001, 0xF00000000001, 0xCD0000000001, 0xBB8000000001, 0x528000000001, 0x438000000001}, 22.13810751999262);
constexpr auto set_6_7 = make_set<6>(7, 38, {0xF6C000000001, 0xD3C000000001, 0xC40000000001, 0xB98000000001, 0x94C000000001, 0x5E8000000001}, 10.54072403554267);
constexpr auto set_7_1 = make_set<7>(1, 41, {0xF00000000001, 0xE80000000001, 0xC60000000001, 0xC40000000001, 0x9C0000000001, 0x580000000001, 0x480000000001}, 33.73801306138648);
constexpr auto set_7_3 = make_set<7>(3, 39, {0xF78000000001, 0xF00000000001, 0xEE8000000001, 0xC60000000001, 0xBB8000000001, 0xB88000000001, 0x9C0000000001}, 4.760115577055923);
constexpr auto set_7_5 = make_set<7>(5, 38, {0xF78000000001, 0xF00000000001, 0xEEC000000001, 0xDD4000000001, 0xCD0000000001, 0xBB8000000001, 0xAB4000000001}, 3.4888390870583614);
constexpr auto set_7_7 = make_set<7>(7, 38, {0xF6C000000001, 0xD3C000000001, 0xC40000000001, 0xB98000000001, 0x94C000000001, 0x5E8000000001, 0x40C000000001}, 41.67452282778202);
constexpr auto set_8_1 = make_set<8>(1, 40, {0xF00000000001, 0xE80000000001, 0xCD0000000001, 0xC60000000001, 0xC40000000001, 0x9C0000000001, 0x670000000001, 0x610000000001}, 26.71848419371477);
constexpr auto set_8_3 = make_set<8>(3, 39, {0xF78000000001, 0xF00000000001, 0xEE8000000001, 0xC60000000001, 0xBB8000000001, 0xB88000000001, 0x9C0000000001, 0x918000000001}, 8.375186169940266);
constexpr auto set_8_5 = make_set<8>(5, 38, {0xF78000000001, 0xF00000000001, 0xEEC000000001, 0xDD4000000001, 0xCD0000000001, 0xBB8000000001, 0xAB4000000001, 0x94C000000001}, 6.004321386802925);
constexpr auto set_8_7 = make_set<8>(7, 37, {0xF6C000000001, 0xD4A000000001, 0xD3C000000001, 0xC40000000001, 0xB98000000001, 0xAC6000000001, 0xA1E000000001, 0xA02000000001}, 10.221429248755246);
constexpr auto set_9_1 = make_set<9>(1, 40, {0xF00000000001, 0xE80000000001, 0xCD0000000001, 0xC60000000001, 0xC40000000001, 0x9C0000000001, 0x670000000001, 0x610000000001, 0x580000000001}, 77.72649947262398);
constexpr auto set_9_3 = make_set<9>(3, 39, {0xF78000000001, 0xF00000000001, 0xEE8000000001, 0xC60000000001, 0xBB8000000001, 0xB88000000001, 0x9C0000000001, 0x918000000001, 0x5E8000000001}, 22.688335021213625);
constexpr auto set_9_5 = make_set<9>(5, 38, {0xF78000000001, 0xF00000000001, 0xEEC000000001, 0xDD4000000001, 0xCD0000000001, 0xBB8000000001, 0xAB4000000001, 0x94C000000001, 0x7E4000000001}, 12.175099208091387);
constexpr auto set_9_7 = make_set<9>(7, 37, {0xF6C000000001, 0xD4A000000001, 0xD3C000000001, 0xC40000000001, 0xB98000000001, 0xAC6000000001, 0xA1E000000001, 0xA02000000001, 0x94C000000001}, 17.591165631471107);
// clang-format on

template <size_t N>
constexpr C17PrimeSet set_of(const SetData<N>& s) {
    return {uint8_t(N), s.odd_factor, s.max_log, s.primes, s.roots, s.half_inverses, s.crt_basis,
            s.crt_modulus, s.crt_scale};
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
