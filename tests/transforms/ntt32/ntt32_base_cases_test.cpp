// The leaves of the column transform across blocks against the network as
// defined and against the plain sums a whole transform stands for; their
// stage calls through a preset input and a logging output; the top kernels'
// twist and compact placement.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transforms/ntt32/ntt32_base_cases.h"
#include "transforms/ntt32/ntt32_column_rig.h"

namespace kvp {
namespace {

using namespace ntt32_test;

using Fwd = void (*)(const Ntt32Tables&, const Ntt32Plan&, InputStage&, uint64_t, uint64_t, uint32_t*, uint64_t,
                     uint32_t, uint64_t, void*);
using Inv = void (*)(const Ntt32Tables&, const Ntt32Plan&, uint64_t*, OutputStage&, uint64_t, uint64_t, uint32_t*,
                     uint64_t, uint32_t, uint64_t, void*);

struct Kernel {
    const char* name;
    uint32_t k;
    bool odd, col;
    Fwd fwd;
    Inv inv;
};

#define KVP_KERNEL_PAIR(M, K, V, ODD)                                                                                \
    Kernel{"base" #M "_" #V, K, ODD, false,                                                                          \
           [](const Ntt32Tables& tb, const Ntt32Plan& pl, InputStage& in, uint64_t i0, uint64_t di, uint32_t* x,     \
              uint64_t s, uint32_t c, uint64_t, void* a) { ntt32_base_fwd##M##_##V(tb, pl, in, i0, di, x, s, c, a); }, \
           [](const Ntt32Tables& tb, const Ntt32Plan& pl, uint64_t* st, OutputStage& out, uint64_t i0, uint64_t di,  \
              uint32_t* x, uint64_t s, uint32_t c, uint64_t,                                                         \
              void* sc) { ntt32_base_inv##M##_##V(tb, pl, st, out, i0, di, x, s, c, sc); }},                         \
        Kernel{"base" #M "_" #V "_col", K, ODD, true, ntt32_base_fwd##M##_##V##_col, ntt32_base_inv##M##_##V##_col}

const Kernel kernels[] = {KVP_KERNEL_PAIR(4, 2, plain, false), KVP_KERNEL_PAIR(8, 3, plain, false),
                          KVP_KERNEL_PAIR(4, 2, odd, true), KVP_KERNEL_PAIR(8, 3, odd, true)};
#undef KVP_KERNEL_PAIR

// The values lane q of prime j gets through the network from the input.
std::vector<uint64_t> expected(const Rig& rig, const PresetInput& in, const Kernel& kn, bool forward, uint32_t c,
                               uint64_t t, uint64_t i0, uint64_t di, uint32_t j, uint64_t q) {
    std::vector<uint64_t> x(uint64_t(1) << kn.k);
    for (uint64_t m = 0; m < x.size(); m++) x[m] = in.value(i0 + m * di, j, q);
    return network(rig.p(j), rig.psi(j, c + 1), forward, kn.odd, kn.k, c, t, x);
}

uint64_t bit_reverse(uint64_t m, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < bits; i++) r |= ((m >> i) & 1) << (bits - 1 - i);
    return r;
}

struct Shape {
    uint32_t extra;  // c - k
    uint64_t t, s;
};

// Forward: the network's values, all below p, with nothing else written;
// then inverse on them: M x modulo p, weighted points below p, the others
// below 2p. At c = k the forward holds the plain or odd sums in bit-reversed
// order, computed from the roots alone.
TEST(Ntt32BaseCases, ColumnKernelsRunTheirLevelsOfTheNetwork) {
    Rig rig;
    for (const Kernel& kn : kernels) {
        const std::vector<Shape> shapes = kn.col ? std::vector<Shape>{{1, 1, 1}, {3, 5, 2}, {4, 15, 1}}
                                                 : std::vector<Shape>{{0, 0, 1}, {3, 0, 2}};
        for (const Shape& sh : shapes) {
            const uint32_t c = kn.k + sh.extra;
            SCOPED_TRACE(std::string(kn.name) + " c " + std::to_string(c) + " t " + std::to_string(sh.t) + " s " +
                         std::to_string(sh.s));
            Column col(rig, kn.k, sh.s);
            PresetInput in(rig);
            const uint64_t i0 = 11, di = 3;
            kn.fwd(rig.tables, rig.plan, in, i0, di, col.x(), sh.s, c, sh.t, nullptr);
            EXPECT_TRUE(col.canaries_intact());
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++) {
                    const std::vector<uint64_t> want = expected(rig, in, kn, true, c, sh.t, i0, di, j, q);
                    for (uint32_t m = 0; m < col.M(); m++) {
                        ASSERT_EQ(col.at(m, j, q), want[m]) << "prime " << j << " lane " << q << " point " << m;
                        if (sh.extra == 0) {
                            const uint64_t p = rig.p(j), f = bit_reverse(m, kn.k);
                            const uint64_t root = kn.odd ? rig.psi(j, kn.k + 1) : rig.psi(j, kn.k);
                            uint64_t sum = 0;
                            for (uint64_t i = 0; i < col.M(); i++)
                                sum = (sum + mul_mod(in.value(i0 + i * di, j, q),
                                                     pow_mod(root, kn.odd ? i * (2 * f + 1) : i * f, p), p)) % p;
                            ASSERT_EQ(col.at(m, j, q), sum) << "sum at point " << m;
                        }
                    }
                }
            NotedStores stores(rig);
            uint64_t status = 0;
            kn.inv(rig.tables, rig.plan, &status, stores.out, i0, di, col.x(), sh.s, c, sh.t, nullptr);
            EXPECT_TRUE(col.canaries_intact());
            EXPECT_EQ(status, 0u);
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++)
                    for (uint32_t m = 0; m < col.M(); m++) {
                        const uint64_t p = rig.p(j), v = col.at(m, j, q);
                        ASSERT_EQ(v % p, col.M() * uint64_t(in.value(i0 + m * di, j, q)) % p) << "point " << m;
                        ASSERT_LT(v, kn.odd && (kn.col || m != 0) ? p : 2 * p) << "point " << m;
                    }
        }
    }
}

// With t = 0 the offset form equals the form without offset bit for bit
// forward; inverse (on lazy inputs up to 2p - 1) too, but for point 0 of the
// odd kernels, which the form without offset leaves unweighted, so lazy,
// where the offset form weights it by 1 into [0, p).
TEST(Ntt32BaseCases, OffsetFormAtOffsetZeroEqualsTheFormWithout) {
    Rig rig;
    for (uint32_t i = 0; i < std::size(kernels); i += 2) {
        const Kernel &plain = kernels[i], &col = kernels[i + 1];
        SCOPED_TRACE(col.name);
        const uint32_t c = plain.k + 2;
        Column a(rig, plain.k, 1), b(rig, plain.k, 1);
        PresetInput in(rig);
        plain.fwd(rig.tables, rig.plan, in, 0, 1, a.x(), 1, c, 0, nullptr);
        col.fwd(rig.tables, rig.plan, in, 0, 1, b.x(), 1, c, 0, nullptr);
        EXPECT_EQ(a.work.words(), b.work.words());
        for (uint32_t m = 0; m < a.M(); m++)
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++)
                    a.at(m, j, q) = b.at(m, j, q) = uint32_t(preset_value(rig, m + 40, j, q) + (q % 2) * rig.p(j));
        NotedStores stores(rig);
        uint64_t status = 0;
        plain.inv(rig.tables, rig.plan, &status, stores.out, 0, 1, a.x(), 1, c, 0, nullptr);
        col.inv(rig.tables, rig.plan, &status, stores.out, 0, 1, b.x(), 1, c, 0, nullptr);
        for (uint32_t j = 0; j < rig.n(); j++)
            for (uint64_t q = 0; q < 8 * rig.e(); q++) {
                if (col.odd) {
                    EXPECT_EQ(a.at(0, j, q) % rig.p(j), b.at(0, j, q));
                    a.at(0, j, q) = b.at(0, j, q);
                }
            }
        EXPECT_EQ(a.work.words(), b.work.words());
    }
}

// The edges of the arithmetic: inputs p - 1 give p - M at point 0 and 0
// elsewhere (every sum 2p - 2 reduced, every unit difference 0); (0, 1, 0, 0)
// gives (1, p - 1, w, p - w) with w = psi_2; the inverse reads 2p - 1 as
// p - 1.
TEST(Ntt32BaseCases, ArithmeticEdges) {
    Rig rig;
    for (uint32_t i : {0u, 2u}) {
        const Kernel& kn = kernels[i];
        SCOPED_TRACE(kn.name);
        Column col(rig, kn.k, 1);
        PresetInput in(rig, [&](uint64_t, uint32_t j, uint64_t) { return uint32_t(rig.p(j) - 1); });
        kn.fwd(rig.tables, rig.plan, in, 0, 1, col.x(), 1, kn.k, 0, nullptr);
        for (uint32_t j = 0; j < rig.n(); j++)
            for (uint64_t q = 0; q < 8 * rig.e(); q++)
                for (uint32_t m = 0; m < col.M(); m++)
                    ASSERT_EQ(col.at(m, j, q), m == 0 ? rig.p(j) - col.M() : 0u) << "point " << m;
    }
    {
        Column col(rig, 2, 1);
        PresetInput in(rig, [](uint64_t block, uint32_t, uint64_t) { return block == 1 ? 1u : 0u; });
        ntt32_base_fwd4_plain(rig.tables, rig.plan, in, 0, 1, col.x(), 1, 2, nullptr);
        for (uint32_t j = 0; j < rig.n(); j++) {
            const uint64_t p = rig.p(j), w = rig.tables.prime_records[j].scalar_twiddles_fwd[2][1].value;
            EXPECT_EQ(w, rig.psi(j, 2));
            const uint64_t want[4] = {1, p - 1, w, p - w};
            for (uint32_t m = 0; m < 4; m++) EXPECT_EQ(col.at(m, j, 5), want[m]) << "point " << m;
        }
    }
    for (const Kernel& kn : kernels) {
        SCOPED_TRACE(kn.name);
        Column top(rig, kn.k, 1), low(rig, kn.k, 1);
        for (uint32_t m = 0; m < top.M(); m++)
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++) {
                    top.at(m, j, q) = uint32_t(2 * rig.p(j) - 1);
                    low.at(m, j, q) = uint32_t(rig.p(j) - 1);
                }
        NotedStores stores(rig);
        uint64_t status = 0;
        kn.inv(rig.tables, rig.plan, &status, stores.out, 0, 1, top.x(), 1, kn.k + 1, kn.col ? 1 : 0, nullptr);
        kn.inv(rig.tables, rig.plan, &status, stores.out, 0, 1, low.x(), 1, kn.k + 1, kn.col ? 1 : 0, nullptr);
        EXPECT_EQ(top.work.words(), low.work.words());
    }
}

// Each kernel on a column of its points at stride s, with the rig's tables
// and with tables of no primes.
template <class Body>
void with_and_without_primes(const Rig& rig, uint64_t s, Body body) {
    const Ntt32Tables none = rig.without_primes();
    for (const Kernel& kn : kernels)
        for (const Ntt32Tables* tb : {&rig.tables, &none}) {
            SCOPED_TRACE(std::string(kn.name) + (tb == &none ? " no primes" : ""));
            Column col(rig, kn.k, s);
            body(kn, *tb, tb == &none, col);
        }
}

// Loads come first, in order, each block complete before the next is asked
// for, next naming the following block and all ones only with the last; the
// stage argument reaches the stage. A prime count of 0 still loads (and
// stores) every point and changes nothing else.
TEST(Ntt32BaseCases, StageCallsOfTheForwardKernels) {
    Rig rig;
    int arg = 0;
    with_and_without_primes(rig, 2, [&](const Kernel& kn, const Ntt32Tables& tables, bool no_primes, Column& col) {
        NotedLoads loads(rig);
        const uint64_t i0 = 5, di = 7;
        kn.fwd(tables, rig.plan, loads.in, i0, di, col.x(), 2, kn.k + 2, kn.col ? 3 : 0, &arg);
        EXPECT_FALSE(loads.preset.touched_early);
        EXPECT_EQ(loads.preset.last_arg, &arg);
        ASSERT_EQ(loads.reads.size(), col.M());
        for (uint32_t m = 0; m < col.M(); m++) {
            EXPECT_EQ(loads.reads[m].row, col.point(m));
            EXPECT_EQ(loads.reads[m].block, i0 + m * di);
            EXPECT_EQ(loads.reads[m].next, m + 1 < col.M() ? i0 + (m + 1) * di : ~uint64_t(0));
        }
        if (no_primes) {
            EXPECT_TRUE(col.canaries_intact());
            for (uint32_t m = 0; m < col.M(); m++)
                for (uint32_t j = 0; j < rig.n(); j++)
                    for (uint64_t q = 0; q < 8 * rig.e(); q++)
                        ASSERT_EQ(col.at(m, j, q), loads.preset.value(i0 + m * di, j, q));
        }
    });
}

// Stores come after all arithmetic, in order, every one even after a failing
// one: what each store sees is the point's final value, and the status word
// gains the OR of the flags and keeps what it held.
TEST(Ntt32BaseCases, StageCallsOfTheInverseKernels) {
    Rig rig;
    int scratch = 0;
    with_and_without_primes(rig, 1, [&](const Kernel& kn, const Ntt32Tables& tables, bool no_primes, Column& col) {
        for (uint32_t m = 0; m < col.M(); m++)
            for (uint32_t j = 0; j < rig.n(); j++)
                for (uint64_t q = 0; q < 8 * rig.e(); q++) col.at(m, j, q) = preset_value(rig, m, j, q);
        const std::vector<uint32_t> before = col.work.words();
        NotedStores stores(rig, rig.words_per_block(), {1, 2, 4, 8});
        uint64_t status = 0x100;
        const uint64_t i0 = 9, di = 2;
        kn.inv(tables, rig.plan, &status, stores.out, i0, di, col.x(), 1, kn.k + 1, kn.col ? 1 : 0, &scratch);
        EXPECT_EQ(status, 0x10Fu);
        const std::vector<StageWrite>& log = stores.log;
        ASSERT_EQ(log.size(), col.M());
        for (uint32_t m = 0; m < col.M(); m++) {
            EXPECT_EQ(log[m].points, col.point(m));
            EXPECT_EQ(log[m].block, i0 + m * di);
            EXPECT_EQ(log[m].scratch, &scratch);
            EXPECT_EQ(0, std::memcmp(log[m].words.data(), col.point(m), 4 * rig.words_per_block()))
                << "point " << m << " stored before its arithmetic ended";
        }
        if (no_primes) {
            EXPECT_EQ(col.work.words(), before);
        }
    });
}

using TopFwd = void (*)(const Ntt32Tables&, const Ntt32Plan&, InputStage&, uint64_t, uint32_t*, void*, uint32_t*,
                        uint64_t, const Ntt32TwiddleRecord&);
using TopInv = void (*)(const Ntt32Tables&, const Ntt32Plan&, uint64_t*, OutputStage&, uint64_t, uint32_t*, void*,
                        const uint32_t*, uint64_t, const Ntt32TwiddleRecord&);
struct TopKernel {
    const char* name;
    uint32_t k;
    bool odd;
    TopFwd fwd;
    TopInv inv;
};
const TopKernel top_kernels[] = {
    {"top4_plain", 2, false, ntt32_topbase_fwd4_plain, ntt32_topbase_inv4_plain},
    {"top8_plain", 3, false, ntt32_topbase_fwd8_plain, ntt32_topbase_inv8_plain},
    {"top4_odd", 2, true, ntt32_topbase_fwd4_odd, ntt32_topbase_inv4_odd},
    {"top8_odd", 3, true, ntt32_topbase_fwd8_odd, ntt32_topbase_inv8_odd},
};

// The forward top kernel: position m of prime j at y + (m di n + j) e holds
// the whole network's value there times lambda_m s_m^h in vector h, and
// nothing else of y is written; each lambda_m leaves as lambda_m s_m^e. The
// inverse with the inverse twists brings back 2^k x and stores it.
TEST(Ntt32BaseCases, TopKernelsTwistIntoTheCompactSpectrumAndBack) {
    for (uint32_t a : {5u, 6u})
        for (const TopKernel& kn : top_kernels) {
            Rig rig(a);
            const uint64_t e = rig.e();
            SCOPED_TRACE(std::string(kn.name) + " e " + std::to_string(e));
            const uint32_t M = 1u << kn.k;
            const uint64_t di = 3, i0 = 4;
            Column col(rig, kn.k, 1);
            Area y(M * di * rig.plan.compact_row * 8);
            TwistArea fwd(rig, kn.k, kn.k + 7);
            const TwistArea start = fwd;
            TwistArea inv(rig, fwd);
            NotedLoads loads(rig);
            const PresetInput& in = loads.preset;
            kn.fwd(rig.tables, rig.plan, loads.in, i0, col.x(), nullptr, y.data(), di, fwd.record);
            EXPECT_FALSE(in.touched_early);
            std::vector<uint64_t> blocks;
            for (uint32_t m = 0; m < M; m++) blocks.push_back(i0 + m * di);
            EXPECT_EQ(test::read_blocks(loads.reads), blocks);
            EXPECT_EQ(loads.reads.back().next, ~uint64_t(0));
            std::vector<bool> used(y.size);
            const Kernel net{"", kn.k, kn.odd, false, nullptr, nullptr};
            for (uint32_t j = 0; j < rig.n(); j++) {
                const uint64_t p = rig.p(j);
                for (uint64_t q = 0; q < 8 * e; q++) {
                    const std::vector<uint64_t> want = expected(rig, in, net, true, kn.k, 0, i0, di, j, q);
                    for (uint32_t m = 0; m < M; m++) {
                        const Ntt32TwiddleRow& r = start.rows[(uint64_t(j) << kn.k) + m];
                        const uint64_t twist =
                            mul_mod(r.current[q % 8], pow_mod(r.step.value[q % 8], q / 8, p), p);
                        const uint64_t at = (m * di * rig.n() + j) * e * 8 + q;
                        used[at] = true;
                        ASSERT_EQ(y[at], mul_mod(want[m], twist, p)) << "prime " << j << " lane " << q << " pos " << m;
                    }
                }
                for (uint32_t m = 0; m < M; m++)
                    for (uint32_t l = 0; l < 8; l++) {
                        const Ntt32TwiddleRow& r = start.rows[(uint64_t(j) << kn.k) + m];
                        EXPECT_EQ(fwd.at(j, m).current[l], mul_mod(r.current[l], pow_mod(r.step.value[l], e, p), p));
                    }
            }
            for (uint64_t i = 0; i < y.size + 8; i++)
                if (i >= y.size || !used[i]) {
                    ASSERT_EQ(y.data()[i], canary) << "word " << i;
                }
            Column back(rig, kn.k, 1);
            NotedStores stores(rig, rig.words_per_block(), {0, 0, 0, 2});
            uint64_t status = 0;
            kn.inv(rig.tables, rig.plan, &status, stores.out, i0, back.x(), nullptr, y.data(), di, inv.record);
            EXPECT_EQ(status, 2u);
            EXPECT_TRUE(back.canaries_intact());
            ASSERT_EQ(stores.log.size(), M);
            for (uint32_t m = 0; m < M; m++) {
                EXPECT_EQ(stores.log[m].block, i0 + m * di);
                for (uint32_t j = 0; j < rig.n(); j++)
                    for (uint64_t q = 0; q < 8 * e; q++) {
                        const uint64_t p = rig.p(j), v = back.at(m, j, q);
                        ASSERT_EQ(v % p, uint64_t(M) * in.value(i0 + m * di, j, q) % p) << "point " << m;
                        ASSERT_LT(v, kn.odd && m != 0 ? p : 2 * p);
                    }
            }
        }
}

}  // namespace
}  // namespace kvp
