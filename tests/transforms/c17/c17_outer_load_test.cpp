/*
 * Checks Code 17's outer column transform, in both directions, against a direct sum computed with
 * PrimeField. The fixture turns one Case into tables, a plan, working rows and a packed block; the
 * forward call reads stage rows and writes packed rows, the inverse goes the other way through a
 * recording output. Both calls advance the running twiddle entries in place, so a test must copy
 * the entries first and compute its expected values from the copy. The later tests call the leaves
 * directly on a LeafRig with unit twiddles, and the last one checks how a column size is split.
 */
#include "transforms/c17/c17_outer_load.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/c17_stage_doubles.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/stages.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17RowInput;
using test::C17RowOutput;
using test::C17RowShape;
using test::PrimeField;
using Pick = test::C17Pick;

// A column of 2^c rows b, b + g, ... of every prime of a set, rows of
// odd << k points.
struct Case {
    uint32_t c;
    // True gives term t of element m the exponent 2tm in powers of psi, false t(2m + 1), which is
    // the same sum with an extra psi^t on row t.
    bool cyclic;
    int odd;
    // At least 2, so that a row divides into whole vectors of four: odd 3 with k 4 gives 48 points
    // and q = 12.
    uint32_t k;
    // The step g spaces the packed rows as well as the stage rows, and must not be 0 because the
    // inverse test divides by it to recover t.
    uint64_t b, g;
    Pick pick = Pick::first;
};

// Both the fixture's prime set and the count in the test's name come from here, so a name shows
// the set that was really used.
test::C17PrimePick pick_of(const Case& c) { return test::c17_pick(c.pick, c.odd, {4, 0}); }

// Becomes the test's name, so it must be unique within a suite and keep to letters, digits and
// underscores. Since odd is odd, the product L still tells apart two cases that differ in odd or
// k: 3 and 4 print as L48.
std::string describe(const Case& c) {
    return "c" + std::to_string(c.c) + (c.cyclic ? "_cyclic" : "_twisted") + "_L" +
           std::to_string(uint64_t(c.odd) << c.k) + "_b" + std::to_string(c.b) + "_g" + std::to_string(c.g) +
           "_set" + std::to_string(pick_of(c).count) +
           (c.pick == Pick::first ? "" : c.pick == Pick::smallest ? "_smallest" : "_largest");
}
// GoogleTest finds this by argument-dependent lookup and prints the case in words instead of as
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

// The stage's leaf radix for the columns where it is fixed: the leaves
// themselves and the recursive step's single leaves below the row layer.
uint64_t leaf_radix(uint32_t c) {
    // A leaf handles c = 2 or 3 only. Sizes 4 and 5 leave 2 below the row layer, hence radix 4;
    // size 6 leaves 3, hence radix 8.
    switch (c) {
    case 2: case 4: case 5: return 4;
    case 3: case 6: return 8;
    // Sizes 7 and 8 leave 4 and 5 below a row layer of 3, which no single leaf takes. The 0 makes
    // expect_calls skip its count of end hints.
    default: return 0;
    }
}

// With ones only the bare transform shows, random gives each lane of an entry its own step and
// start, and built takes the entries from the library's builders.
enum class Twiddles { ones, random, built };
const char* name_of(Twiddles t) { return t == Twiddles::ones ? "ones" : t == Twiddles::random ? "random" : "built"; }

// Members initialise from top to bottom and build on those above them: make_plan reads q and n,
// make_fields reads set and n, work needs the plan. Reordering them would read uninitialised
// values.
class C17OuterLoadCase : public testing::TestWithParam<Case> {
  protected:
    const Case& c = GetParam();
    const C17PrimeSet* set = c17_prime_set(pick_of(c).count, c.odd);
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    const uint64_t R = uint64_t{1} << c.c;
    test::C17BuiltTables built{*set, {c.k + 2, c.c + 2}};
    const C17Tables& tables = built.tables;
    const uint32_t n = tables.prime_count;
    const C17Plan plan = make_plan();
    // The q + 1 has to agree with the row_stride set in make_plan, where each prime takes its q
    // vectors and one more.
    const C17RowShape shape{n, q, q + 1};
    std::vector<PrimeField> fields = make_fields();
    std::vector<uint64_t> primes = make_primes();
    // The seed depends on the case alone, so a failing case repeats with the same data. The case
    // {2, true, 1, 5, 0, 1} gives 2018 + 992 + 0 + 1 + 0 = 3011, and its twisted twin 3511.
    std::mt19937_64 rng{uint64_t(c.c) * 1009 + L * 31 + c.b * 7 + c.g + (c.cyclic ? 0 : 500)};
    // One working row for each row of the column and a vector over: with R = 4, n = 4 and q = 8
    // that is 4 * 36 + 1 = 145 vectors.
    C17Rows work{R * plan.row_stride + 1};
    // The tests compare only the address, to see that each stage call receives the scratch that
    // was passed in.
    int64_t scratch_words[8] = {};
    int64_t* scratch = scratch_words;

