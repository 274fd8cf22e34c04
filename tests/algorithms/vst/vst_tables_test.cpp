// The Vector Transform's table specs, descriptors, module table and the
// layout of its table blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "algorithms/module_tables.h"
#include "multiply/twiddle_sizer.h"
#include "platform/aligned_malloc.h"
#include "support/console_capture.h"
#include "support/expect_exception.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// Checks the sizes, offsets and block layout of the table records against byte counts written out
// by hand. A spec found by mode and base goes through vst_tables_setup, which fills a record's
// counts and levels; VstTableSpec::bytes then sizes a block and VstTables::build lays the tables
// out in it. Setup has to come first, because the size and the build depend on the levels it
// stores. The later tests run the same path over a whole module table, with a TwiddleSizer
// choosing the levels. The tests share vst_module, whose sizing rows must be filled before the
// first of them runs.
class VstTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Non-empty default rows mean the module tables are already built, so a suite that runs
        // later in the same process does not build them again.
        if (vst_module.sizing.default_rows.empty()) build_multiplication_module_tables();
    }
};

TEST_F(VstTablesTest, RecordAndTableSizes) {
    EXPECT_EQ(vst_prime_record_bytes, 7360u);
    EXPECT_EQ(vst_quad_record_bytes, 6240u);
    EXPECT_EQ(sizeof(VstTables), 1152u);
    EXPECT_EQ(alignof(VstTables), 32u);
    // 36864 is 32 * 1152: 8 modes times 4 bases with no header or padding around the records. The
    // offsets below rely on this.
    EXPECT_EQ(sizeof(VstModuleTable), 36864u);
    EXPECT_EQ(vst_module.sizing.layout.base_bytes, sizeof(VstModuleTable));
    EXPECT_EQ(vst_module.sizing.layout.record_bytes, sizeof(VstTables));
}

TEST_F(VstTablesTest, RecordOffsetsFollowModeAndHalfBase) {
    VstModuleTable table{};
    const unsigned char* start = reinterpret_cast<const unsigned char*>(&table);
    uint64_t index = 0;
    for (int32_t m = 4; m <= 11; m++) {
        for (int32_t b = 1; b <= 7; b += 2, index++) {
            // One mode's row is 4 * 1152 = 4608 bytes, and b / 2 turns the bases 1, 3, 5, 7 into
            // columns 0 to 3. For (5, 3) that gives 4608 + 1152 = 5760, the start of record 5.
            const uint64_t want = uint64_t(m - 4) * 4608 + uint64_t(b / 2) * 1152;
            EXPECT_EQ(vst_record_offset(m, b), want) << m << "," << b;
            // Records in (mode, base) order, one after another.
            EXPECT_EQ(want, index * 1152);
            const unsigned char* at = reinterpret_cast<const unsigned char*>(&vst_table_record(&table, m, b));
            EXPECT_EQ(uint64_t(at - start), want);
            EXPECT_EQ(&vst_table_record(&table, m, b), &table.records[index]);
        }
    }
    EXPECT_EQ(vst_record_offset(11, 7), 36864u - 1152u);
}

// A pair outside the module table is refused, not read past its end.
TEST_F(VstTablesTest, APairOutsideTheTableIsOutOfBounds) {
    static VstModuleTable table{};
    EXPECT_EQ(&vst_table_record(&table, 11, 7), &table.records[31]);
    // Checking the computed offset alone would catch only (3, 1) and (12, 1). The other four pairs
    // land inside the table: (4, 2) on the record of base 3, (4, 9) on that of (5, 1), and 0 and
    // -1 on column 0 because the division truncates. Mode and base must each be checked.
    for (const std::pair<int32_t, int32_t>& p : {std::pair{3, 1}, {12, 1}, {4, 0}, {4, 2}, {4, 9}, {11, -1}}) {
        test::expect_string_exception<InvalidParametersException>([&] { vst_table_record(&table, p.first, p.second); }, "",
                                                                  "Out-of-bounds.");
    }
}

