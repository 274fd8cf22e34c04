#include "transforms/ntt32/ntt32_row_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_pass_rig.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

using ntt32_test::exact_quotient;
using ntt32_test::mul_mod;
using ntt32_test::pow_mod;
using ntt32_test::u32;
using ntt32_test::u64;
using ntt32_test::Input;
using ntt32_test::input_name;
using ntt32_test::PassArea;
using ntt32_test::PassRig;
using ntt32_test::any_words;
using ntt32_test::random_entry;
using ntt32_test::same_rows;
using ntt32_test::unit_entry;
namespace scalar = test::ntt32_scalar_pass;

using RowFn = void (*)(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t*, uint64_t, uint32_t*,
                       uint64_t, Ntt32TwiddleRow*);
using RowInvFn = void (*)(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t*, uint64_t,
                          const uint32_t*, uint64_t, Ntt32TwiddleRow*);
using TopFn = void (*)(const Ntt32Tables&, const Ntt32Plan&, uint32_t*, uint32_t*, uint64_t,
                       const Ntt32TwiddleRecord&);

// Pair and kernel levels: e = 28 on the pair whose prime 0 is the largest
// table prime, e = 12, and e = 4 (every four-vector sweep one step).
struct Pair {
    int32_t n, b;
    uint32_t a;
};
constexpr Pair kPairs[] = {{9, 7, 5}, {3, 3, 5}, {3, 1, 5}};

// One row-kernel call: R work blocks c f apart (the spare vector of each
// marked, gaps guarded), R compact blocks of prime j e' n e apart (other
// primes' vectors foreign, gaps guarded), R entries and one more that must
// stay as it is. The inputs (work forward, compact inverse) by kind.
struct RowCall {
    const Ntt32Plan& plan;
    uint32_t R, j;
    u64 c, ed;
    PassArea work, data;
    std::vector<Ntt32TwiddleRow> rows;
    RowCall(const PassRig& rig, uint32_t radix, uint32_t prime, u64 cw, u64 edata, bool forward, Input in,
            std::mt19937_64& rng)
        : plan(rig.plan),
          R(radix),
          j(prime),
          c(cw),
          ed(edata),
          work(radix * cw * rig.f()),
          data(radix * edata * rig.plan.compact_row),
          rows(radix + 1) {
        const u32 p = rig.prime(j).prime;
        for (u32 t = 0; t < R; t++) {
            const u64 w = t * c * rig.f(), d = t * ed * plan.compact_row;
            if (forward) {
                work.mark_point(w, rig.e(), p, in, rng);
            } else {
                work.mark_point(w, rig.e(), p, Input::random, rng);
                data.mark_point(d + j * rig.e(), rig.e(), p, in, rng);
            }
            work.mark_spare(w + rig.e());
            for (u32 i = 0; i < rig.n(); i++)
                if (i != j)
                    for (u64 v = 0; v < rig.e(); v++) data.mark_foreign(d + i * rig.e() + v);
            if (forward) data.mark_point(d + j * rig.e(), rig.e(), p, Input::random, rng);
            // Inverse: random stands for random 32-bit words.
            if (!forward && in == Input::random) any_words(data, d + j * rig.e(), rig.e(), rng);
        }
        for (auto& r : rows) random_entry(r, p, rng);
    }
    u64 wstep() const { return c * plan.row_units * 8; }
    u64 dstep() const { return ed * plan.compact_row * 8; }
    u32* x() { return work.data(); }
    u32* y() { return data.data() + 8 * j * plan.kernel_vectors; }
    u32* wblock(u32 t) { return x() + t * wstep(); }
    u32* dblock(u32 t) { return y() + t * dstep(); }
};

// The forward oracle: all L levels on a copy of the work blocks, each block
// twisted to its compact place. Returns the full network's work blocks.
std::vector<std::vector<u32>> forward_oracle(const Ntt32PrimeRecord& rec, RowCall& k, PassArea& data,
                                             std::vector<Ntt32TwiddleRow>& rows) {
    const u64 words = 8 * k.plan.kernel_vectors;
    const uint32_t L = k.R == 4 ? 2 : 3;
    PassArea w = k.work;
    scalar::network<false>(rec, L, k.wstep(), w.data(), k.plan.kernel_length, L, 0);
    std::vector<std::vector<u32>> full(k.R);
    for (u32 t = 0; t < k.R; t++) {
        const u32* b = w.data() + t * k.wstep();
        full[t].assign(b, b + words);
        std::vector<u32> twisted = full[t];
        scalar::twist(twisted.data(), k.plan.kernel_vectors, rows[t], rec.prime);
        std::memcpy(data.data() + 8 * k.j * k.plan.kernel_vectors + t * k.dstep(), twisted.data(), words * 4);
    }
    return full;
}