    // Widens the packed plan's stride by one vector per prime, so code that assumed n * q instead
    // of reading row_stride would land in the wrong place.
    C17Plan make_plan() const {
        C17Plan p = c17_packed_plan(c.k, q, n);
        p.row_stride = uint64_t(n) * (q + 1);
        return p;
    }
    std::vector<PrimeField> make_fields() const {
        std::vector<PrimeField> f;
        for (uint32_t i = 0; i < n; ++i) f.push_back(PrimeField{set->primes[i]});
        return f;
    }
    std::vector<uint64_t> make_primes() const { return std::vector<uint64_t>(set->primes, set->primes + n); }

    // The last row used is (R - 1) * g, so one spare row follows it. With R = 4 and g = 3 there
    // are 11 rows: 0, 3, 6 and 9 are used, and the others must stay untouched.
    C17PackedBlock make_packed() const { return C17PackedBlock(q, n, (R - 1) * c.g + 2); }

    // psi^e of prime i, psi of order 2^(c+1) (its square the column's root).
    uint64_t psi_power(uint32_t i, int64_t e) const {
        // The set's root has order N = odd_factor * 2^max_log, so raising it to N / order leaves
        // an element of order 2R.
        const uint64_t order = R * 2;
        const uint64_t N = uint64_t(set->odd_factor) << set->max_log;
        const uint64_t psi = fields[i].pow(set->roots[i], N / order);
        // The remainder of a negative number is negative in C++, so the order is added and the
        // remainder taken again: e = -3 with order 8 gives -3, then 5. The casts keep the
        // arithmetic signed.
        const uint64_t m = uint64_t(((e % int64_t(order)) + int64_t(order)) % int64_t(order));
        return fields[i].pow(psi, m);
    }
    // The psi exponent of row t's term in spectrum element m.
    int64_t exponent(uint64_t t, uint64_t m) const { return int64_t(c.cyclic ? 2 * t * m : t * (2 * m + 1)); }

