// Legacy RAID 0 and RAID 3 far memories keep a checksum per 4096-byte block
// beside every path file. Damage done on disk under them is never read back
// as data: a load raises, or, where a healthy RAID 3 group has one faulty
// path, returns the stored bytes rebuilt from parity; a path file that cannot
// be opened as the object's (cut, without its checksums, exchanged, renamed,
// another computation's) is put to the user, who is not there and so quits;
// the check before a resume is offered puts it to nobody.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid03_fixture.h"
#include "farmemory/raid0_fixture.h"
#include "farmemory/raid_descriptor.h"
#include "platform/memory/memory_allocator.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_test_util.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace raid_checksums_test {

using namespace kvp;
using Bytes = test::RaidBytes;
constexpr auto pattern = test::raid_pattern;
namespace fs = std::filesystem;

constexpr uint64_t kKey = 0x5eed;
constexpr uint64_t kBlock = 262144;  // of every group below: one row of a path file

enum class Shape { raid0, raid3 };

// RAID 0: two groups of one path each; RAID 3: one group of three paths,
// the last the parity path.
std::vector<test::Raid03Lane> lanes_of(Shape shape) {
    if (shape == Shape::raid0) return {{R03::RaidType::raid0, {"r0p"}}, {R03::RaidType::raid0, {"r0q"}}};
    return {{R03::RaidType::raid3, {"r3a", "r3b", "r3c"}}};
}

// As the fixture's, but the files in the folders stay: the tests open what
// an earlier descriptor kept.
R03::Parameters parameters_of(Shape shape, uint64_t key) {
    R03::Parameters parameters;
    parameters.lanes.clear();
    for (const test::Raid03Lane& lane : lanes_of(shape)) {
        for (const std::string& path : lane.paths) fs::create_directories(path);
        parameters.lanes.push_back(R03::LaneConfig{lane.type, lane.paths});
    }
    parameters.buffer_per_file = 1 << 20;
    parameters.raw_io = false;
    parameters.buffer_allocator.reset(std::make_unique<MallocAllocator>());
    parameters.seed = key;
    return parameters;
}

// No file of an earlier case or test is left under the paths.
void fresh_paths(Shape shape) {
    for (const test::Raid03Lane& lane : lanes_of(shape))
        for (const std::string& path : lane.paths) fs::remove_all(path);
}

// The path files of an object, group by group and path by path.
std::vector<std::string> path_files(Shape shape, const std::string& name) {
    std::vector<std::string> files;
    const auto lanes = lanes_of(shape);
    for (size_t g = 0; g < lanes.size(); g++)
        for (size_t j = 0; j < lanes[g].paths.size(); j++)
            files.push_back(R03::path_folder(lanes[g].paths[j], g, j) + "/" + name);
    return files;
}

std::string side_of(const std::string& file) { return file + ".checksums"; }

// Where the checksum of the block at `offset` of a path file lies in its side
// file.
uint64_t word_of(uint64_t offset) { return ChecksummedFile::owner_record_bytes + 4 * (offset >> 12); }

void exchange(const std::string& x, const std::string& y) {
    fs::rename(x, x + ".swap");
    fs::rename(y, x);
    fs::rename(x + ".swap", y);
}

// Three rows and a bit: every path file holds four rows.
uint64_t object_bytes(const RaidDescriptor& raid) {
    const RaidGroupList& groups = raid.groups();
    return 3 * groups.groups[0].row_bytes() * groups.groups.size() + 1000;
}

enum class Outcome {
    raises,   // the load raises the failure
    repairs,  // the load gives the stored bytes, rebuilt from parity
    quits,    // the failure menu meets the end of the input: exit code 1
};

struct DamageCase {
    const char* name;
    Shape shape;
    bool reopen;  // the objects are kept, damaged, then opened by name
    std::function<void()> damage;
    Outcome outcome;
    std::vector<std::string> shown;  // in the output
    const char* opened = "kqr_a.sf";
    uint64_t key = kKey;  // of the descriptor that opens
};