TEST_F(VstTablesTest, LogarithmsOfPrimesAndBase) {
    struct Case {
        int32_t n;
        int32_t log2;
    };
    for (Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}, Case{6, 3}, Case{7, 3}, Case{8, 3},
                   Case{9, 4}, Case{10, 4}, Case{11, 4}}) {
        EXPECT_EQ(vst_log2_primes(c.n), c.log2) << c.n;
        // Recomputes the handwritten value as the logarithm rounded up, so 5 to 8 give 3 and 9 to
        // 11 give 4.
        EXPECT_EQ(vst_log2_primes(c.n), int32_t(std::ceil(std::log2(double(c.n))))) << c.n;
    }
    for (Case c : {Case{1, 0}, Case{3, 2}, Case{5, 3}, Case{7, 3}}) EXPECT_EQ(vst_log2_base(c.n), c.log2) << c.n;
}

TEST_F(VstTablesTest, SpecMapHoldsEveryPairInOrder) {
    const auto& map = vst_spec_map();
    ASSERT_EQ(map.size(), 32u);
    // Both calls must return the same map object, since records keep pointers to the specs inside
    // it.
    EXPECT_EQ(&map, &vst_spec_map());
    // Lengths b * 2^k fall as the primes grow in number; rows (mode), columns b / 2.
    const int k_table[8][4] = {{43, 41, 39, 39}, {42, 39, 39, 38}, {42, 39, 39, 38}, {41, 39, 38, 38},
                               {40, 39, 38, 37}, {40, 39, 38, 37}, {39, 39, 38, 37}, {39, 38, 38, 37}};
    // The iterator advances in step with the two loops, so a pair that is missing or out of order
    // fails at once.
    auto it = map.begin();
    for (int32_t m = 4; m <= 11; m++) {
        for (int32_t b = 1; b <= 7; b += 2, ++it) {
            ASSERT_EQ(it->first, (VstSpecKey{m, b}));
            const VstTableSpec& spec = it->second;
            EXPECT_EQ(spec.primes, m);
            EXPECT_EQ(spec.base, b);
            EXPECT_EQ(spec.root_log2, k_table[m - 4][b / 2]) << m << "," << b;
            EXPECT_EQ(vst_find_spec(m, b), &spec);
            // Every root's order b * 2^k divides p - 1 for a p below 2^48.
            EXPECT_LT(std::log2(double(b)) + spec.root_log2, 48.0);
        }
    }
    // An unknown pair gives a null pointer here, whereas vst_table_record throws for it.
    EXPECT_EQ(vst_find_spec(3, 1), nullptr);
    EXPECT_EQ(vst_find_spec(12, 1), nullptr);
    EXPECT_EQ(vst_find_spec(4, 2), nullptr);
    EXPECT_EQ(vst_find_spec(4, 9), nullptr);
}

// The block size worked out by hand: root areas, then records, rounded up.
TEST_F(VstTablesTest, BlockBytesOfLevelPairs) {
    struct Case {
        int32_t m;
        int32_t b;
        VstLevelPair levels;
        // Root area of one prime. With levels {k0, k1} the scalar part takes 16 * 2^k1 bytes and
        // the vector part 64 * b * 2^(k0 - 2), so each level drives a different part.
        uint64_t area;
        uint64_t bytes;
    };
    const Case cases[] = {
        // 6240 + 4 * (7360 + 32 + 128) = 36320, rounded up.
        {4, 1, {3, 1}, 160, 36352},
        // No vector part at k0 <= 2; the scalar part at least 32 bytes.
        {4, 1, {2, 1}, 32, 6240 + 4 * 7392},
        {4, 1, {0, 0}, 32, 6240 + 4 * 7392},
        // 2 groups; 5 * (7360 + 16 * 2^9 + 64 * 3 * 2^8).
        {5, 3, {10, 9}, 8192 + 49152, 2 * 6240 + 5 * (7360 + 57344)},
        // 3 groups; 11 * (7360 + 16 * 2^4 + 64 * 7 * 2^4).
        {11, 7, {6, 4}, 256 + 7168, 18720 + 11 * (7360 + 7424)},
        // 2 groups; 8 * (7360 + 16 * 2^2 + 64 * 5 * 2^1).
        {8, 5, {3, 2}, 64 + 640, 12480 + 8 * (7360 + 704)},
    };
    for (const Case& c : cases) {
        const VstTableSpec& spec = *vst_find_spec(c.m, c.b);
        EXPECT_EQ(vst_root_area_bytes(c.b, c.levels), c.area) << c.m << "," << c.b;
        // Rounds up to whole 64-byte lines: 6240 + 4 * 7392 = 35808 becomes 35840, while the first
        // case is already a multiple and stays 36352.
        EXPECT_EQ(VstTableSpec::bytes(spec, c.levels), (c.bytes + 63) / 64 * 64) << c.m << "," << c.b;
        // Blocks are placed back to back, so a size that is not a multiple of 64 would misalign
        // the next one.
        EXPECT_EQ(VstTableSpec::bytes(spec, c.levels) % 64, 0u);
    }
}

