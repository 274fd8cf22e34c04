// Twiddle records against their definition in exact 128-bit arithmetic: the
// record of row position t in slot bitrev_b(t) has ratio u = ω^t (ψ·ω^t when
// twisted), step u^4, current u^(K s + l) for start s, skip u^(K (2^shift -
// 1)) (u^(-K) for shift -1); and against their use: a pass of the row
// multiply and an advance move them as the drivers expect.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <algorithm>
#include <string>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_records.h"

namespace kvp::test {
namespace {

// Blocks of this type start on a 64-byte boundary, because std::vector honours an element type's
// extended alignment from C++17 on.
struct alignas(64) Line {
    unsigned char bytes[64];
};

// Keeps the memory the tables are built in beside the tables themselves, so one object's lifetime
// covers both.
struct Tables {
    Ntt64Tables tables{};
    std::vector<Line> block;
    Tables(int32_t primes, int32_t base) {
        // The lookup's result is dereferenced at once, so the pair of prime count and base must be
        // one that has a spec.
        const Ntt64TableSpec& spec = *ntt64_find_spec(primes, base);
        const Ntt64TableLevels levels{0, 1};
        // The division rounds down, so one extra line covers a remainder and one more is spare:
        // 130 bytes would give 130 / 64 + 2 = 4 lines, or 256 bytes.
        block.resize(Ntt64TableSpec::bytes(spec, levels) / sizeof(Line) + 2);
        ntt64_tables_setup(tables, spec, levels);
        Ntt64Tables::build(tables, block.data());
    }
    const Ntt64PrimeRecord& record(uint32_t i) const { return tables.prime_records[i]; }
};

// The builders read only the kernel's levels of the layout.
Ntt64Layout kernel_layout(uint32_t base, uint32_t kernel_levels) {
    Ntt64Layout layout;
    layout.kernel_levels = kernel_levels;
    layout.kernel_length = uint64_t(base) << kernel_levels;
    // Four words go into a vector. With an odd base the division is exact only from two kernel
    // levels on: base 5 with two levels gives K = 20 and V = 5, base 7 with four gives K = 112 and
    // V = 28.
    layout.kernel_vectors = layout.kernel_length / 4;
    return layout;
}

// Fill byte for memory a builder has yet to write; a field that still holds it throughout counts
// as not written.
constexpr unsigned char canary = 0x5a;

struct Area {
    std::vector<Ntt64TwiddleRow> rows;
    // One row for each prime and slot, so 3 primes with 2 levels take 3 << 2 = 12 rows. The fill
    // comes before any builder runs, which is what lets a test tell a skipped field from a written
    // one.
    Area(uint32_t primes, uint32_t levels) : rows(uint64_t(primes) << levels) {
        std::memset(static_cast<void*>(rows.data()), canary, rows.size() * sizeof(Ntt64TwiddleRow));
    }
    Ntt64TwiddleRow* data() { return rows.data(); }
    // Compares raw bytes of the whole area, skip fields included, so two areas are equal only if
    // their builders also left the same bytes alone. Both areas must have the same number of rows.
    bool same_as(const Area& other) const {
        return std::memcmp(rows.data(), other.rows.data(), rows.size() * sizeof(Ntt64TwiddleRow)) == 0;
    }
};

enum class Kind { fwd, fwd_twisted, inv, inv_twisted };
const Kind kinds[] = {Kind::fwd, Kind::fwd_twisted, Kind::inv, Kind::inv_twisted};
bool forward(Kind k) { return k == Kind::fwd || k == Kind::fwd_twisted; }
bool twisted(Kind k) { return k == Kind::fwd_twisted || k == Kind::inv_twisted; }
std::string name(Kind k) {
    // Indexed by the enumerator's value, so the strings must stay in the order in which Kind
    // declares its values.
    const char* names[] = {"fwd", "fwd_twisted", "inv", "inv_twisted"};
    return names[int(k)];
}

void build_first(Kind k, Ntt64TwiddleRowTable& t, Ntt64TwiddleRow* a, const Ntt64Tables& tb, const Ntt64Layout& l,
                 uint32_t total, uint32_t b) {
    // These builders take no start. A test below holds their output byte for byte against the
    // start form called with 0.
    switch (k) {
        case Kind::fwd: return ntt64_twiddles_fwd_first(t, a, tb, l, total, b);
        case Kind::fwd_twisted: return ntt64_twiddles_fwd_twisted_first(t, a, tb, l, total, b);
        case Kind::inv: return ntt64_twiddles_inv_first(t, a, tb, l, total, b);
        case Kind::inv_twisted: return ntt64_twiddles_inv_twisted_first(t, a, tb, l, total, b);
    }
}
void build_start(Kind k, Ntt64TwiddleRowTable& t, Ntt64TwiddleRow* a, const Ntt64Tables& tb, const Ntt64Layout& l,
                 uint32_t total, uint32_t b, uint64_t s) {
    switch (k) {
        case Kind::fwd: return ntt64_twiddles_fwd(t, a, tb, l, total, b, s);
        case Kind::fwd_twisted: return ntt64_twiddles_fwd_twisted(t, a, tb, l, total, b, s);
        case Kind::inv: return ntt64_twiddles_inv(t, a, tb, l, total, b, s);
        case Kind::inv_twisted: return ntt64_twiddles_inv_twisted(t, a, tb, l, total, b, s);
    }
}
void build_stepped(Kind k, Ntt64TwiddleRowTable& t, Ntt64TwiddleRow* a, const Ntt64Tables& tb,
                   const Ntt64Layout& l, uint32_t total, uint32_t b, uint64_t s, int32_t shift) {
    switch (k) {
        case Kind::fwd: return ntt64_twiddles_fwd_stepped(t, a, tb, l, total, b, s, shift);
        case Kind::fwd_twisted: return ntt64_twiddles_fwd_twisted_stepped(t, a, tb, l, total, b, s, shift);
        case Kind::inv: return ntt64_twiddles_inv_stepped(t, a, tb, l, total, b, s, shift);
        case Kind::inv_twisted: return ntt64_twiddles_inv_twisted_stepped(t, a, tb, l, total, b, s, shift);
    }
}

// Moves bit i to bit bits - 1 - i. With 3 bits, 1 (001) becomes 4 (100) and 6 (110) becomes 3
// (011). Applying it twice gives x back for x below 2^bits, so it maps positions to slots and
// slots to positions alike.
uint32_t reversed(uint32_t x, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; ++i) r |= ((x >> i) & 1) << (bits - 1 - i);
    return r;
}
uint64_t exchanged(uint64_t x) { return (x << 32) | (x >> 32); }
// floor(x 2^64 / p), worked out in 128 bits. It fits the 64-bit result only for x below p; a
// larger x would lose its high bits in the cast.
uint64_t quotient(uint64_t x, uint64_t p) { return uint64_t(((unsigned __int128)x << 64) / p); }

std::vector<uint64_t> lanes(__m256i v) {
    alignas(32) uint64_t w[4];
    lanes_store(w, v);
    return {w, w + 4};
}

// The four vectors of a broadcast constant c.
void expect_constant(const ShoupVecSw& v, uint64_t c, uint64_t p, const std::string& where) {
    // The constant must be reduced, since the quotient is defined for c below p. All four lanes of
    // all four forms are compared, so a builder that fills just the lane it needs, or forgets an
    // exchanged copy, fails here.
    EXPECT_EQ(lanes(v.value), std::vector<uint64_t>(4, c)) << where;
    EXPECT_EQ(lanes(v.value_sw), std::vector<uint64_t>(4, exchanged(c))) << where;
    EXPECT_EQ(lanes(v.quotient), std::vector<uint64_t>(4, quotient(c, p))) << where;
    EXPECT_EQ(lanes(v.quotient_sw), std::vector<uint64_t>(4, exchanged(quotient(c, p)))) << where;
}

// Looks at the object as bytes, so a single changed byte is enough to report the field as written.
bool untouched(const ShoupVecSw& v) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof(v); ++i)
        if (bytes[i] != canary) return false;
    return true;
}