    // Every prime's 2^c entries and a spare past them.
    std::vector<C17TwiddleEntry> entries(Twiddles kind, bool forward) {
        if (kind == Twiddles::built) {
            // Direction and kind together choose the builder. The round-trip test relies on the
            // inverse builder's twiddles cancelling those of the forward builder of the same kind.
            C17TwiddleBuilder* builder = forward ? (c.cyclic ? c17_twiddles_fwd : c17_twiddles_fwd_twisted)
                                                 : (c.cyclic ? c17_twiddles_inv : c17_twiddles_inv_twisted);
            return test::c17_built_entries(builder, tables, plan, int32_t(c.c) + 1, int32_t(c.c), 3);
        }
        std::vector<C17TwiddleEntry> e((uint64_t(n) << c.c) + 1);
        // Gives the bytes that the loop below does not set a known pattern, above all the spare
        // entry at the end, so that a stray write there shows up.
        std::memset(static_cast<void*>(e.data()), 0x5a, e.size() * sizeof(C17TwiddleEntry));
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t p = primes[i];
            for (uint64_t r = 0; r < R; ++r)
                for (int l = 0; l < 4; ++l) {
                    C17TwiddleEntry& entry = e[(uint64_t(i) << c.c) + r];
                    // The step is drawn from 1 to p - 1, because a step of 0 would turn every
                    // later twiddle of the lane into 0. The current value may be 0.
                    entry.step[l] = kind == Twiddles::ones ? 1 : 1 + rng() % (p - 1);
                    entry.current[l] = kind == Twiddles::ones ? 1 : rng() % p;
                    // The quotient floor(step * 2^52 / p) stays below 2^52 because step < p. The
                    // product needs 128 bits, since it outgrows 64 as soon as step reaches 4096.
                    entry.step_q[l] = uint64_t((static_cast<unsigned __int128>(entry.step[l]) << 52) / p);
                }
        }
        return e;
    }
    // The context borrows the vector's storage and the call writes through it, so the vector must
    // neither be resized nor go away while the context is in use.
    C17TwiddleContext context_of(std::vector<C17TwiddleEntry>& e) const {
        C17TwiddleContext context;
        context.entries = e.data();
        context.log_entries = c.c;
        context.prime_count = n;
        return context;
    }
    // Takes the copy made before the call, since afterwards current has already moved on by
    // step^q.
    uint64_t twiddle(uint32_t i, const std::vector<C17TwiddleEntry>& before, uint64_t r, uint64_t pos) const {
        return test::c17_entry_twiddle(fields[i], before, (uint64_t(i) << c.c) + r, pos);
    }
    // Entry r of every prime at current * step^Q; the rest of every entry
    // and the spare as they were.
    void expect_entries_advanced(const std::vector<C17TwiddleEntry>& before,
                                 const std::vector<C17TwiddleEntry>& after) const {
        for (uint64_t e = 0; e < before.size(); ++e) {
            // The spare's index shifted by c would give n, one past the last field: with n = 4 and
            // c = 2 it is entry 16, and 16 >> 2 = 4. Field 0 stands in and is not used for the
            // spare's expected value.
            const bool spare = e == before.size() - 1;
            for (int l = 0; l < 4; ++l) {
                const uint64_t was = before[e].current[l];
                const PrimeField& f = fields[spare ? 0 : e >> c.c];
                // A row has q vectors and the twiddle advances one step per vector, so rows of 32
                // points leave current * step^8, reduced to below p.
                const uint64_t want = spare ? was : f.mul(was, f.pow(before[e].step[l], q));
                ASSERT_EQ(after[e].current[l], want) << "entry " << e << " lane " << l;
            }
            // Compares the bytes laid out before current, which include step and step_q. A field
            // added after current would not be covered.
            ASSERT_EQ(std::memcmp(&after[e], &before[e], offsetof(C17TwiddleEntry, current)), 0) << "entry " << e;
        }
    }

    // Centred stage rows with both extremes (p - 1)/2 in places.
    void fill_rows(C17RowInput& input) {
        // The random fill comes first, as the loop below overwrites two positions in five with the
        // extremes.
        input.fill_centred(primes, c.b, c.g, R, rng());
        for (uint64_t t = 0; t < R; ++t) {
            std::vector<int64_t>& row = input.row(c.b + t * c.g);
            for (uint32_t i = 0; i < n; ++i)
                for (uint64_t pos = 0; pos < L; ++pos) {
                    const int64_t half = int64_t((primes[i] - 1) / 2);
                    // Five shares no factor with the four lanes, so both extremes reach each lane.
                    // Adding t and i shifts the pattern between rows and primes: in row 2 of prime
                    // 0, position 3 gets +half and position 4 gets -half.
                    const uint64_t pattern = (pos + t + i) % 5;
                    if (pattern == 0) row[i * L + pos] = half;
                    if (pattern == 1) row[i * L + pos] = -half;
                }
        }
    }
    // Maps a centred, possibly negative value to 0 .. p - 1, the form in which PrimeField results
    // are compared; -1 becomes p - 1.
    uint64_t residue(uint32_t i, int64_t v) const { return test::c17_mod(v, primes[i]); }

    void forward(C17RowInput& input, C17PackedBlock& packed, std::vector<C17TwiddleEntry>& e) {
        C17Outer::forward_load(&tables, &plan, c.cyclic ? 1 : 0, input, c.b, c.c, work.data(), scratch,
                               packed.at(0, 0), c.g, context_of(e));
        // Streaming stores are weakly ordered, so the fence completes any the call made before the
        // packed rows are read.
        _mm_sfence();
        // Marks the rows the call may write. This has to happen before expect_untouched, which
        // would otherwise count them as stray writes.
        for (uint64_t r = 0; r < R; ++r)
            for (uint32_t i = 0; i < n; ++i) packed.used[r * c.g * n + i] = true;
    }
    // Hands back the combined check word that inverse_store returns; the leaves, by contrast, OR
    // it into a word the caller supplies.
    uint64_t inverse(C17RowOutput& output, C17PackedBlock& packed, std::vector<C17TwiddleEntry>& e) {
        return C17Outer::inverse_store(&tables, &plan, c.cyclic ? 1 : 0, output, c.b, c.c, work.data(), scratch,
                                       packed.at(0, 0), c.g, context_of(e));
    }

    // Every row of the column once, with the call's scratch; the leaves in
    // column order with the next row as hint, all ones on their last.
    void expect_calls(const C17RowInput& input) const {
        // With exactly R calls, finding each of the R rows in the set below also proves that no
        // row was loaded twice.
        ASSERT_EQ(input.calls.size(), R);
        std::set<uint64_t> rows;
        uint64_t ends = 0;
        for (uint64_t t = 0; t < R; ++t) {
            const C17RowInput::Call& call = input.calls[t];
            rows.insert(call.block);
            EXPECT_EQ(call.scratch, static_cast<void*>(scratch)) << "call " << t;
            ends += call.next == no_next_block;
            // Only the leaves promise column order. Larger columns go through the recursive step,
            // where just the set of rows and the number of end hints are checked.
            if (c.c <= 3) {
                EXPECT_EQ(call.block, c.b + t * c.g) << "call " << t;
                // For b = 7, g = 3 and R = 8 the calls are 7, 10, .. 28, each hinting at the one
                // after it, and row 28 carries no_next_block.
                EXPECT_EQ(call.next, t + 1 < R ? c.b + (t + 1) * c.g : no_next_block) << "call " << t;
            }
        }
        for (uint64_t t = 0; t < R; ++t) EXPECT_EQ(rows.count(c.b + t * c.g), 1u) << "row " << t;
        if (leaf_radix(c.c) != 0) {
            // Each leaf ends its own run of hints, so a column of 32 rows done in leaves of 4
            // shows 8 ends.
            EXPECT_EQ(ends, R / leaf_radix(c.c));
        }
    }
};

