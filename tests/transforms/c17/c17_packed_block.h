// What the tests of Code 17's packed steps and block walks share: a packed
// array (`points` points of `primes` primes, each prime's point 3Q/4
// vectors, four working vectors in three as c17_pack_values lays them out),
// a work area of point slots (Q vectors and a spare one each), both
// canary-filled so that whatever a test did not hand to a step must stay as
// it was, the sets' extreme primes, and one prime's rig with its entries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp::test {

struct C17PackedBlock {
    uint64_t q, prime_vecs, point_vecs;
    C17Rows rows;
    std::vector<bool> used;  // [point * primes + prime]
    uint64_t primes;

    C17PackedBlock(uint64_t q, uint64_t primes, uint64_t points)
        : q(q), prime_vecs(3 * q / 4), point_vecs(primes * (3 * q / 4)), rows(points * primes * (3 * q / 4)),
          used(points * primes, false), primes(primes) {}

    int64_t* at(uint64_t point, uint64_t prime) { return rows.at(point * point_vecs + prime * prime_vecs); }

    // Residues below 2^48, position e of the point in lane e % 4 of vector e / 4.
    void put(uint64_t point, uint64_t prime, const std::vector<uint64_t>& values) {
        used[point * primes + prime] = true;
        c17_pack_values(values.data(), uint32_t(4 * q), at(point, prime));
    }
    std::vector<uint64_t> get(uint64_t point, uint64_t prime) {
        std::vector<uint64_t> values(4 * q);
        c17_unpack_values(at(point, prime), uint32_t(4 * q), values.data());
        return values;
    }
    // Every point of every prime nobody put still holds the canary.
    void expect_untouched() {
        for (uint64_t i = 0; i < used.size(); ++i) {
            if (used[i]) continue;
            ASSERT_EQ(spoiled_word(i / primes, i % primes), -1) << "point " << i / primes << " prime " << i % primes;
        }
    }
    // Every point of one prime, put or not, still holds the canary.
    void expect_prime_untouched(uint64_t prime) {
        for (uint64_t point = 0; point < used.size() / primes; ++point)
            ASSERT_EQ(spoiled_word(point, prime), -1) << "point " << point << " prime " << prime;
    }

  private:
    // The first word of a prime's point that lost its canary, or -1.
    int64_t spoiled_word(uint64_t point, uint64_t prime) {
        const int64_t* w = at(point, prime);
        for (uint64_t word = 0; word < 4 * prime_vecs; ++word)
            if (w[word] != C17Rows::canary) return int64_t(word);
        return -1;
    }
};

// Slots of Q + 1 vectors; put marks a slot as the step's, whose first Q
// vectors it may write.
struct C17WorkArea {
    uint64_t q, V;
    C17Rows rows;
    std::vector<bool> used;

    C17WorkArea(uint64_t q, uint64_t slots) : q(q), V(q + 1), rows(slots * (q + 1)), used(slots, false) {}
    int64_t* slot(uint64_t m) { return rows.at(m * V); }
    // Signed values with junk above bit 51, which no step may read; the
    // junk pattern of position e is (shift + e) % 4.
    void put(uint64_t m, const std::vector<int64_t>& x) { put(m, x, m); }
    void put(uint64_t m, const std::vector<int64_t>& x, uint64_t shift) {
        used[m] = true;
        for (uint64_t e = 0; e < 4 * q; ++e) slot(m)[e] = c17_lane_word(x[e], c17_junk[(shift + e) % 4]);
    }
    std::vector<int64_t> get(uint64_t m) {
        std::vector<int64_t> y(4 * q);
        for (uint64_t e = 0; e < 4 * q; ++e) y[e] = c17_signed52(slot(m)[e]);
        return y;
    }
    void expect_untouched() {
        for (uint64_t m = 0; m < used.size(); ++m)
            for (uint64_t v = used[m] ? q : 0; v < V; ++v)
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(slot(m)[4 * v + l], C17Rows::canary) << "slot " << m << " vector " << v;
    }
};

