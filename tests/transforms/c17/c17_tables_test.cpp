/*
 * Checks C17Tables against the constant prime sets it is built from, moving from single fields to
 * whole record blocks. The first tests run init_descriptor or setup on one object and compare the
 * results with the set, with an untouched byte pattern and with values recomputed in GMP. The size
 * and index tests then pin down the arithmetic that places tables and descriptors in memory. The
 * last two depend on the registered module, so they call ensure_module first, then compare the
 * record form's descriptors, tables and header views with the sizer's entries.
 */
#include "transforms/c17/tables/c17_tables.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_descriptor.h"

namespace kvp {
namespace {

// Returns the shared set itself, so a test that changes the count must work on a copy. The pair
// has to exist, because the pointer is dereferenced unchecked.
const C17PrimeSet& set_of(int count, int odd) { return *c17_prime_set(count, odd); }

// Every byte starts as this pattern; a field the code leaves alone keeps it.
constexpr unsigned char untouched = 0xC3;

// The fill runs in the constructor body, after the member is constructed, so it also overwrites
// anything a default initializer would have stored.
struct Filled {
    C17Tables tables;
    Filled() { std::memset(static_cast<void*>(&tables), untouched, sizeof tables); }
};

// A length of zero yields true, which the nine-prime sets rely on when no tail is left to check.
bool bytes_untouched(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i] != untouched) return false;
    return true;
}

TEST(C17Tables, LogsOfEverySet) {
    struct Case {
        int count, odd;
        uint32_t log_primes, log_odd;
    };
    // Both logs are base two, rounded up: 5 to 8 primes give 3 and 9 give 4, while odd factors 1,
    // 3, 5 and 7 give 0, 2, 3 and 3.
    for (const Case& t : {Case{4, 1, 2, 0}, Case{9, 7, 4, 3}, Case{5, 3, 3, 2}, Case{8, 5, 3, 3}, Case{6, 7, 3, 3},
                          Case{7, 1, 3, 0}}) {
        C17Tables tables;
        C17Tables::setup(tables, set_of(t.count, t.odd), {});
        EXPECT_EQ(tables.log_primes, t.log_primes) << t.count << "," << t.odd;
        EXPECT_EQ(tables.log_odd, t.log_odd) << t.count << "," << t.odd;
    }
}

// Groups of four: 1..4 primes one, 5..8 two, 9 three. The seven leading
// fields are set; nothing past them is touched, twice over.
TEST(C17Tables, InitDescriptorSetsTheLeadingFieldsOnly) {
    for (int n = 1; n <= 9; n++) {
        // The copy lets the count take values from 1 to 9 without altering the shared set.
        C17PrimeSet set = set_of(4, 3);
        set.count = uint8_t(n);
        Filled f;
        for (int round = 0; round < 2; round++) {
            C17Tables::init_descriptor(f.tables, set, {7, 5});
            EXPECT_EQ(f.tables.prime_count, uint32_t(n));
            EXPECT_EQ(f.tables.block_count, n <= 4 ? 1u : n <= 8 ? 2u : 3u) << n;
            EXPECT_EQ(f.tables.odd_factor, 3u);
            EXPECT_EQ(f.tables.records, nullptr);
            EXPECT_EQ(f.tables.first_block, nullptr);
            EXPECT_EQ(f.tables.max_depth, 7u);
            EXPECT_EQ(f.tables.max_outer, 5u);
            // The descriptor keeps the address of the set rather than a copy, so the set must
            // outlive it.
            EXPECT_EQ(f.tables.prime_set, &set);
            // The range runs from log_primes to the end of the object, so this holds only while
            // log_primes is the first field after the leading ones.
            EXPECT_TRUE(bytes_untouched(&f.tables.log_primes, sizeof(C17Tables) - offsetof(C17Tables, log_primes)));
        }
    }
}

