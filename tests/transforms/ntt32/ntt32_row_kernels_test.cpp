#include "transforms/ntt32/ntt32_row_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "transforms/ntt/ntt_bit_reverse.h"
#include "transforms/ntt32/ntt32_oracle.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

using ntt32_test::exact_quotient;
using ntt32_test::mul_mod;
using ntt32_test::pow_mod;
using ntt32_test::u32;
using ntt32_test::u64;
using test::Ntt32BuiltPair;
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

u64 next(u64& h) { return h = h * 6364136223846793005ull + 1442695040888963407ull, h >> 16; }

// 32-byte aligned words, eight guard words before and after, every word a
// pattern of its index so a stray write anywhere shows.
struct Words {
    std::vector<u32> v;
    u64 offset, size;
    explicit Words(u64 words) : v(words + 32), size(words) {
        offset = (32 - reinterpret_cast<uintptr_t>(v.data()) % 32) % 32 / 4 + 8;
        for (u64 i = 0; i < v.size(); i++) v[i] = u32(0xA5A5A5A5u ^ (i * 2654435761u));
    }
    u32* data() { return v.data() + offset; }
};

enum class Input { random, p_minus_1, any32, all_ones };

u32 value(Input kind, u32 p, u64& h) {
    switch (kind) {
        case Input::random: return u32(next(h) % p);
        case Input::p_minus_1: return p - 1;
        case Input::any32: return u32(next(h));
        case Input::all_ones: return 0xFFFFFFFFu;
    }
    return 0;
}

void set_step(Ntt32TwiddleRow& r, u32 s, u32 p) {
    for (u32 q = 0; q < 8; q++) {
        r.step.value[q] = r.step.value_sw[q] = s;
        r.step.quotient[q] = r.step.quotient_sw[q] = exact_quotient(s, p);
    }
}

// Entries with random lambda and step; the jump holds a pattern it must keep.
void random_entry(Ntt32TwiddleRow& r, u32 p, u64& h) {
    std::memset(&r.jump, 0x5A, sizeof r.jump);
    set_step(r, u32(1 + next(h) % (p - 1)), p);
    for (u32& x : r.current) x = u32(1 + next(h) % (p - 1));
}

void unit_entry(Ntt32TwiddleRow& r, u32 p) {
    std::memset(&r.jump, 0x5A, sizeof r.jump);
    set_step(r, 1, p);
    for (u32& x : r.current) x = 1;
}

bool same_rows(const std::vector<Ntt32TwiddleRow>& a, const std::vector<Ntt32TwiddleRow>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(Ntt32TwiddleRow)) == 0;
}

// One row-kernel call: R work blocks c f apart, R compact blocks of prime j
// e' n e apart, R entries and one more that must stay as it is.
struct RowCall {
    const Ntt32Plan& plan;
    uint32_t R, j;
    u64 c, ed;
    Words work, data;
    std::vector<Ntt32TwiddleRow> rows;
    RowCall(const Ntt32Plan& pl, uint32_t radix, uint32_t prime, u64 cw, u64 edata)
        : plan(pl),
          R(radix),
          j(prime),
          c(cw),
          ed(edata),
          work(radix * cw * pl.row_units * 8),
          data(radix * edata * pl.compact_row * 8),
          rows(radix + 1) {}
    u64 wstep() const { return c * plan.row_units * 8; }
    u64 dstep() const { return ed * plan.compact_row * 8; }
    u32* x() { return work.data(); }
    u32* y() { return data.data() + 8 * j * plan.kernel_vectors; }
    u32* wblock(u32 t) { return x() + t * wstep(); }
    u32* dblock(u32 t) { return y() + t * dstep(); }
};

