// The program's fixed-length kernel classes of the 32-bit NTT, reached through
// the kernel table by slot number, against the tests' scalar classes: every
// slot of every class on two table primes, at the edges of each slot's input
// ranges, with guard vectors around every buffer; the words that zero and
// impulse blocks must give; where the spectrum order puts its telling
// frequencies; and the table itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ntt32_kernel_fixture.h"
#include "ntt32_oracle.h"
#include "ntt32_scalar_kernels.h"
#include "transforms/ntt32/kernels/ntt32_fixed_kernels.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace kvp {
namespace {

using ntt32_test::pow_mod;
using test::Ntt32KernelScope;
using u32 = uint32_t;
using u64 = uint64_t;

using test::ntt32_kernel_primes;
using Guarded = test::Ntt32Guarded;

bool is_table_prime(u32 p) {
    for (const Ntt32TableSpec& spec : ntt32_table_specs())
        for (u32 i = 0; i < spec.prime_count; i++)
            if (spec.primes[i] == p) return true;
    return false;
}

// Records whose unused level entries are poisoned, so a kernel that reads
// the wrong level fails.
const Ntt32PrimeRecord& kernel_record(u32 p, int32_t b, int32_t a) {
    return *test::ntt32_poisoned_record(p, u32(b), u32(a));
}

// The ten shapes, by the tests' scalar classes' index.
struct Shape {
    int32_t b, a;
    u32 length() const { return u32(b) << a; }
    std::string name() const { return "L = " + std::to_string(length()); }
};
Shape shape(u32 i) { return {Ntt32KernelScope::base(i), Ntt32KernelScope::levels(i)}; }
const Ntt32KernelFixed* oracle(u32 i) { return Ntt32KernelScope::kernel(i); }

// The program's class of the shape from its table; null while it has none.
const Ntt32KernelFixed* program_kernel(const Shape& s) {
    ntt32_build_kernel_table();
    return ntt32_kernel(s.b, s.a);
}

bool program_has_kernels() {
    for (u32 i = 0; i < Ntt32KernelScope::count; i++)
        if (program_kernel(shape(i)) == nullptr) return false;
    return true;
}

#define KVP_SKIP_WITHOUT_PROGRAM_KERNELS()                                                   \
    if (!program_has_kernels()) GTEST_SKIP() << "the 32-bit NTT's kernel classes are not available yet"

// Values drawn for one input of a slot.
enum class Fill { reduced, top, any, wide };
std::vector<u32> draw(Fill f, u32 L, u32 p, std::mt19937_64& rng) {
    std::vector<u32> v(L);
    for (u32 i = 0; i < L; i++) {
        const u64 x = rng();
        switch (f) {
            case Fill::reduced: v[i] = i % 7 == 3 ? p - 1 : i % 11 == 5 ? 0 : u32(x % p); break;
            case Fill::top: v[i] = p - 1; break;
            case Fill::any: v[i] = i % 5 == 1 ? ~u32(0) : i % 5 == 2 ? p + u32(x % p) : u32(x); break;
            case Fill::wide: v[i] = ~u32(0) - u32(x % 3); break;
        }
    }
    return v;
}

// What one call of a slot leaves: the block, and the spectrum or copy it
// wrote (empty when it writes none).
struct Outcome {
    std::vector<u32> block, written;
    bool guards = true;
};

// One call of `slot` of kernel k on the inputs x (the block) and y, z (the
// spectra or operand it reads); keep: whether slots 4 and 5 get a target.
// The hint, when given, is the address of another buffer.
Outcome call_slot(const Ntt32KernelFixed& k, const Ntt32PrimeRecord& r, int slot, const std::vector<u32>& x,
                  const std::vector<u32>& y, const std::vector<u32>& z, bool keep, const void* hint) {
    const u32 L = u32(x.size());
    Guarded block(L, x), a(L, y), b(L, z), out(L);
    Outcome o;
    switch (slot) {
        case 0: k.forward_ip(r, block.data(), hint); break;
        case 1: k.forward(r, block.data(), out.data()); break;
        case 2: k.inverse_fsqr(r, block.data(), a.data(), hint); break;
        case 3: k.inverse_fmul(r, block.data(), a.data(), b.data(), hint, hint); break;
        case 4: k.sqr_block(r, block.data(), keep ? out.data() : nullptr, hint); break;
        case 5: k.mul_block(r, block.data(), a.data(), keep ? out.data() : nullptr, hint); break;
        case 6: k.mul_kept_block(r, block.data(), a.data(), hint); break;
    }
    o.block = block.words();
    if (slot == 1 || (keep && (slot == 4 || slot == 5))) o.written = out.words();
    o.guards = block.guards_intact() && a.guards_intact() && b.guards_intact() && out.guards_intact();
    o.guards = o.guards && a.words() == y && b.words() == z;  // what a slot reads it leaves as it was
    return o;
}

// The inputs of each slot case: the block's fill, and the fills of the one or
// two buffers the slot reads.
struct SlotCase {
    int slot;
    Fill block, first, second;
};
// The forwards take reduced blocks up to p - 1; slot 2's spectrum and slot 3's
// second are reduced (their quotients are computed), slot 3's first, slot 5's
// operand and slot 6's kept spectrum any 32-bit words.
constexpr SlotCase kSlotCases[] = {
    {0, Fill::reduced, Fill::reduced, Fill::reduced}, {0, Fill::top, Fill::reduced, Fill::reduced},
    {1, Fill::reduced, Fill::reduced, Fill::reduced}, {1, Fill::top, Fill::reduced, Fill::reduced},
    {2, Fill::any, Fill::reduced, Fill::reduced},     {2, Fill::any, Fill::top, Fill::reduced},
    {3, Fill::any, Fill::reduced, Fill::reduced},     {3, Fill::any, Fill::any, Fill::top},
    {3, Fill::any, Fill::wide, Fill::reduced},        {4, Fill::reduced, Fill::reduced, Fill::reduced},
    {4, Fill::top, Fill::reduced, Fill::reduced},     {5, Fill::reduced, Fill::reduced, Fill::reduced},
    {5, Fill::top, Fill::any, Fill::reduced},         {5, Fill::reduced, Fill::wide, Fill::reduced},
    {6, Fill::reduced, Fill::reduced, Fill::reduced}, {6, Fill::top, Fill::any, Fill::reduced},
    {6, Fill::reduced, Fill::wide, Fill::reduced},
};

// Reduced outputs word for word; lazy ones below 2p and congruent.
bool lazy_equal(const std::vector<u32>& got, const std::vector<u32>& want, u32 p, std::string& why) {
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] >= 2 * p || got[i] % p != want[i] % p) {
            why = "word " + std::to_string(i) + ": " + std::to_string(got[i]) + ", wanted " + std::to_string(want[i]);
            return false;
        }
    }
    return true;
}

