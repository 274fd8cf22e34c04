// The fused entries against the unfused sequence they stand for: per prime,
// the whole in-cache forward (twiddle level k, twist 0), the operation's
// kernel slot on every block, the whole in-cache inverse. The block work is a
// cheap diagonal kernel (each slot's step is a lane-wise map, the same in the
// oracle), which also logs every call and its hints; the real product is
// checked once with the tests' scalar kernel classes against a plain cyclic
// convolution.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/ntt32/ntt32_conv_entries.h"
#include "transforms/ntt32/ntt32_incache.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_plan.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"
#include "transforms/ntt32/ntt32_tables.h"
#include "ntt32_scalar_kernels.h"

namespace kvp {
namespace {

using u32 = uint32_t;
using u64 = uint64_t;

TEST(Ntt32ConvEntries, EntrySplitTable) {
    const u32 cases[][2] = {{4, 2}, {5, 3}, {6, 3}, {7, 3}, {8, 5}, {9, 5}, {11, 5}, {12, 6}, {17, 6}, {18, 9}, {23, 9}};
    for (const auto& c : cases) EXPECT_EQ(ntt_entry_split_levels(c[0]), c[1]) << "k = " << c[0];
}

enum Slot : u32 { forward_ip, forward, inverse_fsqr, inverse_fmul, sqr_block, mul_block, mul_kept_block };

struct Call {
    Slot slot;
    const Ntt32PrimeRecord* prime;
    const u32* block;
    const void* keep;    // the kept or spectrum block a slot writes, or null
    const void* next;    // the hint (for inverse_fmul: a's)
    const void* next_b;  // inverse_fmul: b's hint
};

// Spectrum map F: residue i times i + 3; inverse map G: times 2 i + 5, odd
// residues raised by p, so the inverse levels meet lazy values.
struct DiagonalKernel final : Ntt32KernelFixed {
    u32 length;
    mutable std::vector<Call> log;
    DiagonalKernel(u32 b, u32 a) : Ntt32KernelFixed(int32_t(b), int32_t(a)), length(b << a) {}

    static u64 mod(const Ntt32PrimeRecord& r, u64 v) { return v % r.prime; }
    void spectrum(const Ntt32PrimeRecord& r, const u32* in, u32* out) const {
        for (u32 i = 0; i < length; i++) out[i] = u32(mod(r, u64(in[i]) * (i + 3)));
    }
    void back(const Ntt32PrimeRecord& r, const u32* a, const u32* b, u32* out) const {
        for (u32 i = 0; i < length; i++) {
            u64 v = mod(r, mod(r, u64(a[i]) * b[i]) * (2 * i + 5));
            out[i] = u32(v + (i % 2 ? r.prime : 0));
        }
    }

    void forward_ip(const Ntt32PrimeRecord& r, u32* block, const void* next) const override {
        log.push_back({Slot::forward_ip, &r, block, nullptr, next, nullptr});
        spectrum(r, block, block);
    }
    void forward(const Ntt32PrimeRecord& r, u32* block, u32* s) const override {
        log.push_back({Slot::forward, &r, block, s, nullptr, nullptr});
        spectrum(r, block, s);
        std::memset(block, 0x77, 4 * length);  // the block is the kernel's workspace
    }
    void inverse_fsqr(const Ntt32PrimeRecord& r, u32* block, const u32* s, const void* next) const override {
        log.push_back({Slot::inverse_fsqr, &r, block, s, next, nullptr});
        back(r, s, s, block);
    }
    void inverse_fmul(const Ntt32PrimeRecord& r, u32* block, const u32* a, const u32* b, const void* next_a,
                      const void* next_b) const override {
        log.push_back({Slot::inverse_fmul, &r, block, a, next_a, next_b});
        back(r, a, b, block);
    }
    void sqr_block(const Ntt32PrimeRecord& r, u32* block, u32* keep, const void* next) const override {
        log.push_back({Slot::sqr_block, &r, block, keep, next, nullptr});
        std::vector<u32> t(length);
        spectrum(r, block, t.data());
        if (keep) std::memcpy(keep, t.data(), 4 * length);
        back(r, t.data(), t.data(), block);
    }
    void mul_block(const Ntt32PrimeRecord& r, u32* block, const u32* operand, u32* keep,
                   const void* next) const override {
        log.push_back({Slot::mul_block, &r, block, keep, next, nullptr});
        std::vector<u32> t(length);
        spectrum(r, block, t.data());
        if (keep) std::memcpy(keep, operand, 4 * length);
        back(r, t.data(), operand, block);
    }
    void mul_kept_block(const Ntt32PrimeRecord& r, u32* block, const u32* s, const void* next) const override {
        log.push_back({Slot::mul_kept_block, &r, block, nullptr, next, nullptr});
        std::vector<u32> t(length);
        spectrum(r, block, t.data());
        back(r, t.data(), s, block);
    }
};

// One prime set's tables with level tables up to a + 12, the plan of (a, b)
// over them with the given kernel object.
struct Rig {
    Ntt32Tables tables;
    void* block = nullptr;
    Ntt32Plan plan{};
    u32 n, b, a;

