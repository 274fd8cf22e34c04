// The in-cache transforms across blocks, against two scalar oracles: the
// butterfly network written out level by level (any twiddle level and twist
// row), and the plain sums the whole transform stands for. The tables are the
// test's own: level j holds the powers of a root of order b 2^j in rows of
// eight with their quotients, as the prime records lay them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {
namespace {

using u64 = uint64_t;

u64 mul_mod(u64 a, u64 b, u64 p) { return a * b % p; }
u64 pow_mod(u64 a, u64 e, u64 p) {
    u64 r = 1;
    for (a %= p; e != 0; e >>= 1, a = mul_mod(a, a, p))
        if (e & 1) r = mul_mod(r, a, p);
    return r;
}
bool is_prime(u64 n) {
    for (u64 d = 2; d * d <= n; d++)
        if (n % d == 0) return false;
    return n > 1;
}

struct alignas(32) Row {
    uint32_t value[8];
    uint32_t quotient[8];
};
struct Constants {
    uint32_t p[8];
};
struct Record {
    Constants constants;
    const Row* vector_twiddles_fwd[32] = {};
    const Row* vector_twiddles_inv[32] = {};
};
struct Plan {
    uint32_t kernel_levels;
    u64 kernel_length, kernel_vectors, row_units;
    u64 compact_row = 0;  // n e: only the transforms between the layouts read it
};

template <class T>
struct Aligned {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], Aligned<T>>;
template <class T>
Buffer<T> aligned(u64 count) {
    return Buffer<T>(static_cast<T*>(std::aligned_alloc(32, (count * sizeof(T) + 31) / 32 * 32)));
}

constexpr uint32_t top_level = 20;

// One prime 2^30 < p < 2^31 with b 2^20 | p - 1, its tables to level a + kmax.
struct Tables {
    uint32_t b, a, p;
    u64 root;  // order b 2^top_level
    Record record;
    Plan plan;
    std::vector<Buffer<Row>> rows;