// The ratio of position t, from the record's roots of the direction.
uint64_t ratio(const Ntt64PrimeRecord& r, Kind k, uint32_t level, uint32_t t) {
    // An inverse kind differs from its forward kind only in the table its roots come from; the
    // exponents stay positive.
    const ShoupPair* roots = forward(k) ? r.root : r.root_inv;
    const uint64_t p = r.prime, u = oracle_pow(roots[level].value, t, p);
    // The twist factor sits one level above the plain root, so a twisted kind needs level + 1 to
    // exist in the record. At t = 0 the plain ratio is 1 and the twisted one is that factor alone.
    return twisted(k) ? oracle_mul(u, roots[level + 1].value, p) : u;
}

// Every record of every prime as defined; `shift` 0 means no step.
void expect_records(const Tables& tb, const Ntt64TwiddleRowTable& table, Kind k, const Ntt64Layout& layout,
                    uint32_t total, uint32_t b, uint64_t start, int32_t shift, const std::string& what) {
    EXPECT_EQ(table.row_levels, b) << what;
    EXPECT_EQ(table.prime_count, tb.tables.prime_count) << what;
    // A shift of -1 counts as a step too, so the flag depends on the shift being nonzero and not
    // on its sign.
    EXPECT_EQ(table.skip_enabled, shift != 0 ? 1 : 0) << what;
    const uint64_t K = layout.kernel_length;
    for (uint32_t i = 0; i < tb.tables.prime_count; ++i) {
        const Ntt64PrimeRecord& r = tb.record(i);
        const uint64_t p = r.prime;
        for (uint32_t t = 0; t < (1u << b); ++t) {
            const std::string where = what + " prime " + std::to_string(i) + " t " + std::to_string(t);
            // Walks positions and looks up their slots: with b = 3, position 1 is read from slot 4
            // and position 3 from slot 6.
            const Ntt64TwiddleRow& row = table.prime_rows(i)[reversed(t, b)];
            // The root's level is the sum of the outer and the kernel levels, as the ratio belongs
            // to the whole transform: total 4 with 3 kernel levels reads entry 7.
            const uint64_t u = ratio(r, k, total + layout.kernel_levels, t);
            expect_constant(row.step, oracle_pow(u, 4, p), p, where);
            // Start s stands K s elements into the row. For base 3 with 3 kernel levels K is 24,
            // so start 15 expects the powers 360 to 363. A failed ASSERT leaves only this helper;
            // the calling test goes on with its next combination.
            for (uint64_t l = 0; l < 4; ++l)
                ASSERT_EQ(row.current[l], oracle_pow(u, K * start + l, p)) << where << " lane " << l;
            // Without a step the builder must leave skip alone, so the fill has to be there still.
            if (shift == 0) {
                EXPECT_TRUE(untouched(row.skip)) << where;
            } else {
                // u^K is the factor that one whole kernel adds to a record.
                const uint64_t uk = oracle_pow(u, K, p);
                // A pass already moves a record one group on, so the skip supplies the other
                // 2^shift - 1: three for shift 2. For shift -1 it must undo the pass, and uk^(p -
                // 2) is the inverse of uk by Fermat's little theorem, as p is prime.
                const uint64_t s = shift > 0 ? oracle_pow(uk, (uint64_t(1) << shift) - 1, p) : oracle_pow(uk, p - 2, p);
                expect_constant(row.skip, s, p, where);
            }
        }
    }
}