// The CRT fields as the set holds them, converted exactly; with n primes
// only n limbs and n * n idempotent words are written.
TEST(C17Tables, SetupCopiesTheCrtFieldsOfEverySet) {
    for (const C17PrimeSet& set : c17_prime_sets) {
        const uint32_t n = set.count;
        SCOPED_TRACE(std::to_string(n) + "," + std::to_string(set.odd_factor));
        Filled f;
        C17Tables::setup(f.tables, set, {});
        const C17Tables& t = f.tables;
        EXPECT_EQ(t.max_depth, 0u);
        EXPECT_EQ(t.max_outer, 0u);
        EXPECT_EQ(t.records, nullptr);
        EXPECT_EQ(t.first_block, nullptr);
        EXPECT_EQ(t.crt_scale, set.crt_scale);
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(t.crt_modulus[i], double(set.crt_modulus[i])) << i;
            // Comparing doubles alone would miss rounding, since both sides convert alike. Casting
            // back to an integer exposes any limb a double cannot hold exactly.
            EXPECT_EQ(uint64_t(t.crt_modulus[i]), set.crt_modulus[i]) << i;
        }
        // Rows are packed with a stride of n, not 9, so the first n * n entries are contiguous.
        for (uint32_t j = 0; j < n * n; j++) EXPECT_EQ(uint64_t(t.crt_idempotents[j]), set.crt_basis[j]) << j;
        // These are the two top limbs of P as fractions of 2^(48 n): limb n - 1 weighs 2^(48 (n -
        // 1)), which leaves 2^-48, and limb n - 2 leaves 2^-96.
        EXPECT_EQ(t.crt_top2, std::ldexp(double(set.crt_modulus[n - 2]), -96));
        EXPECT_EQ(t.crt_top1, std::ldexp(double(set.crt_modulus[n - 1]), -48));
        // With four primes this covers five doubles here and 81 - 16 = 65 below; with nine both
        // lengths are zero.
        EXPECT_TRUE(bytes_untouched(&t.crt_modulus[n], (9 - n) * sizeof(double)));
        EXPECT_TRUE(bytes_untouched(&t.crt_idempotents[n * n], (81 - n * n) * sizeof(double)));
    }
}

// The doubles describe the set: P is the primes' product, row i is 1 mod
// prime i and 0 mod the others, and crt_scale is 2^(48 n) / P to one ulp.
TEST(C17Tables, CrtFieldsAgreeWithTheOracle) {
    for (const C17PrimeSet& set : c17_prime_sets) {
        const int n = set.count;
        SCOPED_TRACE(std::to_string(n) + "," + std::to_string(set.odd_factor));
        C17Tables t;
        C17Tables::setup(t, set, {});
        mpz_t product, from_limbs, e, limb, scaled;
        mpz_inits(product, from_limbs, e, limb, scaled, nullptr);
        mpz_set_ui(product, 1);
        for (int i = 0; i < n; i++) mpz_mul_ui(product, product, set.primes[i]);
        // Joins 48-bit limbs, least significant first in memory, by starting at the top one and
        // shifting before each addition. The captured limb is scratch, so it must not be passed as
        // the output.
        auto assemble = [&](mpz_t out, const double* limbs) {
            mpz_set_ui(out, 0);
            for (int i = n; i-- > 0;) {
                mpz_mul_2exp(out, out, 48);
                mpz_set_d(limb, limbs[i]);
                mpz_add(out, out, limb);
            }
        };
        assemble(from_limbs, t.crt_modulus);
        EXPECT_EQ(mpz_cmp(from_limbs, product), 0);
        for (int i = 0; i < n; i++) {
            assemble(e, t.crt_idempotents + i * n);
            // Being below P matters as well as the residues: together they fix one single value
            // for each row.
            EXPECT_LT(mpz_cmp(e, product), 0) << i;
            for (int j = 0; j < n; j++) EXPECT_EQ(mpz_fdiv_ui(e, set.primes[j]), i == j ? 1u : 0u) << i << "," << j;
        }
        mpz_set_ui(scaled, 1);
        // The 64 extra bits keep the integer quotient more precise than a double; ldexp takes them
        // out again afterwards.
        mpz_mul_2exp(scaled, scaled, 48 * n + 64);
        mpz_fdiv_q(scaled, scaled, product);
        const double exact = std::ldexp(mpz_get_d(scaled), -64);
        // mpz_get_d truncates, so the reference itself can lie just under the true quotient. The
        // tolerance is the gap to the next double above it.
        EXPECT_LE(std::fabs(t.crt_scale - exact), std::nextafter(exact, 1e9) - exact);
        mpz_clears(product, from_limbs, e, limb, scaled, nullptr);
    }
}

TEST(C17Tables, FewerThanTwoPrimesStop) {
    for (uint8_t n : {uint8_t(0), uint8_t(1)}) {
        C17PrimeSet set = set_of(4, 1);
        set.count = n;
        // The refusal ends the process with exit code 1, so it has to happen in a child for the
        // test to go on.
        const test::ChildResult result = test::run_in_child([&] {
            Console::color_enabled = false;
            C17Tables tables;
            C17Tables::setup(tables, set, {});
        });
        // Without the cast a uint8_t would be streamed as a character, not a number.
        EXPECT_EQ(result.exit_code, 1) << int(n);
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << int(n);
    }
}