// Packed row r of prime i = t_r * X_bitrev(r), canonical, for unit, random
// and built running twiddles; every other packed row and entry, and every
// other field of the used entries, stays as it was.
TEST_P(C17OuterLoadCase, ForwardIsTheTransformTimesTheRunningTwiddles) {
    for (const Twiddles kind : {Twiddles::ones, Twiddles::random, Twiddles::built}) {
        SCOPED_TRACE(name_of(kind));
        C17RowInput input(shape);
        fill_rows(input);
        C17PackedBlock packed = make_packed();
        std::vector<C17TwiddleEntry> e = entries(kind, true);
        // The call changes current in place, so this copy is the only record of the twiddles that
        // were applied.
        const std::vector<C17TwiddleEntry> before = e;
        forward(input, packed, e);
        expect_calls(input);
        packed.expect_untouched();
        expect_entries_advanced(before, e);
        for (uint32_t i = 0; i < n; ++i) {
            const PrimeField& f = fields[i];
            std::vector<uint64_t> powers(2 * R);
            // Psi has order 2R, so 2R powers cover every exponent once it is reduced modulo 2R.
            for (uint64_t x = 0; x < 2 * R; ++x) powers[x] = psi_power(i, int64_t(x));
            for (uint64_t r = 0; r < R; ++r) {
                // Packed rows are in bit-reversed order: for c = 2, row 1 holds spectrum element 2
                // and row 2 holds element 1.
                const uint64_t m = c17_bitrev(uint32_t(r), c.c);
                const std::vector<uint64_t> got = packed.get(r * c.g, i);
                for (uint64_t pos = 0; pos < L; ++pos) {
                    // The wide sum lets the R reduced products add up with a single reduction at
                    // the end.
                    unsigned __int128 sum = 0;
                    for (uint64_t t = 0; t < R; ++t)
                        sum += f.mul(residue(i, input.row(c.b + t * c.g)[i * L + pos]),
                                     powers[uint64_t(exponent(t, m)) % (2 * R)]);
                    const uint64_t want = f.mul(twiddle(i, before, r, pos), uint64_t(sum % f.p));
                    // The packed value is compared as it stands, without reducing it, so a result
                    // off by a multiple of p fails.
                    ASSERT_EQ(got[pos], want) << "prime " << i << " row " << r << " position " << pos;
                }
            }
        }
    }
}

