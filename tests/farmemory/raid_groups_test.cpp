/*
 * Checks the RAID group records and the arithmetic built on them: folder names, limits, block and
 * buffer sizes, parity, and the cursor that turns a strided request into runs of rows. Groups are
 * built first, then compute_block_sizes gives them a common unit per row, and set_buffer_size
 * derives the rows from those blocks. The parity tests skip the list and use ParityGroup, which
 * fills real buffers with repeatable bytes. The cursor tests use bare groups from cursor_group and
 * compare the result with LayoutModel, a plain byte-by-byte walk of the same layout.
 */
#include "farmemory/raid_groups.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "platform/memory/memory_allocator.h"
#include "support/console_capture.h"

namespace raid_groups_test {
namespace {

using namespace kvp;
using kvp::test::failure_of;

// The two ceilings differ: a request per path is capped at int64_max, while the total over the
// paths saturates at u64_max.
constexpr uint64_t int64_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

// Type 0 stripes over its paths and type 1 gives up its last path to parity. The tests write a
// list as pairs, so {1, 3} is a RAID 3 group of three paths.
struct GroupShape {
    int32_t type;
    size_t paths;
};

// Every path in the working folder (each gets its own swap folder).
RaidGroupList make_list(const std::vector<GroupShape>& shapes) {
    // Adding a path creates its swap folder on disk. Folders left by an earlier list with the same
    // numbers are reused, so a test may call this once per case.
    RaidGroupList list;
    for (size_t g = 0; g < shapes.size(); g++) {
        list.add_group(shapes[g].type);
        for (size_t p = 0; p < shapes[g].paths; p++) list.add_path(g, "");
    }
    return list;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- group records ----

TEST(RaidGroups, DataPathsAndToleratedFailuresFollowTheType) {
    struct Case {
        int32_t type;
        size_t paths;
        int32_t failed;
        uint64_t data_paths;
        int32_t tolerated;
    };
    // Type 0 counts every path as data, type 1 counts one less but not below zero, and other types
    // count none. Failed paths still count as data paths. The tolerance is 1 for type 1 and 0
    // otherwise, minus the failures: type 1 with 2 failed gives -1, meaning data is lost.
    const Case cases[] = {
        {0, 0, 0, 0, 0},  {0, 1, 0, 1, 0},  {0, 4, 1, 4, -1}, {1, 0, 0, 0, 1},
        {1, 1, 0, 0, 1},  {1, 3, 0, 2, 1},  {1, 3, 1, 2, 0},  {1, 8, 2, 7, -1},
        {2, 3, 0, 0, 0},  {-1, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " paths " << c.paths << " failed " << c.failed);
        RaidGroup group(c.type);
        for (size_t p = 0; p < c.paths; p++) group.add_path("", "00-");
        // The paths were added without trouble, so the failure count is set by hand, after the
        // adds.
        group.failed_paths = c.failed;
        group.block_bytes = 8192;
        EXPECT_EQ(group.data_paths(), c.data_paths);
        EXPECT_EQ(group.row_bytes(), c.data_paths * 8192);
        EXPECT_EQ(group.tolerated_failures(), c.tolerated);
    }
}

TEST(RaidGroups, AddGroupStartsEmptyAndStopsAtSixtyFour) {
    RaidGroupList list;
    // Types alternate, so the 64th group, with index 63, gets type 1. That shows the type is taken
    // from the argument and not left at a default.
    for (int i = 0; i < 64; i++) list.add_group(i % 2);
    ASSERT_EQ(list.groups.size(), 64u);
    const RaidGroup& last = list.groups.back();
    EXPECT_EQ(last.type, 1);
    EXPECT_TRUE(last.paths.empty());
    EXPECT_EQ(last.failed_paths, 0);
    EXPECT_EQ(last.block_bytes, 0u);
    EXPECT_EQ(last.rows_per_buffer, 0u);
    EXPECT_TRUE(last.open_file_sets.empty());

    const test::Failure failure = failure_of([&] { list.add_group(0); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.function, "");
    EXPECT_EQ(failure.message, "The maximum number of groups has been exceeded.");
    // The refused group must not stay in the list: the limit is checked with no lasting change.
    EXPECT_EQ(list.groups.size(), 64u);
}

TEST(RaidGroups, AddPathStopsAtEightPaths) {
    RaidGroupList list = make_list({{1, 8}});
    // Eight paths fill a group. The ninth raises, and the check below shows that the group still
    // holds eight.
    const test::Failure failure = failure_of([&] { list.add_path(0, ""); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "The maximum number of paths per group has been exceeded.");
    EXPECT_EQ(list.groups[0].paths.size(), 8u);
}

TEST(RaidGroups, PathsGetTheirSwapFolders) {
    // The swap folder is created inside an existing folder, so d1 has to be there first. The
    // assertion also requires a working folder without an earlier d1.
    ASSERT_EQ(::mkdir("d1", 0775), 0);
    RaidGroupList list;
    for (int g = 0; g < 12; g++) list.add_group(0);
    struct Case {
        size_t group;
        std::string path;
        std::string folder;
    };
    // A slash is inserted when the path lacks one, so d1 and d1/ both lead below d1/. The group
    // number has two digits, and the last number is the position in that group, which is why group
    // 3 reaches 2 while groups 0 and 11 start at 0.
    const Case cases[] = {
        {0, "", "kqs-00-0"},         {3, "d1", "d1/kqs-03-0"}, {3, "d1/", "d1/kqs-03-1"},
        {3, "./", "./kqs-03-2"},     {11, "d1", "d1/kqs-11-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        list.add_path(c.group, c.path);
        const RaidPath& path = list.groups[c.group].paths.back();
        // The path is kept as it was given, beside the folder derived from it.
        EXPECT_EQ(path.path, c.path);
        EXPECT_EQ(path.folder, c.folder);
        EXPECT_EQ(path.status, 0);
        EXPECT_EQ(path.buffer, nullptr);
        EXPECT_TRUE(is_folder(c.folder));
    }
    EXPECT_EQ(list.groups[3].failed_paths, 0);
    // An existing folder is taken as it is.
    list.add_path(0, "");
    // On the group itself the caller supplies the number prefix that the list otherwise forms from
    // the group index.
    list.groups[0].add_path("", "00-");
    EXPECT_EQ(list.groups[0].paths[1].folder, "kqs-00-1");
    EXPECT_EQ(list.groups[0].paths[2].folder, "kqs-00-2");
}

TEST(RaidGroups, UnwritablePathIsKeptAndMarkedFailed) {
    // The capture comes first because the warning is printed while the path is being added.
    test::ConsoleCapture console;
    RaidGroupList list = make_list({{1, 1}});
    list.add_path(0, "no/such/folder");
    list.add_path(0, "");
    const RaidGroup& group = list.groups[0];
    ASSERT_EQ(group.paths.size(), 3u);
    // The failed path in the middle keeps position 1, and the paths around it stay at status 0.
    // Dropping it would shift the number of the path after it.
    EXPECT_EQ(group.paths[0].status, 0);
    EXPECT_EQ(group.paths[1].status, -1);
    EXPECT_EQ(group.paths[1].folder, "no/such/folder/kqs-00-1");
    EXPECT_EQ(group.paths[2].status, 0);
    EXPECT_EQ(group.failed_paths, 1);
    // RAID 3 can lose one path and has now lost it, so no further failure is tolerated.
    EXPECT_EQ(group.tolerated_failures(), 0);
    const std::string out = console.output();
    EXPECT_NE(out.find("Unable to write to: no/such/folder"), std::string::npos) << out;
    EXPECT_NE(out.find("Marking drive as failed."), std::string::npos) << out;
    // The two good paths have empty names, so a warning about either would end right after the
    // colon.
    EXPECT_EQ(out.find("Unable to write to: \n"), std::string::npos) << out;
}

TEST(RaidGroups, IsUsableNeedsGroupsThatAllHoldData) {
    struct Case {
        std::vector<GroupShape> shapes;
        bool usable;
    };
    // One group without a data path spoils the list wherever it stands, so {0, 2} and {1, 1} are
    // tried in both orders. A RAID 3 group with one path holds parity and no data.
    const Case cases[] = {
        {{}, false},
        {{{0, 1}}, true},
        {{{0, 0}}, false},
        {{{1, 1}}, false},
        {{{1, 2}}, true},
        {{{0, 2}, {1, 1}}, false},
        {{{1, 1}, {0, 2}}, false},
        {{{0, 3}, {1, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shapes.size() << " groups, usable " << c.usable);
        EXPECT_EQ(make_list(c.shapes).is_usable(), c.usable);
    }
}

// ---- sizing ----

TEST(RaidGroups, BlockSizesGiveEveryGroupTheSameUnit) {
    struct Case {
        std::vector<GroupShape> shapes;
        std::vector<uint64_t> blocks;  // 0: the group keeps no block
        uint64_t unit;
    };
    // The unit is the data bytes a group holds in one row, and it must divide evenly among the
    // data paths of each group. For 3, 5 and 7 paths, 3440640 = 105 * 4096 * 8, where 105 is their
    // least common multiple. Half of it would give the seven-path group a block of 245760, below
    // the usual 262144.
    const Case cases[] = {
        {{{0, 4}}, {262144}, 1048576},
        {{{0, 3}, {1, 3}}, {262144, 393216}, 786432},
        {{{0, 3}, {0, 5}, {0, 7}}, {1146880, 688128, 491520}, 3440640},
        {{{0, 1}}, {262144}, 262144},
        {{{1, 2}}, {262144}, 262144},
        {{{0, 8}, {1, 3}}, {262144, 1048576}, 2097152},
        {{{0, 6}}, {262144}, 1572864},
        {{{0, 2}, {1, 1}}, {262144, 0}, 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit);
        RaidGroupList list = make_list(c.shapes);
        list.compute_block_sizes();
        for (size_t g = 0; g < c.shapes.size(); g++) {
            EXPECT_EQ(list.groups[g].block_bytes, c.blocks[g]) << "group " << g;
            // Blocks stay multiples of 4096. A group without data keeps 0, which passes as well.
            EXPECT_EQ(list.groups[g].block_bytes % 4096, 0u);
            // A group without data paths has zero bytes per row, so it cannot match the unit and
            // is left out of this check.
            if (list.groups[g].data_paths() > 0) {
                EXPECT_EQ(list.groups[g].row_bytes(), c.unit);
            }
        }
    }
}

TEST(RaidGroups, BlockSizesLeaveAnEmptyListAndDatalessGroupsAlone) {
    RaidGroupList empty;
    empty.compute_block_sizes();
    EXPECT_TRUE(empty.groups.empty());

    RaidGroupList list = make_list({{1, 1}});
    // A value the computation would not produce shows that the group is skipped and not set to 0.
    list.groups[0].block_bytes = 12345;
    list.compute_block_sizes();
    EXPECT_EQ(list.groups[0].block_bytes, 12345u);
}

TEST(RaidGroups, BufferSizeSetsRowsAndTheTotal) {
    struct Case {
        std::vector<GroupShape> shapes;
        uint64_t bytes;
        uint64_t per_path;
        std::vector<uint64_t> rows;
        uint64_t total;
    };
    // The request is first brought into the range from 1 MiB to int64_max. Rows are that size
    // divided by the block, rounded down but at least 1: 2097151 / 262144 gives 7. The total adds
    // paths * rows * block, parity paths included, over the groups that hold data. An empty list
    // reports the request per path as its total.
    const Case cases[] = {
        {{}, 1, 1048576, {}, 1048576},
        {{}, 5000000, 5000000, {}, 5000000},
        {{}, u64_max, int64_max, {}, int64_max},
        {{{0, 4}}, 1, 1048576, {4}, 4 * 4 * 262144},
        {{{0, 4}}, 0, 1048576, {4}, 4 * 4 * 262144},
        {{{0, 4}}, 1048575, 1048576, {4}, 4 * 4 * 262144},
        {{{0, 4}}, 1048577, 1048577, {4}, 4 * 4 * 262144},
        {{{0, 4}}, 2097151, 2097151, {7}, 4 * 7 * 262144},
        {{{0, 3}, {1, 3}}, 1048576, 1048576, {4, 2}, 3 * 4 * 262144 + 3 * 2 * 393216},
        // A buffer smaller than the block still holds one row.
        {{{0, 3}, {0, 5}, {0, 7}}, 1, 1048576, {1, 1, 2}, 3 * 1146880 + 5 * 688128 + 7 * 2 * 491520},
        {{{0, 2}, {1, 1}}, 4194304, 4194304, {16, 0}, 2 * 16 * 262144},
        // The largest request: the total saturates instead of wrapping.
        {{{0, 4}}, uint64_t{1} << 63, int64_max, {int64_max / 262144}, u64_max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shapes.size() << " groups, bytes " << c.bytes);
        RaidGroupList list = make_list(c.shapes);
        // The blocks must be known before the buffer size is set, because the rows are counted in
        // whole blocks.
        list.compute_block_sizes();
        list.set_buffer_size(c.bytes);
        EXPECT_EQ(list.buffer_bytes_per_path, c.per_path);
        for (size_t g = 0; g < c.rows.size(); g++) EXPECT_EQ(list.groups[g].rows_per_buffer, c.rows[g]) << g;
        EXPECT_EQ(list.total_buffer_bytes, c.total);
    }
}

TEST(RaidGroups, BufferSizeKeepsTheRowsOfDatalessGroups) {
    RaidGroupList list = make_list({{0, 1}, {1, 1}});
    list.compute_block_sizes();
    // A group without a data path keeps even a stale row count, and the total below leaves it out:
    // 8 rows of 262144 on the one path of group 0 make 2097152.
    list.groups[1].rows_per_buffer = 7;
    list.set_buffer_size(2097152);
    EXPECT_EQ(list.groups[0].rows_per_buffer, 8u);
    EXPECT_EQ(list.groups[1].rows_per_buffer, 7u);
    EXPECT_EQ(list.total_buffer_bytes, 2097152u);
}

// ---- parity ----

// A RAID 3 group of `paths` paths with 64-byte-multiple blocks and buffers
// of `slots` slots, filled with random bytes.
struct ParityGroup {
    // Declared ahead of the group, so that the buffers in the group are destroyed before the
    // allocator that made them; members go in reverse order of declaration.
    AllocationContext context;
    MallocAllocator allocator;
    RaidGroup group{1};
    uint64_t slots;

    // Sets the sizes directly, without the list computing them, so blocks can be as small as 64
    // bytes. Equal seeds and shapes give equal contents, which makes each failure repeatable.
    ParityGroup(size_t paths, uint64_t block, uint64_t slot_count, uint32_t seed) : slots(slot_count) {
        group.block_bytes = block;
        group.rows_per_buffer = slot_count;
        std::mt19937_64 random(seed);
        for (size_t p = 0; p < paths; p++) {
            group.paths.emplace_back("", "00-", p);
            group.paths.back().buffer = allocator.allocate(context, 12, block * slot_count);
            unsigned char* data = group.paths.back().data();
            for (uint64_t i = 0; i < block * slot_count; i++) data[i] = static_cast<unsigned char>(random());
        }
    }

    // Copies the whole buffer, slots outside the range under test included, so that stray writes
    // show up when snapshots are compared.
    std::vector<unsigned char> bytes(size_t path) const {
        const unsigned char* data = group.paths[path].data();
        return std::vector<unsigned char>(data, data + group.block_bytes * slots);
    }
};

// Slots are numbered from the start of a path's buffer, one block each. first + count must not
// exceed parity_slots.
struct SlotRange {
    size_t paths;
    uint64_t block;
    uint64_t first;
    uint64_t count;
};

// The ranges cover a whole buffer, the first slot, the last slot and stretches inside. With two
// paths the parity is just the complement of the single data path.
const SlotRange parity_ranges[] = {
    {2, 64, 0, 1}, {3, 4096, 0, 4}, {3, 4096, 1, 2}, {5, 192, 3, 1}, {8, 128, 1, 3},
};
constexpr uint64_t parity_slots = 4;

TEST(RaidParity, XorParityIsTheComplementOfTheDataXorWithinTheRange) {
    for (const SlotRange& r : parity_ranges) {
        SCOPED_TRACE(testing::Message() << r.paths << " paths, slots " << r.first << "+" << r.count);
        ParityGroup pg(r.paths, r.block, parity_slots, 7);
        std::vector<std::vector<unsigned char>> before;
        // Taken before the parity is written, because both the data and the old parity bytes
        // outside the range are needed for the comparison.
        for (size_t p = 0; p < r.paths; p++) before.push_back(pg.bytes(p));
        pg.group.xor_parity(r.first, r.count);

        const size_t last = r.paths - 1;
        const std::vector<unsigned char> parity = pg.bytes(last);
        for (uint64_t i = 0; i < r.block * parity_slots; i++) {
            const uint64_t slot = i / r.block;
            unsigned char expected = before[last][i];
            if (slot >= r.first && slot < r.first + r.count) {
                // Starting from 0xFF makes the XOR of all paths, parity included, come to 0xFF.
                // For data bytes 0x0F and 0x33 the parity is 0xFF ^ 0x0F ^ 0x33 = 0xC3.
                expected = 0xFF;
                for (size_t p = 0; p < last; p++) expected ^= before[p][i];
            }
            ASSERT_EQ(parity[i], expected) << "byte " << i;
        }
        // The data paths are inputs and must come out unchanged.
        for (size_t p = 0; p < last; p++) EXPECT_EQ(pg.bytes(p), before[p]) << "data path " << p;
        EXPECT_EQ(pg.group.check_parity(r.first, r.count), 0);
    }
}

TEST(RaidParity, OneFlippedBitIsFoundAndRebuilt) {
    struct Flip {
        size_t path;       // a data path, capped at the last one
        bool parity_path;  // flip the parity path instead
        uint64_t byte;     // into the checked range; all ones: its last byte
        int bit;
    };
    const Flip flips[] = {
        {0, false, 0, 0},  {1, false, 63, 7}, {0, true, 0, 3},
        {0, false, 64, 1}, {1, true, 8, 5},   {0, false, ~uint64_t{0}, 6},
    };
    for (const SlotRange& r : parity_ranges) {
        for (const Flip& f : flips) {
            // The last path holds parity, so the highest data path is paths - 2. With two paths, a
            // flip aimed at path 1 lands on path 0.
            const size_t path = f.parity_path ? r.paths - 1 : std::min(f.path, r.paths - 2);
            const uint64_t range_bytes = r.count * r.block;
            // The offset is wrapped into the checked range, since a flip outside it would go
            // unnoticed. For block 192 and slot 3 the range starts at byte 576 and its last byte
            // is 767. With a range of 64 bytes, offset 64 wraps to 0.
            const uint64_t byte = r.first * r.block + (f.byte == ~uint64_t{0} ? range_bytes - 1 : f.byte % range_bytes);
            SCOPED_TRACE(testing::Message() << r.paths << " paths, flip path " << path << " byte " << byte);
            ParityGroup pg(r.paths, r.block, parity_slots, 11);
            pg.group.xor_parity(r.first, r.count);
            std::vector<std::vector<unsigned char>> good;
            // The reference is taken after the parity is written and before the flip, so it is the
            // state a rebuild has to restore.
            for (size_t p = 0; p < r.paths; p++) good.push_back(pg.bytes(p));

            pg.group.paths[path].data()[byte] ^= static_cast<unsigned char>(1u << f.bit);
            // check_parity reports a mismatch with this code. It says that the paths disagree but
            // not which one is wrong, so the path to rebuild is passed separately.
            EXPECT_EQ(pg.group.check_parity(r.first, r.count), 0x20000009);

            // A data path is restored from the other data paths and the parity. The path named
            // here is not a source, so its damaged byte does not matter.
            pg.group.rebuild_path(r.first, r.count, path);
            if (f.parity_path) {
                // The parity path is never rebuilt; the next write recomputes it.
                EXPECT_NE(pg.bytes(path), good[path]);
                pg.group.xor_parity(r.first, r.count);
            }
            for (size_t p = 0; p < r.paths; p++) EXPECT_EQ(pg.bytes(p), good[p]) << "path " << p;
            EXPECT_EQ(pg.group.check_parity(r.first, r.count), 0);
        }
    }
}

TEST(RaidParity, RebuildTouchesOnlyItsSlotsAndItsPath) {
    ParityGroup pg(4, 256, parity_slots, 3);
    // The parity covers the four slots, so the slots left alone later still have a valid parity to
    // disagree with.
    pg.group.xor_parity(0, parity_slots);
    std::vector<std::vector<unsigned char>> good;
    for (size_t p = 0; p < 4; p++) good.push_back(pg.bytes(p));
    // Lose path 2 entirely, then rebuild slots 1 and 2 only.
    std::memset(pg.group.paths[2].data(), 0x5A, 256 * parity_slots);
    pg.group.rebuild_path(1, 2, 2);
    const std::vector<unsigned char> rebuilt = pg.bytes(2);
    for (uint64_t i = 0; i < 256 * parity_slots; i++) {
        // Slots 1 and 2 of 256 bytes are bytes 256 to 767. The filler must survive on both sides.
        const bool inside = i >= 256 && i < 3 * 256;
        ASSERT_EQ(rebuilt[i], inside ? good[2][i] : 0x5A) << "byte " << i;
    }
    for (size_t p : {0, 1, 3}) EXPECT_EQ(pg.bytes(p), good[p]) << "path " << p;
    EXPECT_EQ(pg.group.check_parity(1, 2), 0);
    // Slot 0 of path 2 still holds the filler, so its parity no longer matches.
    EXPECT_EQ(pg.group.check_parity(0, 1), 0x20000009);
}

TEST(RaidParity, MismatchOutsideTheRangeIsNotSeen) {
    ParityGroup pg(3, 128, parity_slots, 5);
    // Parity is written for slots 1 and 2, so slots 0 and 3 keep random parity bytes from the
    // start.
    pg.group.xor_parity(1, 2);
    EXPECT_EQ(pg.group.check_parity(1, 2), 0);
    // An empty range has nothing to disagree and passes, even at slot 0, whose parity was not
    // computed.
    EXPECT_EQ(pg.group.check_parity(0, 0), 0);
    // The two flips sit right beside the checked range, bytes 128 to 383: byte 384 just after it
    // and byte 127 just before it. A range that is one byte too wide on either side would see
    // them.
    pg.group.paths[0].data()[128 * 3] ^= 1;  // slot 3
    pg.group.paths[1].data()[127] ^= 0x80;   // slot 0
    EXPECT_EQ(pg.group.check_parity(1, 2), 0);
    EXPECT_EQ(pg.group.check_parity(1, 3), 0x20000009);
}

TEST(RaidParity, SlotsPastABufferAreRefused) {
    ParityGroup pg(3, 128, parity_slots, 9);
    const std::vector<unsigned char> parity = pg.bytes(2);
    struct Case {
        uint64_t first;
        uint64_t count;
    };
    // The last two cases wrap: 1 + u64_max is 0 in 64 bits, so comparing first + count with the
    // slot count would let them through. The others run past the end, start at the end, or cross
    // it.
    const Case cases[] = {{0, 5}, {4, 1}, {3, 2}, {1, u64_max}, {u64_max, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count);
        EXPECT_EQ(failure_of([&] { pg.group.xor_parity(c.first, c.count); }).type, "InvalidParametersException");
        EXPECT_EQ(failure_of([&] { pg.group.rebuild_path(c.first, c.count, 0); }).type,
                  "InvalidParametersException");
        EXPECT_EQ(failure_of([&] { (void)pg.group.check_parity(c.first, c.count); }).type,
                  "InvalidParametersException");
    }
    // The refusal comes before any byte is written, so the parity is still the snapshot taken
    // above.
    EXPECT_EQ(pg.bytes(2), parity);
    // A path without a buffer is refused too.
    pg.group.paths[1].buffer.reset();
    // Missing buffers have to be found before the XOR starts; the parity path must not be left
    // half computed.
    EXPECT_EQ(failure_of([&] { pg.group.xor_parity(0, 1); }).type, "InvalidParametersException");
    EXPECT_EQ(pg.bytes(2), parity);
}

// ---- cursor ----

// A group of `data` data paths and `block` bytes per path; the cursor only
// reads those two.
RaidGroup cursor_group(uint64_t data, uint64_t block) {
    // Type 0 makes the number of data paths equal the number of paths, so the data count can be
    // given directly, whatever type a real group would have.
    RaidGroup group(0);
    for (uint64_t j = 0; j < data; j++) group.paths.emplace_back("", "00-", j);
    group.block_bytes = block;
    return group;
}

// Takes the cursor by value, so the caller's cursor stays where it was. The limit ends the walk if
// a faulty cursor never returns false.
std::vector<StripeRun> all_runs(StripeCursor cursor, size_t limit = 10000) {
    std::vector<StripeRun> runs;
    StripeRun run;
    while (runs.size() < limit && cursor.next(run)) runs.push_back(run);
    return runs;
}

// Turns a run into text so that two lists compare as strings and a failure shows them readably. A
// run over rows 0 and 1 that starts inside its unit reads {row 0 x2 pf block 0}.
std::string describe(const StripeRun& r) {
    return "{row " + std::to_string(r.first_row) + " x" + std::to_string(r.rows) + (r.partial_first ? " pf" : "") +
           (r.partial_last ? " pl" : "") + " block " + std::to_string(r.block) + "}";
}

std::string describe(const std::vector<StripeRun>& runs) {
    std::string text;
    for (const StripeRun& r : runs) text += describe(r);
    return text;
}

TEST(RaidStripeCursor, TheThreeShapesOfRuns) {
    // Two groups of two paths, 4096-byte blocks: U = 8192, R = 16384.
    constexpr uint64_t U = 8192, R = 16384;
    struct Case {
        const char* name;
        uint64_t group, max_rows, offset, stride, length, count;
        std::vector<StripeRun> runs;
    };
    // partial_first means that the block starts after the unit of the run's first row begins, and
    // partial_last that it ends before the unit of the last row does. Ten bytes from U - 5 put
    // five at the end of group 0 and five at the start of group 1, so group 0 is partial at the
    // front and group 1 at the back. The last request ends at 4 * R + 50, which reaches group 0 in
    // row 4 but not group 1.
    const Case cases[] = {
        {"10 bytes across the unit boundary, group 0", 0, 8, U - 5, 10, 10, 1, {{0, 1, true, false, 0}}},
        {"10 bytes across the unit boundary, group 1", 1, 8, U - 5, 10, 10, 1, {{0, 1, false, true, 0}}},
        {"two blocks in one row of group 0", 0, 8, 100, 7692, 500, 2,
         {{0, 1, true, true, 0}, {0, 1, true, false, 1}}},
        {"two blocks in one row, group 1 sees the second's tail", 1, 8, 100, 7692, 500, 2,
         {{0, 1, false, true, 1}}},
        {"five rows cut by two", 0, 2, 100, 4 * R - 50, 4 * R - 50, 1,
         {{0, 2, true, false, 0}, {2, 2, false, false, 0}, {4, 1, false, true, 0}}},
        {"five rows cut by two, group 1", 1, 2, 100, 4 * R - 50, 4 * R - 50, 1,
         {{0, 2, false, false, 0}, {2, 2, false, false, 0}}},
    };
    const RaidGroup group = cursor_group(2, 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripeCursor cursor(group, 2, c.group, c.max_rows, c.offset, c.stride, c.length, c.count);
        std::vector<StripeRun> runs = all_runs(cursor);
        // An empty run at the end only says the blocks ran out.
        if (!runs.empty() && runs.back().rows == 0) runs.pop_back();
        EXPECT_EQ(describe(runs), describe(c.runs));
        StripeRun run;
        // The walk above used a copy, so this cursor is still at its start. One call more than the
        // listed runs makes room for a possible empty run, after which next must keep returning
        // false.
        for (size_t i = 0; i < c.runs.size() + 1; i++) (void)cursor.next(run);
        EXPECT_FALSE(cursor.next(run));
    }
}

TEST(RaidStripeCursor, OneRunPerCallThenFalse) {
    const RaidGroup group = cursor_group(2, 4096);
    StripeCursor cursor(group, 2, 0, 8, 8192 - 5, 10, 10, 1);
    StripeRun run;
    ASSERT_TRUE(cursor.next(run));
    EXPECT_EQ(describe(run), describe(StripeRun{0, 1, true, false, 0}));
    EXPECT_FALSE(cursor.next(run));
    // The call that returns false also clears the run, so no values from the previous one linger.
    EXPECT_EQ(run.rows, 0u);
    EXPECT_FALSE(run.partial_first);
}

TEST(RaidStripeCursor, NothingToWalk) {
    const RaidGroup group = cursor_group(2, 4096);
    StripeRun run;
    // No blocks.
    StripeCursor none(group, 2, 0, 8, 0, 100, 100, 0);
    EXPECT_FALSE(none.next(run));
    // A group without data paths holds nothing, and the cursor must not spin.
    const RaidGroup dataless = cursor_group(0, 0);
    // Both the unit and the row size are zero here, so the cursor has to stop before dividing by
    // them or stepping by nothing.
    StripeCursor empty(dataless, 1, 0, 8, 0, 100, 100, 3);
    EXPECT_FALSE(empty.next(run));
    // Blocks that all miss the group: one empty run, then false.
    StripeCursor miss(group, 2, 1, 8, 0, 16384, 100, 3);
    // The three blocks start at multiples of 16384 and are 100 bytes long, so they stay in the
    // unit of group 0, while group 1 begins at 8192 in each row.
    ASSERT_TRUE(miss.next(run));
    EXPECT_EQ(run.rows, 0u);
    EXPECT_FALSE(miss.next(run));
}

TEST(RaidStripeCursor, JumpsStraightToTheRowOfTheNextBlock) {
    // Widely strided small blocks must not be reached by stepping row by row.
    constexpr uint64_t R = 16384;
    const RaidGroup group = cursor_group(2, 4096);
    struct Case {
        uint64_t offset, stride, length, count;
        uint64_t start_row;
        uint64_t row_after_first_run;
    };
    // The starting row is offset / R. After the first run the cursor stands at the row of the next
    // block: 5 + 1000 = 1005. In the last case the single byte at R - 1 belongs to group 1, so
    // group 0 has nothing in row 0 and moves on to row 1.
    const Case cases[] = {
        {5 * R + 3, 1000 * R, 10, 2, 5, 1005},  // the block ends inside the row
        {5 * R, 1000 * R, R / 2, 2, 5, 1005},   // the block ends with the unit
        {0, 7 * R + 1, 10, 3, 0, 7},
        {R - 1, 1, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.stride);
        StripeCursor cursor(group, 2, 0, 8, c.offset, c.stride, c.length, c.count);
        // The constructor already places the cursor at the row of the first block, before any call
        // to next.
        EXPECT_EQ(cursor.current_row, c.start_row);
        StripeRun run;
        ASSERT_TRUE(cursor.next(run));
        EXPECT_EQ(cursor.current_row, c.row_after_first_run);
    }
}

// The layout as a plain walk: rows in order, groups in a row, data paths in
// a group, block bytes of a path; each byte gets the next address.
struct ByteHome {
    // file_offset counts within the file of one path, not within the group or the whole address
    // range.
    uint64_t group, path, file_offset, row;
};

// The index into homes is the address. Groups are given as pairs of data paths and block bytes.
// With {3, 128} and {2, 192} a unit is 384 bytes, so address 400 is group 1, path 0, file offset
// 16, row 0.
struct LayoutModel {
    std::vector<ByteHome> homes;
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> unit_start;  // (group, row) -> address

    LayoutModel(const std::vector<std::pair<uint64_t, uint64_t>>& groups, uint64_t rows) {
        for (uint64_t r = 0; r < rows; r++)
            for (uint64_t g = 0; g < groups.size(); g++) {
                // Recorded before the bytes of the unit are added, while the size of homes is
                // still the address of its first byte.
                unit_start[{g, r}] = homes.size();
                for (uint64_t j = 0; j < groups[g].first; j++)
                    for (uint64_t k = 0; k < groups[g].second; k++)
                        homes.push_back({g, j, r * groups[g].second + k, r});
            }
    }
};

TEST(RaidStripeCursor, RunsMatchAByteWalkOfTheLayout) {
    struct Shape {
        std::vector<std::pair<uint64_t, uint64_t>> groups;  // (data paths, block bytes)
    };
    // In each shape the product of data paths and block bytes is the same for every group, such as
    // 3 * 128 = 2 * 192. The cursor relies on this, as it works with a single unit size.
    const Shape shapes[] = {
        {{{2, 64}}},
        {{{1, 128}, {1, 128}, {1, 128}}},
        {{{3, 128}, {2, 192}}},
        {{{4, 64}, {1, 256}, {2, 128}}},
    };
    struct Request {
        uint64_t offset, stride, length, count;
    };
    // Enough rows for the longest request in the smallest shape: there a row is 128 bytes, so the
    // model has 3072, and the last request ends at 300 + 40 * 61 = 2740.
    constexpr uint64_t rows = 24;
    for (const Shape& shape : shapes) {
        const uint64_t U = shape.groups[0].first * shape.groups[0].second;
        const uint64_t R = U * shape.groups.size();
        const LayoutModel model(shape.groups, rows);
        // The requests mix blocks longer than a row, tiny blocks with gaps, blocks that start on
        // or beside a unit boundary, and blocks that follow each other without a gap. The stride
        // is never below the length, so blocks do not overlap.
        const Request requests[] = {
            {0, R * 3, R * 3, 1},          {U - 1, 2, 2, 1},           {5, 40, 7, 30},
            {R - 3, R + 11, R + 6, 4},     {17, 3 * U, U, 5},          {U, U, U, 6},
            {1, 2 * R + 1, 2 * R, 3},      {300, 61, 61, 40},
        };
        for (const Request& q : requests) {
            // A limit of 1 cuts after each row, 2 leaves odd remainders, and 100 exceeds the 24
            // rows of the model, so it never cuts.
            for (uint64_t max_rows : {uint64_t{1}, uint64_t{2}, uint64_t{100}}) {
                for (uint64_t g = 0; g < shape.groups.size(); g++) {
                    SCOPED_TRACE(testing::Message() << shape.groups.size() << " groups, group " << g << ", request "
                                                    << q.offset << "/" << q.stride << "/" << q.length << "/"
                                                    << q.count << ", max rows " << max_rows);
                    const RaidGroup group = cursor_group(shape.groups[g].first, shape.groups[g].second);
                    StripeCursor cursor(group, shape.groups.size(), g, max_rows, q.offset, q.stride, q.length,
                                        q.count);
                    ASSERT_EQ(cursor.unit, U);
                    ASSERT_EQ(cursor.row_size, R);

                    // Expected: for each block in order, the rows of group g it touches.
                    std::vector<std::pair<uint64_t, uint64_t>> expected;  // (block, row)
                    for (uint64_t b = 0; b < q.count; b++) {
                        const uint64_t s = q.offset + q.stride * b;
                        for (uint64_t x = s; x < s + q.length; x++) {
                            ASSERT_LT(x, model.homes.size());
                            const ByteHome& h = model.homes[x];
                            if (h.group != g) continue;
                            // Comparing with the last entry is enough to avoid duplicates:
                            // addresses rise within a block, so its rows never go back. The block
                            // number is part of the pair because two blocks may touch the same
                            // row.
                            if (expected.empty() || expected.back() != std::make_pair(b, h.row))
                                expected.push_back({b, h.row});
                        }
                    }

                    // A copy taken before the walk must yield the same runs later, which shows
                    // that copies of a cursor do not share their position.
                    const StripeCursor replay = cursor;
                    const std::vector<StripeRun> runs = all_runs(cursor);
                    std::vector<std::pair<uint64_t, uint64_t>> got;
                    for (size_t i = 0; i < runs.size(); i++) {
                        const StripeRun& run = runs[i];
                        // An empty run is allowed as the last one, when the remaining blocks miss
                        // the group. Anywhere else it would make a caller stop or loop for
                        // nothing.
                        if (run.rows == 0) {
                            EXPECT_EQ(i + 1, runs.size()) << "an empty run before the end";
                            continue;
                        }
                        EXPECT_LE(run.rows, max_rows);
                        const uint64_t s = q.offset + q.stride * run.block;
                        const uint64_t e = s + q.length;
                        // The run spans from the start of the unit in its first row to the end of
                        // the unit in its last row. The flags tell whether the block really covers
                        // both ends.
                        const uint64_t us = model.unit_start.at({g, run.first_row});
                        const uint64_t ue = model.unit_start.at({g, run.first_row + run.rows - 1}) + U;
                        EXPECT_EQ(run.partial_first, s > us) << describe(run);
                        EXPECT_EQ(run.partial_last, e < ue) << describe(run);
                        // Runs are spread out into single rows, so the same expected list serves
                        // every value of max_rows.
                        for (uint64_t r = 0; r < run.rows; r++) got.push_back({run.block, run.first_row + r});
                    }
                    EXPECT_EQ(got, expected);
                    EXPECT_EQ(describe(all_runs(replay)), describe(runs));
                }
            }
        }
    }
}

TEST(RaidStripeCursor, BlockAddressesMatchTheLayout) {
    const std::vector<std::vector<std::pair<uint64_t, uint64_t>>> shapes = {
        {{2, 64}},
        {{3, 128}, {2, 192}},
        {{4, 64}, {1, 256}, {2, 128}},
    };
    constexpr uint64_t rows = 5;
    for (const auto& shape : shapes) {
        const LayoutModel model(shape, rows);
        for (uint64_t g = 0; g < shape.size(); g++) {
            const RaidGroup group = cursor_group(shape[g].first, shape[g].second);
            // The request is empty because block_address depends on the layout alone; this cursor
            // is never advanced.
            const StripeCursor cursor(group, shape.size(), g, 1, 0, 0, 0, 0);
            for (uint64_t r = 0; r < rows; r++)
                for (uint64_t j = 0; j < shape[g].first; j++) {
                    SCOPED_TRACE(testing::Message()
                                 << shape.size() << " groups, g " << g << " row " << r << " path " << j);
                    // The address is the start of the row, plus the units of the groups before,
                    // plus the blocks of the paths before. With {3, 128} and {2, 192}, group 1,
                    // row 1, path 1 lies at 768 + 384 + 192 = 1344.
                    const uint64_t address = cursor.block_address(r, j);
                    // Checks the last byte of the block, so the lookups below stay within the
                    // model.
                    ASSERT_LT(address + shape[g].second - 1, model.homes.size());
                    // The whole block of path j lies there, in file order.
                    for (uint64_t k : {uint64_t{0}, shape[g].second - 1}) {
                        const ByteHome& h = model.homes[address + k];
                        EXPECT_EQ(h.group, g);
                        EXPECT_EQ(h.path, j);
                        // Each row adds one block to the file of a path, so row r starts at r
                        // times the block size, without gaps for the other groups.
                        EXPECT_EQ(h.file_offset, r * shape[g].second + k);
                    }
                }
        }
    }
}

}  // namespace
}  // namespace raid_groups_test