    Rig(int32_t primes, int32_t base, u32 kernel_levels, u32 max_k) : n(u32(primes)), b(u32(base)), a(kernel_levels) {
        const Ntt32TableSpec& spec = *ntt32_find_spec(primes, base);
        const Ntt32TableLevels levels{a + max_k, max_k};
        ntt32_tables_setup(tables, spec, &levels);
        block = aligned_malloc(Ntt32Tables::bytes(spec, levels), 64);
        Ntt32Tables::build(tables, block);
        ntt32_plan_setup(plan, tables, a, max_k, max_k);
    }
    ~Rig() { aligned_free(block); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    u64 e8() const { return 8 * plan.kernel_vectors; }
    u64 f8() const { return 8 * plan.row_units; }
    u64 ne8() const { return 8 * plan.compact_row; }
    const Ntt32PrimeRecord& prime(u32 i) const { return tables.prime_records[i]; }
};

// 32-byte aligned words.
struct Words {
    u32* w = nullptr;
    u64 size = 0;
    explicit Words(u64 count) : w(static_cast<u32*>(aligned_malloc(4 * count + 32, 64))), size(count) {}
    ~Words() { aligned_free(w); }
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    std::vector<u32> copy() const { return {w, w + size}; }
};

// A compact array of 2^k blocks of every prime: prime i's residues below p
// (below 2p when lazy), or any pattern for an array the entry overwrites.
void fill_array(const Rig& rig, Words& x, u32 k, u32 seed, bool lazy = false) {
    std::mt19937 gen(seed);
    for (u64 j = 0; j < (u64(1) << k); j++)
        for (u32 i = 0; i < rig.n; i++) {
            const u64 p = rig.prime(i).prime;
            for (u64 q = 0; q < rig.e8(); q++) x.w[(j * rig.n + i) * rig.e8() + q] = u32(gen() % (lazy ? 2 * p : p));
        }
}

enum class Op { forward, inverse_fsqr, inverse_fmul, sqr_r_x, sqr_rx_xf, mul_rf_xf, mul_rr_xx, mul_rr_xf };
const Op all_ops[] = {Op::forward,   Op::inverse_fsqr, Op::inverse_fmul, Op::sqr_r_x,
                      Op::sqr_rx_xf, Op::mul_rf_xf,    Op::mul_rr_xx,    Op::mul_rr_xf};
const char* name(Op op) {
    const char* names[] = {"forward",   "inverse_fsqr", "inverse_fmul", "sqr_r_x",
                           "sqr_rx_xf", "mul_rf_xf",    "mul_rr_xx",    "mul_rr_xf"};
    return names[u32(op)];
}
bool has_forward(Op op) { return op != Op::inverse_fsqr && op != Op::inverse_fmul; }
bool has_inverse(Op op) { return op != Op::forward; }
bool two_operands(Op op) { return op == Op::mul_rr_xx || op == Op::mul_rr_xf; }

void run_entry(const Rig& rig, Op op, u32 k, u32* scratch, u32* x, u32* y) {
    const Ntt32Tables& t = rig.tables;
    switch (op) {
        case Op::forward: return t.conv_forward(rig.plan, k, scratch, x);
        case Op::inverse_fsqr: return t.conv_inverse_fsqr(rig.plan, k, scratch, x, y);
        case Op::inverse_fmul: return t.conv_inverse_fmul(rig.plan, k, scratch, x, y);
        case Op::sqr_r_x: return t.conv_sqr_r_x(rig.plan, k, scratch, x);
        case Op::sqr_rx_xf: return t.conv_sqr_rx_xf(rig.plan, k, scratch, x, y);
        case Op::mul_rf_xf: return t.conv_mul_rf_xf(rig.plan, k, scratch, x, y);
        case Op::mul_rr_xx: return t.conv_mul_rr_xx(rig.plan, k, scratch, x, y);
        case Op::mul_rr_xf: return t.conv_mul_rr_xf(rig.plan, k, scratch, x, y);
    }
}

// The unfused sequence, prime by prime, in a work buffer of its own: x and y
// as the entry must leave them.
void run_unfused(const Rig& rig, Op op, u32 k, std::vector<u32>& x, std::vector<u32>& y) {
    const Ntt32KernelFixed& K = *rig.plan.kernel;
    const u64 blocks = u64(1) << k, e8 = rig.e8(), f8 = rig.f8();
    Words w(blocks * f8), v(blocks * f8);
    auto at = [&](std::vector<u32>& a, u64 j, u32 i) { return a.data() + (j * rig.n + i) * e8; };
    for (u32 i = 0; i < rig.n; i++) {
        const Ntt32PrimeRecord& r = rig.prime(i);
        if (two_operands(op)) {
            for (u64 j = 0; j < blocks; j++) std::memcpy(v.w + j * f8, at(y, j, i), 4 * e8);
            ntt32_transform_fwd(r, rig.plan, k, 1, v.w, k, 0);
            for (u64 j = 0; j < blocks; j++) K.forward_ip(r, v.w + j * f8, nullptr);
        }
        if (has_forward(op)) {
            for (u64 j = 0; j < blocks; j++) std::memcpy(w.w + j * f8, at(x, j, i), 4 * e8);
            ntt32_transform_fwd(r, rig.plan, k, 1, w.w, k, 0);
        }
        for (u64 j = 0; j < blocks; j++) {
            u32* s = w.w + j * f8;
            switch (op) {
                case Op::forward: K.forward(r, s, at(x, j, i)); break;
                case Op::inverse_fsqr: K.inverse_fsqr(r, s, at(y, j, i), nullptr); break;
                case Op::inverse_fmul: K.inverse_fmul(r, s, at(x, j, i), at(y, j, i), nullptr, nullptr); break;
                case Op::sqr_r_x: K.sqr_block(r, s, nullptr, nullptr); break;
                case Op::sqr_rx_xf: K.sqr_block(r, s, at(y, j, i), nullptr); break;
                case Op::mul_rf_xf: K.mul_kept_block(r, s, at(y, j, i), nullptr); break;
                case Op::mul_rr_xx: K.mul_block(r, s, v.w + j * f8, nullptr, nullptr); break;
                case Op::mul_rr_xf: K.mul_block(r, s, v.w + j * f8, at(y, j, i), nullptr); break;
            }
        }
        if (has_inverse(op)) {
            ntt32_transform_inv(r, rig.plan, k, 1, w.w, k, 0);
            for (u64 j = 0; j < blocks; j++) std::memcpy(at(x, j, i), w.w + j * f8, 4 * e8);
        }
    }
}

// Scratch words outside the blocks' first e vectors (the spare vectors, and
// all of scratch 2 for a one-operand operation) that changed.
u64 scratch_outside(const Rig& rig, Op op, u32 k, const Words& scratch, const std::vector<u32>& before) {
    const u64 used = (two_operands(op) ? 2 : 1) * (rig.f8() << k);
    u64 changed = 0;
    for (u64 i = 0; i < scratch.size; i++)
        changed += (i >= used || i % rig.f8() >= rig.e8()) && scratch.w[i] != before[i];
    return changed;
}

struct Case {
    int32_t n, b;
    u32 a, max_k;
};

// Every operation and k = 2..12: the entry equals the unfused sequence bit
// for bit in x and the second array, and touches no spare vector.
TEST(Ntt32ConvEntries, EveryEntryEqualsTheUnfusedSequence) {
    for (const Case& c : {Case{3, 1, 6, 12}, Case{4, 3, 5, 8}}) {
        Rig rig(c.n, c.b, c.a, c.max_k);
        DiagonalKernel kernel(u32(c.b), c.a);
        rig.plan.kernel = &kernel;
        for (u32 k = 2; k <= c.max_k; k++)
            for (Op op : all_ops) {
                SCOPED_TRACE(::testing::Message() << "b " << c.b << " k " << k << " " << name(op));
                // The arrays run on past the run by one block row, which
                // nothing may touch.
                const u64 words = (u64(1) << k) * rig.ne8(), past = rig.ne8();
                Words x(words + past), y(words + past), scratch(2 * (rig.f8() << k) + rig.f8());
                fill_array(rig, x, k, k * 10 + u32(op), !has_forward(op));
                if (op == Op::inverse_fmul) fill_array(rig, x, k, k * 10 + u32(op));  // a kept spectrum
                fill_array(rig, y, k, k * 31 + u32(op));
                for (u64 i = words; i < words + past; i++) x.w[i] = y.w[i] = 0xE1000000u ^ u32(i);
                for (u64 i = 0; i < scratch.size; i++) scratch.w[i] = 0xC3000000u ^ u32(i);
                const std::vector<u32> scratch_before = scratch.copy();
                std::vector<u32> want_x = x.copy(), want_y = y.copy();
                run_unfused(rig, op, k, want_x, want_y);
                run_entry(rig, op, k, scratch.w, x.w, y.w);
                EXPECT_TRUE(x.copy() == want_x) << "x differs";
                EXPECT_TRUE(y.copy() == want_y) << "the second array differs";
                EXPECT_EQ(scratch_outside(rig, op, k, scratch, scratch_before), 0u);
            }
    }
}

// What each entry leaves in its second array: mul_rr_xx, inverse_fsqr,
// inverse_fmul (g) and mul_rf_xf leave it; mul_rr_xf leaves there exactly
// the spectrum forward stores for y; sqr_rx_xf the one forward stores for x.
TEST(Ntt32ConvEntries, KeptSpectraAreWhatForwardStores) {
    Rig rig(3, 1, 6, 9);
    DiagonalKernel kernel(1, 6);
    rig.plan.kernel = &kernel;
    for (u32 k : {2u, 3u, 5u, 8u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        const u64 words = (u64(1) << k) * rig.ne8();
        Words x(words), y(words), spectrum(words), scratch(2 * (rig.f8() << k));
        for (Op op : {Op::mul_rr_xx, Op::inverse_fsqr, Op::inverse_fmul, Op::mul_rf_xf}) {
            fill_array(rig, x, k, 5);
            fill_array(rig, y, k, 6);
            const std::vector<u32> before = y.copy();
            run_entry(rig, op, k, scratch.w, x.w, y.w);
            EXPECT_TRUE(y.copy() == before) << name(op);
        }
        fill_array(rig, x, k, 7);
        fill_array(rig, y, k, 8);
        std::memcpy(spectrum.w, y.w, 4 * words);
        rig.tables.conv_forward(rig.plan, k, scratch.w, spectrum.w);
        rig.tables.conv_mul_rr_xf(rig.plan, k, scratch.w, x.w, y.w);
        EXPECT_TRUE(y.copy() == spectrum.copy()) << "mul_rr_xf";

        fill_array(rig, x, k, 9);
        std::memcpy(spectrum.w, x.w, 4 * words);
        rig.tables.conv_forward(rig.plan, k, scratch.w, spectrum.w);
        rig.tables.conv_sqr_rx_xf(rig.plan, k, scratch.w, x.w, y.w);
        EXPECT_TRUE(y.copy() == spectrum.copy()) << "sqr_rx_xf";
    }
}

// Zero operands: the forward levels keep exact zeros, the inverse levels
// leave each residue 0 or p, and a kept spectrum of zeros is zeros.
TEST(Ntt32ConvEntries, ZerosGiveZeroOrP) {
    Rig rig(3, 1, 6, 6);
    DiagonalKernel kernel(1, 6);
    rig.plan.kernel = &kernel;
    for (u32 k : {3u, 6u})
        for (Op op : all_ops) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " " << name(op));
            const u64 words = (u64(1) << k) * rig.ne8();
            Words x(words), y(words), scratch(2 * (rig.f8() << k));
            std::memset(x.w, 0, 4 * words);
            std::memset(y.w, 0, 4 * words);
            run_entry(rig, op, k, scratch.w, x.w, y.w);
            u64 bad = 0;
            for (u64 j = 0; j < (u64(1) << k); j++)
                for (u32 i = 0; i < rig.n; i++)
                    for (u64 q = 0; q < rig.e8(); q++) {
                        const u64 at = (j * rig.n + i) * rig.e8() + q, p = rig.prime(i).prime;
                        bad += x.w[at] != 0 && !(has_inverse(op) && x.w[at] == p);
                        bad += y.w[at] != 0;
                    }
            EXPECT_EQ(bad, 0u);
        }
}

// The group sizes the cuts leave at each k (entry split, then the in-cache
// split down to two or three levels).
u64 group_of(u32 k) {
    const u32 groups[] = {0, 0, 4, 8, 4, 4, 8, 4, 8, 4};
    return groups[k];
}

// The inverse leaves hint the same spectrum's next block, null on the last
// block of every group, so on every prime's last block; the entry leaves of
// the square and product operations hint the next prime's block (y's for the
// mul_rr pair, whose y blocks' forwards hint x's block) and nothing on the
// last prime; the inner leaves hint nothing.
TEST(Ntt32ConvEntries, KernelCallsCarryTheirHints) {
    Rig rig(3, 3, 5, 9);
    DiagonalKernel kernel(3, 5);
    rig.plan.kernel = &kernel;
    for (u32 k = 2; k <= 9; k++)
        for (Op op : all_ops) {
            SCOPED_TRACE(::testing::Message() << "k " << k << " " << name(op));
            const u64 words = (u64(1) << k) * rig.ne8(), blocks = u64(1) << k;
            Words x(words), y(words), scratch(2 * (rig.f8() << k));
            fill_array(rig, x, k, 1);
            fill_array(rig, y, k, 2);
            kernel.log.clear();
            run_entry(rig, op, k, scratch.w, x.w, y.w);
            auto block = [&](const Words& a, u64 j, u32 i) { return a.w + (j * rig.n + i) * rig.e8(); };
            u64 bad = 0, calls = 0;
            std::vector<u64> seen(rig.n, 0), seen_y(rig.n, 0);
            for (const Call& c : kernel.log) {
                const u32 i = u32(c.prime - rig.tables.prime_records);
                const bool entry = k <= 3, last = i + 1 == rig.n;
                if (c.slot == Slot::forward_ip) {
                    const u64 j = seen_y[i]++;
                    bad += c.block != scratch.w + (blocks + j) * rig.f8() && entry;
                    bad += c.next != (entry ? block(x, j, i) : nullptr);
                    continue;
                }
                const u64 j = seen[i]++;
                calls++;
                const bool end = (j + 1) % group_of(k) == 0;
                switch (op) {
                    case Op::inverse_fsqr:
                        bad += c.keep != block(y, j, i) || c.next != (end ? nullptr : block(y, j + 1, i));
                        break;
                    case Op::inverse_fmul:
                        bad += c.keep != block(x, j, i) || c.next != (end ? nullptr : block(x, j + 1, i)) ||
                               c.next_b != (end ? nullptr : block(y, j + 1, i));
                        break;
                    case Op::sqr_r_x:
                    case Op::sqr_rx_xf:
                    case Op::mul_rf_xf:
                        bad += c.next != (entry && !last ? block(x, j, i + 1) : nullptr);
                        break;
                    case Op::mul_rr_xx:
                    case Op::mul_rr_xf:
                        bad += c.next != (entry && !last ? block(y, j, i + 1) : nullptr);
                        bad += c.keep != (op == Op::mul_rr_xf ? block(y, j, i) : nullptr);
                        break;
                    case Op::forward: bad += c.keep != block(x, j, i); break;
                }
            }
            EXPECT_EQ(bad, 0u);
            EXPECT_EQ(calls, blocks * rig.n);
            for (u32 i = 0; i < rig.n; i++) {
                EXPECT_EQ(seen[i], blocks);
                EXPECT_EQ(seen_y[i], two_operands(op) ? blocks : 0);
            }
            // Primes in order, each one's calls together.
            bool ordered = true;
            for (u64 c = 1; c < kernel.log.size(); c++) ordered = ordered && kernel.log[c - 1].prime <= kernel.log[c].prime;
            EXPECT_TRUE(ordered);
        }
}

#ifdef KVP_TEST_NTT32_KERNEL_TABLE
// With real block transforms a run's entry is the whole cyclic transform of
// N = C 2^k points: mul_rr_xx leaves N times the cyclic product and every
// squaring route N times the cyclic square (no scale anywhere), lazily, for
// every prime.
TEST(Ntt32ConvEntries, ScalarKernelsGiveTheCyclicProduct) {
    Rig rig(3, 1, 6, 4);
    const test::Ntt32ScalarKernel<1, 6> kernel;
    rig.plan.kernel = &kernel;
    const u64 C = rig.plan.kernel_length;
    for (u32 k : {2u, 3u, 4u}) {
        SCOPED_TRACE(::testing::Message() << "k " << k);
        const u64 N = C << k, words = (u64(1) << k) * rig.ne8();
        Words x(words), y(words), sq(words), scratch(2 * (rig.f8() << k));
        fill_array(rig, x, k, 3);
        fill_array(rig, y, k, 4);
        std::memcpy(sq.w, x.w, 4 * words);
        auto residue = [&](const u32* a, u64 point, u32 i) { return u64(a[((point / C) * rig.n + i) * C + point % C]); };
        std::vector<std::vector<u64>> prod(rig.n, std::vector<u64>(N)), square = prod;
        for (u32 i = 0; i < rig.n; i++) {
            const u64 p = rig.prime(i).prime;
            for (u64 s = 0; s < N; s++)
                for (u64 t = 0; t < N; t++) {
                    u64& o = prod[i][(s + t) % N];
                    o = (o + residue(x.w, s, i) * residue(y.w, t, i)) % p;
                    u64& q = square[i][(s + t) % N];
                    q = (q + residue(x.w, s, i) * residue(x.w, t, i)) % p;
                }
        }
        // The kept-spectrum routes to the same square: forward, then
        // inverse_fsqr of the spectrum, and inverse_fmul of it with a copy;
        // and mul_rr_xx of x with a copy of itself.
        Words spectrum(words), again(words), both(words), self(words);
        std::memcpy(spectrum.w, x.w, 4 * words);
        std::memcpy(self.w, x.w, 4 * words);
        rig.tables.conv_forward(rig.plan, k, scratch.w, spectrum.w);
        std::memcpy(again.w, spectrum.w, 4 * words);
        rig.tables.conv_inverse_fsqr(rig.plan, k, scratch.w, both.w, spectrum.w);
        rig.tables.conv_inverse_fmul(rig.plan, k, scratch.w, again.w, spectrum.w);
        rig.tables.conv_mul_rr_xx(rig.plan, k, scratch.w, self.w, sq.w);
        rig.tables.conv_mul_rr_xx(rig.plan, k, scratch.w, x.w, y.w);
        rig.tables.conv_sqr_r_x(rig.plan, k, scratch.w, sq.w);
        u64 bad = 0;
        for (u32 i = 0; i < rig.n; i++) {
            const u64 p = rig.prime(i).prime;
            auto is = [&](const Words& a, u64 s, u64 want) {
                return residue(a.w, s, i) < 2 * p && residue(a.w, s, i) % p == want * (N % p) % p;
            };
            for (u64 s = 0; s < N; s++)
                bad += !is(x, s, prod[i][s]) + !is(sq, s, square[i][s]) + !is(both, s, square[i][s]) +
                       !is(again, s, square[i][s]) + !is(self, s, square[i][s]);
        }
        EXPECT_EQ(bad, 0u);
    }
}
#endif

}  // namespace
}  // namespace kvp