// The forward oracle: all L levels on a copy of the work blocks, each block
// twisted to its compact place. Returns the full network's work blocks.
std::vector<std::vector<u32>> forward_oracle(const Ntt32PrimeRecord& rec, RowCall& k, Words& data,
                                             std::vector<Ntt32TwiddleRow>& rows) {
    const u64 words = 8 * k.plan.kernel_vectors;
    Words w = k.work;
    scalar::network<false>(rec, k.R == 4 ? 2 : 3, k.wstep(), w.data(), k.plan.kernel_length, k.R == 4 ? 2 : 3, 0);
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

struct RowForward {
    RowFn fn;
    uint32_t R;
};

// The row kernels equal the oracle network of 2 or 3 levels at column 0 and
// the twist per block, word for word: the compact blocks (other primes' words
// and gaps unchanged), the entries (current times step^e, step and jump as
// they were, the entry after the last untouched); the work blocks keep the
// first levels, whose last butterfly gives the full network.
TEST(Ntt32RowKernels, ForwardEqualsTheScalarOracle) {
    for (const Pair& pr : kPairs) {
        const Ntt32BuiltPair pair(pr.n, pr.b, {9, 9});
        const Ntt32Plan plan = pair.plan(pr.a);
        if (pr.n == 9) {
            ASSERT_EQ(pair.prime(0).prime, 0x7FF80001u);
        }
        for (RowForward kf : {RowForward{ntt32_row_fwd4, 4}, RowForward{ntt32_row_fwd8, 8}}) {
            for (u32 j : {0u, u32(pr.n - 1)}) {
                for (auto [c, ed] : {std::pair<u64, u64>{1, 1}, {3, 2}}) {
                    for (Input kind : {Input::random, Input::p_minus_1}) {
                        SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " R " << kf.R << " prime "
                                                          << j << " c " << c << " e " << ed << " kind " << int(kind));
                        const Ntt32PrimeRecord& rec = pair.prime(j);
                        const u32 p = rec.prime;
                        RowCall k(plan, kf.R, j, c, ed);
                        u64 h = 7 + j + 31 * c;
                        for (u32 t = 0; t < kf.R; t++)
                            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) k.wblock(t)[q] = value(kind, p, h);
                        for (auto& r : k.rows) random_entry(r, p, h);
                        const Words work_before = k.work;
                        Words data = k.data;
                        std::vector<Ntt32TwiddleRow> rows = k.rows;
                        const auto full = forward_oracle(rec, k, data, rows);
                        std::vector<Ntt32TwiddleRow> before = k.rows;

                        kf.fn(pair.tables(), plan, rec, k.x(), c, k.y(), ed, k.rows.data());

                        EXPECT_EQ(k.data.v, data.v);
                        EXPECT_TRUE(same_rows(k.rows, rows));
                        for (u32 t = 0; t < kf.R; t++)
                            for (u32 l = 0; l < 8; l++)
                                ASSERT_EQ(k.rows[t].current[l],
                                          mul_mod(before[t].current[l],
                                                  pow_mod(before[t].step.value[l], plan.kernel_vectors, p), p));
                        std::vector<bool> used(k.work.v.size());
                        for (u32 t = 0; t < kf.R; t += 2)
                            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) {
                                const u32 a = k.wblock(t)[q], b = k.wblock(t + 1)[q];
                                ASSERT_TRUE(a < p && b < p) << "block " << t << " word " << q;
                                ASSERT_EQ(scalar::reduce(a + b, p), full[t][q]);
                                ASSERT_EQ(scalar::reduce(a + p - b, p), full[t + 1][q]);
                                used[&k.wblock(t)[q] - k.work.v.data()] = true;
                                used[&k.wblock(t + 1)[q] - k.work.v.data()] = true;
                            }
                        for (u64 i = 0; i < used.size(); i++)
                            if (!used[i]) {
                                ASSERT_EQ(k.work.v[i], work_before.v[i]) << "work word " << i;
                            }
                    }
                }
            }
        }
    }
}

struct RowInverse {
    RowInvFn fn;
    uint32_t R;
};

