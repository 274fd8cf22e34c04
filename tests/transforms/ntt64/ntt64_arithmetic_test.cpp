// The lane arithmetic modulo the 63-bit primes, checked against exact 128-bit
// integers: every operation's vector form on four lanes, each lane with its
// own prime (as a four-prime record holds them), beside its one-lane form.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_arithmetic.h"

namespace kvp {
namespace {

using u128 = unsigned __int128;
using u64 = uint64_t;

u64 mul_mod(u64 a, u64 b, u64 p) { return u64(u128(a) * b % p); }
u64 pow_mod(u64 a, u64 e, u64 p) {
    u64 r = 1 % p;
    for (a %= p; e != 0; e >>= 1, a = mul_mod(a, a, p))
        if (e & 1) r = mul_mod(r, a, p);
    return r;
}
u64 exact_quotient(u64 w, u64 p) { return u64((u128(w) << 64) / p); }
u64 exact_mul_hi(u64 a, u64 b) { return u64((u128(a) * b) >> 64); }

bool is_prime(u64 n) {
    u64 d = n - 1;
    int s = 0;
    for (; d % 2 == 0; d /= 2) ++s;
    for (u64 a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        u64 x = pow_mod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < s && composite; ++i) composite = (x = mul_mod(x, x, n)) != n - 1;
        if (composite) return false;
    }
    return true;
}

// The two ends of the static tables' range (h = 7fb9 and h = 4180, whose
// floor(2^64 / p) is 3), the largest prime = 1 mod 2^32 below 2^64 / 3 and the
// primes of that form next to 2^62 and 2^63.
const u64 kPrimes[] = {(u64(0x7fb9) << 48) + 1, (u64(0x4180) << 48) + 1, 0x5555555500000001,
                       0x4000000e00000001, 0x7ffffff900000001};
constexpr int kPrimeCount = sizeof(kPrimes) / sizeof(kPrimes[0]);

struct Prime {
    u64 p, recip_lo, recip_hi;
    explicit Prime(u64 p) : p(p) {
        const u128 r = ~u128(0) / p;  // p does not divide 2^128
        recip_lo = u64(r);
        recip_hi = u64(r >> 64);
    }
    // floor(x * 2^128 / p / 2^64): the quotient estimate before its correction.
    u64 estimate(u64 x) const { return u64(x * recip_hi + exact_mul_hi(x, recip_lo)); }
};

u64 swapped(u64 v) { return (v << 32) | (v >> 32); }

// Four primes, one per lane, in the header layout of a four-prime record.
struct alignas(32) LaneSet {
    u64 header[28];
    Prime lane[4]{Prime(3), Prime(3), Prime(3), Prime(3)};