    Tables(uint32_t base, uint32_t kernel_levels, uint32_t max_levels) : b(base), a(kernel_levels) {
        const u64 step = u64(b) << top_level;
        u64 c = ((u64(1) << 31) - 1) / step;
        while (!is_prime(c * step + 1)) c--;
        p = uint32_t(c * step + 1);
        EXPECT_GT(p, 1u << 30);
        std::vector<u64> factors;
        u64 m = p - 1;
        for (u64 d = 2; d * d <= m; d++)
            if (m % d == 0) {
                factors.push_back(d);
                while (m % d == 0) m /= d;
            }
        if (m > 1) factors.push_back(m);
        u64 g = 2;
        for (;; g++) {
            bool primitive = true;
            for (u64 q : factors) primitive = primitive && pow_mod(g, (p - 1) / q, p) != 1;
            if (primitive) break;
        }
        root = pow_mod(g, (p - 1) / step, p);
        for (uint32_t i = 0; i < 8; i++) record.constants.p[i] = p;
        plan = {a, u64(b) << a, (u64(b) << a) / 8, (u64(b) << a) / 8 + 1};
        for (uint32_t j = a + 1; j <= a + max_levels; j++) {
            record.vector_twiddles_fwd[j] = level(j, root);
            record.vector_twiddles_inv[j] = level(j, pow_mod(root, p - 2, p));
        }
    }
    u64 omega(uint32_t j) const { return pow_mod(root, u64(1) << (top_level - j), p); }
    const Row* level(uint32_t j, u64 r) {
        u64 w = pow_mod(r, u64(1) << (top_level - j), p);
        u64 count = u64(b) << (j - 1);
        rows.push_back(aligned<Row>(count / 8));
        Row* out = rows.back().get();
        u64 x = 1;
        for (u64 i = 0; i < count; i++, x = mul_mod(x, w, p)) {
            out[i / 8].value[i % 8] = uint32_t(x);
            out[i / 8].quotient[i % 8] = uint32_t((x << 32) / p);
        }
        return out;
    }
    u64 twiddle(bool forward, uint32_t table, u64 index) const {
        const Row* r = forward ? record.vector_twiddles_fwd[table] : record.vector_twiddles_inv[table];
        return r[index / 8].value[index % 8];
    }
};

// 2^k blocks of one prime among `primes` interleaved ones, each block with its
// spare vector, filled with a pattern the transforms never write.
struct Blocks {
    const Plan& plan;
    uint32_t k;
    u64 s;
    Buffer<uint32_t> data;
    u64 words;
    Blocks(const Plan& pl, uint32_t levels, u64 stride) : plan(pl), k(levels), s(stride) {
        words = (u64(1) << k) * s * plan.row_units * 8;
        data = aligned<uint32_t>(words);
        for (u64 i = 0; i < words; i++) data[i] = 0xA5000000u ^ uint32_t(i);
    }
    uint32_t& at(u64 j, u64 q, u64 prime = 0) { return data[(j * s + prime) * plan.row_units * 8 + q]; }
    uint32_t* x(u64 prime = 0) { return &at(0, 0, prime); }
};

// 2^k blocks of one prime in the compact layout among `primes` (block j of
// prime i at (j s n + i) e vectors, no spare vectors), with the same pattern.
struct Compact {
    const Plan& plan;
    uint32_t k;
    u64 n, s;
    Buffer<uint32_t> data;
    u64 words;
    Compact(const Plan& pl, uint32_t levels, u64 primes, u64 stride) : plan(pl), k(levels), n(primes), s(stride) {
        words = (u64(1) << k) * s * n * plan.kernel_vectors * 8;
        data = aligned<uint32_t>(words);
        for (u64 i = 0; i < words; i++) data[i] = 0x5A000000u ^ uint32_t(i);
    }
    uint32_t& at(u64 j, u64 q, u64 prime) { return data[(j * s * n + prime) * plan.kernel_vectors * 8 + q]; }
    uint32_t* x(u64 prime) { return &at(0, 0, prime); }
    std::vector<uint32_t> all() const { return {data.get(), data.get() + words}; }
};

// The network as defined: level l pairs blocks D = 2^(k-1-l) apart, pair n of
// a group using row t + n 2^(c-k) of table a + c - l.
std::vector<u64> network(const Tables& tb, bool forward, uint32_t k, uint32_t c, u64 t, std::vector<u64> v) {
    const u64 C = tb.plan.kernel_length, p = tb.p;
    for (uint32_t step = 0; step < k; step++) {
        uint32_t l = forward ? step : k - 1 - step;
        u64 d = u64(1) << (k - 1 - l);
        for (u64 g = 0; g < (u64(1) << k); g += 2 * d)
            for (u64 n = 0; n < d; n++)
                for (u64 q = 0; q < C; q++) {
                    u64 w = tb.twiddle(forward, tb.a + c - l, ((t + (n << (c - k))) * C) + q);
                    u64& x = v[(g + n) * C + q];
                    u64& y = v[(g + n + d) * C + q];
                    u64 u0 = x % p, v0 = y % p;
                    if (forward) {
                        x = (u0 + v0) % p;
                        y = mul_mod((u0 + p - v0) % p, w, p);
                    } else {
                        u64 z = mul_mod(v0, w, p);
                        x = (u0 + z) % p;
                        y = (u0 + p - z) % p;
                    }
                }
    }
    return v;
}

u64 bit_reverse(u64 m, uint32_t k) {
    u64 r = 0;
    for (uint32_t i = 0; i < k; i++) r |= ((m >> i) & 1) << (k - 1 - i);
    return r;
}

std::vector<u64> random_residues(u64 count, uint32_t p, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<u64> v(count);
    for (u64& x : v) x = gen() % p;
    return v;
}

void fill(Blocks& blk, const std::vector<u64>& v, u64 prime = 0) {
    const u64 C = blk.plan.kernel_length;
    for (u64 j = 0; j < (u64(1) << blk.k); j++)
        for (u64 q = 0; q < C; q++) blk.at(j, q, prime) = uint32_t(v[j * C + q]);
}
void fill(Compact& blk, const std::vector<u64>& v, u64 prime) {
    const u64 C = blk.plan.kernel_length;
    for (u64 j = 0; j < (u64(1) << blk.k); j++)
        for (u64 q = 0; q < C; q++) blk.at(j, q, prime) = uint32_t(v[j * C + q]);
}
std::vector<u64> read(Compact& blk, u64 prime) {
    const u64 C = blk.plan.kernel_length;
    std::vector<u64> v((u64(1) << blk.k) * C);
    for (u64 j = 0; j < (u64(1) << blk.k); j++)
        for (u64 q = 0; q < C; q++) v[j * C + q] = blk.at(j, q, prime);
    return v;
}
std::vector<u64> read(Blocks& blk, u64 prime = 0) {
    const u64 C = blk.plan.kernel_length;
    std::vector<u64> v((u64(1) << blk.k) * C);
    for (u64 j = 0; j < (u64(1) << blk.k); j++)
        for (u64 q = 0; q < C; q++) v[j * C + q] = blk.at(j, q, prime);
    return v;
}

void run(const Tables& tb, bool forward, Blocks& blk, uint32_t c, u64 t, u64 prime = 0) {
    if (forward)
        ntt32_transform_fwd(tb.record, tb.plan, blk.k, blk.s, blk.x(prime), uint32_t(c), t);
    else
        ntt32_transform_inv(tb.record, tb.plan, blk.k, blk.s, blk.x(prime), uint32_t(c), t);
}

TEST(Ntt32InCache, SplitsTwoThreeOrMultiplesOfThreeLevels) {
    const uint32_t cases[][2] = {{4, 2}, {5, 2}, {6, 3}, {7, 3}, {11, 3}, {12, 6}, {17, 6}, {18, 9}};
    for (const auto& c : cases) EXPECT_EQ(ntt32_strided_levels(c[0]), c[1]) << "k = " << c[0];
}

struct Shape {
    uint32_t b, a, k, c;
    u64 t;
};

// Every split (base cases, 2+2, 2+3, 3+3, 3+(2+2), 6+6) and sub-transforms
// with c > k and a twist row, each direction against the network.
TEST(Ntt32InCache, BothDirectionsFollowTheNetwork) {
    const Shape shapes[] = {{1, 5, 2, 2, 0}, {1, 5, 3, 3, 0}, {1, 5, 4, 4, 0}, {3, 5, 5, 5, 0}, {1, 5, 6, 6, 0},
                            {5, 5, 7, 7, 0}, {7, 5, 4, 4, 0}, {1, 6, 12, 12, 0}, {1, 5, 2, 5, 6},
                            {3, 5, 3, 6, 5}, {1, 5, 5, 8, 7}, {1, 5, 7, 9, 3}};
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(::testing::Message() << "b " << sh.b << " a " << sh.a << " k " << sh.k << " c " << sh.c
                                          << " t " << sh.t);
        Tables tb(sh.b, sh.a, sh.c);
        for (bool forward : {true, false}) {
            Blocks blk(tb.plan, sh.k, 1);
            std::vector<u64> in = random_residues((u64(1) << sh.k) * tb.plan.kernel_length,
                                                  forward ? tb.p : 2 * tb.p, sh.k * 7 + sh.b);
            fill(blk, in);
            run(tb, forward, blk, sh.c, sh.t);
            std::vector<u64> got = read(blk), want = network(tb, forward, sh.k, sh.c, sh.t, in);
            u64 bad = 0;
            for (u64 i = 0; i < got.size(); i++) {
                bool range = forward ? got[i] < tb.p : got[i] < 2 * tb.p;
                bad += !range || got[i] % tb.p != want[i];
            }
            EXPECT_EQ(bad, 0u) << (forward ? "forward" : "inverse");
        }
    }
}