// The stage gets y_t = sum_r t_r u_r psi^-(exponent), within 4p from the
// leaves (6.5p from the step), for packed values anywhere below 2^48
// (bits 48..63 of the packed words set); the call returns the OR of every
// check word.
TEST_P(C17OuterLoadCase, InverseIsTheTransformOfTheTwiddledRows) {
    for (const Twiddles kind : {Twiddles::ones, Twiddles::random, Twiddles::built}) {
        SCOPED_TRACE(name_of(kind));
        C17PackedBlock packed = make_packed();
        std::vector<std::vector<std::vector<uint64_t>>> u(n, std::vector<std::vector<uint64_t>>(R));
        constexpr uint64_t top = (uint64_t{1} << 48) - 1;
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t r = 0; r < R; ++r) {
                u[i][r].resize(L);
                for (uint64_t pos = 0; pos < L; ++pos) {
                    // A quarter of the positions hold the largest 48-bit value, a quarter lie
                    // within 4095 of it and the rest are random, so the inputs need not be reduced
                    // modulo p.
                    const uint64_t pattern = (pos + r + i) % 4;
                    u[i][r][pos] = pattern == 0 ? top : pattern == 1 ? top - rng() % 4096 : rng() & top;
                }
                packed.put(r * c.g, i, u[i][r]);
            }
        std::vector<C17TwiddleEntry> e = entries(kind, false);
        const std::vector<C17TwiddleEntry> before = e;
        C17RowOutput output(shape);
        // Row t answers with bit t % 64, so a check word that gets lost leaves a gap in the result
        // for columns of up to 64 rows.
        output.answer = [&](uint64_t block) { return uint64_t{1} << ((block - c.b) / c.g % 64); };
        const uint64_t result = inverse(output, packed, e);
        // Sixteen rows give 0xffff. From 64 rows on all bits are set, and that case is kept apart
        // because shifting a 64-bit one by 64 or more is undefined.
        EXPECT_EQ(result, R >= 64 ? ~uint64_t{0} : (uint64_t{1} << R) - 1);
        ASSERT_EQ(output.calls.size(), R);
        for (const C17RowOutput::Call& call : output.calls) EXPECT_EQ(call.scratch, static_cast<void*>(scratch));
        expect_entries_advanced(before, e);
        // The bound is a fraction so that 6.5p stays in integers: 8/2 for the leaves, 13/2 for
        // columns that go through the recursive step.
        const int64_t bound_num = c.c <= 3 ? 8 : 13, bound_den = 2;
        for (uint32_t i = 0; i < n; ++i) {
            const PrimeField& f = fields[i];
            std::vector<uint64_t> powers(2 * R);
            // The minus sign is built into the table, so the same exponent() serves both
            // directions.
            for (uint64_t x = 0; x < 2 * R; ++x) powers[x] = psi_power(i, -int64_t(x));
            for (uint64_t t = 0; t < R; ++t) {
                const std::vector<int64_t>* row = output.row(c.b + t * c.g);
                // A row that was never stored has no entry, and stopping here avoids reading
                // through a null pointer below.
                ASSERT_NE(row, nullptr) << "row " << t;
                for (uint64_t pos = 0; pos < L; ++pos) {
                    unsigned __int128 sum = 0;
                    for (uint64_t r = 0; r < R; ++r) {
                        const uint64_t m = c17_bitrev(uint32_t(r), c.c);
                        // The packed values can exceed p, so they are reduced before the oracle
                        // multiplies them.
                        const uint64_t term = f.mul(twiddle(i, before, r, pos), u[i][r][pos] % f.p);
                        sum += f.mul(term, powers[uint64_t(exponent(t, m)) % (2 * R)]);
                    }
                    const int64_t got = (*row)[i * L + pos];
                    ASSERT_EQ(residue(i, got), uint64_t(sum % f.p))
                        << "prime " << i << " row " << t << " position " << pos;
                    const __int128 magnitude = static_cast<__int128>(got < 0 ? -got : got) * bound_den;
                    // The + 1 allows for rounding half a unit up when p is odd. For p = 17 the
                    // step's limit is 2|v| <= 222, so |v| may be 111 where 6.5p is 110.5; the
                    // leaves' limit of 137 still means |v| <= 68 = 4p.
                    ASSERT_LE(magnitude, static_cast<__int128>(bound_num) * primes[i] + 1)
                        << "prime " << i << " row " << t << " position " << pos << " value " << got;
                }
            }
        }
    }
}