// One combination to build for. Each row must keep 2 <= b <= total: a table of a single row level
// is refused, as the last test shows.
struct Shape {
    int32_t primes;
    uint32_t base;
    uint32_t kernel_levels;
    uint32_t total;
    uint32_t b;
};
// Short and several groups of four primes, every base.
const Shape shapes[] = {{3, 1, 2, 3, 2}, {5, 3, 3, 4, 3}, {11, 5, 2, 2, 2}, {4, 7, 4, 5, 4}, {9, 1, 5, 6, 3}};

std::string label(const Shape& s, Kind k) {
    return name(k) + " p " + std::to_string(s.primes) + " m " + std::to_string(s.base) + " kl " +
           std::to_string(s.kernel_levels) + " total " + std::to_string(s.total) + " b " + std::to_string(s.b);
}

TEST(Ntt64TwiddleRecords, EveryBuilderWritesTheDefinedRecords) {
    for (const Shape& sh : shapes) {
        const Tables tb(sh.primes, int32_t(sh.base));
        const Ntt64Layout layout = kernel_layout(sh.base, sh.kernel_levels);
        // The highest start a builder takes, since starts run below 2^total.
        const uint64_t last = (uint64_t(1) << sh.total) - 1;
        for (const Kind k : kinds) {
            // The mask keeps the middle start in range: with total 2, 5 & 3 is 1, which merely
            // repeats the start before it, while larger totals keep 5.
            for (const uint64_t start : {uint64_t(0), uint64_t(1), uint64_t(5) & last, last}) {
                Area area(uint32_t(sh.primes), sh.b);
                Ntt64TwiddleRowTable table;
                build_start(k, table, area.data(), tb.tables, layout, sh.total, sh.b, start);
                // The table must point at the caller's rows, not at storage of its own.
                EXPECT_EQ(table.rows, area.data());
                expect_records(tb, table, k, layout, sh.total, sh.b, start, 0,
                               label(sh, k) + " start " + std::to_string(start));
            }
            // The backward step, the smallest forward step and the largest one allowed, which
            // equals total.
            for (const int32_t shift : {-1, 1, int32_t(sh.total)}) {
                Area area(uint32_t(sh.primes), sh.b);
                Ntt64TwiddleRowTable table;
                build_stepped(k, table, area.data(), tb.tables, layout, sh.total, sh.b, 1, shift);
                expect_records(tb, table, k, layout, sh.total, sh.b, 1, shift,
                               label(sh, k) + " shift " + std::to_string(shift));
            }
        }
    }
}

