/*
 * Checks the twiddle context builders, the context advance and the power ladders against powers
 * worked out separately in PrimeField arithmetic. Expected values come from Root, which starts at
 * the prime set's own roots, while the builders read the tables that BuiltSet sets up and frees. A
 * Build describes one call, build() sends it to the plain or stepped builder of a Kind, and
 * entries_match compares each entry with its exponent formula. Output memory is first filled with
 * a fixed byte, so that stray writes and fields left alone can be told apart. Refused arguments
 * run in child processes, because such a call ends its process.
 */
#include "transforms/c17/layers/c17_twiddle_contexts.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_bit_reverse.h"

namespace kvp {
namespace {

using test::PrimeField;

// One prime set's descriptor with its records and blocks built.
class BuiltSet {
public:
    // The pair (count, odd) must name an existing set, since the lookup result is dereferenced at
    // once. The tables are set up before the allocation, which takes them as input and hands the
    // memory to holder_.
    BuiltSet(int32_t count, int32_t odd) : set_(*c17_prime_set(count, odd)) {
        C17Tables::setup(tables_, set_, {4, 4});
        c17_alloc_prime_tables(holder_, tables_);
    }
    // The memory behind holder_ belongs to this object alone. A copy would free it a second time,
    // hence the deleted copy operations; contexts must not be advanced after their set is gone.
    ~BuiltSet() { aligned_free(holder_); }
    BuiltSet(const BuiltSet&) = delete;
    BuiltSet& operator=(const BuiltSet&) = delete;