// With the inverse entries of the same builder, the inverse after the
// forward hands the stage 2^c times each row; every check word 0 gives 0.
TEST_P(C17OuterLoadCase, InverseAfterForwardGivesTheRowsTimesTheLength) {
    C17RowInput input(shape);
    fill_rows(input);
    C17PackedBlock packed = make_packed();
    std::vector<C17TwiddleEntry> fwd = entries(Twiddles::built, true);
    // Each direction needs entries of its own, since a call leaves its entries advanced. Entry r's
    // forward and inverse twiddles multiply to 1, so only the factor R remains.
    std::vector<C17TwiddleEntry> inv = entries(Twiddles::built, false);
    forward(input, packed, fwd);
    C17RowOutput output(shape);
    EXPECT_EQ(inverse(output, packed, inv), 0u);
    ASSERT_EQ(output.calls.size(), R);
    for (uint64_t t = 0; t < R; ++t) {
        const std::vector<int64_t>* row = output.row(c.b + t * c.g);
        ASSERT_NE(row, nullptr) << "row " << t;
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t pos = 0; pos < L; ++pos)
                ASSERT_EQ(residue(i, (*row)[i * L + pos]),
                          fields[i].mul(R % primes[i], residue(i, input.row(c.b + t * c.g)[i * L + pos])))
                    << "prime " << i << " row " << t << " position " << pos;
    }
}