// The whole forward is the sums it stands for, in bit-reversed block order.
TEST(Ntt32InCache, WholeForwardIsTheTwistedSums) {
    for (uint32_t k : {2u, 4u, 5u}) {
        Tables tb(3, 5, k);
        const u64 C = tb.plan.kernel_length, N = C << k;
        const u64 w = tb.omega(tb.a + k);
        Blocks blk(tb.plan, k, 1);
        std::vector<u64> in = random_residues(N, tb.p, k);
        fill(blk, in);
        run(tb, true, blk, k, 0);
        std::vector<u64> power(N);
        for (u64 i = 0, x = 1; i < N; i++, x = mul_mod(x, w, tb.p)) power[i] = x;
        u64 bad = 0;
        for (u64 m = 0; m < (u64(1) << k); m++)
            for (u64 q = 0; q < C; q++) {
                u64 sum = 0;
                for (u64 j = 0; j < (u64(1) << k); j++)
                    sum = (sum + mul_mod(in[j * C + q], power[(j * C + q) * m % N], tb.p)) % tb.p;
                bad += blk.at(bit_reverse(m, k), q) != sum;
            }
        EXPECT_EQ(bad, 0u) << "k = " << k;
    }
}

TEST(Ntt32InCache, InverseAfterForwardScalesByTwoToTheLevels) {
    for (uint32_t k : {2u, 3u, 6u, 7u, 12u}) {
        Tables tb(1, 5, k);
        Blocks blk(tb.plan, k, 1);
        std::vector<u64> in = random_residues((u64(1) << k) * tb.plan.kernel_length, tb.p, 100 + k);
        fill(blk, in);
        run(tb, true, blk, k, 0);
        run(tb, false, blk, k, 0);
        std::vector<u64> got = read(blk);
        u64 bad = 0;
        for (u64 i = 0; i < got.size(); i++)
            bad += got[i] >= 2 * tb.p || got[i] % tb.p != mul_mod(in[i], u64(1) << k, tb.p);
        EXPECT_EQ(bad, 0u) << "k = " << k;
    }
}