TEST(Ntt64TwiddleRecords, TwoLevelsWriteSlotsInBitReversedOrder) {
    // Slots 0, 1, 2, 3 hold positions 0, 2, 1, 3: the ratio is current's lane 1.
    const Tables tb(3, 1);
    const Ntt64Layout layout = kernel_layout(1, 3);
    for (const Kind k : kinds) {
        Area area(3, 2);
        Ntt64TwiddleRowTable table;
        build_first(k, table, area.data(), tb.tables, layout, 4, 2);
        for (uint32_t i = 0; i < 3; ++i) {
            // Written out by hand instead of calling reversed(), so this order is checked
            // independently of the helper the other tests rely on.
            const uint32_t positions[4] = {0, 2, 1, 3};
            for (uint32_t slot = 0; slot < 4; ++slot)
                EXPECT_EQ(table.prime_rows(i)[slot].current[1], ratio(tb.record(i), k, 7, positions[slot]))
                    << name(k) << " prime " << i << " slot " << slot;
        }
    }
}

// One pass over every record: the row multiply of a kernel's V vectors.
void pass(const Tables& tb, const Ntt64TwiddleRowTable& table, const Ntt64Layout& layout) {
    // The contents don't matter, only the number of vectors. Each call multiplies current by step
    // once per vector, so V vectors move it by u^(4V) = u^K, one group. Reusing the buffer for all
    // rows is therefore harmless.
    std::vector<Vec4> data(layout.kernel_vectors);
    for (uint32_t i = 0; i < table.prime_count; ++i)
        for (uint32_t j = 0; j < (1u << table.row_levels); ++j)
            ntt64_twiddle_row_multiply(tb.record(i), table.prime_rows(i)[j], data.data()->w, layout.kernel_vectors);
}