// In a child: objects a and b of the same size, the damage, then a load of
// all of a, reported on the output.
void run_case(const DamageCase& c) {
    Console::color_enabled = false;
    fresh_paths(c.shape);
    auto raid = std::make_unique<test::Raid03>(parameters_of(c.shape, kKey));
    const uint64_t size = object_bytes(*raid->descriptor);
    const Bytes a = pattern(size, 1), b = pattern(size, 2);
    std::unique_ptr<PersistentMemory> far = (*raid)->create(size, std::string("kqr_a.sf"));
    std::unique_ptr<PersistentMemory> other = (*raid)->create(size, std::string("kqr_b.sf"));
    far->store(a.data(), 0, size);
    other->store(b.data(), 0, size);
    if (c.reopen) {
        far->mark_kept(true);
        other->mark_kept(true);
        far.reset();
        other.reset();
        raid.reset();
    }
    c.damage();
    try {
        if (c.reopen) {
            raid = std::make_unique<test::Raid03>(parameters_of(c.shape, c.key));
            far = (*raid)->open(size, c.opened);
        }
        Bytes got(size);
        far->load(got.data(), 0, size);
        std::printf(got == a ? "\n[same]\n" : "\n[wrong]\n");
    } catch (const FileIO::FileException& e) {
        std::printf("\n[raised] %s | %s\n", e.message.c_str(), e.path.c_str());
    }
    std::fflush(stdout);
}

TEST(RaidChecksums, DamageOnDiskIsNeverReadBackAsData) {
    const auto r0 = path_files(Shape::raid0, "kqr_a.sf");
    const auto r3 = path_files(Shape::raid3, "kqr_a.sf");
    const auto r0b = path_files(Shape::raid0, "kqr_b.sf");
    const auto r3b = path_files(Shape::raid3, "kqr_b.sf");
    const std::string row1 = "Checksum Mismatch: Data Corruption at Offset [262,144, 266,240)";
    const std::string repaired = "An I/O Read Fault has been detected. Recovering from parity.";
    const std::string foreign = "Checksum Mismatch: The file belongs to another object: ";
    const auto flip = [](const std::string& file, uint64_t offset) {
        return [file, offset] { test::flip_file_byte(file, offset); };
    };
    const auto exchanged = [](std::vector<std::string> x, std::vector<std::string> y) {
        return [x, y] {
            for (size_t i = 0; i < x.size(); i++) {
                exchange(x[i], y[i]);
                exchange(side_of(x[i]), side_of(y[i]));
            }
        };
    };
    const DamageCase cases[] = {
        {"a flipped data byte", Shape::raid0, false, flip(r0[0], kBlock + 77), Outcome::raises, {row1, r0[0]}},
        {"a flipped byte in the second group", Shape::raid0, false, flip(r0[1], 2 * kBlock + 4100), Outcome::raises,
         {"Checksum Mismatch: Data Corruption at Offset [528,384, 532,480)", r0[1]}},
        {"a flipped checksum", Shape::raid0, false, flip(side_of(r0[0]), word_of(kBlock) + 1), Outcome::raises,
         {row1}},
        {"a flipped data byte", Shape::raid3, false, flip(r3[1], kBlock + 77), Outcome::repairs,
         {row1, repaired, "File: " + r3[1]}},
        {"a flipped parity byte", Shape::raid3, false, flip(r3[2], kBlock + 77), Outcome::repairs,
         {row1, repaired, "File: " + r3[2]}},
        // The two flips cancel in the parity: only the checksums see them.
        {"the same byte flipped on two data paths", Shape::raid3, false,
         [=] {
             test::flip_file_byte(r3[0], kBlock + 77);
             test::flip_file_byte(r3[1], kBlock + 77);
         },
         Outcome::raises, {row1, r3[0]}},
        {"a cut data file", Shape::raid0, false, [=] { fs::resize_file(r0[0], kBlock); }, Outcome::quits,
         {"Incomplete Read", "A Raid-File operation has failed."}},
        {"a cut data file", Shape::raid3, false, [=] { fs::resize_file(r3[0], kBlock); }, Outcome::repairs,
         {"Incomplete Read", repaired}},
        {"a cut data file", Shape::raid0, true, [=] { fs::resize_file(r0[1], kBlock); }, Outcome::quits,
         {"The file is shorter than its object.", r0[1]}},
        {"a cut checksum file", Shape::raid0, true, [=] { fs::resize_file(side_of(r0[0]), word_of(4096)); },
         Outcome::quits, {"The file is shorter than its object.", r0[0]}},
        {"a deleted checksum file", Shape::raid0, true, [=] { fs::remove(side_of(r0[0])); }, Outcome::quits,
         {"Unable to open file.", side_of(r0[0])}},
        {"a deleted checksum file", Shape::raid3, true, [=] { fs::remove(side_of(r3[1])); }, Outcome::quits,
         {"Unable to open file.", "This raid group can tolerate 1 more failure."}},
        {"two objects exchanged", Shape::raid0, true, exchanged(r0, r0b), Outcome::quits,
         {foreign + "kqr_b.sf of 1,573,864 bytes, place 0", side_of(r0[0])}},
        {"two objects exchanged", Shape::raid3, true, exchanged(r3, r3b), Outcome::quits,
         {foreign + "kqr_b.sf"}},
        {"an object renamed on every path", Shape::raid0, true,
         [=] {
             for (const std::string& file : r0) {
                 const std::string to = fs::path(file).parent_path().string() + "/kqr_c.sf";
                 fs::rename(file, to);
                 fs::rename(side_of(file), side_of(to));
             }
         },
         Outcome::quits, {foreign + "kqr_a.sf"}, "kqr_c.sf"},
        {"a damaged object record", Shape::raid0, true, flip(side_of(r0[1]), 45), Outcome::quits,
         {"Checksum Mismatch: The object record is damaged or was written by another computation."}},
        {"another computation's files", Shape::raid3, true, [] {}, Outcome::quits,
         {"Checksum Mismatch: The object record is damaged or was written by another computation."}, "kqr_a.sf",
         kKey + 1},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.shape == Shape::raid0 ? ", RAID 0" : ", RAID 3") +
                     (c.reopen ? ", opened again" : ", live"));
        const test::ChildResult child = test::run_in_child([&c] { run_case(c); });
        const std::string& out = child.output;
        EXPECT_EQ(out.find("[wrong]"), std::string::npos) << out;
        for (const std::string& text : c.shown) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        switch (c.outcome) {
            case Outcome::raises:
                EXPECT_EQ(child.exit_code, 0) << out;
                EXPECT_NE(out.find("[raised] "), std::string::npos) << out;
                break;
            case Outcome::repairs:
                EXPECT_EQ(child.exit_code, 0) << out;
                EXPECT_NE(out.find("[same]"), std::string::npos) << out;
                EXPECT_EQ(out.find("parity mismatch"), std::string::npos) << out;
                break;
            case Outcome::quits:
                EXPECT_EQ(child.exit_code, 1) << out;
                EXPECT_EQ(out.find("[same]"), std::string::npos) << out;
                EXPECT_EQ(out.find("[raised]"), std::string::npos) << out;
                break;
        }
    }
}