TEST(C17Tables, BytesNeeded) {
    struct Case {
        int count, odd;
        C17TableLevels levels;
    };
    for (const Case& t : {Case{4, 1, {0, 0}}, Case{4, 1, {2, 1}}, Case{5, 3, {9, 8}}, Case{9, 7, {13, 11}},
                          Case{8, 5, {3, 1}}, Case{6, 1, {20, 12}}, Case{7, 7, {1, 3}}}) {
        const C17PrimeSet& set = set_of(t.count, t.odd);
        // g is the number of groups of four, rounded up: 4 primes give 7 / 4 = 1 and 9 give 12 / 4
        // = 3.
        const uint64_t n = uint64_t(t.count), g = (n + 3) / 4;
        const uint64_t area = c17_twiddle_bytes(set.odd_factor, t.levels);
        const C17TableBytes bytes = C17Tables::bytes_needed(set, t.levels);
        // For four primes in one group the fixed part is 4 * 13280 + 12512 = 65632 bytes, before
        // the four twiddle areas.
        const uint64_t sum = n * 13280 + g * 12512 + n * area;
        // Only one multiple of 64 lies in [sum, sum + 64), so these three checks together require
        // the sum rounded up to 64.
        EXPECT_EQ(bytes.total % 64, 0u);
        EXPECT_GE(bytes.total, sum);
        EXPECT_LT(bytes.total, sum + 64);
        EXPECT_EQ(bytes.twiddle_total, n * area);
    }
}

TEST(C17Tables, DescriptorIndexAndBounds) {
    static C17Tables block[c17_descriptor_count];
    // Four slots per count, with odd / 2 mapping 1, 3, 5, 7 to 0 to 3; the last pair (9, 7) lands
    // on 5 * 4 + 3 = 23.
    for (int count = 4; count <= 9; count++)
        for (int odd : {1, 3, 5, 7})
            EXPECT_EQ(&c17_descriptor_at(block, count, odd), &block[(count - 4) * 4 + odd / 2]);
    EXPECT_EQ(&c17_descriptor_at(static_cast<const void*>(block), 9, 7), &block[23]);
    struct Pair {
        int count, odd;
    };
    // Several of these would still give an index inside the block: (4, 2) shares slot 1 with (4,
    // 3), and (4, 9) would reach slot 4, which belongs to (5, 1). Checking the final index alone
    // would therefore not be enough.
    for (const Pair p : {Pair{3, 1}, Pair{10, 1}, Pair{11, 7}, Pair{4, 0}, Pair{4, 2}, Pair{4, 9}, Pair{9, -1}}) {
        try {
            c17_descriptor_at(block, p.count, p.odd);
            ADD_FAILURE() << p.count << "," << p.odd << " accepted";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Out-of-bounds.");
            EXPECT_EQ(e.function, "");
        }
    }
}

// Lets each module test run alone or after another: the parameters are built only while the
// default rows are still empty.
void ensure_module() {
    register_transform_module(c17_module);
    if (c17_module.sizing.default_rows.empty()) build_module_params(c17_module);
}