    explicit LaneSet(int first) {
        for (int j = 0; j < 4; ++j) {
            const Prime q(kPrimes[(first + j) % kPrimeCount]);
            lane[j] = q;
            const u64 words[7] = {q.p,        0 - (q.p >> 32), q.recip_lo,  swapped(q.recip_lo),
                                  q.recip_hi, swapped(q.recip_hi), 2 * q.p};
            for (int f = 0; f < 7; ++f) header[4 * f + j] = words[f];
        }
    }
    Ntt64Modulus modulus() const { return Ntt64Modulus::load(header); }
};

struct alignas(32) Lanes {
    u64 v[4];
};
__m256i vec(const Lanes& l) { return lanes_load(l.v); }
Lanes lanes(__m256i x) {
    Lanes l;
    lanes_store(l.v, x);
    return l;
}

enum class Op { add, sub, reduce, add_lazy, sub_lazy, mul_pre_lazy, mul_pre, quotient, mul, mul_lazy, dif, dit, pow };
const char* op_name(Op op) {
    static const char* names[] = {"add",     "sub",      "reduce", "add_lazy", "sub_lazy", "mul_pre_lazy", "mul_pre",
                                  "quotient", "mul",     "mul_lazy", "dif",    "dit",      "pow"};
    return names[int(op)];
}

// A value in terms of the lane's prime: base + off modulo 2^64.
enum Base { kZero, kP, kTwoP, kHalf, kTop };  // 0, p, 2p, 2^63, 2^64
struct Val {
    Base base;
    int64_t off;
    u64 of(u64 p) const {
        const u64 b[] = {0, p, 2 * p, u64(1) << 63, 0};
        return b[base] + u64(off);
    }
};

// One case: operation, first operand, second operand (exponent for pow),
// twiddle or constant w (with its exact quotient).
struct Case {
    Op op;
    Val a, b, w;
};

const Val Z0{kZero, 0}, Z1{kZero, 1}, Z2{kZero, 2}, P_1{kP, -1}, P0{kP, 0}, P_2{kP, -2}, T_1{kTwoP, -1},
    T_2{kTwoP, -2}, H_1{kHalf, -1}, H0{kHalf, 0}, M_1{kTop, -1}, W32{kZero, int64_t(1) << 32};

// The edge cases, merged: sums and differences at the ends of the range
// (p - 1 + p - 1 passes 2^63 before p comes off), reductions of p and 2p - 1,
// products of the largest 64-bit x by p - 1 (the raw value must stay below
// 2p), by 0 and by 1 (whose quotient is 2 or 3), quotients of 0, 1, p - 1,
// butterflies with x = y and with lazy inputs, powers 0 and 1 of 0.
const Case kCases[] = {
    {Op::add, P_1, P_1, Z0},           {Op::add, Z1, P_1, Z0},           {Op::add, Z0, Z0, Z0},
    {Op::add, P_1, Z0, Z0},           {Op::sub, Z0, P_1, Z0},           {Op::sub, Z2, Z2, Z0},
    {Op::sub, P_1, P_1, Z0},           {Op::sub, P_1, Z0, Z0},           {Op::sub, Z1, Z2, Z0},
    {Op::reduce, Z0, Z0, Z0},          {Op::reduce, P0, Z0, Z0},         {Op::reduce, T_1, Z0, Z0},
    {Op::reduce, P_1, Z0, Z0},         {Op::add_lazy, P_1, P_1, Z0},     {Op::add_lazy, Z0, Z0, Z0},
    {Op::sub_lazy, Z0, P_1, Z0},       {Op::sub_lazy, P_1, Z0, Z0},      {Op::sub_lazy, Z2, Z2, Z0},
    {Op::mul_pre_lazy, M_1, Z0, P_1},  {Op::mul_pre_lazy, T_1, Z0, P_1}, {Op::mul_pre_lazy, H0, Z0, P_1},
    {Op::mul_pre_lazy, M_1, Z0, Z1},   {Op::mul_pre, M_1, Z0, P_1},      {Op::mul_pre, M_1, Z0, Z1},
    {Op::mul_pre, M_1, Z0, Z0},        {Op::mul_pre, Z0, Z0, P_1},       {Op::mul_pre, Z1, Z0, P_1},
    {Op::mul_pre, P_1, Z0, P_1},       {Op::mul_pre, P0, Z0, P_1},       {Op::mul_pre, T_1, Z0, P_1},
    {Op::mul_pre, P0, Z0, Z1},         {Op::mul_pre, T_1, Z0, Z1},       {Op::mul_pre, H_1, Z0, Z1},
    {Op::mul_pre, W32, Z0, P_2},       {Op::quotient, Z0, Z0, Z0},       {Op::quotient, Z1, Z0, Z0},
    {Op::quotient, P_1, Z0, Z0},       {Op::quotient, P_2, Z0, Z0},      {Op::quotient, Z2, Z0, Z0},
    {Op::mul, M_1, P_1, Z0},           {Op::mul, P_1, P_1, Z0},          {Op::mul, M_1, Z0, Z0},
    {Op::mul, T_1, Z1, Z0},            {Op::mul_lazy, M_1, P_1, Z0},     {Op::mul_lazy, P0, P_1, Z0},
    {Op::mul_lazy, H0, P_1, Z0},       {Op::mul_lazy, Z0, P_1, Z0},      {Op::mul_lazy, M_1, Z1, Z0},
    {Op::dif, P_1, P_1, P_1},          {Op::dif, Z0, Z0, P_1},           {Op::dif, Z0, P_1, P_1},
    {Op::dif, P_1, Z0, Z1},            {Op::dif, Z1, P_1, P_2},          {Op::dit, T_1, T_1, P_1},
    {Op::dit, P0, P0, P_1},            {Op::dit, P_1, T_1, Z1},          {Op::dit, Z0, Z0, P_1},
    {Op::dit, T_2, P_1, P_2},          {Op::dit, Z0, T_1, P_1},          {Op::pow, Z0, Z0, Z0},
    {Op::pow, Z0, Z1, Z0},             {Op::pow, P_1, Z0, Z0},           {Op::pow, P_1, Z1, Z0},
    {Op::pow, P_1, P_1, Z0},           {Op::pow, Z2, P_1, Z0},           {Op::pow, Z2, P_2, Z0},
    {Op::pow, P_2, P_2, Z0},           {Op::pow, Z2, Z2, Z0},            {Op::pow, Z2, M_1, Z0},
};

// What the lane must hold: the exact value, or, for the lazy results, the
// residue and the bound 2p (a value congruent and below it passes, but
// mul_pre_lazy's value is fixed: x * w - floor(x * w' / 2^64) * p).
struct Want {
    u64 x, y;
};

Want oracle(Op op, u64 a, u64 b, u64 w, u64 p) {
    const u64 wq = exact_quotient(w, p);
    switch (op) {
        case Op::add: return {u64((u128(a) + b) % p), 0};
        case Op::sub: return {u64((u128(a) + p - b) % p), 0};
        case Op::reduce: return {a % p, 0};
        case Op::add_lazy: return {a + b, 0};
        case Op::sub_lazy: return {a + p - b, 0};
        case Op::mul_pre_lazy: return {u64(u128(a) * w - u128(exact_mul_hi(a, wq)) * p), 0};
        case Op::mul_pre: return {mul_mod(a, w, p), 0};
        case Op::quotient: return {exact_quotient(a, p), 0};
        case Op::mul: return {mul_mod(a, b, p), 0};
        case Op::mul_lazy: return {mul_mod(a, b, p), 0};
        case Op::dif: return {u64((u128(a) + b) % p), mul_mod(u64((u128(a) + p - b) % p), w, p)};
        case Op::dit: {
            const u64 x0 = a % p, m = mul_mod(b, w, p);
            return {x0 + m, x0 + p - m};
        }
        case Op::pow: return {pow_mod(a, b, p), 0};
    }
    return {};
}

struct Got {
    Lanes x{}, y{};
};

Got run_vector(Op op, const Lanes& a, const Lanes& b, const Lanes& w, const LaneSet& set) {
    const Ntt64Modulus m = set.modulus();
    Lanes wq;
    for (int j = 0; j < 4; ++j) wq.v[j] = exact_quotient(w.v[j], set.lane[j].p);
    __m256i x = vec(a), y = vec(b);
    const __m256i wv = vec(w), wqv = vec(wq);
    switch (op) {
        case Op::add: x = ntt64_add(x, y, m.p); break;
        case Op::sub: x = ntt64_sub(x, y, m.p); break;
        case Op::reduce: x = ntt64_reduce(x, m.p); break;
        case Op::add_lazy: x = ntt64_add_lazy(x, y); break;
        case Op::sub_lazy: x = ntt64_sub_lazy(x, y, m.p); break;
        case Op::mul_pre_lazy: {
            const __m256i plain = ntt64_mul_pre_lazy(x, wv, wqv, m.neg_p_hi);
            const __m256i held = ntt64_mul_pre_lazy(x, ntt64_shoup_vec_sw(wv, wqv), m.neg_p_hi);
            x = plain;
            y = held;
            break;
        }
        case Op::mul_pre: {
            const __m256i plain = ntt64_mul_pre(x, wv, wqv, m.p, m.neg_p_hi);
            const __m256i held = ntt64_mul_pre(x, ntt64_shoup_vec_sw(wv, wqv), m.p, m.neg_p_hi);
            x = plain;
            y = held;
            break;
        }
        case Op::quotient: x = ntt64_quotient(x, m); break;
        case Op::mul: x = ntt64_mul(x, y, m); break;
        case Op::mul_lazy: x = ntt64_mul_lazy(x, y, m); break;
        case Op::dif: butterfly_dif(x, y, wv, wqv, m.p, m.neg_p_hi); break;
        case Op::dit: butterfly_dit(x, y, wv, wqv, m.p, m.neg_p_hi); break;
        case Op::pow: {
            Lanes aq;
            for (int j = 0; j < 4; ++j) aq.v[j] = exact_quotient(a.v[j], set.lane[j].p);
            // Lanes share one exponent in the vector form: run it per lane's exponent.
            Lanes out;
            for (int j = 0; j < 4; ++j)
                out.v[j] = lanes(ntt64_pow(ntt64_shoup_vec_sw(x, vec(aq)), b.v[j], m)).v[j];
            x = vec(out);
            break;
        }
    }
    return {lanes(x), lanes(y)};
}

u64 run_scalar(Op op, u64 a, u64 b, u64 w, const Prime& q) {
    const u64 p = q.p;
    const ShoupPair pair{w, exact_quotient(w, p)};
    switch (op) {
        case Op::add: return ntt64_add(a, b, p);
        case Op::sub: return ntt64_sub(a, b, p);
        case Op::reduce: return ntt64_reduce(a, p);
        case Op::add_lazy: return ntt64_add_lazy(a, b);
        case Op::sub_lazy: return ntt64_sub_lazy(a, b, p);
        case Op::mul_pre_lazy: return ntt64_mul_pre_lazy(a, pair, p);
        case Op::mul_pre: return ntt64_mul_pre_scalar(a, pair, p);
        case Op::quotient: return ntt64_quotient(a, p, q.recip_lo, q.recip_hi);
        case Op::mul: return ntt64_mul(a, b, p, q.recip_lo, q.recip_hi);
        case Op::mul_lazy: return ntt64_mul_lazy(a, b, p, q.recip_lo, q.recip_hi);
        case Op::pow: return ntt64_pow_scalar({a, exact_quotient(a, p)}, b, p, q.recip_lo, q.recip_hi);
        case Op::dif:
        case Op::dit: break;  // vector forms only
    }
    return 0;
}

bool lazy_result(Op op) { return op == Op::mul_lazy; }

// Runs one set of four lane inputs through the vector form, each lane through
// the one-lane form, and holds both to the exact result.
void check(Op op, const Lanes& a, const Lanes& b, const Lanes& w, const LaneSet& set, const std::string& what) {
    const Got got = run_vector(op, a, b, w, set);
    for (int j = 0; j < 4; ++j) {
        const Prime& q = set.lane[j];
        const u64 p = q.p;
        const Want want = oracle(op, a.v[j], b.v[j], w.v[j], p);
        SCOPED_TRACE(what + " " + op_name(op) + " lane " + std::to_string(j) + " p=" + std::to_string(p) +
                     " a=" + std::to_string(a.v[j]) + " b=" + std::to_string(b.v[j]) +
                     " w=" + std::to_string(w.v[j]));
        const u64 x = got.x.v[j];
        if (lazy_result(op)) {
            EXPECT_LT(x, 2 * p);
            EXPECT_EQ(x % p, want.x);
        } else {
            EXPECT_EQ(x, want.x);
        }
        if (op == Op::dif || op == Op::dit) {
            EXPECT_EQ(got.y.v[j], want.y);
        }
        if (op == Op::mul_pre || op == Op::mul_pre_lazy) {
            EXPECT_EQ(got.y.v[j], x) << "held exchanged copies";
        }
        if (op == Op::mul_pre_lazy) {
            EXPECT_LT(x, 2 * p);
        }
        if (op == Op::sub_lazy) {
            EXPECT_GE(x, 1u);
        }
        if (op != Op::dif && op != Op::dit) {
            EXPECT_EQ(run_scalar(op, a.v[j], b.v[j], w.v[j], q), x) << "one lane";
        }
    }
}

TEST(Ntt64ArithmeticTest, ThePrimesAreInTheDomain) {
    for (u64 p : kPrimes) {
        EXPECT_TRUE(is_prime(p)) << p;
        EXPECT_GT(p, u64(1) << 62);
        EXPECT_LT(p, u64(1) << 63);
        EXPECT_EQ(p & 0xffffffff, 1u);
    }
    EXPECT_LT(kPrimes[2], ~u64(0) / 3);
    EXPECT_EQ(Prime(kPrimes[0]).recip_hi, 2u);
    EXPECT_EQ(Prime(kPrimes[1]).recip_hi, 3u);
    EXPECT_EQ(Prime(kPrimes[2]).recip_hi, 3u);
}

// The table of edge cases, every lane on its own prime, in every rotation of
// the primes over the lanes.
TEST(Ntt64ArithmeticTest, EdgeCasesOnEveryLane) {
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        for (const Case& c : kCases) {
            Lanes a, b, w;
            for (int j = 0; j < 4; ++j) {
                const u64 p = set.lane[j].p;
                a.v[j] = c.a.of(p);
                b.v[j] = c.b.of(p);
                w.v[j] = c.w.of(p);
            }
            check(c.op, a, b, w, set, "edge");
        }
    }
}