using C17PointValues = std::vector<std::vector<int64_t>>;  // [point][position], signed
using C17PointResidues = std::vector<std::vector<uint64_t>>;

// A work area filled and read by lists of slots.
struct C17SlotArea : C17WorkArea {
    using C17WorkArea::C17WorkArea;
    void put(const std::vector<uint64_t>& slots, const C17PointValues& x) {
        for (size_t t = 0; t < slots.size(); ++t) C17WorkArea::put(slots[t], x[t], t);
    }
    C17PointValues get(const std::vector<uint64_t>& slots) {
        C17PointValues y(slots.size());
        for (size_t t = 0; t < slots.size(); ++t) y[t] = C17WorkArea::get(slots[t]);
        return y;
    }
};

inline std::vector<uint64_t> c17_strided_slots(uint64_t first, uint64_t stride, uint64_t count) {
    std::vector<uint64_t> slots(count);
    for (uint64_t t = 0; t < count; ++t) slots[t] = first + t * stride;
    return slots;
}

// Values within +-limit p: both extremes, alternating by point, and random;
// `by_point` shifts the pattern from point to point.
inline C17PointValues c17_edge_values(uint64_t points, uint64_t len, int64_t limit, int64_t p, std::mt19937_64& rng,
                                      bool by_point) {
    const int64_t B = limit * p;
    std::uniform_int_distribution<int64_t> any(-B, B);
    C17PointValues x(points, std::vector<int64_t>(len));
    for (uint64_t t = 0; t < points; ++t)
        for (uint64_t e = 0; e < len; ++e) {
            const uint64_t pattern = by_point ? (e + e / 4 + t) % 6 : (e + e / 4) % 8;
            x[t][e] = pattern == 0 ? -B : pattern == 1 ? B : pattern == 2 ? ((t & 1) ? -B : B) : any(rng);
        }
    return x;
}

inline C17PointResidues c17_residues(const C17PointValues& x, uint64_t p) {
    C17PointResidues r(x.size(), std::vector<uint64_t>(x[0].size()));
    for (size_t t = 0; t < x.size(); ++t)
        for (size_t e = 0; e < x[t].size(); ++e) r[t][e] = c17_mod(x[t][e], p);
    return r;
}

// |y| <= (num p + add) / den.
struct C17Bound {
    int64_t num, add, den;
};

// Every value congruent to its wanted residue and within the bound.
inline void c17_expect_matches(const C17PointValues& got, const C17PointResidues& want, uint64_t p, C17Bound bound) {
    for (size_t t = 0; t < got.size(); ++t)
        for (size_t e = 0; e < got[t].size(); ++e) {
            ASSERT_EQ(c17_mod(got[t][e], p), want[t][e]) << "point " << t << " position " << e;
            const __int128 m = static_cast<__int128>(got[t][e] < 0 ? -got[t][e] : got[t][e]) * bound.den;
            ASSERT_LE(m, static_cast<__int128>(bound.num) * static_cast<__int128>(p) + bound.add)
                << "point " << t << " position " << e << " value " << got[t][e];
        }
}

// The set and index of the smallest or largest prime among the sets of one
// odd factor.
struct C17PrimePick {
    int count, i;
};
inline C17PrimePick c17_extreme_prime(int odd, bool largest) {
    C17PrimePick pick{0, 0};
    uint64_t best = 0;
    for (int count = 4; count <= 9; ++count) {
        const C17PrimeSet* set = c17_prime_set(count, odd);
        for (int i = 0; i < count; ++i) {
            const uint64_t p = set->primes[i];
            if (pick.count == 0 || (largest ? p > best : p < best)) {
                pick = {count, i};
                best = p;
            }
        }
    }
    return pick;
}

// count columns of R rows at level e, twiddle index f + j f_step. Row r of
// column j is work slot j wc + r wr and packed point j sc + r sr (the
// packed array holds two primes, the rows' being the second).
enum class C17Pick { first, smallest, largest };
struct C17ColumnCase {
    int radix, odd;
    uint32_t k;
    int32_t e;
    uint64_t count, f, f_step;
    uint64_t wr, wc, sr, sc;
    C17Pick pick = C17Pick::first;
    C17RecordSource source = C17RecordSource::definitions;
};