// The records' step and current, which the passes read.
bool same_running(const Ntt64TwiddleRowTable& a, const Ntt64TwiddleRowTable& b) {
    // Skip is left out because records built without a step never fill it. The counts come from
    // the first table alone, so both tables must have the same shape.
    for (uint64_t j = 0; j < (uint64_t(a.prime_count) << a.row_levels); ++j)
        if (std::memcmp(&a.rows[j].step, &b.rows[j].step, sizeof(ShoupVecSw)) != 0 ||
            std::memcmp(a.rows[j].current, b.rows[j].current, sizeof(a.rows[j].current)) != 0)
            return false;
    return true;
}

TEST(Ntt64TwiddleRecords, StartSIsStartZeroAfterSPasses) {
    for (const Shape& sh : shapes) {
        const Tables tb(sh.primes, int32_t(sh.base));
        const Ntt64Layout layout = kernel_layout(sh.base, sh.kernel_levels);
        for (const Kind k : kinds) {
            // Built once and then carried through the loop below, so an error in any pass also
            // shows at every later start.
            Area walked(uint32_t(sh.primes), sh.b);
            Ntt64TwiddleRowTable walking;
            build_first(k, walking, walked.data(), tb.tables, layout, sh.total, sh.b);
            // Covers starts 1 to 5, or 1 to 3 when total is 2 and only four starts exist.
            for (uint64_t s = 1; s < std::min<uint64_t>(uint64_t(1) << sh.total, 6); ++s) {
                // Must run before the comparison: the walked records stand at s - 1 here and at s
                // after it.
                pass(tb, walking, layout);
                Area built(uint32_t(sh.primes), sh.b);
                Ntt64TwiddleRowTable table;
                build_start(k, table, built.data(), tb.tables, layout, sh.total, sh.b, s);
                EXPECT_TRUE(same_running(walking, table)) << label(sh, k) << " start " << s;
            }
        }
    }
}

TEST(Ntt64TwiddleRecords, AStartOfZeroAndAShiftOfZeroBuildTheSimplerRecords) {
    const Shape sh = shapes[1];
    const Tables tb(sh.primes, int32_t(sh.base));
    const Ntt64Layout layout = kernel_layout(sh.base, sh.kernel_levels);
    for (const Kind k : kinds) {
        Area first(uint32_t(sh.primes), sh.b), zero(uint32_t(sh.primes), sh.b);
        Ntt64TwiddleRowTable a, b;
        build_first(k, a, first.data(), tb.tables, layout, sh.total, sh.b);
        build_start(k, b, zero.data(), tb.tables, layout, sh.total, sh.b, 0);
        // Equality of all bytes means that start 0 leaves skip unwritten as well.
        EXPECT_TRUE(first.same_as(zero)) << name(k);
        for (const uint64_t start : {uint64_t(0), uint64_t(3)}) {
            Area plain(uint32_t(sh.primes), sh.b), stepped(uint32_t(sh.primes), sh.b);
            Ntt64TwiddleRowTable c, d;
            // Set beforehand so that the check below proves the builder clears the flag, rather
            // than finding it clear by default.
            d.skip_enabled = 1;
            build_start(k, c, plain.data(), tb.tables, layout, sh.total, sh.b, start);
            // A shift of 0 would skip u^0 = 1, so it has to fall back to the records without a
            // step and write no skip at all.
            build_stepped(k, d, stepped.data(), tb.tables, layout, sh.total, sh.b, start, 0);
            EXPECT_TRUE(plain.same_as(stepped)) << name(k) << " start " << start;
            EXPECT_EQ(d.skip_enabled, 0) << name(k);
        }
    }
}