// The inverse row kernels equal the oracle's twist of each compact block
// into work and the inverse network, word for word, from any 32-bit input;
// the compact area is only read; outputs below 2p.
TEST(Ntt32RowKernels, InverseEqualsTheScalarOracle) {
    for (const Pair& pr : kPairs) {
        const Ntt32BuiltPair pair(pr.n, pr.b, {9, 9});
        const Ntt32Plan plan = pair.plan(pr.a);
        for (RowInverse ki : {RowInverse{ntt32_row_inv4, 4}, RowInverse{ntt32_row_inv8, 8}}) {
            const uint32_t L = ki.R == 4 ? 2 : 3;
            for (u32 j : {0u, u32(pr.n - 1)}) {
                for (auto [c, ed] : {std::pair<u64, u64>{1, 1}, {3, 2}}) {
                    for (Input kind : {Input::any32, Input::all_ones, Input::p_minus_1}) {
                        SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " R " << ki.R << " prime "
                                                          << j << " c " << c << " e " << ed << " kind " << int(kind));
                        const Ntt32PrimeRecord& rec = pair.prime(j);
                        const u32 p = rec.prime;
                        RowCall k(plan, ki.R, j, c, ed);
                        u64 h = 11 + j + 17 * c;
                        for (u32 t = 0; t < ki.R; t++)
                            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) k.dblock(t)[q] = value(kind, p, h);
                        for (auto& r : k.rows) random_entry(r, p, h);
                        const Words data_before = k.data;
                        Words work = k.work;
                        std::vector<Ntt32TwiddleRow> rows = k.rows;
                        for (u32 t = 0; t < ki.R; t++) {
                            u32* w = work.data() + t * k.wstep();
                            std::memcpy(w, k.dblock(t), plan.kernel_vectors * 32);
                            scalar::twist(w, plan.kernel_vectors, rows[t], p);
                        }
                        scalar::network<true>(rec, L, k.wstep(), work.data(), plan.kernel_length, L, 0);

                        ki.fn(pair.tables(), plan, rec, k.x(), c, k.y(), ed, k.rows.data());

                        EXPECT_EQ(k.work.v, work.v);
                        EXPECT_EQ(k.data.v, data_before.v);
                        EXPECT_TRUE(same_rows(k.rows, rows));
                        for (u32 t = 0; t < ki.R; t++)
                            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) ASSERT_LT(k.wblock(t)[q], 2 * p);
                    }
                }
            }
        }
    }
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
        const Ntt32BuiltPair pair(pr.n, pr.b, {9, 9});
        const Ntt32Plan plan = pair.plan(pr.a);
        for (Top kt : {Top{ntt32_top_fwd4, 4, false}, Top{ntt32_top_fwd8, 8, false}, Top{ntt32_top_inv4, 4, true},
                       Top{ntt32_top_inv8, 8, true}}) {
            const uint32_t L = kt.R == 4 ? 2 : 3;
            for (u64 ed : {1, 2}) {
                const std::vector<Input> kinds = kt.inverse ? std::vector<Input>{Input::any32, Input::all_ones}
                                                            : std::vector<Input>{Input::random, Input::p_minus_1};
                for (Input kind : kinds) {
                    SCOPED_TRACE(::testing::Message() << "pair " << pr.n << "," << pr.b << " R " << kt.R << " inverse "
                                                      << kt.inverse << " e " << ed << " kind " << int(kind));
                    const u64 step = ed * plan.compact_row * 8;
                    Words data(kt.R * step), work(kt.R * plan.row_units * 8);
                    u64 h = 5 + ed;
                    for (u32 i = 0; i < pair.tables().prime_count; i++)
                        for (u32 t = 0; t < kt.R; t++)
                            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++)
                                data.data()[t * step + 8 * i * plan.kernel_vectors + q] =
                                    value(kind, pair.prime(i).prime, h);
                    // A second record's worth of entries behind: they must stay.
                    std::vector<Ntt32TwiddleRow> rows(2 * (u64(pr.n) << L));
                    for (u32 i = 0; i < 2 * u32(pr.n); i++)
                        for (u32 o = 0; o < kt.R; o++) random_entry(rows[(u64(i) << L) + o], pair.prime(i % pr.n).prime, h);
                    const Ntt32TwiddleRecord record{rows.data(), L, u32(pr.n), 0};
                    Words expected = data;
                    std::vector<Ntt32TwiddleRow> expected_rows = rows;
                    const Ntt32TwiddleRecord expected_record{expected_rows.data(), L, u32(pr.n), 0};
                    (kt.inverse ? scalar::strided<true> : scalar::strided<false>)(
                        pair.tables(), plan, L, expected.data(), ed, expected_record);
                    const Words work_before = work;

                    kt.fn(pair.tables(), plan, work.data(), data.data(), ed, record);

                    EXPECT_EQ(data.v, expected.v);
                    EXPECT_TRUE(same_rows(rows, expected_rows));
                    EXPECT_EQ(work.v, work_before.v);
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
    const Ntt32BuiltPair pair(3, 3, {9, 9});
    const Ntt32Plan plan = pair.plan(5);
    const Ntt32PrimeRecord& rec = pair.prime(1);
    const u32 p = rec.prime;
    for (Pin pin : {Pin{4, 1, 2}, Pin{4, 2, 1}, Pin{4, 0, 0}, Pin{8, 1, 4}, Pin{8, 3, 6}, Pin{8, 4, 1}, Pin{8, 6, 3},
                    Pin{8, 7, 7}}) {
        SCOPED_TRACE(::testing::Message() << "R " << pin.R << " block " << pin.block);
        const uint32_t L = pin.R == 4 ? 2 : 3;
        ASSERT_EQ(ntt_bit_reverse(pin.block, L), pin.frequency);
        const u64 r_inv = rec.scalar_twiddles_inv[L][1].value;
        RowCall k(plan, pin.R, 1, 1, 1);
        for (auto& r : k.rows) unit_entry(r, p);
        for (u32 t = 0; t < pin.R; t++)
            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++) k.wblock(t)[q] = u32(pow_mod(r_inv, t * pin.frequency, p));
        (pin.R == 4 ? ntt32_row_fwd4 : ntt32_row_fwd8)(pair.tables(), plan, rec, k.x(), 1, k.y(), 1, k.rows.data());
        for (u32 m = 0; m < pin.R; m++)
            for (u64 q = 0; q < 8 * plan.kernel_vectors; q++)
                ASSERT_EQ(k.dblock(m)[q], m == pin.block ? pin.R : 0u) << "block " << m << " word " << q;
    }
}