// The prime a case asks for: `first` unless the smallest or largest.
inline C17PrimePick c17_pick(C17Pick pick, int odd, C17PrimePick first) {
    return pick == C17Pick::first ? first : c17_extreme_prime(odd, pick == C17Pick::largest);
}

inline C17PrimePick c17_pick_of(const C17ColumnCase& c) { return c17_pick(c.pick, c.odd, {4, 0}); }

inline std::string c17_describe(const C17ColumnCase& c) {
    return "radix" + std::to_string(c.radix) + "_L" + std::to_string(uint64_t(c.odd) << c.k) + "_e" +
           std::to_string(c.e) + "_n" + std::to_string(c.count) + "_f" + std::to_string(c.f) + "by" +
           std::to_string(c.f_step) + "_w" + std::to_string(c.wr) + "x" + std::to_string(c.wc) + "_s" +
           std::to_string(c.sr) + "x" + std::to_string(c.sc) + "_set" + std::to_string(c17_pick_of(c).count) +
           "p" + std::to_string(c17_pick_of(c).i) + (c.source == C17RecordSource::builder ? "_built" : "");
}
inline void PrintTo(const C17ColumnCase& c, std::ostream* os) { *os << c17_describe(c); }

// A column case's rows in the work area and the packed array (the second
// prime's), areas just large enough, and a column step's call on them.
struct C17ColumnLayout {
    const C17ColumnCase& c;
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    const uint64_t R = uint64_t(c.radix);
    const uint32_t b = c.radix == 4 ? 2 : 3;
    C17Plan plan = c17_packed_plan(c.k, q, 2);

    explicit C17ColumnLayout(const C17ColumnCase& c) : c(c) {}

    uint64_t wslot(uint64_t j, uint64_t r) const { return j * c.wc + r * c.wr; }
    uint64_t spoint(uint64_t j, uint64_t r) const { return j * c.sc + r * c.sr; }
    C17WorkArea new_work() const { return C17WorkArea(q, (c.count - 1) * c.wc + (R - 1) * c.wr + 2); }
    C17PackedBlock new_packed() const { return C17PackedBlock(q, 2, (c.count - 1) * c.sc + (R - 1) * c.sr + 2); }
    template <class Step>
    void call(Step* step, const C17Prime* record, C17WorkArea& work, C17PackedBlock& packed) {
        step(record, &plan, c.count, work.slot(0), c.wr * plan.prime_stride, c.wc * plan.prime_stride,
             packed.at(0, 1), c.sr * plan.packed_row, c.sc * plan.packed_row, c.e, c.f, c.f_step);
    }
};

inline uint32_t c17_log2_ceil(uint64_t v) {
    uint32_t c = 0;
    while ((uint64_t{1} << c) < v) ++c;
    return c;
}

// The twiddle entries a builder makes for every prime of a descriptor (2^log
// each), junk-filled first, and a spare entry past them.
inline std::vector<C17TwiddleEntry> c17_built_entries(C17TwiddleBuilder* builder, const C17Tables& tables,
                                                      const C17Plan& plan, int32_t f, int32_t log, uint64_t block) {
    std::vector<C17TwiddleEntry> e((uint64_t(tables.prime_count) << log) + 1);
    std::memset(static_cast<void*>(e.data()), 0x5a, e.size() * sizeof(C17TwiddleEntry));
    C17TwiddleContext context;
    builder(context, e.data(), tables, plan, f, log, block);
    return e;
}

// The running twiddle of entry n at position e, as the entries stood.
inline uint64_t c17_entry_twiddle(const PrimeField& f, const std::vector<C17TwiddleEntry>& entries, uint64_t n,
                                  uint64_t e) {
    const C17TwiddleEntry& entry = entries[n];
    return f.mul(entry.current[e % 4], f.pow(entry.step[e % 4], e / 4));
}