TEST(Ntt64TwiddleRecords, APassAndAnAdvanceMoveSteppedRecordsTwoToTheShiftGroupsOn) {
    for (const Shape& sh : shapes) {
        const Tables tb(sh.primes, int32_t(sh.base));
        const Ntt64Layout layout = kernel_layout(sh.base, sh.kernel_levels);
        for (const Kind k : kinds) {
            for (const int32_t shift : {-1, 1, 2}) {
                if (shift > int32_t(sh.total)) continue;
                const uint64_t start = 1, rounds = 2;
                // The records finish at start + rounds 2^shift, which must still be a start that
                // build_start accepts. With total 3, shift 1 ends at 5 and runs, while shift 2
                // would end at 9 and is left out.
                if (shift > 0 && start + (rounds << shift) >= (uint64_t(1) << sh.total)) continue;
                Area area(uint32_t(sh.primes), sh.b);
                Ntt64TwiddleRowTable table;
                build_stepped(k, table, area.data(), tb.tables, layout, sh.total, sh.b, start, shift);
                for (uint64_t r = 0; r < rounds; ++r) {
                    // The pass moves one group and the advance the remaining 2^shift - 1. For
                    // shift 2 the start goes 1, 2, 5, 6, 9 over the two rounds. Doing only one of
                    // them per round would leave the records between blocks.
                    pass(tb, table, layout);
                    ntt64_twiddles_advance(table, tb.tables);
                }
                // A step of -1 cancels each pass, so the records end where they began. The
                // separate branch also avoids shifting by a negative count, which is undefined.
                const uint64_t groups = shift < 0 ? 0 : rounds << shift;
                Area expected(uint32_t(sh.primes), sh.b);
                Ntt64TwiddleRowTable want;
                build_start(k, want, expected.data(), tb.tables, layout, sh.total, sh.b, start + groups);
                EXPECT_TRUE(same_running(table, want)) << label(sh, k) << " shift " << shift;
            }
        }
    }
}

TEST(Ntt64TwiddleRecords, GroupPowerEdges) {
    using Power = void (*)(const Ntt64QuadRecord*, uint32_t, uint32_t, uint64_t, uint64_t*);
    // Pairs each power function with the root array it has to agree with, so all four share one
    // loop.
    struct Table {
        Power power;
        const ShoupPair* (*roots)(const Ntt64PrimeRecord&);
        const char* what;
    };
    const Table tables[] = {
        {ntt64_group_power, [](const Ntt64PrimeRecord& r) -> const ShoupPair* { return r.root; }, "root"},
        {ntt64_group_power_inv, [](const Ntt64PrimeRecord& r) -> const ShoupPair* { return r.root_inv; }, "root_inv"},
        {ntt64_group_power2, [](const Ntt64PrimeRecord& r) -> const ShoupPair* { return r.root2; }, "root2"},
        {ntt64_group_power2_inv, [](const Ntt64PrimeRecord& r) -> const ShoupPair* { return r.root2_inv; },
         "root2_inv"},
    };
    // Neither count is a multiple of four, so the last group has lanes without a prime of their
    // own.
    for (const int32_t primes : {3, 11}) {
        for (const uint32_t base : {1u, 7u}) {
            const Tables tb(primes, int32_t(base));
            const uint32_t groups = tb.tables.quad_count;
            for (const Table& t : tables) {
                for (const uint32_t m : {1u, 2u, 9u, 30u}) {
                    const uint64_t top = (uint64_t(1) << m) - 1;
                    // The ends of the exponent range, its midpoint and one value inside. For m = 9
                    // these are 0, 1, 256, 511 and 171; for m = 1 the last four all collapse to 1.
                    for (const uint64_t e : {uint64_t(0), uint64_t(1), uint64_t(1) << (m - 1), top, top / 3 + 1}) {
                        // Four words per group plus one guard word, preset to 7 and checked after
                        // the call.
                        std::vector<uint64_t> out(4 * groups + 1, 7);
                        t.power(tb.tables.quad_records, groups, m, e, out.data());
                        for (uint32_t i = 0; i < uint32_t(primes); ++i) {
                            const Ntt64PrimeRecord& r = tb.record(i);
                            // Half the cycle is the root of order two: entry 1.
                            const uint64_t want = e == uint64_t(1) << (m - 1)
                                                      ? t.roots(r)[1].value
                                                      : oracle_pow(t.roots(r)[m].value, e, r.prime);
                            ASSERT_EQ(out[i], want) << t.what << " p " << primes << " m " << m << " e " << e;
                        }
                        // Power 0 is 1 in the lanes without a prime too, so here the whole output
                        // can be compared; the loop above covers real primes only.
                        if (e == 0) {
                            EXPECT_EQ(std::vector<uint64_t>(out.begin(), out.end() - 1),
                                      std::vector<uint64_t>(4 * groups, 1));
                        }
                        EXPECT_EQ(out.back(), 7u) << "wrote past the groups";
                    }
                }
            }
        }
    }
}

