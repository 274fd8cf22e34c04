#include "transforms/c17/layers/c17_packing_butterflies.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;

using Pick = test::C17Pick;

// count blocks of R rows of one prime, row length odd << k; row m of the
// call is work slot m * xs_mult and packed point m * ys_mult (the packed
// array holds two primes, the rows' being the second). Entries from the
// builders for a column of 2^c rows (2^c >= count R; the rest unused) of a
// sub-transform of 2^f rows from block B.
struct Case {
    int radix, odd;
    uint32_t k;
    uint64_t count, xs_mult, ys_mult;
    int32_t f;
    uint64_t first_block;
    Pick pick = Pick::first;
};

test::C17PrimePick pick_of(const Case& c) { return test::c17_pick(c.pick, c.odd, {4, 1}); }

std::string describe(const Case& c) {
    const test::C17PrimePick pick = pick_of(c);
    return "radix" + std::to_string(c.radix) + "_L" + std::to_string(uint64_t(c.odd) << c.k) + "_n" +
           std::to_string(c.count) + "_x" + std::to_string(c.xs_mult) + "_y" + std::to_string(c.ys_mult) + "_f" +
           std::to_string(c.f) + "_B" + std::to_string(c.first_block) + "_set" + std::to_string(pick.count) + "p" +
           std::to_string(pick.i);
}
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

const Case kCases[] = {
    {4, 3, 4, 1, 1, 1, 3, 0},
    // one packing group a row (Q = 4), rows farther apart than their length
    {4, 1, 4, 2, 2, 2, 4, 3},
    {4, 5, 4, 3, 1, 3, 5, 6},
    {8, 1, 4, 1, 1, 1, 3, 0},
    {8, 1, 5, 1, 2, 1, 3, 5},
    {8, 7, 4, 2, 3, 1, 5, 1},
    {8, 3, 4, 3, 1, 2, 6, 17},
    // the smallest and largest primes of the sets
    {4, 7, 4, 2, 1, 1, 4, 2, Pick::smallest},
    {8, 7, 4, 1, 1, 1, 4, 2, Pick::smallest},
    {4, 5, 4, 2, 1, 1, 4, 2, Pick::largest},
    {8, 5, 4, 1, 1, 1, 4, 2, Pick::largest},
};

// A built descriptor of the case's set, the entries of all its primes (and
// a spare one past them), the rows of the case's prime.
class C17PackingButterflies : public testing::TestWithParam<Case>, protected test::C17SecondPrimeRig {
  protected:
    C17PackingButterflies()
        : C17SecondPrimeRig(pick_of(GetParam()), GetParam().odd, GetParam().k, 3,
                            GetParam().count * uint64_t(GetParam().radix), GetParam().f, GetParam().first_block) {}

    const Case& c = GetParam();
    const uint64_t R = uint64_t(c.radix);
    const uint32_t bits = c.radix == 4 ? 2 : 3;
    const uint64_t rows = c.count * R;
    std::mt19937_64 rng{c.count * 31 + L + uint64_t(c.f) * 7 + R};

    uint64_t wslot(uint64_t m) const { return m * c.xs_mult; }
    uint64_t spoint(uint64_t m) const { return m * c.ys_mult; }
    C17WorkArea make_work() const { return C17WorkArea(q, wslot(rows - 1) + 2); }
    C17PackedBlock make_packed() const { return C17PackedBlock(q, 2, spoint(rows - 1) + 2); }

    // The root of order R of the prime, from the set's own root.
    uint64_t root(bool forward) const { return C17SecondPrimeRig::root(R, forward); }
    void forward(C17WorkArea& work, C17PackedBlock& packed, C17TwiddleEntry* e) {
        (c.radix == 4 ? c17_radix4_fwd_pack : c17_radix8_fwd_pack)(record, &plan, c.count, work.slot(0),
                                                                   c.xs_mult * plan.prime_stride, packed.at(0, 1),
                                                                   c.ys_mult * plan.packed_row, e);
        _mm_sfence();
    }
    void inverse(C17WorkArea& work, C17PackedBlock& packed, C17TwiddleEntry* e) {
        (c.radix == 4 ? c17_radix4_inv_unpack : c17_radix8_inv_unpack)(record, &plan, c.count, work.slot(0),
                                                                       c.xs_mult * plan.prime_stride,
                                                                       packed.at(0, 1), c.ys_mult * plan.packed_row, e);
    }
    // Working rows within +-2p: random with both extremes, every value +2p,
    // every value -2p, or zero; junk above bit 51.
    std::vector<std::vector<int64_t>> inputs(int variant) {
        const int64_t B = 2 * int64_t(p);
        std::uniform_int_distribution<int64_t> any(-B, B);
        std::vector<std::vector<int64_t>> x(rows, std::vector<int64_t>(L));
        for (uint64_t m = 0; m < rows; ++m)
            for (uint64_t e = 0; e < L; ++e)
                x[m][e] = variant == 1 ? B : variant == 2 ? -B : variant == 3 ? 0
                          : e % 5 == 0 ? B : e % 5 == 1 ? -B : any(rng);
        return x;
    }
};