// A store reads the partly covered rows it merges into: a damaged one stops
// it before anything is written, so the damage is never sealed with a fresh
// checksum.
TEST(RaidChecksums, AStoreNeverSealsOverADamagedRow) {
    fresh_paths(Shape::raid0);
    test::Raid03 raid(parameters_of(Shape::raid0, kKey));
    const uint64_t size = object_bytes(*raid.descriptor);
    const uint64_t row = raid->groups().groups[0].row_bytes() * 2;
    const Bytes data = pattern(size, 3);
    auto far = raid->create(size, std::string("kqr_a.sf"));
    far->store(data.data(), 0, size);
    test::flip_file_byte(path_files(Shape::raid0, "kqr_a.sf")[0], kBlock + 77);

    const auto raised = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const FileIO::FileException& e) {
            return e.message;
        }
        return std::string();
    };
    const unsigned char one = 0xA5;
    EXPECT_EQ(raised([&] { far->store(&one, row + 100, 1); }),
              "Checksum Mismatch: Data Corruption at Offset [262,144, 266,240)");
    Bytes got(row);
    EXPECT_NE(raised([&] { far->load(got.data(), row, row); }), "");
    // The rows the damage does not touch still read back.
    far->load(got.data(), 0, row);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

// What parity alone checks stays checked: bytes no checksum covers (written
// behind the far memory's back into a row it never stored) make the parity
// disagree.
TEST(RaidChecksums, BytesNoChecksumCoversMeetTheParityCheck) {
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        fresh_paths(Shape::raid3);
        test::Raid03 raid(parameters_of(Shape::raid3, kKey));
        const uint64_t size = object_bytes(*raid.descriptor);
        auto far = raid->create(size, std::string("kqr_a.sf"));
        test::write_file_byte(path_files(Shape::raid3, "kqr_a.sf")[0], kBlock + 9, 0x33);
        Bytes got(size);
        far->load(got.data(), 0, size);
        std::printf("went on\n");
    });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("A parity mismatch has been detected."), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("went on"), std::string::npos);
}