// Every case the row kernels run on: each pair, radix 4 and 8, the first and
// last prime, two block strides and each input kind; body(rig, k, rec, fn)
// gets the call built with its own random inputs.
template <class Fn, class Body>
void for_each_row_case(bool forward, std::initializer_list<std::pair<Fn, uint32_t>> kernels,
                       std::initializer_list<Input> kinds, uint64_t seed, uint64_t stride_seed, Body&& body) {
    for (const Pair& pr : kPairs) {
        const PassRig rig(pr.n, pr.b, pr.a);
        if (pr.n == 9) {
            ASSERT_EQ(rig.prime(0).prime, 0x7FF80001u);
        }
        for (auto [fn, R] : kernels)
            for (u32 j : {0u, u32(pr.n - 1)})
                for (auto [c, ed] : {std::pair<u64, u64>{1, 1}, {3, 2}})
                    for (Input kind : kinds) {
                        SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " R " << R
                                                          << " prime " << j << " c " << c << " e " << ed << " "
                                                          << input_name(kind));
                        std::mt19937_64 rng(seed + j + stride_seed * c);
                        RowCall k(rig, R, j, c, ed, forward, kind, rng);
                        body(rig, k, rig.prime(j), fn);
                    }
    }
}

// The row kernels equal the oracle network of 2 or 3 levels at column 0 and
// the twist per block, word for word: the compact blocks (other primes' words
// and gaps unchanged), the entries (current times step^e, step and jump as
// they were, the entry after the last untouched); the work blocks keep the
// first levels, whose last butterfly gives the full network.
TEST(Ntt32RowKernels, ForwardEqualsTheScalarOracle) {
    for_each_row_case<RowFn>(
        true, {{ntt32_row_fwd4, 4}, {ntt32_row_fwd8, 8}}, {Input::random, Input::top}, 7, 31,
        [](const PassRig& rig, RowCall& k, const Ntt32PrimeRecord& rec, RowFn fn) {
            const Ntt32Plan& plan = rig.plan;
            const u32 p = rec.prime;
            PassArea data = k.data;
            std::vector<Ntt32TwiddleRow> rows = k.rows;
            const auto full = forward_oracle(rec, k, data, rows);
            const std::vector<Ntt32TwiddleRow> before = k.rows;

            fn(rig.tables(), plan, rec, k.x(), k.c, k.y(), k.ed, k.rows.data());

            k.data.expect_same_and_untouched(data, "compact");
            EXPECT_TRUE(same_rows(k.rows, rows));
            for (u32 t = 0; t < k.R; t++)
                for (u32 l = 0; l < 8; l++)
                    ASSERT_EQ(k.rows[t].current[l],
                              mul_mod(before[t].current[l], pow_mod(before[t].step.value[l], plan.kernel_vectors, p),
                                      p));
            for (u32 t = 0; t < k.R; t += 2)
                for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) {
                    const u32 x = k.wblock(t)[q], y = k.wblock(t + 1)[q];
                    ASSERT_TRUE(x < p && y < p) << "block " << t << " word " << q;
                    ASSERT_EQ(scalar::reduce(x + y, p), full[t][q]) << "block " << t << " word " << q;
                    ASSERT_EQ(scalar::reduce(x + p - y, p), full[t + 1][q]) << "block " << t << " word " << q;
                }
            PassArea work = k.work;
            k.work.expect_same_and_untouched(work, "work");
        });
}