// Every product at every end of its operands' ranges: x from 0 to 2^64 - 1,
// the constant from 0 to p - 1.
TEST(Ntt64ArithmeticTest, ProductsAtTheEndsOfBothRanges) {
    const Val xs[] = {Z0, Z1, Z2, W32, P_2, P_1, P0, T_2, T_1, H_1, H0, M_1};
    const Val ws[] = {Z0, Z1, Z2, W32, P_2, P_1};
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        for (Op op : {Op::mul_pre_lazy, Op::mul_pre, Op::mul, Op::mul_lazy})
            for (const Val& xv : xs)
                for (const Val& wv : ws) {
                    Lanes a, w;
                    for (int j = 0; j < 4; ++j) {
                        a.v[j] = xv.of(set.lane[j].p);
                        w.v[j] = wv.of(set.lane[j].p);
                    }
                    check(op, a, w, w, set, "ends");
                }
    }
}

// Random operands over each operation's whole input range, lanes mixed with
// edge values so that neighbours in a vector differ in kind.
TEST(Ntt64ArithmeticTest, RandomOperandsOverTheirRanges) {
    std::mt19937_64 rng(64);
    auto below = [&](u64 n) { return rng() % n; };
    const Op ops[] = {Op::add, Op::sub, Op::reduce, Op::add_lazy, Op::sub_lazy, Op::mul_pre_lazy, Op::mul_pre,
                      Op::quotient, Op::mul, Op::mul_lazy, Op::dif, Op::dit};
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        for (Op op : ops)
            for (int round = 0; round < 400; ++round) {
                Lanes a, b, w;
                for (int j = 0; j < 4; ++j) {
                    const u64 p = set.lane[j].p;
                    const bool any = op == Op::mul_pre_lazy || op == Op::mul_pre || op == Op::mul ||
                                     op == Op::mul_lazy;
                    const bool lazy = op == Op::reduce || op == Op::dit;
                    a.v[j] = any ? rng() : below(lazy ? 2 * p : p);
                    b.v[j] = below(op == Op::dit ? 2 * p : p);
                    w.v[j] = below(p);
                }
                check(op, a, b, w, set, "random");
            }
    }
}