// Every slot of every class on both primes, against the scalar class.
TEST(Ntt32FixedKernels, EverySlotOfEveryClassMatchesTheScalarClassOnBothPrimes) {
    KVP_SKIP_WITHOUT_PROGRAM_KERNELS();
    for (u32 p : ntt32_kernel_primes) ASSERT_TRUE(is_table_prime(p)) << p;
    std::mt19937_64 rng(7101);
    for (u32 i = 0; i < Ntt32KernelScope::count; i++) {
        const Shape s = shape(i);
        const Ntt32KernelFixed* k = program_kernel(s);
        ASSERT_NE(k, nullptr) << s.name();
        const u32 L = s.length();
        for (u32 p : ntt32_kernel_primes) {
            const Ntt32PrimeRecord& r = kernel_record(p, s.b, s.a);
            for (const SlotCase& c : kSlotCases) {
                SCOPED_TRACE(s.name() + " p = " + std::to_string(p) + " slot " + std::to_string(c.slot) + " fills " +
                             std::to_string(int(c.block)) + std::to_string(int(c.first)) +
                             std::to_string(int(c.second)));
                const std::vector<u32> x = draw(c.block, L, p, rng), y = draw(c.first, L, p, rng),
                                       z = draw(c.second, L, p, rng);
                const Outcome want = call_slot(*oracle(i), r, c.slot, x, y, z, true, nullptr);
                Guarded other(L);
                for (const bool keep : {true, false}) {
                    const Outcome got = call_slot(*k, r, c.slot, x, y, z, keep, keep ? nullptr : other.data());
                    EXPECT_TRUE(got.guards) << "keep " << keep;
                    std::string why;
                    if (c.slot == 0) {
                        EXPECT_EQ(got.block, want.block);
                    } else if (c.slot != 1) {
                        EXPECT_TRUE(lazy_equal(got.block, want.block, p, why)) << why << " keep " << keep;
                    }
                    if (keep || c.slot == 1) {
                        EXPECT_EQ(got.written, want.written) << "keep " << keep;
                    }
                }
            }
        }
    }
}