// Unit twiddles on four equal canonical blocks v: 4v, 0, 0, 0; and the
// inverse row kernel on what the forward one wrote gives R x, lazy.
TEST(Ntt32RowKernels, UnitTwiddlesEqualBlocksAndTheRoundTrip) {
    const Ntt32BuiltPair pair(9, 7, {9, 9});
    const Ntt32Plan plan = pair.plan(5);
    const Ntt32PrimeRecord& rec = pair.prime(0);
    const u32 p = rec.prime;
    u64 h = 3;
    {
        RowCall k(plan, 4, 0, 1, 1);
        for (auto& r : k.rows) unit_entry(r, p);
        std::vector<u32> v(8 * plan.kernel_vectors);
        for (u32& x : v) x = u32(next(h) % p);
        for (u32 t = 0; t < 4; t++) std::memcpy(k.wblock(t), v.data(), v.size() * 4);
        ntt32_row_fwd4(pair.tables(), plan, rec, k.x(), 1, k.y(), 1, k.rows.data());
        for (u64 q = 0; q < v.size(); q++) {
            ASSERT_EQ(k.dblock(0)[q], mul_mod(4, v[q], p));
            for (u32 t = 1; t < 4; t++) ASSERT_EQ(k.dblock(t)[q], 0u);
        }
    }
    for (uint32_t R : {4u, 8u}) {
        RowCall k(plan, R, 0, 2, 1);
        for (auto& r : k.rows) unit_entry(r, p);
        std::vector<std::vector<u32>> x(R, std::vector<u32>(8 * plan.kernel_vectors));
        for (u32 t = 0; t < R; t++) {
            for (u32& w : x[t]) w = u32(next(h) % p);
            std::memcpy(k.wblock(t), x[t].data(), x[t].size() * 4);
        }
        (R == 4 ? ntt32_row_fwd4 : ntt32_row_fwd8)(pair.tables(), plan, rec, k.x(), 2, k.y(), 1, k.rows.data());
        (R == 4 ? ntt32_row_inv4 : ntt32_row_inv8)(pair.tables(), plan, rec, k.x(), 2, k.y(), 1, k.rows.data());
        for (u32 t = 0; t < R; t++)
            for (u64 q = 0; q < x[t].size(); q++) {
                ASSERT_LT(k.wblock(t)[q], 2 * p);
                ASSERT_EQ(k.wblock(t)[q] % p, mul_mod(R, x[t][q], p)) << "R " << R << " block " << t;
            }
    }
}

}  // namespace
}  // namespace kvp