// The high product that every Shoup product rests on, over the whole 64-bit
// range of both factors, where the inner sum reaches 2^64 - 1.
TEST(Ntt64ArithmeticTest, HighProductIsExact) {
    std::mt19937_64 rng(128);
    std::vector<u64> values = {0, 1, 2, 0xffffffff, u64(1) << 32, (u64(1) << 32) + 1, u64(1) << 63,
                               (u64(1) << 63) - 1, ~u64(0), ~u64(0) - 1, 0xffffffff00000000, 0x00000001ffffffff};
    for (int i = 0; i < 200; ++i) values.push_back(rng());
    for (size_t i = 0; i < values.size(); i += 4) {
        alignas(32) u64 x[4], y[4];
        for (u64 yv : values) {
            for (int j = 0; j < 4; ++j) x[j] = values[(i + j) % values.size()], y[j] = yv ^ u64(j);
            const Lanes got = lanes(lanes_mul_hi64(lanes_load(x), lanes_load(y)));
            for (int j = 0; j < 4; ++j) {
                ASSERT_EQ(got.v[j], exact_mul_hi(x[j], y[j])) << x[j] << " * " << y[j];
                ASSERT_EQ(ntt64_mul_hi(x[j], y[j]), got.v[j]) << x[j] << " * " << y[j];
            }
        }
    }
}