// All p - 1: each first sum 2p - 2 reduces to p - 2, each difference is 0.
TEST(Ntt32InCache, ForwardOfAllPMinusOne) {
    const uint32_t k = 4;
    Tables tb(1, 5, k);
    const u64 C = tb.plan.kernel_length;
    Blocks blk(tb.plan, k, 1);
    fill(blk, std::vector<u64>((u64(1) << k) * C, tb.p - 1));
    run(tb, true, blk, k, 0);
    for (u64 q = 0; q < C; q++) EXPECT_EQ(blk.at(0, q), mul_mod(tb.p - 1, u64(1) << k, tb.p));
    for (u64 j = 1; j < (u64(1) << k); j++)
        for (u64 q = 0; q < C; q++) ASSERT_EQ(blk.at(j, q), 0u) << j << " " << q;

    // One level: the sum of two p - 1 lands on p - 2 and the difference on 0.
    Tables one(1, 5, 2);
    Blocks two(one.plan, 2, 1);
    fill(two, std::vector<u64>(4 * C, one.p - 1));
    ntt32_incache::base_pair<true>(one.record, one.plan, two.x(), 1, 2, 0, 2, 0, 2);
    for (u64 q = 0; q < C; q++) {
        EXPECT_EQ(two.at(0, q), one.p - 2);
        EXPECT_EQ(two.at(2, q), 0u);
    }
}

TEST(Ntt32InCache, InverseTakesTwoPMinusOne) {
    for (uint32_t k : {3u, 6u}) {
        Tables tb(7, 5, k);
        Blocks blk(tb.plan, k, 1);
        std::vector<u64> in((u64(1) << k) * tb.plan.kernel_length, 2 * u64(tb.p) - 1);
        fill(blk, in);
        run(tb, false, blk, k, 0);
        std::vector<u64> got = read(blk), want = network(tb, false, k, k, 0, in);
        u64 bad = 0;
        for (u64 i = 0; i < got.size(); i++) bad += got[i] >= 2 * tb.p || got[i] % tb.p != want[i];
        EXPECT_EQ(bad, 0u) << "k = " << k;
    }
}

// A single 1 in block 0, column q: block rev(m) gets w^(q m) in column q and
// nothing elsewhere.
TEST(Ntt32InCache, SingleResidueGivesPowersOfTheRoot) {
    const uint32_t k = 6;
    Tables tb(5, 5, k);
    const u64 C = tb.plan.kernel_length, N = C << k;
    const u64 w = tb.omega(tb.a + k);
    for (u64 q : {u64(0), u64(1), C - 1}) {
        Blocks blk(tb.plan, k, 1);
        std::vector<u64> in(N, 0);
        in[q] = 1;
        fill(blk, in);
        run(tb, true, blk, k, 0);
        for (u64 m = 0; m < (u64(1) << k); m++)
            for (u64 r = 0; r < C; r++)
                ASSERT_EQ(blk.at(bit_reverse(m, k), r), r == q ? pow_mod(w, q * m % N, tb.p) : 0)
                    << "q " << q << " m " << m << " column " << r;
    }
}

