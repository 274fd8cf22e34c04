// The table specs of the Vector Transform: for every number of primes and
// base, the primes of ntt_primes48.h with every constant derived at compile
// time in balanced form (ntt_primes::make_balanced_set): a root of exact
// order base * 2^k of each (a power of its smallest primitive root), the
// half base inverses and the reconstruction constants.
#include <cstddef>

#include "transforms/ntt/ntt_primes48.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace vst_spec_data {

// Fixes the digit width at 48 bits and leaves the prime count N as the only parameter, which
// spec_of can deduce from its argument.
template <size_t N>
using SetData = ntt_primes::BalancedSet<48, N>;

// The spec stores pointers to the set's tables, not copies, so their data must live as long as the
// spec. The sets below have static storage and meet this; a temporary set would not be a fit
// argument.
template <size_t N>
constexpr VstTableSpec spec_of(const SetData<N>& s) {
    // The order must follow the fields of VstTableSpec. Five neighbouring fields are plain
    // pointers to double, so two swapped entries would still compile. The int8_t casts are needed
    // because braces refuse a narrowing conversion of a value that is not a constant; counts up to
    // 11, bases up to 7 and levels below 48 all fit.
    return {int8_t(N),     int8_t(s.base), int8_t(s.levels), s.primes, s.roots, s.half_inverses,
            s.idempotents, s.product,      s.ratio};
}

// The first number in a name is the count of primes and the second the base. constexpr makes the
// compiler work out the whole set, so a set it cannot evaluate stops the build instead of failing
// at run time.
constexpr auto set_4_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_4_1);
constexpr auto set_4_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_4_3);
constexpr auto set_4_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_4_5);
constexpr auto set_4_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_4_7);
// The set's type changes with the prime count, which auto follows: five primes have 5 x 5 = 25
// idempotent digits, four have 16.
constexpr auto set_5_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_5_1);
constexpr auto set_5_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_5_3);
constexpr auto set_5_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_5_5);
constexpr auto set_5_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_5_7);
constexpr auto set_6_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_6_1);
constexpr auto set_6_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_6_3);
constexpr auto set_6_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_6_5);
constexpr auto set_6_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_6_7);
constexpr auto set_7_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_7_1);
constexpr auto set_7_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_7_3);
constexpr auto set_7_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_7_5);
constexpr auto set_7_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_7_7);
constexpr auto set_8_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_8_1);
constexpr auto set_8_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_8_3);
constexpr auto set_8_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_8_5);
constexpr auto set_8_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_8_7);
// Nine primes leave one over after two groups of four. In a quad record built from that one alone,
// vst_build_quad_record repeats it in the other three lanes.
constexpr auto set_9_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_9_1);
constexpr auto set_9_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_9_3);
constexpr auto set_9_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_9_5);
constexpr auto set_9_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_9_7);
constexpr auto set_10_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_10_1);
constexpr auto set_10_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_10_3);
constexpr auto set_10_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_10_5);
constexpr auto set_10_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_10_7);
// Eleven primes are the largest sets: 11 modulus digits and 121 idempotent digits, which with the
// offsets of vst_descriptor_constants just fit a descriptor's 136 constants.
constexpr auto set_11_1 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_11_1);
constexpr auto set_11_3 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_11_3);
constexpr auto set_11_5 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_11_5);
constexpr auto set_11_7 = ntt_primes::make_balanced_set<48>(ntt_primes::primes48_11_7);

}  // namespace vst_spec_data

// Entry (primes - 4) * 4 + base / 2 belongs to each pair; set_6_5 sits at 2 * 4 + 2 = 10. The
// bound comes from the header, so a row left out would compile and leave a zeroed spec at the end,
// while one too many is an error. vst_spec_map takes its keys from the specs' own fields, not from
// their position here.
const VstTableSpec vst_table_specs[vst_table_spec_count] = {
    vst_spec_data::spec_of(vst_spec_data::set_4_1), vst_spec_data::spec_of(vst_spec_data::set_4_3),
    vst_spec_data::spec_of(vst_spec_data::set_4_5), vst_spec_data::spec_of(vst_spec_data::set_4_7),
    vst_spec_data::spec_of(vst_spec_data::set_5_1), vst_spec_data::spec_of(vst_spec_data::set_5_3),
    vst_spec_data::spec_of(vst_spec_data::set_5_5), vst_spec_data::spec_of(vst_spec_data::set_5_7),
    vst_spec_data::spec_of(vst_spec_data::set_6_1), vst_spec_data::spec_of(vst_spec_data::set_6_3),
    vst_spec_data::spec_of(vst_spec_data::set_6_5), vst_spec_data::spec_of(vst_spec_data::set_6_7),
    vst_spec_data::spec_of(vst_spec_data::set_7_1), vst_spec_data::spec_of(vst_spec_data::set_7_3),
    vst_spec_data::spec_of(vst_spec_data::set_7_5), vst_spec_data::spec_of(vst_spec_data::set_7_7),
    vst_spec_data::spec_of(vst_spec_data::set_8_1), vst_spec_data::spec_of(vst_spec_data::set_8_3),
    vst_spec_data::spec_of(vst_spec_data::set_8_5), vst_spec_data::spec_of(vst_spec_data::set_8_7),
    vst_spec_data::spec_of(vst_spec_data::set_9_1), vst_spec_data::spec_of(vst_spec_data::set_9_3),
    vst_spec_data::spec_of(vst_spec_data::set_9_5), vst_spec_data::spec_of(vst_spec_data::set_9_7),
    vst_spec_data::spec_of(vst_spec_data::set_10_1), vst_spec_data::spec_of(vst_spec_data::set_10_3),
    vst_spec_data::spec_of(vst_spec_data::set_10_5), vst_spec_data::spec_of(vst_spec_data::set_10_7),
    vst_spec_data::spec_of(vst_spec_data::set_11_1), vst_spec_data::spec_of(vst_spec_data::set_11_3),
    vst_spec_data::spec_of(vst_spec_data::set_11_5), vst_spec_data::spec_of(vst_spec_data::set_11_7),
};

}  // namespace kvp