// A checkpoint keeps an object by renaming it: every path file moves with
// its checksum file, which then names the new object; the kept files open
// under the new name only.
TEST(RaidChecksums, ARenameCarriesTheChecksumsToTheNewName) {
    for (const Shape shape : {Shape::raid0, Shape::raid3}) {
        SCOPED_TRACE(shape == Shape::raid0 ? "RAID 0" : "RAID 3");
        uint64_t size = 0;
        const Bytes data = pattern(2000000, 4);
        fresh_paths(shape);
        {
            test::Raid03 raid(parameters_of(shape, kKey));
            size = object_bytes(*raid.descriptor);
            auto far = raid->create(size);
            const std::string live = far->name();
            far->store(data.data(), 0, size);
            far->rename("kqr_checkpoint1_0_x.sf", true);
            for (const std::string& file : path_files(shape, "kqr_checkpoint1_0_x.sf")) {
                EXPECT_TRUE(fs::is_regular_file(file)) << file;
                EXPECT_TRUE(fs::is_regular_file(side_of(file))) << file;
            }
            for (const std::string& file : path_files(shape, live)) {
                EXPECT_FALSE(fs::exists(file)) << file;
                EXPECT_FALSE(fs::exists(side_of(file))) << file;
            }
            far->mark_kept(true);
        }
        test::Raid03 again(parameters_of(shape, kKey));
        auto far = again->open(size, "kqr_checkpoint1_0_x.sf");
        Bytes got(size);
        far->load(got.data(), 0, size);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
        // Writable again under another name, checked as before.
        far->rename("kqr_checkpoint2_0_x.sf", false);
        const unsigned char one = 0x5A;
        far->store(&one, 17, 1);
        far->load(got.data(), 0, size);
        EXPECT_EQ(got[17], 0x5A);
        far.reset();
        // Released, the object takes its checksum files with it.
        for (const std::string& file : path_files(shape, "kqr_checkpoint2_0_x.sf")) {
            EXPECT_FALSE(fs::exists(file)) << file;
            EXPECT_FALSE(fs::exists(side_of(file))) << file;
        }
    }
}

// Objects a and b (patterns 5 and 6) kept under the paths; their size.
uint64_t keep_two_objects(Shape shape) {
    fresh_paths(shape);
    test::Raid03 raid(parameters_of(shape, kKey));
    const uint64_t size = object_bytes(*raid.descriptor);
    auto a = raid->create(size, std::string("kqr_a.sf"));
    auto b = raid->create(size, std::string("kqr_b.sf"));
    a->store(pattern(size, 5).data(), 0, size);
    b->store(pattern(size, 6).data(), 0, size);
    a->mark_kept(true);
    b->mark_kept(true);
    return size;
}

// One path of a RAID 3 group holding another object's files: the user flags
// it, and the object is read from the other paths and the parity.
TEST(RaidChecksums, AForeignPathFileOfARaid3GroupCanBeFlaggedAndRebuilt) {
    const auto a = path_files(Shape::raid3, "kqr_a.sf");
    const auto b = path_files(Shape::raid3, "kqr_b.sf");
    const uint64_t size = keep_two_objects(Shape::raid3);
    exchange(a[1], b[1]);
    exchange(side_of(a[1]), side_of(b[1]));
    test::Raid03 raid(parameters_of(Shape::raid3, kKey));
    test::ConsoleCapture capture("1\n", false);
    auto far = raid->open(size, "kqr_a.sf");
    EXPECT_NE(capture.output().find("The file belongs to another object: kqr_b.sf"), std::string::npos)
        << capture.output();
    EXPECT_EQ(raid->groups().groups[0].paths[1].status, -1);
    Bytes got(size);
    far->load(got.data(), 0, size);
    EXPECT_EQ(got, pattern(size, 5));
    // Released, the object takes its files on the healthy paths with it; the
    // flagged path's file is another object's, and stays.
    far.reset();
    EXPECT_FALSE(fs::exists(a[0]));
    EXPECT_FALSE(fs::exists(a[2]));
    EXPECT_TRUE(fs::exists(a[1]));
}