void expect_invalid_call(const std::function<void()>& body, const std::string& what) {
    // The call is expected to end the process with exit code 1, so it runs in a child and the test
    // itself carries on. Checking the message as well tells this stop from some other exit.
    const ChildResult r = run_in_child([&] {
        // Colour codes in the output could break up the text searched for below.
        Console::color_enabled = false;
        body();
    });
    EXPECT_EQ(r.exit_code, 1) << what;
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << what;
}

TEST(Ntt64TwiddleRecords, InvalidCallsStop) {
    const Tables tb(3, 5);
    const Ntt64Layout layout = kernel_layout(5, 3);
    uint32_t k = 63;
    // Ends as the highest root level that all three primes have, which makes total = k - 3 with 3
    // kernel levels the exact upper limit.
    for (uint32_t i = 0; i < 3; ++i) k = std::min(k, uint32_t(tb.record(i).levels));
    Area area(3, 4);
    Ntt64TwiddleRowTable table;
    // The records at the top level are plain only: a twist needs the root a level up.
    ntt64_twiddles_fwd_first(table, area.data(), tb.tables, layout, k - 3, 2);
    // The valid calls come first, to show that the refusals below start just past the limit and
    // not at it.
    ntt64_twiddles_inv(table, area.data(), tb.tables, layout, k - 3, 2, 1);
    expect_records(tb, table, Kind::inv, layout, k - 3, 2, 1, 0, "top level");
    // Most cases sit one step outside a limit: with total 3, start 8 = 2^3 and shift 4 = total +
    // 1; with total k - 2, a plain root at level k + 1. The twisted ones use the total that was
    // fine for plain records.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"one level", [&] { ntt64_twiddles_fwd_first(table, area.data(), tb.tables, layout, 3, 1); }},
        {"one level stepped", [&] { ntt64_twiddles_inv_stepped(table, area.data(), tb.tables, layout, 3, 1, 0, 1); }},
        {"start of 2^total", [&] { ntt64_twiddles_fwd(table, area.data(), tb.tables, layout, 3, 2, 8); }},
        {"shift above total", [&] { ntt64_twiddles_fwd_stepped(table, area.data(), tb.tables, layout, 3, 2, 0, 4); }},
        {"shift below -1", [&] { ntt64_twiddles_inv_stepped(table, area.data(), tb.tables, layout, 3, 2, 0, -2); }},
        {"plain above the top", [&] { ntt64_twiddles_fwd_first(table, area.data(), tb.tables, layout, k - 2, 2); }},
        {"fwd twisted at the top",
         [&] { ntt64_twiddles_fwd_twisted_first(table, area.data(), tb.tables, layout, k - 3, 2); }},
        {"inv twisted at the top",
         [&] { ntt64_twiddles_inv_twisted(table, area.data(), tb.tables, layout, k - 3, 2, 1); }},
        {"stepped twisted at the top",
         [&] { ntt64_twiddles_fwd_twisted_stepped(table, area.data(), tb.tables, layout, k - 3, 2, 1, 1); }},
        {"group power exponent 2^m",
         [&] {
             // Room for the single group asked for; 32 = 2^5 is the first exponent beyond the
             // range for m = 5.
             std::vector<uint64_t> out(4);
             ntt64_group_power(tb.tables.quad_records, 1, 5, 32, out.data());
         }},
    };
    // A child for each case, as a refused call doesn't return to let the next one run.
    for (const auto& [what, body] : cases) expect_invalid_call(body, what);
}

}  // namespace
}  // namespace kvp::test