TEST_F(VstTablesTest, SetupFillsCountsLevelsAndSpec) {
    struct Case {
        int32_t m;
        int32_t groups;
        int32_t log2;
    };
    // The modes sit where the counts change: a fifth prime opens the second group and a ninth the
    // third, and the logarithm steps up at the same two places.
    for (Case c : {Case{4, 1, 2}, Case{5, 2, 3}, Case{8, 2, 3}, Case{9, 3, 4}, Case{11, 3, 4}}) {
        for (int32_t b = 1; b <= 7; b += 2) {
            const VstTableSpec& spec = *vst_find_spec(c.m, b);
            VstTables record;
            // The junk fill exposes a field that setup forgets. Without it, the null pointers
            // checked below could be left over from zeroed memory.
            std::memset(&record, 0x5a, sizeof record);
            vst_tables_setup(record, spec, VstLevelPair{13, 9});
            EXPECT_EQ(record.primes, c.m);
            EXPECT_EQ(record.groups, c.groups);
            EXPECT_EQ(record.base, b);
            EXPECT_EQ(record.prime_records, nullptr);
            EXPECT_EQ(record.group_records, nullptr);
            EXPECT_EQ(record.max_fused_total, 13u);
            EXPECT_EQ(record.max_column_levels, 9u);
            EXPECT_EQ(record.spec, &spec);
            // Reads the spec's first two bytes raw, so mode and base must stay its leading
            // one-byte fields, in this order.
            EXPECT_EQ(reinterpret_cast<const int8_t*>(record.spec)[0], c.m);
            EXPECT_EQ(reinterpret_cast<const int8_t*>(record.spec)[1], b);
            EXPECT_EQ(record.log2_primes, c.log2);
            EXPECT_EQ(record.log2_base, vst_log2_base(b));
            EXPECT_EQ(record.crt_constants[0], -spec.inverse_modulus_scale);
            EXPECT_EQ(record.crt_constants[3], -spec.inverse_modulus_scale);
        }
    }
}

TEST_F(VstTablesTest, DescriptorConstantsScaleTheDigits) {
    // A spec of two made-up primes: only the placement and the scale matter.
    const double modulus[2] = {12345.0, -7.0};
    const double idempotents[4] = {1.0, -2.0, 0x1p47, -0x1p47};
    VstTableSpec spec{};
    spec.primes = 2;
    spec.base = 1;
    spec.modulus_digits = modulus;
    spec.idempotent_digits = idempotents;
    spec.inverse_modulus_scale = 3.5;
    // 9.0 marks the slots that must not be written.
    std::vector<double> constants(136, 9.0);
    vst_descriptor_constants(constants.data(), spec);
    for (int i = 0; i < 4; i++) EXPECT_EQ(constants[i], -3.5);
    // Dividing by a power of two is exact for these values, so plain equality holds. A digit of
    // 2^47 becomes 0.5.
    EXPECT_EQ(constants[4], 12345.0 / 0x1p48);
    EXPECT_EQ(constants[5], -7.0 / 0x1p48);
    for (int i = 0; i < 4; i++) EXPECT_EQ(constants[15 + i], std::ldexp(idempotents[i], -48));
    // Everything else keeps its value.
    for (int i : {6, 14, 19, 135}) EXPECT_EQ(constants[i], 9.0) << i;
}