// A path flagged as failed while an object lived still holds that object's
// file: released, the object takes it too, and nothing of another object.
TEST(RaidChecksums, AReleasedObjectTakesItsFileOnAFlaggedPath) {
    const auto a = path_files(Shape::raid3, "kqr_a.sf");
    const auto b = path_files(Shape::raid3, "kqr_b.sf");
    const uint64_t size = keep_two_objects(Shape::raid3);
    test::Raid03 raid(parameters_of(Shape::raid3, kKey));
    raid->groups().groups[0].paths[1].status = -1;  // flagged before the resume opens it
    raid->groups().groups[0].failed_paths++;
    {
        auto far = raid->open(size, "kqr_a.sf");
        Bytes got(size);
        far->load(got.data(), 0, size);
        EXPECT_EQ(got, pattern(size, 5));
    }
    for (const std::string& path : a) EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : a) EXPECT_FALSE(fs::exists(side_of(path))) << path;
    for (const std::string& path : b) EXPECT_TRUE(fs::exists(path)) << path;
}

// A RAID 3 object resumed without one path's data file: flagged, rebuilt,
// renamed as a checkpoint renames it, then released. Its side file on that
// path goes with it; one of another object put under its name stays.
TEST(RaidChecksums, AFlaggedPathThatLostItsDataFileLeavesNoSideFileOfTheObject) {
    const auto a = path_files(Shape::raid3, "kqr_a.sf");
    const auto b = path_files(Shape::raid3, "kqr_b.sf");
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "another object's side file" : "the object's own side file");
        const uint64_t size = keep_two_objects(Shape::raid3);
        fs::remove(a[1]);
        if (foreign) fs::copy_file(side_of(b[1]), side_of(a[1]), fs::copy_options::overwrite_existing);
        const std::string kept = test::read_file_bytes(side_of(a[1]));
        test::Raid03 raid(parameters_of(Shape::raid3, kKey));
        {
            test::ConsoleCapture capture("1\n", false);
            auto far = raid->open(size, "kqr_a.sf");
            EXPECT_EQ(raid->groups().groups[0].paths[1].status, -1) << capture.output();
            Bytes got(size);
            far->load(got.data(), 0, size);
            EXPECT_EQ(got, pattern(size, 5));
            far->rename("kqr_c.sf", true);
        }
        for (const std::string& path : path_files(Shape::raid3, "kqr_c.sf")) EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_EQ(fs::exists(side_of(a[1])), foreign);
        if (foreign) {
            EXPECT_EQ(test::read_file_bytes(side_of(a[1])), kept);
        }
        for (const std::string& path : b) EXPECT_TRUE(fs::exists(path) && fs::exists(side_of(path))) << path;
    }
}

// The files under the paths of a shape, by path, with their bytes.
std::map<std::string, std::string> files_under(Shape shape) {
    std::map<std::string, std::string> files;
    for (const test::Raid03Lane& lane : lanes_of(shape)) {
        for (const std::string& path : lane.paths) {
            for (const auto& entry : fs::recursive_directory_iterator(path)) {
                if (entry.is_regular_file()) files[entry.path().string()] = test::read_file_bytes(entry.path().string());
            }
        }
    }
    return files;
}