// Among three interleaved primes, the middle one's transform leaves the
// others' blocks and every spare vector as they were, and equals the same
// transform on its own.
TEST(Ntt32InCache, StrideLeavesNeighboursAndSpareVectors) {
    const uint32_t k = 7;
    Tables tb(3, 5, k);
    const u64 n = 3;
    for (bool forward : {true, false}) {
        Blocks alone(tb.plan, k, 1), mixed(tb.plan, k, n);
        std::vector<u64> in = random_residues((u64(1) << k) * tb.plan.kernel_length, tb.p, 9);
        fill(alone, in);
        fill(mixed, in, 1);
        std::vector<uint32_t> before(mixed.data.get(), mixed.data.get() + mixed.words);
        run(tb, forward, alone, k, 0);
        run(tb, forward, mixed, k, 0, 1);
        EXPECT_EQ(read(mixed, 1), read(alone));
        const u64 f8 = tb.plan.row_units * 8, e8 = tb.plan.kernel_vectors * 8;
        u64 changed = 0;
        for (u64 i = 0; i < mixed.words; i++) {
            u64 block = i / f8, prime = block % n;
            bool own = prime == 1 && i % f8 < e8;
            changed += !own && mixed.data[i] != before[i];
        }
        EXPECT_EQ(changed, 0u);
    }
}

// The program's own prime records: their level tables are the ones the
// network reads, rooted in the record's ladder.
TEST(Ntt32InCache, RunsOnTheProgramsPrimeRecords) {
    const uint32_t k = 6;
    for (int32_t b : {1, 3, 7}) {
        const uint32_t a = b == 1 ? 6 : 5;
        auto record = std::make_unique<Ntt32PrimeRecord>();
        const Ntt32TableSpec& spec = *ntt32_find_spec(3, b);
        ntt32_build_prime_record(record.get(), spec, 1);
        const Ntt32TableLevels levels{a + k, 0};
        Buffer<uint8_t> area = aligned<uint8_t>(ntt32_table_bytes(uint32_t(b), levels));
        ntt32_roots_init(record.get(), area.get(), levels);
        const u64 p = record->prime, C = u64(b) << a, N = C << k;
        const Plan plan{a, C, C / 8, C / 8 + 1};
        const u64 w = record->ladder_w[a + k].value;
        Blocks blk(plan, k, 1);
        std::vector<u64> in(N, 0);
        in[C - 1] = 1;
        fill(blk, in);
        ntt32_transform_fwd(*record, plan, k, 1, blk.x(), k, 0);
        u64 bad = 0;
        for (u64 m = 0; m < (u64(1) << k); m++)
            for (u64 q = 0; q < C; q++)
                bad += blk.at(bit_reverse(m, k), q) != (q == C - 1 ? pow_mod(w, (C - 1) * m % N, p) : 0);
        EXPECT_EQ(bad, 0u) << "b = " << b;
        in = random_residues(N, uint32_t(p), uint32_t(b));
        fill(blk, in);
        ntt32_transform_fwd(*record, plan, k, 1, blk.x(), k, 0);
        ntt32_transform_inv(*record, plan, k, 1, blk.x(), k, 0);
        std::vector<u64> got = read(blk);
        bad = 0;
        for (u64 i = 0; i < N; i++) bad += got[i] >= 2 * p || got[i] % p != mul_mod(in[i], u64(1) << k, p);
        EXPECT_EQ(bad, 0u) << "b = " << b;
    }
}

TEST(Ntt32InCache, LayoutMovesSplitTwoThenThreeThenMultiplesOfThree) {
    const uint32_t cases[][2] = {{4, 2}, {5, 3}, {6, 3}, {7, 3}, {11, 3}, {12, 6}, {17, 6}, {18, 9}};
    for (const auto& c : cases) EXPECT_EQ(ntt32_top_split_levels(c[0]), c[1]) << "k = " << c[0];
}