// x = r * 2^-64 mod p has x * 2^64 = r (mod p): for small r the fraction of
// x * 2^64 / p is tiny and the reciprocal's estimate falls one short, so the
// correction must fire; neighbours of those x must not be pushed over.
TEST(Ntt64ArithmeticTest, QuotientIsExactWhereTheEstimateFallsShort) {
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        const Ntt64Modulus m = set.modulus();
        int short_lanes[4] = {}, exact_lanes[4] = {};
        for (u64 r = 0; r < 64; ++r) {
            Lanes x;
            for (int j = 0; j < 4; ++j) {
                const u64 p = set.lane[j].p;
                const u64 inv64 = pow_mod(pow_mod(2, 64, p), p - 2, p);
                const u64 base = mul_mod(r % 8, inv64, p), d = r / 8;  // d picks a neighbour
                x.v[j] = u64((u128(base) + (d % 2 ? d : p - d)) % p);
            }
            const Lanes got = lanes(ntt64_quotient(vec(x), m));
            for (int j = 0; j < 4; ++j) {
                const Prime& q = set.lane[j];
                const u64 want = exact_quotient(x.v[j], q.p);
                EXPECT_EQ(got.v[j], want) << "x=" << x.v[j] << " p=" << q.p;
                EXPECT_EQ(ntt64_quotient(x.v[j], q.p, q.recip_lo, q.recip_hi), want) << "x=" << x.v[j];
                (q.estimate(x.v[j]) + 1 == want ? short_lanes : exact_lanes)[j]++;
            }
        }
        for (int j = 0; j < 4; ++j) {
            EXPECT_GT(short_lanes[j], 0) << "no one-short estimate for p=" << set.lane[j].p;
            EXPECT_GT(exact_lanes[j], 0) << "no exact estimate for p=" << set.lane[j].p;
        }
    }
}