// The values run c, cyclic, odd, k, b, g: {2, true, 3, 4, 5, 3} is a cyclic column of rows 5, 8,
// 11 and 14 with 48 points each. Keep c at 2 or 3 here, and give any new case a different
// describe() text.
const Case kCases[] = {
    // the leaves, both kinds, rows apart and from a later first row
    {2, true, 1, 5, 0, 1},
    {2, false, 1, 5, 0, 1},
    {2, true, 3, 4, 5, 3},
    {2, false, 3, 4, 2, 2},
    {3, true, 1, 5, 1, 2},
    {3, false, 1, 5, 0, 1},
    {3, true, 3, 4, 0, 1},
    {3, false, 3, 4, 7, 3},
    // the smallest and largest primes of the sets
    {2, true, 7, 4, 1, 1, Pick::largest},
    {2, false, 5, 4, 0, 2, Pick::smallest},
    {3, true, 5, 4, 3, 1, Pick::smallest},
    {3, false, 7, 4, 0, 1, Pick::largest},
};
INSTANTIATE_TEST_SUITE_P(C17Leaves, C17OuterLoadCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// The splits 2 + 2, 3 + 2, 3 + 3, 3 + 4, 3 + 5 through the recursive step.
const Case kSplitCases[] = {
    {4, true, 1, 5, 3, 2},
    {4, false, 3, 4, 1, 3},
    {5, true, 3, 4, 2, 2},
    {5, false, 1, 5, 5, 2},
    {6, true, 1, 5, 1, 2},
    {6, false, 3, 4, 4, 3},
    {7, true, 1, 5, 2, 2},
    {7, false, 1, 5, 3, 2},
    {8, true, 3, 4, 1, 2},
    {8, false, 1, 5, 6, 3},
    {5, true, 7, 4, 1, 2, Pick::largest},
    {6, false, 5, 4, 2, 2, Pick::smallest},
};
// These columns have c of 4 and more, so they get the looser 6.5p bound and no check of the call
// order.
INSTANTIATE_TEST_SUITE_P(C17Splits, C17OuterLoadCase, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// One column of the leaves on the first set, rows of 32 points.
struct LeafRig {
    // The tables reference and the context's entry pointer refer to this object's own members, so
    // a copied rig would still use the original's tables and entries. Member order matters here
    // too: e is sized from n, and n comes from built.
    uint32_t c;
    const C17PrimeSet* set = c17_prime_set(4, 1);
    static constexpr uint32_t k = 5;
    // The 2^k = 32 points of a row in vectors of four, so it must change together with k.
    static constexpr uint64_t q = 8;
    uint64_t R = uint64_t{1} << c;
    test::C17BuiltTables built{*set, {k + 2, c + 2}};
    const C17Tables& tables = built.tables;
    uint32_t n = tables.prime_count;
    C17Plan plan = [this] {
        C17Plan p = c17_packed_plan(k, q, n);
        p.row_stride = uint64_t(n) * (q + 1);
        return p;
    }();
    C17RowShape shape{n, q, q + 1};
    C17Rows work{R * plan.row_stride + 1};
    C17PackedBlock packed{q, n, R};
    std::vector<C17TwiddleEntry> e;
    C17TwiddleContext context;

    explicit LeafRig(uint32_t c) : c(c), e((uint64_t(n) << c) + 1) {
        std::memset(static_cast<void*>(e.data()), 0x5a, e.size() * sizeof(C17TwiddleEntry));
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t r = 0; r < R; ++r)
                for (int l = 0; l < 4; ++l) {
                    C17TwiddleEntry& entry = e[(uint64_t(i) << c) + r];
                    // A step of 1 keeps current at 1 even after the call advances it, which leaves
                    // the bare transform in the packed rows.
                    entry.step[l] = entry.current[l] = 1;
                    entry.step_q[l] = uint64_t((static_cast<unsigned __int128>(1) << 52) / set->primes[i]);
                }
        // The entries must not be resized after this, or the context would point to freed memory.
        context.entries = e.data();
        context.log_entries = c;
        context.prime_count = n;
    }
    // The root of order 2^b of prime i to the x.
    uint64_t root(uint32_t i, uint32_t b, uint64_t x) const {
        // The root has order N, so its power N >> b has order 2^b, as long as b is at most
        // max_log. For b = 3 and x = 5 the result is w8^5 = p - w8, because w8^4 = p - 1.
        const PrimeField f{set->primes[i]};
        const uint64_t N = uint64_t(set->odd_factor) << set->max_log;
        return f.pow(f.pow(set->roots[i], N >> b), x);
    }
};

// Row 1 = 1 alone, unit twiddles: packed row r holds one root of order
// 2R, to the power listed.
struct RowOneCase {
    uint32_t c;
    bool cyclic;
    // Each exponent is 2m for cyclic and 2m + 1 for twisted, with m the bit reversal of r: for c =
    // 2 and r = 1, m = 2 gives 4 and 5. Only the first 2^c are read, and a list of four leaves the
    // rest 0.
    uint64_t exponents[8];
};
const RowOneCase kRowOne[] = {
    {2, true, {0, 4, 2, 6}},                       // 1, p - 1, w4, p - w4
    {2, false, {1, 5, 3, 7}},                      // w8, p - w8, w8^3, p - w8^3
    {3, true, {0, 8, 4, 12, 2, 10, 6, 14}},        // w8^bitrev(r)
    {3, false, {1, 9, 5, 13, 3, 11, 7, 15}},
};

TEST(C17OuterLeaves, RowOneWithUnitTwiddlesGivesTheRootsInBitReversedOrder) {
    for (const RowOneCase& one : kRowOne) {
        SCOPED_TRACE("c" + std::to_string(one.c) + (one.cyclic ? " cyclic" : " twisted"));
        LeafRig rig(one.c);
        C17RowInput input(rig.shape);
        for (uint64_t t = 0; t < rig.R; ++t) {
            std::vector<int64_t>& row = input.row(t);
            // With 1 in row 1 and 0 elsewhere, only the t = 1 term of the sum survives, so each
            // packed row holds one constant at all positions.
            std::fill(row.begin(), row.end(), t == 1 ? 1 : 0);
        }
        (one.cyclic ? C17Outer::try_leaf_forward : C17Outer::try_leaf_forward_twisted)(
            &rig.tables, &rig.plan, input, 0, one.c, rig.work.data(), nullptr, rig.packed.at(0, 0), 1, rig.context);
        _mm_sfence();
        for (uint32_t i = 0; i < rig.n; ++i)
            for (uint64_t r = 0; r < rig.R; ++r) {
                const std::vector<uint64_t> got = rig.packed.get(r, i);
                // The order is 2R = 2^(c+1) for the cyclic kind as well, whose exponents are all
                // even and so stay within the roots of order R.
                const uint64_t want = rig.root(i, one.c + 1, one.exponents[r]);
                for (uint64_t pos = 0; pos < got.size(); ++pos)
                    ASSERT_EQ(got[pos], want) << "prime " << i << " row " << r << " position " << pos;
            }
    }
}

// The inverse leaves OR the stage's words into the caller's, never
// clearing it: four calls answering 1, 2, 4, 8 (eight answering 1 .. 128).
TEST(C17OuterLeaves, InverseLeavesOrTheCheckWordsIntoTheCallersWord) {
    for (const uint32_t c : {2u, 3u})
        for (const bool cyclic : {true, false}) {
            SCOPED_TRACE("c" + std::to_string(c) + (cyclic ? " cyclic" : " twisted"));
            LeafRig rig(c);
            // The packed contents do not matter here, as only the check words and the order of the
            // calls are examined.
            for (uint32_t i = 0; i < rig.n; ++i)
                for (uint64_t r = 0; r < rig.R; ++r) rig.packed.put(r, i, std::vector<uint64_t>(4 * rig.q, r + i));
            C17RowOutput output(rig.shape);
            output.answer = [](uint64_t block) { return uint64_t{1} << block; };
            // Bits 12 and 14 lie above the bits 0 to 7 that the rows answer, so they survive only
            // if the leaf ORs: the result is 0x500f for four rows and 0x50ff for eight.
            uint64_t result = 0x5000;
            EXPECT_TRUE((cyclic ? C17Outer::try_leaf_inverse : C17Outer::try_leaf_inverse_twisted)(
                &rig.tables, &rig.plan, &result, output, 0, c, rig.work.data(), nullptr, rig.packed.at(0, 0), 1,
                rig.context));
            EXPECT_EQ(result, 0x5000 | ((uint64_t{1} << rig.R) - 1));
            ASSERT_EQ(output.calls.size(), rig.R);
            for (uint64_t r = 0; r < rig.R; ++r) EXPECT_EQ(output.calls[r].block, r);
        }
}

// Any other column size is not a leaf's: false, and no stage call, packed
// row, working row or entry touched.
TEST(C17OuterLeaves, TryLeafRefusesOtherSizesTouchingNothing) {
    for (const uint32_t c : {0u, 1u, 4u, 5u, 9u}) {
        SCOPED_TRACE("c" + std::to_string(c));
        // The rig stays a four-row column whatever c is passed, because a refusal must come before
        // any use of the buffers.
        LeafRig rig(2);
        const std::vector<C17TwiddleEntry> before = rig.e;
        C17RowInput input(rig.shape);
        C17RowOutput output(rig.shape);
        // A nonzero start value reveals both a cleared word and one with bits added.
        uint64_t result = 7;
        EXPECT_FALSE(C17Outer::try_leaf_forward(&rig.tables, &rig.plan, input, 0, c, rig.work.data(), nullptr,
                                                rig.packed.at(0, 0), 1, rig.context));
        EXPECT_FALSE(C17Outer::try_leaf_forward_twisted(&rig.tables, &rig.plan, input, 0, c, rig.work.data(),
                                                        nullptr, rig.packed.at(0, 0), 1, rig.context));
        EXPECT_FALSE(C17Outer::try_leaf_inverse(&rig.tables, &rig.plan, &result, output, 0, c, rig.work.data(),
                                                nullptr, rig.packed.at(0, 0), 1, rig.context));
        EXPECT_FALSE(C17Outer::try_leaf_inverse_twisted(&rig.tables, &rig.plan, &result, output, 0, c,
                                                        rig.work.data(), nullptr, rig.packed.at(0, 0), 1,
                                                        rig.context));
        _mm_sfence();
        EXPECT_EQ(result, 7u);
        EXPECT_TRUE(input.calls.empty());
        EXPECT_TRUE(output.calls.empty());
        // No packed row has been marked as used, so this covers the whole block.
        rig.packed.expect_untouched();
        // The working rows must still hold the canary in all four lanes, which shows that nothing
        // was written even as an intermediate value.
        for (uint64_t v = 0; v < rig.work.vectors; ++v)
            for (int l = 0; l < 4; ++l) ASSERT_EQ(rig.work.at(v)[l], C17Rows::canary) << "vector " << v;
        EXPECT_EQ(std::memcmp(rig.e.data(), before.data(), before.size() * sizeof(C17TwiddleEntry)), 0);
    }
}

TEST(C17OuterLoad, LoadSplitKeepsTheRowLayerAtMultiplesOfThree) {
    // From 6 up the listed splits equal 3 * (c / 6) in integer division: 17 gives 6 and 18 gives
    // 9. Size 4 gives 2, since 3 would leave a size of 1, which the leaves refuse; size 5 gives 3
    // and leaves 2.
    const uint32_t want[][2] = {{4, 2},  {5, 3},  {6, 3},  {7, 3},  {11, 3}, {12, 6},
                                {17, 6}, {18, 9}, {23, 9}, {24, 12}, {30, 15}};
    for (const auto& w : want) EXPECT_EQ(C17Outer::load_split(w[0]), w[1]) << "c " << w[0];
}

}  // namespace
}  // namespace kvp