// Words of a work area outside prime `prime`'s first e vectors of each block,
// and of a compact area outside prime `prime`'s blocks, that differ.
u64 changed_outside(const Blocks& blk, const std::vector<uint32_t>& before, u64 primes, u64 prime) {
    const u64 f8 = blk.plan.row_units * 8, e8 = blk.plan.kernel_vectors * 8;
    u64 changed = 0;
    for (u64 i = 0; i < blk.words; i++) {
        bool own = (i / f8) % primes == prime && i % f8 < e8;
        changed += !own && blk.data[i] != before[i];
    }
    return changed;
}
u64 changed_outside(const Compact& blk, const std::vector<uint32_t>& before, u64 prime) {
    const u64 e8 = blk.plan.kernel_vectors * 8;
    u64 changed = 0;
    for (u64 i = 0; i < blk.words; i++) changed += (i / e8) % blk.n != prime && blk.data[i] != before[i];
    return changed;
}

struct MoveShape {
    uint32_t b, a, k, c;
    u64 t, src_stride, dst_stride;
};
// The base cases, every split of the layout moves (2+2, 3+2, 3+3, 3+4, 6+6)
// and sub-transforms with c > k and a twist row, on strides above one.
const MoveShape move_shapes[] = {{1, 5, 2, 2, 0, 1, 1},  {3, 5, 3, 3, 0, 1, 2},  {1, 5, 4, 4, 0, 2, 1},
                                 {5, 5, 5, 5, 0, 1, 1},  {1, 6, 6, 6, 0, 1, 2},  {7, 5, 7, 7, 0, 2, 2},
                                 {1, 5, 12, 12, 0, 1, 1}, {3, 5, 2, 5, 6, 2, 1}, {1, 5, 5, 8, 7, 1, 2},
                                 {1, 5, 7, 9, 3, 1, 1}};

// Each move is the in-place transform on a copy, bit for bit. Forward reads
// only its prime's compact blocks, never writes them, and writes every work
// block (they start all ones) and nothing else; inverse takes inputs up to
// 2p - 1, leaves outputs below 2p, writes only its prime's compact blocks and
// in its buffer only the blocks' first e vectors.
TEST(Ntt32InCache, MovesBetweenLayoutsAreTheInPlaceTransforms) {
    const Ntt32Tables none{};
    for (const MoveShape& sh : move_shapes)
        for (bool forward : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (forward ? "forward" : "inverse") << " b " << sh.b << " k " << sh.k
                                              << " c " << sh.c << " t " << sh.t);
            Tables tb(sh.b, sh.a, sh.c);
            const u64 n = 3, prime = forward ? 1 : 2, blocks = u64(1) << sh.k;
            Plan plan = tb.plan;
            plan.compact_row = n * plan.kernel_vectors;
            Compact compact(plan, sh.k, n, sh.src_stride);
            Blocks work(plan, sh.k, sh.dst_stride), copy(plan, sh.k, 1);
            std::vector<u64> in = random_residues(blocks * plan.kernel_length, forward ? tb.p : 2 * tb.p, sh.k + sh.b);
            if (!forward) in[0] = in.back() = 2 * u64(tb.p) - 1;
            fill(copy, in);
            if (forward) {
                fill(compact, in, prime);
                for (u64 j = 0; j < blocks; j++)
                    for (u64 q = 0; q < plan.kernel_length; q++) work.at(j, q) = ~0u;
            } else {
                fill(work, in);
            }
            const std::vector<uint32_t> compact_before = compact.all(),
                                        work_before(work.data.get(), work.data.get() + work.words);
            if (forward) {
                ntt32_transform_fwd_from(none, plan, tb.record, sh.k, work.x(), sh.dst_stride, compact.x(prime),
                                         sh.src_stride, sh.c, sh.t);
                ntt32_transform_fwd(tb.record, plan, sh.k, 1, copy.x(), sh.c, sh.t);
                EXPECT_EQ(read(work), read(copy));
                EXPECT_EQ(compact.all(), compact_before);
            } else {
                ntt32_transform_inv_to(none, plan, tb.record, sh.k, work.x(), sh.dst_stride, compact.x(prime),
                                       sh.src_stride, sh.c, sh.t);
                ntt32_transform_inv(tb.record, plan, sh.k, 1, copy.x(), sh.c, sh.t);
                std::vector<u64> got = read(compact, prime);
                EXPECT_EQ(got, read(copy));
                u64 high = 0;
                for (u64 v : got) high += v >= 2 * u64(tb.p);
                EXPECT_EQ(high, 0u);
                EXPECT_EQ(changed_outside(compact, compact_before, prime), 0u);
            }
            EXPECT_EQ(changed_outside(work, work_before, sh.dst_stride, 0), 0u);
        }
}