// One exponent over four lanes of different primes and bases, as the tables'
// root walks use it: w^(p-1) = 1 for non-zero w, and the stored-quotient
// square of set-up code.
TEST(Ntt64ArithmeticTest, PowerSharesOneExponentOverTheLanes) {
    std::mt19937_64 rng(7);
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        const Ntt64Modulus m = set.modulus();
        Lanes w, wq;
        for (int j = 0; j < 4; ++j) {
            w.v[j] = 1 + rng() % (set.lane[j].p - 1);
            wq.v[j] = exact_quotient(w.v[j], set.lane[j].p);
        }
        const ShoupVecSw base = ntt64_shoup_vec_sw(vec(w), vec(wq));
        for (u64 e : {u64(0), u64(1), u64(2), u64(5), u64(0x8000000000000000), ~u64(0), rng()}) {
            const Lanes got = lanes(ntt64_pow(base, e, m));
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(got.v[j], pow_mod(w.v[j], e, set.lane[j].p)) << "e=" << e << " lane " << j;
        }
        const Lanes ones = lanes(ntt64_pow(base, 0, m));
        for (int j = 0; j < 4; ++j) {
            const Prime& q = set.lane[j];
            EXPECT_EQ(ones.v[j], 1u);
            EXPECT_EQ(ntt64_pow_scalar({w.v[j], wq.v[j]}, q.p - 1, q.p, q.recip_lo, q.recip_hi), 1u);
            EXPECT_EQ(ntt64_sqr_pre({w.v[j], wq.v[j]}, q.p), mul_mod(w.v[j], w.v[j], q.p));
            EXPECT_EQ(ntt64_sqr_pre({q.p - 1, exact_quotient(q.p - 1, q.p)}, q.p), 1u);
        }
    }
}

// A dit butterfly undoes a dif butterfly up to the factor 2 when its twiddle
// is the inverse: the lazy outputs feed straight into the next stage.
TEST(Ntt64ArithmeticTest, ButterfliesInvertEachOtherUpToTwo) {
    std::mt19937_64 rng(11);
    for (int first = 0; first < kPrimeCount; ++first) {
        const LaneSet set(first);
        const Ntt64Modulus m = set.modulus();
        for (int round = 0; round < 200; ++round) {
            Lanes x, y, w, wq, wi, wiq;
            for (int j = 0; j < 4; ++j) {
                const u64 p = set.lane[j].p;
                x.v[j] = rng() % p;
                y.v[j] = round == 0 ? x.v[j] : rng() % p;
                w.v[j] = 1 + rng() % (p - 1);
                wq.v[j] = exact_quotient(w.v[j], p);
                wi.v[j] = pow_mod(w.v[j], p - 2, p);
                wiq.v[j] = exact_quotient(wi.v[j], p);
            }
            __m256i a = vec(x), b = vec(y);
            butterfly_dif(a, b, vec(w), vec(wq), m.p, m.neg_p_hi);
            const Lanes fa = lanes(a), fb = lanes(b);
            butterfly_dit(a, b, vec(wi), vec(wiq), m.p, m.neg_p_hi);
            const Lanes ia = lanes(a), ib = lanes(b);
            for (int j = 0; j < 4; ++j) {
                const u64 p = set.lane[j].p;
                EXPECT_LT(fa.v[j], p);
                EXPECT_LT(fb.v[j], p);
                if (round == 0) {
                    EXPECT_EQ(fb.v[j], 0u) << "x = y leaves p * w, reduced to 0";
                }
                EXPECT_LT(ia.v[j], 2 * p);
                EXPECT_LT(ib.v[j], 2 * p);
                EXPECT_EQ(ia.v[j] % p, mul_mod(2, x.v[j], p));
                EXPECT_EQ(ib.v[j] % p, mul_mod(2, y.v[j], p));
            }
        }
    }
}

}  // namespace
}  // namespace kvp