// The inverse row kernels equal the oracle's twist of each compact block
// into work and the inverse network, word for word, from any 32-bit input;
// the compact area is only read; outputs below 2p.
TEST(Ntt32RowKernels, InverseEqualsTheScalarOracle) {
    for_each_row_case<RowInvFn>(
        false, {{ntt32_row_inv4, 4}, {ntt32_row_inv8, 8}},
        {Input::random, Input::any, Input::top, Input::lazy_top}, 11, 17,
        [](const PassRig& rig, RowCall& k, const Ntt32PrimeRecord& rec, RowInvFn fn) {
            const Ntt32Plan& plan = rig.plan;
            const u32 p = rec.prime;
            const uint32_t L = k.R == 4 ? 2 : 3;
            PassArea data = k.data, work = k.work;
            std::vector<Ntt32TwiddleRow> rows = k.rows;
            for (u32 t = 0; t < k.R; t++) {
                u32* w = work.data() + t * k.wstep();
                std::memcpy(w, k.dblock(t), plan.kernel_vectors * 32);
                scalar::twist(w, plan.kernel_vectors, rows[t], p);
            }
            scalar::network<true>(rec, L, k.wstep(), work.data(), plan.kernel_length, L, 0);

            fn(rig.tables(), plan, rec, k.x(), k.c, k.y(), k.ed, k.rows.data());

            k.work.expect_same_and_untouched(work, "work");
            k.data.expect_same_and_untouched(data, "compact");
            EXPECT_TRUE(same_rows(k.rows, rows));
            for (u32 t = 0; t < k.R; t++)
                for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) ASSERT_LT(k.wblock(t)[q], 2 * p);
        });
}

struct Top {
    TopFn fn;
    uint32_t R;
    bool inverse;
};

// The whole-pass kernels equal the oracle's strided pass of 2 or 3 levels on
// every prime, in place: only each prime's own vectors of its blocks and its
// own entries change, gaps between blocks and the entries after each prime's
// last stay, and the work area is neither read nor written.
TEST(Ntt32RowKernels, WholePassKernelsEqualTheScalarOracle) {
    for (const Pair& pr : kPairs) {
        const PassRig rig(pr.n, pr.b, pr.a);
        const Ntt32Plan& plan = rig.plan;
        for (Top kt : {Top{ntt32_top_fwd4, 4, false}, Top{ntt32_top_fwd8, 8, false}, Top{ntt32_top_inv4, 4, true},
                       Top{ntt32_top_inv8, 8, true}}) {
            const uint32_t L = kt.R == 4 ? 2 : 3;
            for (u64 ed : {1, 2}) {
                const std::vector<Input> kinds = kt.inverse ? std::vector<Input>{Input::random, Input::any}
                                                            : std::vector<Input>{Input::random, Input::top};
                for (Input kind : kinds) {
                    SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " R " << kt.R << " inverse "
                                                      << kt.inverse << " e " << ed << " " << input_name(kind));
                    std::mt19937_64 rng(5 + ed);
                    PassArea data(kt.R * ed * plan.compact_row), work(kt.R * rig.f());
                    for (u64 v = 0; v < work.vectors(); v++) work.mark_spare(v);
                    for (u32 t = 0; t < kt.R; t++)
                        for (u32 i = 0; i < rig.n(); i++) {
                            const u64 v = t * ed * plan.compact_row + i * rig.e();
                            data.mark_point(v, rig.e(), rig.prime(i).prime, kind, rng);
                            if (kt.inverse && kind == Input::random) any_words(data, v, rig.e(), rng);
                        }
                    // A second record's worth of entries behind: they must stay.
                    std::vector<Ntt32TwiddleRow> rows(2 * (u64(pr.n) << L));
                    for (u32 i = 0; i < 2 * u32(pr.n); i++)
                        for (u32 o = 0; o < kt.R; o++)
                            random_entry(rows[(u64(i) << L) + o], rig.prime(i % pr.n).prime, rng);
                    const Ntt32TwiddleRecord record{rows.data(), L, u32(pr.n), 0};
                    PassArea expected = data, work_before = work;
                    std::vector<Ntt32TwiddleRow> expected_rows = rows;
                    const Ntt32TwiddleRecord expected_record{expected_rows.data(), L, u32(pr.n), 0};
                    (kt.inverse ? scalar::strided<true> : scalar::strided<false>)(rig.tables(), plan, L,
                                                                                  expected.data(), ed, expected_record);

                    kt.fn(rig.tables(), plan, work.data(), data.data(), ed, record);

                    data.expect_same_and_untouched(expected, "compact");
                    EXPECT_TRUE(same_rows(rows, expected_rows));
                    work.expect_same_and_untouched(work_before, "work");
                }
            }
        }
    }
}