TEST_F(VstTablesTest, BuildLaysOutRecordsAndReturnsTheEnd) {
    for (int32_t m : {4, 5, 8, 11}) {
        const VstTableSpec& spec = *vst_find_spec(m, 3);
        VstTables record{};
        vst_tables_setup(record, spec, VstLevelPair{5, 3});
        const uint64_t bytes = VstTableSpec::bytes(spec, record.levels());
        void* block = aligned_malloc(bytes, 64);
        unsigned char* start = static_cast<unsigned char*>(block);
        // The returned end includes the rounding up to 64 bytes, not just the last root written.
        EXPECT_EQ(VstTables::build(record, block), start + bytes) << m;
        EXPECT_EQ(reinterpret_cast<unsigned char*>(record.prime_records), start);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(record.group_records), start + m * 7360);
        // The caller owns the block. The record's pointers lead into it and dangle from here on.
        aligned_free(block);
    }
}

// Prime records, then the groups (a short group repeats its first prime),
// then the root areas, each record pointing into its own.
TEST_F(VstTablesTest, BuildFillsRecordsGroupsAndRootAreasInOrder) {
    struct Case {
        int32_t m;
        int32_t b;
        VstLevelPair levels;
    };
    for (Case c : {Case{4, 1, {3, 1}}, Case{5, 3, {2, 4}}, Case{8, 5, {6, 5}}, Case{11, 7, {7, 3}}}) {
        SCOPED_TRACE(c.m);
        const VstTableSpec& spec = *vst_find_spec(c.m, c.b);
        VstTables record{};
        vst_tables_setup(record, spec, c.levels);
        const uint64_t bytes = VstTableSpec::bytes(spec, c.levels);
        const uint64_t area = vst_root_area_bytes(c.b, c.levels);
        void* block = aligned_malloc(bytes, 64);
        unsigned char* start = static_cast<unsigned char*>(block);
        ASSERT_EQ(VstTables::build(record, block), start + bytes);

        const int32_t groups = (c.m + 3) / 4;
        // For m = 5 the root areas start at 5 * 7360 + 2 * 6240 = 49280. With levels {2, 4} each
        // area is 256 bytes, so prime 1's roots begin at 49536.
        unsigned char* roots = start + c.m * 7360 + groups * 6240;
        EXPECT_EQ(record.groups, groups);
        for (int32_t i = 0; i < c.m; i++) {
            const VstPrimeRecord& prime = record.prime_records[i];
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(&prime), start + i * 7360);
            EXPECT_EQ(prime.prime_scalar, spec.prime_values[i]);
            EXPECT_EQ(prime.levels.max_fused_total, c.levels.max_fused_total);
            EXPECT_EQ(prime.levels.max_column_levels, c.levels.max_column_levels);
            // The scalar tables open the prime's root area.
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(prime.scalar_tables[0]), roots + i * area);
            // At k0 <= 2 the area has no vector part, and null pointers say so. The {2, 4} case
            // covers this.
            EXPECT_EQ(prime.vector_tables[2] == nullptr, c.levels.max_fused_total <= 2);
            EXPECT_EQ(prime.vector_tables[3] == nullptr, c.levels.max_fused_total <= 2);
        }
        for (int32_t g = 0; g < groups; g++) {
            const VstQuadRecord& quad = record.group_records[g];
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(&quad), start + c.m * 7360 + g * 6240);
            for (int32_t lane = 0; lane < 4; lane++) {
                // For m = 11 the third group holds primes 8, 9, 10 and 8 again; for m = 5 the
                // second holds prime 4 in all four lanes.
                const int32_t i = 4 * g + lane < c.m ? 4 * g + lane : 4 * g;
                EXPECT_EQ(quad.prime.lane[lane], spec.prime_values[i]) << g << "," << lane;
            }
        }
        aligned_free(block);
    }
}

TEST_F(VstTablesTest, NoColumnLevelsBuildsNothing) {
    // A zero column level alone stops the build, even with 7 fused levels.
    for (VstLevelPair levels : {VstLevelPair{0, 0}, VstLevelPair{7, 0}}) {
        VstTables record{};
        vst_tables_setup(record, *vst_find_spec(6, 1), levels);
        unsigned char buffer[64];
        std::memset(buffer, 0x5a, sizeof buffer);
        // Six prime records alone would need 44160 bytes, so the 64-byte buffer only suffices
        // because nothing is written. The cursor comes back unmoved.
        EXPECT_EQ(VstTables::build(record, buffer), buffer);
        for (unsigned char byte : buffer) ASSERT_EQ(byte, 0x5a);
        EXPECT_EQ(record.prime_records, nullptr);
        EXPECT_EQ(record.group_records, nullptr);
    }
}