// The check a resume makes before it is offered opens kept objects through
// the framework's check allocator: a path file that does not open is put to
// nobody. Beyond what its group rebuilds, the open raises naming that file;
// within it (one path of a RAID 3 group, across all the objects of the
// check) the object opens and reads its stored bytes. Either way every file
// stays as it was, those opened before the failure too.
TEST(RaidCheckAllocator, APathFileThatDoesNotOpenRaisesBeyondWhatTheGroupRebuildsAndAsksNobody) {
    const auto a0 = path_files(Shape::raid0, "kqr_a.sf");
    const auto b0 = path_files(Shape::raid0, "kqr_b.sf");
    const auto a3 = path_files(Shape::raid3, "kqr_a.sf");
    const auto b3 = path_files(Shape::raid3, "kqr_b.sf");
    const auto cut = [](const std::string& file) { fs::resize_file(file, kBlock); };
    const auto removed = [](const std::string& file) {
        fs::remove(file);
        fs::remove(side_of(file));
    };
    struct Case {
        const char* name;
        Shape shape;
        std::function<void()> damage;
        std::string raised;  // the file the open names; empty: both objects open
    };
    const Case cases[] = {
        // The second group's: the first group's files were opened by then.
        {"a path file cut short", Shape::raid0, [=] { cut(a0[1]); }, a0[1]},
        {"a path file removed", Shape::raid0, [=] { removed(a0[1]); }, a0[1]},
        {"another object's path file", Shape::raid0,
         [=] {
             exchange(a0[1], b0[1]);
             exchange(side_of(a0[1]), side_of(b0[1]));
         },
         side_of(a0[1])},
        {"one path file cut short", Shape::raid3, [=] { cut(a3[0]); }, ""},
        {"one path file removed", Shape::raid3, [=] { removed(a3[1]); }, ""},
        {"another object's path file", Shape::raid3,
         [=] {
             exchange(a3[2], b3[2]);
             exchange(side_of(a3[2]), side_of(b3[2]));
         },
         ""},
        {"two path files cut short", Shape::raid3,
         [=] {
             cut(a3[0]);
             cut(a3[2]);
         },
         a3[2]},
        {"two path files removed", Shape::raid3,
         [=] {
             removed(a3[1]);
             removed(a3[2]);
         },
         a3[2]},
        // The group lost a path for a: b cannot lose another.
        {"two objects' files on different paths", Shape::raid3,
         [=] {
             removed(a3[0]);
             removed(b3[1]);
         },
         b3[1]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.shape == Shape::raid0 ? ", RAID 0" : ", RAID 3"));
        const uint64_t size = keep_two_objects(c.shape);
        c.damage();
        const auto before = files_under(c.shape);
        test::ConsoleCapture capture("", false);
        {
            LegacyR03Settings settings(parameters_of(c.shape, kKey));
            AllocationContext context;
            const std::unique_ptr<FileAllocator> check = settings.create_check_allocator(context);
            ASSERT_NE(check, nullptr);
            std::string raised;
            try {
                for (const char* name : {"kqr_a.sf", "kqr_b.sf"}) {
                    std::unique_ptr<PersistentMemory> far = check->open(size, name);
                    far->mark_kept(true);
                    Bytes got(size);
                    far->load(got.data(), 0, size);
                    EXPECT_TRUE(got == pattern(size, name[4] == 'a' ? 5 : 6)) << name;
                }
            } catch (const FileIO::FileException& e) {
                raised = e.path;
            }
            EXPECT_EQ(raised, c.raised);
        }
        EXPECT_EQ(capture.output().find("A Raid-File operation has failed."), std::string::npos) << capture.output();
        EXPECT_EQ(capture.output().find("option"), std::string::npos) << capture.output();
        EXPECT_TRUE(files_under(c.shape) == before);
    }
}

// Nothing is read through it: its path buffers are the least a path takes.
TEST(RaidCheckAllocator, HasTheSmallestPathBuffers) {
    fresh_paths(Shape::raid3);
    R03::Parameters parameters = parameters_of(Shape::raid3, kKey);
    parameters.buffer_per_file = 16 << 20;
    LegacyR03Settings settings(parameters);
    AllocationContext context;
    const std::unique_ptr<FileAllocator> check = settings.create_check_allocator(context);
    const auto* descriptor = dynamic_cast<const RaidDescriptor*>(check.get());
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(descriptor->ready());
    // Each path's 1 MiB and a checksum word per 4096 bytes of it.
    EXPECT_EQ(descriptor->total_buffer_bytes(), 3 * (uint64_t(1 << 20) + 1024));
    EXPECT_LT(descriptor->total_buffer_bytes(), settings.io_buffer_bytes());
}

// The resume's own opening still asks: a RAID 0 group has no path to spare,
// so flagging (1) and rebuilding (2) are refused, a re-attempt (0) meets the
// same missing file, and only quitting (3) ends it, leaving the files.
TEST(RaidChecksums, AnOpenOnARaid0GroupThatLostAPathFileOffersOnlyReattemptOrQuit) {
    const auto a = path_files(Shape::raid0, "kqr_a.sf");
    const test::ChildResult child = test::run_in_child(
        [a] {
            Console::color_enabled = false;
            const uint64_t size = keep_two_objects(Shape::raid0);
            fs::remove(a[1]);
            test::Raid03 raid(parameters_of(Shape::raid0, kKey));
            raid->open(size, "kqr_a.sf");
            std::printf("went on\n");
        },
        "1\n2\n0\n3\n");
    EXPECT_EQ(child.exit_code, 1) << child.output;
    EXPECT_EQ(test::count_of(child.output, "A Raid-File operation has failed."), 2u) << child.output;
    EXPECT_NE(child.output.find("This raid group can tolerate 0 more failures."), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("went on"), std::string::npos) << child.output;
    EXPECT_TRUE(fs::exists(a[0]));
    EXPECT_TRUE(fs::exists(side_of(a[1])));
}

}  // namespace raid_checksums_test