// Packed row r of a block holds t_r X_bitrev(r), canonical; the working
// rows' spare vectors, the other prime's packed rows and every entry but
// the rows' own stay as they were. One set of entries serves the calls in
// turn, each going on from where the one before left `current`.
TEST_P(C17PackingButterflies, ForwardPackIsTheTwiddledTransformOfEachBlock) {
    const uint64_t w = root(true);
    std::vector<C17TwiddleEntry> e = entries(c17_twiddles_fwd);
    for (const int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE("inputs " + std::to_string(variant));
        const std::vector<C17TwiddleEntry> before = e;
        C17WorkArea work = make_work();
        C17PackedBlock packed = make_packed();
        const std::vector<std::vector<int64_t>> x = inputs(variant);
        for (uint64_t m = 0; m < rows; ++m) {
            work.put(wslot(m), x[m]);
            packed.used[spoint(m) * 2 + 1] = true;
        }
        forward(work, packed, mine(e));
        for (uint64_t b = 0; b < c.count; ++b)
            for (uint64_t r = 0; r < R; ++r) {
                const uint64_t m = b * R + r;
                const uint64_t k = c17_bitrev(uint32_t(r), bits);
                const std::vector<uint64_t> y = packed.get(spoint(m), 1);
                for (uint64_t pos = 0; pos < L; ++pos) {
                    uint64_t X = 0;
                    for (uint64_t s = 0; s < R; ++s)
                        X = (X + field.mul(c17_mod(x[b * R + s][pos], p), field.pow(w, s * k % R))) % p;
                    ASSERT_EQ(y[pos], field.mul(twiddle(before, m, pos), X))
                        << "block " << b << " row " << r << " position " << pos;
                }
            }
        work.expect_untouched();
        packed.expect_untouched();
        expect_entries_advanced(before, e);
    }
}

// Packed values anywhere below 2^48: working row q is sum_r t_r u_r
// w^-(q bitrev(r)) within its row's bound; the packed rows are only read.
TEST_P(C17PackingButterflies, InverseUnpackIsTheInverseTransformOfTheTwiddledRows) {
    const uint64_t w = root(false);
    std::vector<C17TwiddleEntry> e = entries(c17_twiddles_inv);
    const std::vector<C17TwiddleEntry> before = e;
    C17WorkArea work = make_work();
    C17PackedBlock packed = make_packed();
    const std::vector<std::vector<uint64_t>> u = packed_values(rng);
    for (uint64_t m = 0; m < rows; ++m) {
        packed.put(spoint(m), 1, u[m]);
        work.used[wslot(m)] = true;
    }
    inverse(work, packed, mine(e));
    for (uint64_t b = 0; b < c.count; ++b)
        for (uint64_t qr = 0; qr < R; ++qr) {
            const uint64_t m = b * R + qr;
            const std::vector<int64_t> y = work.get(wslot(m));
            for (uint64_t pos = 0; pos < L; ++pos) {
                uint64_t want = 0;
                for (uint64_t r = 0; r < R; ++r) {
                    const uint64_t B = field.mul(twiddle(before, b * R + r, pos), u[b * R + r][pos] % p);
                    want = (want + field.mul(B, field.pow(w, qr * c17_bitrev(uint32_t(r), bits) % R))) % p;
                }
                ASSERT_EQ(c17_mod(y[pos], p), want) << "block " << b << " row " << qr << " position " << pos;
                // Radix 4: even rows in [-4p, 4p), odd rows within 3p; radix 8:
                // rows 0 and 4 within p - 1, 2 and 6 below 1.5p, odd rows 4p.
                const int64_t P = int64_t(p), v = y[pos], mag = v < 0 ? -v : v;
                const bool within = R == 4 ? (qr % 2 == 0 ? v >= -4 * P && v < 4 * P : mag < 3 * P)
                                    : qr % 4 == 0 ? mag <= P - 1
                                    : qr % 4 == 2 ? 2 * mag < 3 * P
                                                  : mag < 4 * P;
                ASSERT_TRUE(within) << "block " << b << " row " << qr << " position " << pos << " value " << v;
            }
            ASSERT_EQ(packed.get(spoint(m), 1), u[m]) << "packed row " << m;
        }
    work.expect_untouched();
    packed.expect_untouched();
    expect_entries_advanced(before, e);
}

// The inverse builders' entries undo the forward's: R x back, every row.
TEST_P(C17PackingButterflies, UnpackAfterPackScalesByTheRadix) {
    std::vector<C17TwiddleEntry> fwd = entries(c17_twiddles_fwd), inv = entries(c17_twiddles_inv);
    C17WorkArea work = make_work();
    C17PackedBlock packed = make_packed();
    const std::vector<std::vector<int64_t>> x = inputs(0);
    for (uint64_t m = 0; m < rows; ++m) {
        work.put(wslot(m), x[m]);
        packed.used[spoint(m) * 2 + 1] = true;
    }
    forward(work, packed, mine(fwd));
    inverse(work, packed, mine(inv));
    for (uint64_t m = 0; m < rows; ++m) {
        const std::vector<int64_t> y = work.get(wslot(m));
        for (uint64_t pos = 0; pos < L; ++pos)
            ASSERT_EQ(c17_mod(y[pos], p), field.mul(c17_mod(x[m][pos], p), R)) << "row " << m << " position " << pos;
    }
    work.expect_untouched();
    packed.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(C17Packing, C17PackingButterflies, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

}  // namespace
}  // namespace kvp