// Block m of a forward kernel holds frequency bitrev(m): an input of one pure
// frequency k0 (x_t = r^(-t k0), unit twiddles) puts R into that block alone.
TEST(Ntt32RowKernels, CompactBlocksHoldTheFrequenciesBitReversed) {
    struct Pin {
        uint32_t R, block, frequency;
    };
    const PassRig rig(3, 3, 5);
    const Ntt32Plan& plan = rig.plan;
    const Ntt32PrimeRecord& rec = rig.prime(1);
    const u32 p = rec.prime;
    std::mt19937_64 rng(2);
    for (Pin pin : {Pin{4, 1, 2}, Pin{4, 2, 1}, Pin{4, 0, 0}, Pin{8, 1, 4}, Pin{8, 3, 6}, Pin{8, 4, 1}, Pin{8, 6, 3},
                    Pin{8, 7, 7}}) {
        SCOPED_TRACE(::testing::Message() << "R " << pin.R << " block " << pin.block);
        const uint32_t L = pin.R == 4 ? 2 : 3;
        ASSERT_EQ(ntt_bit_reverse(pin.block, L), pin.frequency);
        const u64 r_inv = rec.scalar_twiddles_inv[L][1].value;
        RowCall k(rig, pin.R, 1, 1, 1, true, Input::random, rng);
        for (auto& r : k.rows) unit_entry(r, p);
        for (u32 t = 0; t < pin.R; t++)
            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++)
                k.wblock(t)[q] = u32(pow_mod(r_inv, t * pin.frequency, p));
        (pin.R == 4 ? ntt32_row_fwd4 : ntt32_row_fwd8)(rig.tables(), plan, rec, k.x(), 1, k.y(), 1, k.rows.data());
        for (u32 m = 0; m < pin.R; m++)
            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++)
                ASSERT_EQ(k.dblock(m)[q], m == pin.block ? pin.R : 0u) << "block " << m << " word " << q;
    }
}

// Unit twiddles on four equal canonical blocks v: 4v, 0, 0, 0; and the
// inverse row kernel on what the forward one wrote gives R x, lazy.
TEST(Ntt32RowKernels, UnitTwiddlesEqualBlocksAndTheRoundTrip) {
    const PassRig rig(9, 7, 5);
    const Ntt32Plan& plan = rig.plan;
    const Ntt32PrimeRecord& rec = rig.prime(0);
    const u32 p = rec.prime;
    std::mt19937_64 rng(3);
    {
        RowCall k(rig, 4, 0, 1, 1, true, Input::random, rng);
        for (auto& r : k.rows) unit_entry(r, p);
        std::vector<u32> v(8 * plan.kernel_vectors);
        for (u32& x : v) x = u32(rng() % p);
        for (u32 t = 0; t < 4; t++) std::memcpy(k.wblock(t), v.data(), v.size() * 4);
        ntt32_row_fwd4(rig.tables(), plan, rec, k.x(), 1, k.y(), 1, k.rows.data());
        for (u64 q = 0; q < v.size(); q++) {
            ASSERT_EQ(k.dblock(0)[q], mul_mod(4, v[q], p));
            for (u32 t = 1; t < 4; t++) ASSERT_EQ(k.dblock(t)[q], 0u);
        }
    }
    for (uint32_t R : {4u, 8u}) {
        RowCall k(rig, R, 0, 2, 1, true, Input::random, rng);
        for (auto& r : k.rows) unit_entry(r, p);
        std::vector<std::vector<u32>> x(R, std::vector<u32>(8 * plan.kernel_vectors));
        for (u32 t = 0; t < R; t++) {
            for (u32& w : x[t]) w = u32(rng() % p);
            std::memcpy(k.wblock(t), x[t].data(), x[t].size() * 4);
        }
        (R == 4 ? ntt32_row_fwd4 : ntt32_row_fwd8)(rig.tables(), plan, rec, k.x(), 2, k.y(), 1, k.rows.data());
        (R == 4 ? ntt32_row_inv4 : ntt32_row_inv8)(rig.tables(), plan, rec, k.x(), 2, k.y(), 1, k.rows.data());
        for (u32 t = 0; t < R; t++)
            for (u64 q = 0; q < x[t].size(); q++) {
                ASSERT_LT(k.wblock(t)[q], 2 * p);
                ASSERT_EQ(k.wblock(t)[q] % p, mul_mod(R, x[t][q], p)) << "R " << R << " block " << t;
            }
    }
}

}  // namespace
}  // namespace kvp