// The blocks that the last inverse level leaves unreduced: zero everywhere
// gives 0 in the first half and p in the second, whatever the other factor;
// a unit impulse squared gives L, then 0, then p.
TEST(Ntt32FixedKernels, ZeroAndImpulseGiveTheUnreducedWordsOfTheLastLevel) {
    KVP_SKIP_WITHOUT_PROGRAM_KERNELS();
    std::mt19937_64 rng(7102);
    for (u32 i = 0; i < Ntt32KernelScope::count; i++) {
        const Shape s = shape(i);
        const Ntt32KernelFixed& k = *program_kernel(s);
        const u32 L = s.length();
        for (u32 p : ntt32_kernel_primes) {
            SCOPED_TRACE(s.name() + " p = " + std::to_string(p));
            const Ntt32PrimeRecord& r = kernel_record(p, s.b, s.a);
            std::vector<u32> half_p(L, 0);
            for (u32 e = L / 2; e < L; e++) half_p[e] = p;
            const std::vector<u32> zero(L, 0), x = draw(Fill::reduced, L, p, rng), any = draw(Fill::any, L, p, rng);
            const struct {
                int slot;
                const std::vector<u32>&block, &first, &second;
            } zeros[] = {{2, x, zero, zero}, {3, x, any, zero}, {3, x, zero, x}, {4, zero, zero, zero},
                         {5, zero, any, zero}, {5, x, zero, zero}, {6, zero, any, zero}, {6, x, zero, zero}};
            for (const auto& z : zeros) {
                const Outcome o = call_slot(k, r, z.slot, z.block, z.first, z.second, true, nullptr);
                EXPECT_EQ(o.block, half_p) << "slot " << z.slot;
                if (z.slot == 4) {
                    EXPECT_EQ(o.written, zero);
                }
            }
            std::vector<u32> impulse(L, 0), squared(half_p);
            impulse[0] = 1;
            squared[0] = L;
            EXPECT_EQ(call_slot(k, r, 4, impulse, zero, zero, false, nullptr).block, squared);
            const Outcome ones = call_slot(k, r, 1, impulse, zero, zero, false, nullptr);
            EXPECT_EQ(ones.written, std::vector<u32>(L, 1));
            EXPECT_EQ(call_slot(k, r, 2, x, ones.written, zero, false, nullptr).block, squared);
        }
    }
}

// Where the forward puts the telling frequencies, in block positions
// (8 vector + lane): x[1] = 1 gives X[f] = r^f, each power once.
TEST(Ntt32FixedKernels, TheSpectrumOrderPlacesTheTellingFrequencies) {
    KVP_SKIP_WITHOUT_PROGRAM_KERNELS();
    struct Places {
        u32 length, x1, x2;
    };
    const Places places[] = {{64, 4, 2},   {128, 64, 4},  {256, 128, 64}, {96, 6, 3},  {192, 68, 6},
                             {384, 192, 68}, {160, 66, 5}, {320, 132, 66}, {224, 70, 7}, {448, 196, 70}};
    for (u32 i = 0; i < Ntt32KernelScope::count; i++) {
        const Shape s = shape(i);
        const u32 L = s.length();
        SCOPED_TRACE(s.name());
        const Places* at = nullptr;
        for (const Places& pl : places)
            if (pl.length == L) at = &pl;
        ASSERT_NE(at, nullptr);
        const u32 p = ntt32_kernel_primes[0];
        const Ntt32PrimeRecord& r = kernel_record(p, s.b, s.a);
        const u64 root = r.ladder_w[s.a].value;
        std::vector<u32> x(L, 0);
        x[1] = 1;
        const std::vector<u32> X = call_slot(*program_kernel(s), r, 0, x, x, x, false, nullptr).block;
        std::map<u64, u32> where;
        for (u32 e = 0; e < L; e++) where[X[e]] = e;
        ASSERT_EQ(where.size(), L);
        auto place = [&](u64 f) { return where[pow_mod(root, f, p)]; };
        EXPECT_EQ(place(1), at->x1);
        EXPECT_EQ(place(2), at->x2);
        EXPECT_EQ(place(0), 0u);
        EXPECT_EQ(place(L / 8), 32u);
        EXPECT_EQ(place(L / 4), 16u);
        EXPECT_EQ(place(L / 2), 8u);
        EXPECT_EQ(place(L - 1), L - 1);
    }
    // Vector 8 of the lengths 96 and 192.
    const struct {
        int32_t b, a;
        std::vector<u32> frequencies;
    } vectors[] = {{3, 5, {9, 33, 21, 45, 3, 27, 15, 39}}, {3, 6, {18, 6, 14, 22, 1, 9, 17, 5}}};
    std::mt19937_64 rng(7103);
    for (const auto& v : vectors) {
        const u32 L = u32(v.b) << v.a, p = ntt32_kernel_primes[1];
        const Ntt32PrimeRecord& r = kernel_record(p, v.b, v.a);
        const u64 root = r.ladder_w[v.a].value;
        const std::vector<u32> x = draw(Fill::reduced, L, p, rng);
        const Ntt32KernelFixed& k = *ntt32_kernel(v.b, v.a);
        const std::vector<u32> X = call_slot(k, r, 1, x, x, x, false, nullptr).written;
        for (u32 l = 0; l < 8; l++) {
            u64 sum = 0;
            for (u64 e = 0; e < L; e++) sum = (sum + x[e] * pow_mod(root, e * v.frequencies[l] % L, p)) % p;
            EXPECT_EQ(X[64 + l], sum) << "L = " << L << " lane " << l;
        }
    }
}