// Only entries first .. first + count - 1 moved, each to current * step^q;
// nothing else of any entry changed.
inline void c17_expect_entries_advanced(const PrimeField& f, const std::vector<C17TwiddleEntry>& before,
                                        const std::vector<C17TwiddleEntry>& after, uint64_t first, uint64_t count,
                                        uint64_t q) {
    for (uint64_t n = 0; n < before.size(); ++n) {
        const bool used = n >= first && n < first + count;
        for (int l = 0; l < 4; ++l) {
            const uint64_t was = before[n].current[l];
            const uint64_t want = used ? f.mul(was, f.pow(before[n].step[l], q)) : was;
            ASSERT_EQ(after[n].current[l], want) << "entry " << n << " lane " << l;
        }
        ASSERT_EQ(std::memcmp(&after[n], &before[n], offsetof(C17TwiddleEntry, current)), 0) << "entry " << n;
    }
}


// One prime of a built descriptor under the packed plan of two primes (the
// call's the second), `units` entries of it the call's: what the packing
// and outer-row tests share.
struct C17SecondPrimeRig {
    const int odd;
    const uint64_t L, q, units;
    const int32_t f;
    const uint64_t first_block;
    const int32_t log_entries;
    const C17PrimePick pick;
    C17BuiltTables built;
    const C17Tables& tables = built.tables;
    const uint32_t i;
    const C17Prime* record;
    const uint64_t p;
    const PrimeField field;
    C17Plan plan;

    C17SecondPrimeRig(C17PrimePick pick, int odd, uint32_t k, uint32_t log_b, uint64_t units, int32_t f,
                      uint64_t first_block)
        : odd(odd), L(uint64_t(odd) << k), q(L / 4), units(units), f(f), first_block(first_block),
          log_entries(int32_t(std::max<uint32_t>(2, c17_log2_ceil(units)))), pick(pick),
          built{*c17_prime_set(pick.count, odd), {k + 2, log_b}}, i(uint32_t(pick.i)), record(tables.records + i),
          p(record->prime), field{p}, plan(c17_packed_plan(k, q, 2)) {}

    // The entries of every prime and a spare, from one of the builders.
    std::vector<C17TwiddleEntry> entries(C17TwiddleBuilder* builder) const {
        return c17_built_entries(builder, tables, plan, f, log_entries, first_block);
    }
    C17TwiddleEntry* mine(std::vector<C17TwiddleEntry>& e) const { return e.data() + (uint64_t(i) << log_entries); }
    // The root of the given order of the prime, from the set's own root.
    uint64_t root(uint64_t order, bool forward) const {
        const C17PrimeSet* set = c17_prime_set(pick.count, odd);
        const uint64_t w = field.pow(set->roots[i], (uint64_t(odd) << set->max_log) / order);
        return forward ? w : field.inv(w);
    }
    // The running twiddle of unit m at position e, as the entries stood.
    uint64_t twiddle(const std::vector<C17TwiddleEntry>& before, uint64_t m, uint64_t e) const {
        return c17_entry_twiddle(field, before, (uint64_t(i) << log_entries) + m, e);
    }
    void expect_entries_advanced(const std::vector<C17TwiddleEntry>& before,
                                 const std::vector<C17TwiddleEntry>& after) const {
        c17_expect_entries_advanced(field, before, after, uint64_t(i) << log_entries, units, q);
    }
    // Packed values anywhere below 2^48, with 2^48 - 1, p, p - 1 and 0
    // among them.
    std::vector<std::vector<uint64_t>> packed_values(std::mt19937_64& rng) const {
        const uint64_t top = (uint64_t{1} << 48) - 1;
        std::uniform_int_distribution<uint64_t> any(0, top);
        std::vector<std::vector<uint64_t>> u(units, std::vector<uint64_t>(L));
        for (uint64_t m = 0; m < units; ++m)
            for (uint64_t pos = 0; pos < L; ++pos) {
                const uint64_t pattern = (pos + m) % 6;
                u[m][pos] = pattern == 0 ? top : pattern == 1 ? p : pattern == 2 ? p - 1 : pattern == 3 ? 0 : any(rng);
            }
        return u;
    }
};

}  // namespace kvp::test