TEST_F(VstTablesTest, AllocateBuildsInABlockOfItsOwn) {
    VstTables record{};
    vst_tables_setup(record, *vst_find_spec(4, 1), VstLevelPair{3, 1});
    VstTables::allocate(record);
    ASSERT_NE(record.prime_records, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record.prime_records) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(record.group_records),
              reinterpret_cast<unsigned char*>(record.prime_records) + 4 * 7360);
    // The first prime record sits at the start of the allocated block, so its address is the one
    // to free.
    aligned_free(record.prime_records);
}

// The sizer's pairs set up the module table; the blocks follow one another in
// (mode, base) order, each where the one before ended.
TEST_F(VstTablesTest, PlacementSetsUpEveryRecordAndBuildsMarkedBlocks) {
    const TwiddleSizer sizer(vst_module, uint64_t(1) << 32);
    std::vector<VstModuleTable> table(1);
    // Junk in the table shows that records the sizer leaves without a block are set up too.
    std::memset(table.data(), 0x77, sizeof(VstModuleTable));
    void* block = aligned_malloc(sizer.table_bytes, 64);
    unsigned char* cursor = static_cast<unsigned char*>(block);
    {
        // Every record lands 32-byte aligned: no misalignment warning.
        test::ConsoleCapture capture("", false);
        EXPECT_EQ(place_module_tables_vst(table.data(), sizer, block), cursor + sizer.table_bytes);
        EXPECT_EQ(capture.output(), "");
    }

    uint64_t marked = 0;
    uint64_t total = 0;
    for (int32_t m = 4; m <= 11; m++) {
        for (int32_t b = 1; b <= 7; b += 2) {
            const VstTables& record = vst_table_record(table.data(), m, b);
            const TwiddleLevels& e = sizer.entry(uint32_t(m), uint32_t(b));
            EXPECT_EQ(record.primes, m);
            EXPECT_EQ(record.base, b);
            EXPECT_EQ(record.spec, vst_find_spec(m, b));
            // An unmarked pair gets zero levels, which makes its build a no-op that leaves the
            // cursor where it was.
            EXPECT_EQ(record.max_fused_total, e.used ? e.bk_levels : 0u);
            EXPECT_EQ(record.max_column_levels, e.used ? e.ck_levels : 0u);
            if (!e.used) {
                EXPECT_EQ(record.prime_records, nullptr);
                continue;
            }
            marked++;
            EXPECT_EQ(reinterpret_cast<unsigned char*>(record.prime_records), cursor) << m << "," << b;
            const uint64_t bytes = VstTableSpec::bytes(*record.spec, record.levels());
            cursor += bytes;
            total += bytes;
        }
    }
    // Without a marked pair the placement checks above would pass without testing anything.
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(total, sizer.table_bytes);
    // table_bytes counts the blocks alone; bytes() adds the module table in front of them.
    EXPECT_EQ(sizer.bytes(), sizeof(VstModuleTable) + total);
    aligned_free(block);
}

// The static module table: every record set up for the largest size, none
// with a block.
TEST_F(VstTablesTest, StaticModuleTableHasNoBlocks) {
    const TwiddleSizer sizer(vst_module, module_largest_bits(vst_module));
    std::vector<VstModuleTable> table(1);
    setup_module_tables_vst(table.data(), sizer);
    // The comparison covers padding and pointers too. It relies on the vector's zeroed storage and
    // on both tables pointing into the one spec map.
    EXPECT_EQ(std::memcmp(table.data(), vst_module.records, sizeof(VstModuleTable)), 0);
    for (const VstTables& record : table[0].records) {
        EXPECT_EQ(record.prime_records, nullptr);
        EXPECT_EQ(record.group_records, nullptr);
    }
}

}  // namespace
}  // namespace kvp