// Slot 0 leaves in the block what slot 1 writes and slot 4 keeps; slot 5
// copies its operand word for word, values of p and above included; the
// hint, whatever it points at, changes nothing.
TEST(Ntt32FixedKernels, WhatTheSlotsKeepAndCopyIsWhatTheOthersWrite) {
    KVP_SKIP_WITHOUT_PROGRAM_KERNELS();
    std::mt19937_64 rng(7104);
    const void* unmapped = reinterpret_cast<const void*>(uintptr_t(0x40));
    for (u32 i = 0; i < Ntt32KernelScope::count; i++) {
        const Shape s = shape(i);
        const Ntt32KernelFixed& k = *program_kernel(s);
        const u32 L = s.length(), p = ntt32_kernel_primes[i % 2];
        SCOPED_TRACE(s.name());
        const Ntt32PrimeRecord& r = kernel_record(p, s.b, s.a);
        const std::vector<u32> x = draw(Fill::reduced, L, p, rng), y = draw(Fill::reduced, L, p, rng);
        std::vector<u32> operand = draw(Fill::any, L, p, rng);
        operand[0] = p;
        operand[1] = 2 * p - 1;
        const Outcome spectrum = call_slot(k, r, 1, x, y, y, false, nullptr);
        EXPECT_EQ(call_slot(k, r, 0, x, y, y, false, nullptr).block, spectrum.written);
        EXPECT_EQ(call_slot(k, r, 0, x, y, y, false, unmapped).block, spectrum.written);
        const Outcome sqr = call_slot(k, r, 4, x, y, y, true, nullptr);
        EXPECT_EQ(sqr.written, spectrum.written);
        EXPECT_EQ(call_slot(k, r, 4, x, y, y, false, unmapped).block, sqr.block);
        EXPECT_EQ(call_slot(k, r, 2, y, spectrum.written, y, false, unmapped).block, sqr.block);
        const Outcome mul = call_slot(k, r, 5, x, operand, y, true, nullptr);
        EXPECT_EQ(mul.written, operand);
        EXPECT_EQ(call_slot(k, r, 5, x, operand, y, false, unmapped).block, mul.block);
        EXPECT_EQ(call_slot(k, r, 6, x, operand, y, false, nullptr).block, mul.block);
        EXPECT_EQ(call_slot(k, r, 6, x, operand, y, false, unmapped).block, mul.block);
        EXPECT_EQ(call_slot(k, r, 3, y, operand, spectrum.written, false, unmapped).block, mul.block);
    }
}

