/*
 * Checks the table records that the 32-bit NTT keeps for each pair of prime count n and base b. A
 * pair is mapped to a slot in a fixed block, setup fills that slot from the pair's spec, and the
 * level counts then decide how much table memory the record needs. The order matters: setup first,
 * then an area of the size that bytes gives, then build, which sets the record's pointers into
 * that area. The last test drives the same steps through the module's record form, with a sizer
 * choosing the pairs.
 */
#include "transforms/ntt32/ntt32_tables.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt32/ntt32_module.h"

namespace kvp {
namespace {

// The size is a multiple of the alignment and the figure's lanes start on a 32-byte boundary, so
// every record of the array keeps them aligned. The block is the 28 records and nothing else, 3584
// bytes.
TEST(Ntt32Tables, RecordLayout) {
    EXPECT_EQ(sizeof(Ntt32Tables), 128u);
    EXPECT_EQ(alignof(Ntt32Tables), 32u);
    EXPECT_EQ(offsetof(Ntt32Tables, spec_figure) % 32, 0u);
    EXPECT_EQ(sizeof(Ntt32ModuleTable), 28u * 128u);
}

// The 28 pairs sit at (n - 3) * 4 + b / 2 in ascending n, then b.
TEST(Ntt32Tables, PairIndexAndLogs) {
    // With b odd, b / 2 runs 0 to 3, so (5, 5) gives 2 * 4 + 2 = 10.
    EXPECT_EQ(ntt32_pair_index(3, 1), 0u);
    EXPECT_EQ(ntt32_pair_index(3, 7), 3u);
    EXPECT_EQ(ntt32_pair_index(4, 1), 4u);
    EXPECT_EQ(ntt32_pair_index(5, 5), 10u);
    EXPECT_EQ(ntt32_pair_index(9, 7), 27u);
    alignas(64) static Ntt32ModuleTable block;
    // A field that setup forgets would stay all ones and show up in the checks below.
    std::memset(static_cast<void*>(&block), 0xFF, sizeof block);
    for (uint32_t n = 3; n <= 9; ++n) {
        for (uint32_t b : {1u, 3u, 5u, 7u}) {
            Ntt32Tables& record = ntt32_descriptor(&block, int32_t(n), int32_t(b));
            EXPECT_EQ(&record, &block.records[(n - 3) * 4 + b / 2]);
            EXPECT_EQ(&ntt32_descriptor(static_cast<const void*>(&block), int32_t(n), int32_t(b)), &record);
            ntt32_tables_setup(record, *ntt32_find_spec(int32_t(n), int32_t(b)), nullptr);
        }
    }
    struct Logs {
        uint32_t n, b, n_log2, b_log2, groups;
    };
    // Both logs round up: 5 primes give 3, base 7 gives 3 and base 1 gives 0. Eight primes still
    // make one group, the ninth opens a second.
    for (const Logs& l : {Logs{3, 1, 2, 0, 1}, Logs{4, 3, 2, 2, 1}, Logs{5, 5, 3, 3, 1}, Logs{8, 7, 3, 3, 1},
                          Logs{9, 1, 4, 0, 2}, Logs{9, 7, 4, 3, 2}}) {
        const Ntt32Tables& record = ntt32_descriptor(&block, int32_t(l.n), int32_t(l.b));
        EXPECT_EQ(record.prime_count, l.n);
        EXPECT_EQ(record.base, l.b);
        EXPECT_EQ(record.prime_count_log2, l.n_log2) << l.n;
        EXPECT_EQ(record.base_log2, l.b_log2) << l.b;
        EXPECT_EQ(record.group_count, l.groups) << l.n;
        // Init clears what a 0xFF block held.
        EXPECT_EQ(record.prime_records, nullptr);
        EXPECT_EQ(record.group_records, nullptr);
        EXPECT_EQ(record.scalar_levels, 0u);
        EXPECT_EQ(record.vector_levels, 0u);
        const Ntt32TableSpec* spec = ntt32_find_spec(int32_t(l.n), int32_t(l.b));
        EXPECT_EQ(record.spec, spec);
        // Every lane repeats the spec's one figure. The bytes are compared, so the copy must be
        // exact to the bit.
        for (double lane : record.spec_figure) EXPECT_EQ(std::memcmp(&lane, &spec->figure, sizeof lane), 0);
        EXPECT_EQ(record.crt_idempotents, spec->crt_idempotents);
        EXPECT_EQ(record.crt_product, spec->crt_product);
    }
}

TEST(Ntt32Tables, PairsOutsideTheBlockAreRefused) {
    alignas(64) static Ntt32ModuleTable block;
    struct Pair {
        int32_t n, b;
    };
    // Unchecked, most of these would land on another pair's slot: (3, 2) on that of (3, 3), and
    // (3, 9) on index 4, that of (4, 1). (10, 1) would give 28, one past the end.
    for (const Pair p : {Pair{2, 1}, Pair{10, 1}, Pair{3, 0}, Pair{3, 2}, Pair{3, 9}, Pair{9, -1}}) {
        EXPECT_THROW(ntt32_descriptor(&block, p.n, p.b), InvalidParametersException) << p.n << " " << p.b;
    }
}

TEST(Ntt32Tables, LevelsAreStoredAsPassed) {
    Ntt32Tables record;
    // The vector count comes first in the braces. Setup only stores the levels, so the record
    // pointers stay null until build.
    const Ntt32TableLevels levels{12, 9};
    ntt32_tables_setup(record, *ntt32_find_spec(3, 1), &levels);
    EXPECT_EQ(record.vector_levels, 12u);
    EXPECT_EQ(record.scalar_levels, 9u);
    EXPECT_EQ(record.prime_records, nullptr);
}

TEST(Ntt32Tables, AreaBytes) {
    struct Case {
        int32_t n, b;
        Ntt32TableLevels levels;
        uint64_t bytes, areas;
    };
    // The areas are part of the total. For n = 3, 262528 - 221184 leaves 41344 bytes; the small
    // case leaves the same once its 96 bytes are rounded up to 128.
    for (const Case& c : {Case{3, 1, {12, 9}, 262528, 221184}, Case{9, 7, {10, 9}, 1213376, 9 * 122880},
                          Case{3, 1, {3, 1}, 41472, 96}}) {
        uint64_t areas = 0;
        EXPECT_EQ(Ntt32Tables::bytes(*ntt32_find_spec(c.n, c.b), c.levels, &areas), c.bytes) << c.n << "," << c.b;
        EXPECT_EQ(areas, c.areas) << c.n << "," << c.b;
        EXPECT_EQ(Ntt32Tables::bytes(*ntt32_find_spec(c.n, c.b), c.levels), c.bytes);
    }
}

// The build writes every byte of its area: one on memory full of 0xFF equals
// one on zeros at the same address. A record without levels builds nothing.
TEST(Ntt32Tables, BuildWritesEveryByte) {
    struct Case {
        int32_t n, b;
        Ntt32TableLevels levels;
    };
    for (const Case& c : {Case{3, 1, {12, 9}}, Case{9, 7, {10, 9}}, Case{5, 3, {3, 1}}}) {
        const Ntt32TableSpec& spec = *ntt32_find_spec(c.n, c.b);
        const uint64_t bytes = Ntt32Tables::bytes(spec, c.levels);
        unsigned char* block = static_cast<unsigned char*>(aligned_malloc(bytes, 64));
        Ntt32Tables record;
        ntt32_tables_setup(record, spec, &c.levels);
        std::memset(block, 0xFF, bytes);
        // Build returns the end of its area, which must be exactly what bytes promised, so that a
        // next area can follow it.
        EXPECT_EQ(Ntt32Tables::build(record, block), block + bytes);
        EXPECT_EQ(static_cast<void*>(record.prime_records), block);
        EXPECT_EQ(static_cast<void*>(record.group_records), block + c.n * sizeof(Ntt32PrimeRecord));
        // Copied out because the second build reuses the block; in another block, any address
        // stored in the tables would differ.
        const std::vector<unsigned char> on_ones(block, block + bytes);
        std::memset(block, 0, bytes);
        ntt32_tables_setup(record, spec, &c.levels);
        Ntt32Tables::build(record, block);
        uint64_t first = bytes;
        // Stops at the first difference, so a failure prints its offset; first stays at bytes when
        // the two builds agree.
        for (uint64_t i = 0; i < bytes && first == bytes; ++i) if (on_ones[i] != block[i]) first = i;
        EXPECT_EQ(first, bytes) << c.n << "," << c.b << " of " << bytes;
        for (int32_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(record.prime_records[i].prime, spec.primes[i]);
            EXPECT_EQ(record.prime_records[i].table_levels.scalar_levels, c.levels.scalar_levels);
        }
        aligned_free(block);
    }
    Ntt32Tables none;
    ntt32_tables_setup(none, *ntt32_find_spec(3, 1), nullptr);
    unsigned char byte = 0;
    // Without levels the pointer comes back unmoved, so one byte is enough of an area.
    EXPECT_EQ(Ntt32Tables::build(none, &byte), &byte);
    EXPECT_EQ(none.prime_records, nullptr);
    EXPECT_EQ(none.group_records, nullptr);
}

// The module's record form: the sizer's levels in the records, their tables
// after the block, and the header's coefficient bound ceil(log2 b).
TEST(Ntt32Tables, RecordFormBuildsWhatTheSizerMarks) {
    register_transform_module(ntt32_module);
    // The module object is shared by the whole process, so its parameters are built only if
    // nothing has done so yet.
    if (ntt32_module.sizing.default_rows.empty()) build_module_params(ntt32_module);
    TwiddleSizer sizer(ntt32_module.sizing, 1);
    sizer.mark(9, 7, 10, 9);
    // Only (9, 7) is marked by hand; (5, 1) with levels 13 and 9 must already come from the
    // sizer's construction.
    const uint64_t expected = Ntt32Tables::bytes(*ntt32_find_spec(5, 1), {13, 9}) +
                              Ntt32Tables::bytes(*ntt32_find_spec(9, 7), {10, 9});
    EXPECT_EQ(ntt32_record_form.bytes(sizer), expected);

    // One allocation holds the block and then the tables. The block's 3584 bytes are 56 * 64, so
    // the tables start on a 64-byte boundary too.
    unsigned char* base = static_cast<unsigned char*>(aligned_malloc(sizeof(Ntt32ModuleTable) + expected, 64));
    std::memset(base, 0xFF, sizeof(Ntt32ModuleTable) + expected);
    unsigned char* tables = base + sizeof(Ntt32ModuleTable);
    ntt32_record_form.build(sizer, base, tables);
    const Ntt32Tables& first = ntt32_descriptor(base, 5, 1);
    const Ntt32Tables& last = ntt32_descriptor(base, 9, 7);
    EXPECT_EQ(static_cast<void*>(first.prime_records), tables);  // (5, 1) comes before (9, 7)
    // The areas are packed in slot order with no gap, so the second starts where the first one's
    // bytes end.
    EXPECT_EQ(static_cast<void*>(last.prime_records), tables + Ntt32Tables::bytes(*first.spec, {13, 9}));
    for (uint32_t n = 3; n <= 9; ++n) {
        for (uint32_t b : {1u, 3u, 5u, 7u}) {
            const TableRecord header = ntt32_record_form.view(ntt32_module.sizing, base, n, b);
            const bool marked = (n == 5 && b == 1) || (n == 9 && b == 7);
            EXPECT_EQ(header.p, n);
            EXPECT_EQ(header.b, b);
            EXPECT_EQ(header.bound, b == 1 ? 0u : b == 3 ? 2u : 3u);
            // The memory began as 0xFF, so the unmarked pairs read as empty only if build has set
            // up their records as well.
            EXPECT_EQ(header.has_levels, marked ? 1u : 0u) << n << "," << b;
            EXPECT_EQ(header.tables != nullptr, marked) << n << "," << b;
            if (n == 9 && b == 7) {
                EXPECT_EQ(header.bk_levels, 10u);
                EXPECT_EQ(header.ck_levels, 9u);
                EXPECT_EQ(header.table_bytes, 1213376u);
            }
        }
    }
    aligned_free(base);
}

}  // namespace
}  // namespace kvp