    const C17Tables& tables() const { return tables_; }
    const C17PrimeSet& set() const { return set_; }
    // Only the row length: the contexts read nothing else of a plan.
    C17Plan plan(uint32_t row_log) const {
        // Value initialisation leaves all other fields zero. For odd factor 3 and row_log 4 the
        // row has 3 << 4 = 48 points, the L of the exponent formulas below.
        C17Plan plan{};
        plan.row_log = row_log;
        plan.row_points = uint64_t(set_.odd_factor) << row_log;
        return plan;
    }

private:
    const C17PrimeSet& set_;
    C17Tables tables_{};
    void* holder_ = nullptr;
};

// Powers of the root of order `order` of prime i, from the set's own root
// w (not from the records the builders read); exponents of either sign.
struct Root {
    PrimeField field;
    uint64_t root;
    uint64_t order;
    // The set's root has order n = odd·2^max_log, so raising it to n / order gives a root of the
    // wanted order. That holds only if order divides n: odd·2^e needs e <= max_log, and a pure
    // power 2^b needs b <= max_log.
    Root(const C17PrimeSet& set, int32_t i, uint64_t order_)
        : field{set.primes[i]}, order(order_) {
        const uint64_t n = uint64_t(set.odd_factor) << set.max_log;
        root = field.pow(set.roots[i], n / order);
    }
    // The remainder of a negative number is negative or zero in C++, so one addition of the order
    // brings it into range: with order 8, e = -3 becomes 5. The inverse kinds depend on this.
    uint64_t pow(__int128 e) const {
        __int128 m = e % __int128(order);
        if (m < 0) m += order;
        return field.pow(root, uint64_t(m));
    }
    // This is floor(v·2^52 / p), exact because the shifted value is held in 128 bits. For v below
    // p the result stays below 2^52.
    uint64_t quotient(uint64_t v) const { return uint64_t(((unsigned __int128)v << 52) / field.p); }
};

// The numeric values index the name table and both builder tables, so the four lists must keep the
// same order.
enum class Kind { fwd, fwd_twisted, inv, inv_twisted };
constexpr Kind all_kinds[] = {Kind::fwd, Kind::fwd_twisted, Kind::inv, Kind::inv_twisted};
bool twisted(Kind k) { return k == Kind::fwd_twisted || k == Kind::inv_twisted; }
bool inverse(Kind k) { return k == Kind::inv || k == Kind::inv_twisted; }
const char* name_of(Kind k) {
    static const char* const names[] = {"fwd", "fwd_twisted", "inv", "inv_twisted"};
    return names[int(k)];
}

using Plain = void (*)(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t, int32_t,
                       uint64_t);
using Stepped = void (*)(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t, int32_t,
                         uint64_t, int32_t);
// Indexed by int(Kind). A builder in the wrong place would be checked against another kind's
// exponents.
constexpr Plain plain_builders[] = {c17_twiddles_fwd, c17_twiddles_fwd_twisted, c17_twiddles_inv,
                                    c17_twiddles_inv_twisted};
// Same order as plain_builders, so that one Kind picks a builder and its stepped twin.
constexpr Stepped stepped_builders[] = {c17_twiddles_fwd_stepped, c17_twiddles_fwd_twisted_stepped,
                                        c17_twiddles_inv_stepped, c17_twiddles_inv_twisted_stepped};

constexpr uint8_t fill_byte = 0xA5;

// The entries of one context plus a spare entry past the last as a canary,
// all bytes set to `fill_byte` first.
struct Entries {
    std::vector<C17TwiddleEntry> entries;
    // The size is fixed here and not changed later, so pointers from data() stay valid while the
    // object lives. With 4 primes and c = 4 there are 64 entries to build and a 65th that must
    // keep its fill.
    Entries(uint32_t primes, int32_t c) : entries((uint64_t(primes) << c) + 1) {
        std::memset(static_cast<void*>(entries.data()), fill_byte, entries.size() * sizeof(C17TwiddleEntry));
    }
    C17TwiddleEntry* data() { return entries.data(); }
    bool spare_untouched() const {
        const auto* b = reinterpret_cast<const uint8_t*>(&entries.back());
        for (size_t i = 0; i < sizeof(C17TwiddleEntry); ++i)
            if (b[i] != fill_byte) return false;
        return true;
    }
};

// Taking the array by reference keeps its length in the type, so sizeof v is all 32 bytes and not
// the size of a pointer.
bool untouched(const uint64_t (&v)[4]) {
    const auto* b = reinterpret_cast<const uint8_t*>(v);
    for (size_t i = 0; i < sizeof v; ++i)
        if (b[i] != fill_byte) return false;
    return true;
}

// Limits that the tests below pin down: c is at least 2; the block is below 2^f for cyclic kinds
// and 2^(f+1) for twisted ones; the shift runs from -1 to f, or to f + 1 when twisted; f + k, plus
// 1 when twisted, is at most the set's max_log.
struct Build {
    int32_t count, odd;
    uint32_t k;       // row_log
    int32_t f, c;     // level, log entries
    uint64_t block;   // first block B
    int32_t shift;    // block shift s (0: the plain builder)
};

std::string describe(const Build& b, Kind kind) {
    return std::string(name_of(kind)) + " set (" + std::to_string(b.count) + ", " + std::to_string(b.odd) +
           ") k " + std::to_string(b.k) + " f " + std::to_string(b.f) + " c " + std::to_string(b.c) + " B " +
           std::to_string(b.block) + " s " + std::to_string(b.shift);
}

// The context points into `entries` afterwards, so the caller must keep that storage alive as long
// as it reads the context.
void build(const BuiltSet& set, const Build& b, Kind kind, C17TwiddleContext& context, C17TwiddleEntry* entries) {
    const C17Plan plan = set.plan(b.k);
    // The test is for nonzero, not positive, because shift -1 is also a stepped build: it returns
    // to the same block.
    if (b.shift != 0)
        stepped_builders[int(kind)](context, entries, set.tables(), plan, b.f, b.c, b.block, b.shift);
    else
        plain_builders[int(kind)](context, entries, set.tables(), plan, b.f, b.c, b.block);
}

// The root the entries of prime i are powers of: ω of order odd·2^(f+k),
// or ψ of twice that order.
Root root_for(const BuiltSet& set, const Build& b, Kind kind, int32_t i) {
    // For odd 3, k = 4, f = 6 the order is 3·2^10 = 3072, which is 2^6 blocks of 48 points, so
    // cyclic blocks go once round the circle. The twisted order is 6144.
    const int32_t e = b.f + int32_t(b.k) + (twisted(kind) ? 1 : 0);
    return Root(set.set(), i, uint64_t(set.set().odd_factor) << e);
}

// Every entry of every prime against the powers it stands for, with exact
// quotients and the block steps unwritten in a plain context; the first
// fault only.
::testing::AssertionResult entries_match(const BuiltSet& set, const Build& b, Kind kind,
                                         const C17TwiddleContext& context, const Entries& area) {
    const C17Tables& t = set.tables();
    // The header comes first because the loops below read the entries through the context's own
    // pointer and counts.
    if (context.entries != area.entries.data() || context.log_entries != uint32_t(b.c) ||
        context.prime_count != t.prime_count || context.advances != (b.shift != 0 ? 1 : 0))
        return ::testing::AssertionFailure() << "header";
    if (!area.spare_untouched()) return ::testing::AssertionFailure() << "written past the last entry";
    // Exponents stay signed until Root::pow reduces them. Unsigned 64-bit arithmetic would wrap
    // negative ones modulo 2^64, which is not a multiple of an order with an odd factor above 1,
    // and so give wrong powers.
    const __int128 sigma = inverse(kind) ? -1 : 1;
    const __int128 L = __int128(set.set().odd_factor) << b.k;
    for (uint32_t i = 0; i < t.prime_count; ++i) {
        const Root w = root_for(set, b, kind, int32_t(i));
        for (uint32_t entry = 0; entry < (1u << b.c); ++entry) {
            const C17TwiddleEntry& e = context.prime_entries(i)[entry];
            // Entries are stored in bit-reversed row order: at c = 4, entry 1 serves row 8 and
            // entry 2 serves row 4. A twisted kind uses the odd multiplier 2r + 1, so row 8 gives
            // u = 17.
            const __int128 r = ntt_bit_reverse(entry, uint32_t(b.c));
            const __int128 u = twisted(kind) ? 2 * r + 1 : r;
            auto where = [&](const char* field) {
                return ::testing::AssertionFailure()
                       << field << " of prime " << i << " entry " << entry << " (pass row " << int64_t(r) << ")";
            };
            // A step is one value repeated in four lanes, each with its quotient; a single lane
            // that differs fails the check.
            auto broadcast = [&](const uint64_t (&v)[4], const uint64_t (&q)[4], uint64_t value) {
                for (int j = 0; j < 4; ++j)
                    if (v[j] != value || q[j] != w.quotient(value)) return false;
                return true;
            };
            // The four lanes hold four neighbouring positions, so one multiplication by w^(4u)
            // moves them all on to the next four.
            if (!broadcast(e.step, e.step_q, w.pow(sigma * 4 * u))) return where("step");
            // Lane j starts at position B·L + j of the whole transform. With L = 48, B = 3 and u =
            // 8, lane 0 holds w^(8·144) = w^1152.
            for (int j = 0; j < 4; ++j)
                if (e.current[j] != w.pow(sigma * u * (__int128(b.block) * L + j))) return where("current");
            // A plain build must leave both block step fields alone, which shows as the fill byte
            // still standing in them.
            if (b.shift == 0) {
                if (!untouched(e.block_step) || !untouched(e.block_step_q)) return where("unwritten block step");
            } else {
                // A pass over one row has already moved the context from B·L to (B + 1)·L, so only
                // the rest is left to go. For s = 3 and L = 128 that is 7·128 = 896 positions,
                // which lands on block B + 8; for s = -1 it is -L, back to B.
                const __int128 x = b.shift > 0 ? L * ((__int128(1) << b.shift) - 1) : -L;
                if (!broadcast(e.block_step, e.block_step_q, w.pow(sigma * u * x))) return where("block step");
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Sets, row lengths, levels and blocks across the range the passes use: the
// smallest column, blocks 0, 1, one below the cyclic limit and beyond 2^32,
// both shift kinds and a shift as large as the level.
const Build builds[] = {
    {4, 1, 5, 3, 2, 0, 0},         {4, 3, 4, 6, 4, 3, 0},     {5, 5, 5, 8, 3, 17, 2},
    {6, 7, 4, 5, 5, 31, -1},       {9, 1, 7, 10, 6, 1000, 3}, {9, 7, 5, 30, 2, 0x2345678, 5},
    {8, 3, 6, 2, 2, 3, 1},         {7, 5, 4, 12, 8, 0, 4},    {4, 7, 4, 3, 3, 5, 3},
    {9, 5, 6, 24, 3, 0x55AA55, -1}, {5, 1, 7, 34, 2, (uint64_t(1) << 34) - 1, 0}, {6, 5, 5, 4, 3, 1, 1},
};

TEST(C17TwiddleContexts, EveryEntryIsItsPower) {
    for (const Build& b : builds) {
        const BuiltSet set(b.count, b.odd);
        for (Kind kind : all_kinds) {
            // Fresh storage for each kind, so values left by one builder can't satisfy the check
            // of the next.
            Entries area(set.tables().prime_count, b.c);
            C17TwiddleContext context;
            build(set, b, kind, context, area.data());
            EXPECT_TRUE(entries_match(set, b, kind, context, area)) << describe(b, kind);
        }
    }
}

// The values the passes rely on, spelled out: a cyclic context's first
// entry is all ones and its second serves pass row 2^(c−1); a twisted one
// starts at (1, ψ, ψ², ψ³); entry 1 at c = 4, B = 3 carries ω^(8·3L).
TEST(C17TwiddleContexts, NamedEntries) {
    const BuiltSet set(4, 3);
    // Block 0 keeps the expected exponents short: with B·L = 0 only the lane number j remains.
    const Build b{4, 3, 4, 6, 4, 0, 0};
    const uint64_t L = 3 << 4;
    for (uint32_t i = 0; i < 4; ++i) {
        const Root omega = root_for(set, b, Kind::fwd, int32_t(i));
        const Root psi = root_for(set, b, Kind::fwd_twisted, int32_t(i));
        {
            Entries area(4, b.c);
            C17TwiddleContext context;
            build(set, b, Kind::fwd, context, area.data());
            const C17TwiddleEntry* e = context.prime_entries(i);
            for (int j = 0; j < 4; ++j) {
                // Entry 0 serves row 0, whose exponent is 0 at each position.
                EXPECT_EQ(e[0].step[j], 1u) << i;
                EXPECT_EQ(e[0].current[j], 1u) << i;
                // Row 8 at position j gives 8j, and its step over four positions is 4·8 = 32.
                EXPECT_EQ(e[1].current[j], omega.pow(8 * j)) << i;
                EXPECT_EQ(e[1].step[j], omega.pow(32)) << i;
            }
        }
        {
            Entries area(4, b.c);
            C17TwiddleContext context;
            build(set, b, Kind::fwd_twisted, context, area.data());
            const C17TwiddleEntry* e = context.prime_entries(i);
            for (int j = 0; j < 4; ++j) {
                // In the twisted context row 0 has u = 2·0 + 1 = 1, so its lanes are not ones but
                // the first powers of ψ.
                EXPECT_EQ(e[0].current[j], psi.pow(j)) << i;
                EXPECT_EQ(e[0].step[j], psi.pow(4)) << i;
            }
        }
        {
            Build b3 = b;
            b3.block = 3;
            Entries area(4, b.c);
            C17TwiddleContext context;
            build(set, b3, Kind::fwd, context, area.data());
            // Here L = 48, so the exponent is 8·3·48 = 1152, below the order 3072: the value is
            // reached without wrapping.
            EXPECT_EQ(context.prime_entries(i)[1].current[0], omega.pow(8 * 3 * L)) << i;
        }
    }
}

// A stepped builder with s = 0 is its plain twin, byte for byte, block steps
// unwritten and `advances` clear.
TEST(C17TwiddleContexts, StepZeroIsThePlainBuilder) {
    const BuiltSet set(9, 5);
    for (Kind kind : all_kinds) {
        for (uint64_t block : {uint64_t(0), uint64_t(77)}) {
            const C17Plan plan = set.plan(5);
            Entries plain(9, 5), stepped(9, 5);
            C17TwiddleContext a, s;
            // Set beforehand so that the zero expected below must come from the builder and not
            // from what the variable happened to hold.
            s.advances = 1;
            plain_builders[int(kind)](a, plain.data(), set.tables(), plan, 9, 5, block);
            stepped_builders[int(kind)](s, stepped.data(), set.tables(), plan, 9, 5, block, 0);
            EXPECT_EQ(s.advances, 0) << name_of(kind);
            EXPECT_EQ(s.log_entries, a.log_entries);
            EXPECT_EQ(s.prime_count, a.prime_count);
            // Both areas began with the same fill, so comparing all bytes also covers the
            // unwritten block steps and the spare entry.
            EXPECT_EQ(std::memcmp(plain.data(), stepped.data(), plain.entries.size() * sizeof(C17TwiddleEntry)), 0)
                << name_of(kind) << " B " << block;
        }
    }
}

// The inverse builders give the inverses of the forward values.
TEST(C17TwiddleContexts, InverseValuesInvertTheForwardOnes) {
    // Both shifts are nonzero, one positive and one -1, because the block steps compared below are
    // written only by stepped builds.
    const Build cases[] = {{6, 3, 5, 9, 4, 100, 2}, {8, 7, 4, 7, 3, 5, -1}};
    for (const Build& b : cases) {
        const BuiltSet set(b.count, b.odd);
        for (bool tw : {false, true}) {
            const uint32_t n = set.tables().prime_count;
            Entries fa(n, b.c), ia(n, b.c);
            C17TwiddleContext fwd, inv;
            build(set, b, tw ? Kind::fwd_twisted : Kind::fwd, fwd, fa.data());
            build(set, b, tw ? Kind::inv_twisted : Kind::inv, inv, ia.data());
            for (uint32_t i = 0; i < n; ++i) {
                const PrimeField field{set.set().primes[i]};
                for (uint32_t x = 0; x < (1u << b.c); ++x) {
                    const C17TwiddleEntry& f = fwd.prime_entries(i)[x];
                    const C17TwiddleEntry& g = inv.prime_entries(i)[x];
                    for (int j = 0; j < 4; ++j) {
                        // Paired entries have opposite exponents, w^a and w^(-a), so their product
                        // modulo the prime must be 1.
                        EXPECT_EQ(field.mul(f.current[j], g.current[j]), 1u) << describe(b, Kind::fwd) << tw;
                        EXPECT_EQ(field.mul(f.step[j], g.step[j]), 1u) << describe(b, Kind::fwd) << tw;
                        EXPECT_EQ(field.mul(f.block_step[j], g.block_step[j]), 1u) << describe(b, Kind::fwd) << tw;
                    }
                }
            }
        }
    }
}

// current × step^Q (what a leaf does over one row) is the context of the
// next block; the block step then moves on to block B + 2^s, or back to B
// for s = −1: compared with contexts built there.
TEST(C17TwiddleContexts, StepsMoveTheContextAlongTheBlocks) {
    const Build cases[] = {{5, 3, 4, 8, 3, 6, 2}, {7, 1, 5, 6, 4, 9, -1}, {9, 7, 4, 10, 2, 0, 4}};
    for (const Build& b : cases) {
        const BuiltSet set(b.count, b.odd);
        const uint32_t n = set.tables().prime_count;
        // The number of four-lane groups in a row: 48 / 4 = 12 for odd 3 and k = 4. The division
        // is exact only for k >= 2, as the odd factor brings no factor of 2.
        const uint64_t Q = (uint64_t(b.odd) << b.k) / 4;
        for (Kind kind : all_kinds) {
            Entries moving(n, b.c);
            C17TwiddleContext context;
            build(set, b, kind, context, moving.data());
            for (uint32_t i = 0; i < n; ++i) {
                const PrimeField field{set.set().primes[i]};
                for (uint32_t x = 0; x < (1u << b.c); ++x) {
                    C17TwiddleEntry& e = context.prime_entries(i)[x];
                    // The step is w^(4u), so its Q-th power is w^(u·L), a whole row in one
                    // multiplication. The steps themselves do not change with the block.
                    for (int j = 0; j < 4; ++j) e.current[j] = field.mul(e.current[j], field.pow(e.step[j], Q));
                }
            }
            // Compares only the `current` values, using a plain context built directly at the
            // target block. A failed ASSERT leaves just this lambda, so the test carries on with
            // the next stage.
            auto currents_at = [&](uint64_t block, const char* what) {
                Build there = b;
                there.block = block;
                there.shift = 0;
                Entries area(n, b.c);
                C17TwiddleContext fresh;
                build(set, there, kind, fresh, area.data());
                for (uint32_t i = 0; i < n; ++i)
                    for (uint32_t x = 0; x < (1u << b.c); ++x)
                        for (int j = 0; j < 4; ++j)
                            ASSERT_EQ(context.prime_entries(i)[x].current[j], fresh.prime_entries(i)[x].current[j])
                                << what << " " << describe(b, kind) << " prime " << i << " entry " << x;
            };
            currents_at(b.block + 1, "after one row");
            // The order matters: the block step assumes that the row has already been passed over.
            // For B = 6 and s = 2 the row leads to block 7 and the step of 3L on to 10; for B = 9
            // and s = -1 the path is 9, 10, 9.
            c17_advance_context(context, set.tables());
            currents_at(b.shift > 0 ? b.block + (uint64_t(1) << b.shift) : b.block, "after the block step");
        }
    }
}

// Without block steps there is nothing to advance: the entries stay as built.
TEST(C17TwiddleContexts, AdvancingAPlainContextChangesNothing) {
    const BuiltSet set(4, 5);
    Entries area(4, 3);
    C17TwiddleContext context;
    c17_twiddles_fwd(context, area.data(), set.tables(), set.plan(4), 5, 3, 2);
    // The copy holds the built values together with the untouched block steps and the spare entry,
    // so a change to any byte shows.
    const std::vector<C17TwiddleEntry> before = area.entries;
    c17_advance_context(context, set.tables());
    EXPECT_EQ(std::memcmp(before.data(), area.data(), before.size() * sizeof(C17TwiddleEntry)), 0);
}

// The four ladders against powers of each lane's root, on sets with three
// blocks (the last one lane short of a full group) and the largest levels.
TEST(C17TwiddleContexts, LadderPowers) {
    // `odd_root` tells whether the ladder's root has order odd·2^b or just 2^b, and `inverse`
    // whether it gives w^(-x).
    struct Ladder {
        const char* name;
        void (*routine)(const C17PrimeBlock*, uint32_t, int32_t, uint64_t, uint64_t (*)[4]);
        bool odd_root;
        bool inverse;
    };
    const Ladder ladders[] = {{"pow2", c17_ladder_pow2, false, false},
                              {"pow2_inv", c17_ladder_pow2_inv, false, true},
                              {"pow", c17_ladder_pow, true, false},
                              {"pow_inv", c17_ladder_pow_inv, true, true}};
    // With odd factor 1 both kinds of root have the same order; factor 7 tells them apart.
    for (int32_t odd : {1, 7}) {
        const BuiltSet set(9, odd);
        const C17Tables& t = set.tables();
        const int32_t s = set.set().max_log;
        struct Case {
            int32_t b;
            uint64_t x;
        };
        // Each x is below 2^b. The cases include no bits set (5, 0), all bits set (5, 31) and, at
        // the largest level, the top bit alone, where the pure power-of-two root gives -1.
        const Case cases[] = {{0, 0},       {1, 1},       {5, 0},
                              {5, 31},      {20, 0xABCDE}, {s, (uint64_t(1) << s) - 1},
                              {s, uint64_t(1) << (s - 1)}, {s - 3, 0x123456789}};
        for (const Ladder& ladder : ladders)
            for (const Case& k : cases) {
                uint64_t out[3][4];
                // Filled first so that a lane the ladder skips shows up as a wrong value.
                std::memset(out, 0xEE, sizeof out);
                ladder.routine(t.first_block, t.block_count, k.b, k.x, out);
                for (uint32_t g = 0; g < 3; ++g)
                    for (uint32_t l = 0; l < 4; ++l) {
                        // Lanes past the last prime are expected to repeat lane 0 of their own
                        // block. With nine primes, block 2 has prime 8 in lane 0, and lanes 1 to 3
                        // map to indices 9 to 11, which fall back to 8.
                        const uint32_t i = 4 * g + l < t.prime_count ? 4 * g + l : 4 * g;
                        const Root root(set.set(), int32_t(i), (ladder.odd_root ? uint64_t(odd) : 1) << k.b);
                        // Widened before the minus sign is applied; negating the 64-bit unsigned
                        // value would wrap round instead.
                        const __int128 x = ladder.inverse ? -__int128(k.x) : __int128(k.x);
                        EXPECT_EQ(out[g][l], root.pow(x)) << ladder.name << " odd " << odd << " b " << k.b << " x "
                                                          << k.x << " block " << g << " lane " << l;
                    }
            }
    }
}

// The child ran into an argument check: the report, then exit code 1.
::testing::AssertionResult stops_with_report(const std::function<void()>& body) {
    const test::ChildResult r = test::run_in_child([&] {
        // Set inside the child, so that no colour codes can split the text searched for below
        // while the parent's own setting stays as it is.
        Console::color_enabled = false;
        body();
    });
    // All three conditions are needed: a crash ends by a signal, and exit code 1 without the
    // report could come from something else.
    if (r.exit_code == 1 && r.term_signal == 0 && r.output.find("Invalid Function Parameters:   ") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit " << r.exit_code << ", signal " << r.term_signal << ", output \""
                                         << r.output << "\"";
}

// Each refused call ends a forked child with the assertion report, and
// nothing of the context, its entries or a ladder's output was written
// first (they lie in a page the child shares with this process).
TEST(C17TwiddleContexts, OutOfRangeArgumentsStopBeforeWriting) {
    const BuiltSet set(5, 3);
    const C17Tables& t = set.tables();
    const C17Plan plan = set.plan(4);
    const int32_t s = set.set().max_log;
    constexpr size_t bytes = 8192;
    // MAP_SHARED is essential. In private memory the child would write to its own copy, the parent
    // would see the fill intact, and the check would pass whatever the child did.
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    std::memset(page, fill_byte, bytes);
    auto* base = static_cast<uint8_t*>(page);
    // The context is placed over the filled bytes without running a constructor, which could
    // change them. It has the first 64 bytes to itself; the entries for 5 primes at c = 3 follow,
    // then the ladder output, and all of it must fit in 8192 bytes.
    C17TwiddleContext& context = *reinterpret_cast<C17TwiddleContext*>(base);
    C17TwiddleEntry* area = reinterpret_cast<C17TwiddleEntry*>(base + 64);   // 5 << 3 entries
    auto* out = reinterpret_cast<uint64_t (*)[4]>(base + 64 + (5 << 3) * sizeof(C17TwiddleEntry));
    // With f = 5 the block limits are 32 and 64. As k = 4, level s - 3 needs a root of level s +
    // 1, and so does the twisted level s - 4. The ladder calls use x = 64 with b = 6 and x = 1
    // with b = 0.
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"c = 1", [&] { c17_twiddles_fwd(context, area, t, plan, 5, 1, 0); }},
        {"c = 0 stepped", [&] { c17_twiddles_inv_twisted_stepped(context, area, t, plan, 5, 0, 0, 2); }},
        {"B = 2^f cyclic", [&] { c17_twiddles_fwd(context, area, t, plan, 5, 3, 32); }},
        {"B = 2^f stepped", [&] { c17_twiddles_inv_stepped(context, area, t, plan, 5, 3, 32, 1); }},
        {"B = 2^(f+1) twisted", [&] { c17_twiddles_inv_twisted(context, area, t, plan, 5, 3, 64); }},
        {"level past the largest", [&] { c17_twiddles_fwd(context, area, t, plan, s - 3, 3, 0); }},
        {"twisted level past the largest", [&] { c17_twiddles_fwd_twisted(context, area, t, plan, s - 4, 3, 0); }},
        {"s = -2", [&] { c17_twiddles_fwd_stepped(context, area, t, plan, 5, 3, 0, -2); }},
        {"s = f + 1 cyclic", [&] { c17_twiddles_inv_stepped(context, area, t, plan, 5, 3, 0, 6); }},
        {"s = f + 2 twisted", [&] { c17_twiddles_fwd_twisted_stepped(context, area, t, plan, 5, 3, 0, 7); }},
        {"ladder x = 2^b", [&] { c17_ladder_pow2(t.first_block, 2, 6, 64, out); }},
        {"odd ladder x = 2^b", [&] { c17_ladder_pow_inv(t.first_block, 2, 0, 1, out); }},
    };
    for (const auto& [what, body] : stops) {
        EXPECT_TRUE(stops_with_report(body)) << what;
        // Counts the bytes up to the first one changed, so a result equal to the page size means
        // that nothing differs from the fill.
        size_t written = 0;
        while (written < bytes && base[written] == fill_byte) ++written;
        EXPECT_EQ(written, bytes) << what << ": byte " << written << " written";
        // Refilled after each case, so a write by one call isn't reported again for those that
        // follow.
        std::memset(page, fill_byte, bytes);
    }
    munmap(page, bytes);
}

// The last allowed values of the same arguments build.
TEST(C17TwiddleContexts, LimitsJustInsideBuild) {
    const BuiltSet set(5, 3);
    const int32_t s = set.set().max_log;
    // In order: the last cyclic block 31 = 2^5 - 1, the highest level with f + k equal to max_log,
    // the largest shift s = f, and the smallest, -1.
    const Build inside[] = {{5, 3, 4, 5, 2, 31, 0}, {5, 3, 4, s - 4, 2, 0, 0}, {5, 3, 4, 5, 3, 0, 5},
                            {5, 3, 4, 5, 3, 0, -1}};
    for (const Build& b : inside) {
        Entries area(5, b.c);
        C17TwiddleContext context;
        build(set, b, Kind::fwd, context, area.data());
        EXPECT_TRUE(entries_match(set, b, Kind::fwd, context, area)) << describe(b, Kind::fwd);
    }
    {
        // The twisted limits are one power of two higher: block 63 = 2^6 - 1 and shift 6 = f + 1,
        // both of which a cyclic builder would refuse.
        const Build b{5, 3, 4, 5, 3, 63, 6};
        Entries area(5, b.c);
        C17TwiddleContext context;
        build(set, b, Kind::fwd_twisted, context, area.data());
        EXPECT_TRUE(entries_match(set, b, Kind::fwd_twisted, context, area)) << describe(b, Kind::fwd_twisted);
    }
}

}  // namespace
}  // namespace kvp