// The block routines that every slot is made of, at their own edges: the
// forward takes p - 1, the inverses any words below 2p (p to 2p - 1 as their
// reduced values); the hinting inverse gives the same words and moves its
// cursor past the 4L bytes it hints, whatever it points at.
template <uint32_t B, uint32_t A>
void expect_block_routines(std::mt19937_64& rng) {
    using Kernel = ntt32_kernels::Ntt32Kernel<B, A>;
    const u32 L = B << A;
    for (u32 p : ntt32_kernel_primes) {
        SCOPED_TRACE("L = " + std::to_string(L) + " p = " + std::to_string(p));
        const Ntt32PrimeRecord& r = kernel_record(p, int32_t(B), int32_t(A));
        const test::Ntt32ScalarBlock math(B, A, p, r.ladder_w[A].value);
        for (const Fill f : {Fill::reduced, Fill::top}) {
            const std::vector<u32> x = draw(f, L, p, rng);
            std::vector<u32> want(L);
            math.forward(x.data(), want.data());
            Guarded block(L, x);
            Kernel::forward_block(r, block.data());
            EXPECT_EQ(block.words(), want);
            EXPECT_TRUE(block.guards_intact());
        }
        std::vector<u32> y = draw(Fill::reduced, L, p, rng);
        for (u32 i = 0; i < L; i += 2) y[i] += p;  // p - 1 becomes 2p - 1
        std::vector<u32> want(L);
        math.inverse(y.data(), want.data());
        Guarded block(L, y), hinted(L, y);
        Kernel::inverse_block(r, block.data());
        std::string why;
        EXPECT_TRUE(lazy_equal(block.words(), want, p, why)) << why;
        const char* const start = reinterpret_cast<const char*>(uintptr_t(0x1000));
        const char* cursor = start;
        Kernel::inverse_block_prefetch(r, hinted.data(), &cursor);
        EXPECT_EQ(hinted.words(), block.words());
        EXPECT_EQ(cursor, start + 4 * L);
        EXPECT_TRUE(block.guards_intact() && hinted.guards_intact());
    }
}

TEST(Ntt32FixedKernels, TheBlockRoutinesTakeTheirWholeInputRanges) {
    std::mt19937_64 rng(7105);
    expect_block_routines<1, 6>(rng);
    expect_block_routines<1, 7>(rng);
    expect_block_routines<1, 8>(rng);
    expect_block_routines<3, 5>(rng);
    expect_block_routines<3, 6>(rng);
    expect_block_routines<3, 7>(rng);
    expect_block_routines<5, 5>(rng);
    expect_block_routines<5, 6>(rng);
    expect_block_routines<7, 5>(rng);
    expect_block_routines<7, 6>(rng);
}

// One forward and one inner inverse each make the family's count of vector
// Shoup products.
template <uint32_t B, uint32_t A>
constexpr bool step_products_are(uint32_t count) {
    return ntt32_kernels::forward_products<B, A>() == count && ntt32_kernels::inverse_products<B, A>() == count;
}
static_assert(step_products_are<1, 6>(17) && step_products_are<1, 7>(42) && step_products_are<1, 8>(100));
static_assert(step_products_are<3, 5>(37) && step_products_are<3, 6>(83) && step_products_are<3, 7>(190));
static_assert(step_products_are<5, 5>(98) && step_products_are<5, 6>(213));
static_assert(step_products_are<7, 5>(191) && step_products_are<7, 6>(407));

// The table holds exactly the ten classes, each in its slot (b, a).
TEST(Ntt32FixedKernels, TheTableHoldsExactlyTheTenClasses) {
    KVP_SKIP_WITHOUT_PROGRAM_KERNELS();
    ntt32_build_kernel_table();
    std::vector<int> filled;
    for (size_t slot = 0; slot < ntt32_kernel_table.size(); slot++) {
        const Ntt32KernelFixed* k = ntt32_kernel_table[slot];
        if (k == nullptr) continue;
        filled.push_back(int(slot));
        EXPECT_EQ(int(slot), (k->k - 3) * 4 + k->m / 2);
    }
    EXPECT_EQ(filled, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 20}));
    EXPECT_EQ(ntt32_kernel(3, 5)->m * 100 + ntt32_kernel(3, 5)->k, 305);
    EXPECT_EQ(ntt32_kernel_table[15], ntt32_kernel(7, 6));
    EXPECT_EQ(ntt32_kernel_table[20], ntt32_kernel(1, 8));
    for (int32_t b : {1, 3, 5, 7})
        for (int32_t a : {3, 4}) EXPECT_EQ(ntt32_kernel(b, a), nullptr) << b << " " << a;
    // Built twice, the same objects.
    const KernelTable<Ntt32KernelFixed> first = ntt32_kernel_table;
    ntt32_build_kernel_table();
    EXPECT_EQ(ntt32_kernel_table, first);
}

}  // namespace
}  // namespace kvp