// The module's record form: the sizer's levels in the 24 descriptors, tables
// for the marked pairs only, in (count, odd) order after each other; the
// header reads the descriptor.
TEST(C17Tables, RecordFormBuildsWhatTheSizerMarks) {
    ensure_module();
    TwiddleSizer sizer(c17_module.sizing, 1);
    // Gives the largest pair known levels, which the checks on the top descriptor at the end
    // expect back as 6 and 4.
    sizer.mark(9, 7, 6, 4);
    uint64_t expected = 0;
    std::vector<const C17PrimeSet*> marked;
    for (const C17PrimeSet& set : c17_prime_sets) {
        const TwiddleLevels& entry = sizer.entry(set.count, set.odd_factor);
        // An entry can be used and still have no ck levels; it gets no tables and adds nothing to
        // the expected size.
        if (!entry.used || entry.ck_levels == 0) continue;
        marked.push_back(&set);
        expected += C17Tables::bytes_needed(set, {entry.bk_levels, entry.ck_levels}).total;
    }
    // At least two sets are needed for the placement of one table after another to be tested at
    // all.
    ASSERT_GE(marked.size(), 2u);
    EXPECT_EQ(c17_record_form.bytes(sizer), expected);

    const uint64_t base_bytes = c17_module.sizing.layout.base_bytes;
    ASSERT_EQ(base_bytes, c17_descriptor_count * sizeof(C17Tables));
    // One allocation holds the descriptors, the tables straight after them and 64 guard bytes that
    // must still read 0xFF after the build.
    unsigned char* base = static_cast<unsigned char*>(aligned_malloc(base_bytes + expected + 64, 64));
    std::memset(base, 0xFF, base_bytes + expected + 64);
    unsigned char* tables = base + base_bytes;
    c17_record_form.build(sizer, base, tables);
    for (uint64_t i = 0; i < 64; i++) ASSERT_EQ(base[base_bytes + expected + i], 0xFF) << "past the tables";
    unsigned char* next = tables;
    for (const C17PrimeSet* set : marked) {
        const C17Tables& d = c17_descriptor_at(base, set->count, set->odd_factor);
        EXPECT_EQ(static_cast<void*>(d.records), next);
        // The step is computed from the levels stored in the descriptor, so a wrong level there
        // would also shift the expected start of the next tables.
        next += C17Tables::bytes_needed(*set, {d.max_depth, d.max_outer}).total;
    }
    EXPECT_EQ(next, tables + expected);
    for (uint32_t n = 4; n <= 9; n++) {
        for (uint32_t b : {1u, 3u, 5u, 7u}) {
            SCOPED_TRACE(std::to_string(n) + "," + std::to_string(b));
            const TableRecord header = c17_record_form.view(c17_module.sizing, base, n, b);
            const C17Tables& d = c17_descriptor_at(base, int32_t(n), int32_t(b));
            const TwiddleLevels& entry = sizer.entry(n, b);
            const bool built = entry.used && entry.ck_levels != 0;
            EXPECT_EQ(header.p, n);
            EXPECT_EQ(header.b, b);
            EXPECT_EQ(header.bound, b == 1 ? 0u : b == 3 ? 2u : 3u);
            // Levels are reported for every used entry, even one without tables, so they do not
            // tell whether tables exist; has_levels does.
            EXPECT_EQ(header.bk_levels, entry.used ? entry.bk_levels : 0u);
            EXPECT_EQ(header.ck_levels, entry.used ? entry.ck_levels : 0u);
            EXPECT_EQ(header.has_levels, built ? 1u : 0u);
            EXPECT_EQ(header.tables != nullptr, built);
            EXPECT_EQ(header.tables, static_cast<void*>(d.records));
            // bytes_needed is above zero even for zero levels because of its fixed part, so the
            // header must report 0 itself when nothing was built.
            const uint64_t bytes = C17Tables::bytes_needed(*d.prime_set, {d.max_depth, d.max_outer}).total;
            EXPECT_EQ(header.table_bytes, built ? bytes : 0u);
            EXPECT_EQ(d.crt_scale, c17_prime_set(int32_t(n), int32_t(b))->crt_scale);
        }
    }
    const C17Tables& top = c17_descriptor_at(base, 9, 7);
    EXPECT_EQ(top.max_depth, 6u);
    EXPECT_EQ(top.max_outer, 4u);
    // Index 8 is the last of the nine primes, so this reads the far end of the per-prime records.
    EXPECT_EQ(top.records[8].prime, c17_prime_set(9, 7)->primes[8]);
    EXPECT_THROW(c17_record_form.view(c17_module.sizing, base, 10, 1), InvalidParametersException);
    EXPECT_THROW(c17_record_form.view(c17_module.sizing, base, 11, 7), InvalidParametersException);
    aligned_free(base);
}

// Start-up fills the module's record block with the 24 descriptors and their
// CRT fields but builds no tables.
TEST(C17Tables, StartupRecordsHoldNoTables) {
    ensure_module();
    ASSERT_NE(c17_module.records, nullptr);
    EXPECT_EQ(c17_module.record_form, &c17_record_form);
    for (const C17PrimeSet& set : c17_prime_sets) {
        const TableRecord header = module_record_view(c17_module, c17_module.records, set.count, set.odd_factor);
        EXPECT_EQ(header.tables, nullptr);
        EXPECT_EQ(header.table_bytes, 0u);
        const C17Tables& d = c17_descriptor_at(c17_module.records, set.count, set.odd_factor);
        // The loop takes each set by reference, so this compares with the address of the shared
        // entry, not of a copy.
        EXPECT_EQ(d.prime_set, &set);
        EXPECT_EQ(d.crt_modulus[0], double(set.crt_modulus[0]));
    }
}

}  // namespace
}  // namespace kvp