// Through the scratch and back: 2^k times the source, other primes untouched.
TEST(Ntt32InCache, InverseToAfterForwardFromScalesByTwoToTheLevels) {
    const Ntt32Tables none{};
    for (uint32_t k : {2u, 3u, 4u, 5u, 7u, 12u}) {
        Tables tb(3, 5, k);
        const u64 n = 4, prime = 3;
        Plan plan = tb.plan;
        plan.compact_row = n * plan.kernel_vectors;
        Compact data(plan, k, n, 1);
        Blocks scratch(plan, k, 1);
        std::vector<u64> in = random_residues((u64(1) << k) * plan.kernel_length, tb.p, 40 + k);
        fill(data, in, prime);
        const std::vector<uint32_t> before = data.all();
        ntt32_transform_fwd_from(none, plan, tb.record, k, scratch.x(), 1, data.x(prime), 1, k, 0);
        ntt32_transform_inv_to(none, plan, tb.record, k, scratch.x(), 1, data.x(prime), 1, k, 0);
        std::vector<u64> got = read(data, prime);
        u64 bad = 0;
        for (u64 i = 0; i < got.size(); i++)
            bad += got[i] >= 2 * tb.p || got[i] % tb.p != mul_mod(in[i], u64(1) << k, tb.p);
        EXPECT_EQ(bad, 0u) << "k = " << k;
        EXPECT_EQ(changed_outside(data, before, prime), 0u) << "k = " << k;
    }
}

// The strided forms are their transform per set: set i at step i, twist row
// t + i 2^shift, here against the network of each set on its own.
TEST(Ntt32InCache, StridedMovesRunOneTransformPerSet) {
    const Ntt32Tables none{};
    const uint32_t u = 3, c = 6, shift = 1;
    const u64 count = 4, t = 1;
    Tables tb(1, 6, c);
    Plan plan = tb.plan;
    plan.compact_row = plan.kernel_vectors;  // one prime
    const u64 C = plan.kernel_length;
    // Sets interleaved: set i's block j at block i + j count, in both layouts.
    Compact src(plan, u + 2, 1, 1);
    Blocks dst(plan, u + 2, 1);
    std::vector<u64> in = random_residues((u64(1) << (u + 2)) * C, tb.p, 77);
    fill(src, in, 0);
    const NttRowGroups groups{u, count, count, 1, count, 1, c, t, shift};
    ntt32_fwd_strided_from(none, plan, tb.record, groups, dst.x(), src.x(0));
    for (bool forward : {true, false}) {
        if (!forward) {
            fill(dst, in);
            ntt32_inv_strided_to(none, plan, tb.record, groups, dst.x(), src.x(0));
        }
        u64 bad = 0;
        for (u64 i = 0; i < count; i++) {
            std::vector<u64> set((u64(1) << u) * C);
            for (u64 j = 0; j < (u64(1) << u); j++)
                for (u64 q = 0; q < C; q++) set[j * C + q] = in[(i + j * count) * C + q];
            std::vector<u64> want = network(tb, forward, u, c, t + (i << shift), set);
            for (u64 j = 0; j < (u64(1) << u); j++)
                for (u64 q = 0; q < C; q++) {
                    u64 got = forward ? dst.at(i + j * count, q) : src.at(i + j * count, q, 0);
                    bad += got % tb.p != want[j * C + q];
                }
        }
        EXPECT_EQ(bad, 0u) << (forward ? "forward" : "inverse");
    }
}

}  // namespace
}  // namespace kvp
