/*
 * Puts the two far memory frameworks, disk-raid0 and legacy-r03, through the interface they share:
 * buffer size, default tuning, validity, summary and config record. The legacy settings are built
 * in two ways, field by field and from the words of a command line, where the helpers turn a
 * refusal into one comparable string. The later tests put frameworks into a holder, by
 * option_swap, by replace or by reading a config, and check what it owns afterwards. A failed
 * option or read must leave the holder's framework as it was, and the holder's seed reaches the
 * framework it takes in. The tests make folders and files by relative names, so they write into
 * the current directory.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "farmemory/swap_option_refusal.h"
#include "platform/memory/memory_allocator.h"
#include "support/console_capture.h"

namespace {

using namespace kvp;
using kvp::test::failure_of;
using kvp::test::keys_of;
using kvp::test::parse;
using kvp::test::through_text;

// Checks nothing, so the tests can also build groups the frameworks must refuse, such as a RAID 3
// group with one path or a type outside the enum.
R03::LaneConfig make_group(R03::RaidType type, std::vector<std::string> paths) {
    return R03::LaneConfig{type, std::move(paths)};
}

constexpr R03::RaidType kRaid0 = R03::RaidType::raid0;
constexpr R03::RaidType kRaid3 = R03::RaidType::raid3;

// An argument list positioned at its first argument (after the program name).
struct Arguments {
    // The order of these three members matters. C++ initialises them as declared, and each is
    // built from the one above it: pointers holds the c_str() of the strings in texts, and list is
    // given pointers.data(). With pointers declared first, pointers_of would read a vector that
    // does not exist yet. Changing texts or pointers after construction can leave the later
    // members pointing at freed memory.
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    CommandLine::ArgumentList list;

    explicit Arguments(std::vector<std::string> arguments)
        : texts(with_program(std::move(arguments))), pointers(pointers_of(texts)),
          list(static_cast<int>(pointers.size()), pointers.data()) {}

    // The program name takes index 0, so the caller's first word is at index 1. Index checks on
    // the list have to count it.
    static std::vector<std::string> with_program(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "kalvenor");
        return arguments;
    }
    // The strings come by reference because the returned pointers lead into them. Taken by value,
    // the copy would die on return and leave each pointer dangling.
    static std::vector<const char*> pointers_of(const std::vector<std::string>& texts) {
        std::vector<const char*> pointers;
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        return pointers;
    }
};

// The swap folders a command line names, made in the test's folder.
void make_folders(const std::vector<std::string>& folders) {
    // An existing folder is no error for create_directories, so a test may name the same folder
    // again in a later call.
    for (const std::string& folder : folders) std::filesystem::create_directories(folder);
}

// Reduces a run of the option parser to one string: empty when it succeeds, otherwise the
// exception's type, a colon and its message, so one comparison covers both. The settings made on
// success are dropped at once. An exception of neither caught kind passes through and fails the
// test.
std::string command_line_failure(std::vector<std::string> arguments) {
    Arguments args(std::move(arguments));
    try {
        LegacyR03Settings::from_arguments(args.list);
    } catch (const CommandLine::CommandLineException& e) {
        return std::string("CommandLineException: ") + e.what();
    } catch (const StringException& e) {
        return std::string(e.get_typename()) + ": " + e.message;
    }
    return "";
}

TEST(FarMemoryFramework, IoBufferBytes) {
    struct Case {
        size_t lanes;
        uint64_t buffer;
        bool checksums;
        uint64_t expected;
    };
    // The disk settings keep their default interleave width, and the expected figures follow from
    // blocks of 256 KiB: a 64 MiB lane buffer holds 256 of them, and a 4-byte checksum each adds
    // 1024 bytes a lane. Two lanes therefore add 2048, and no lanes need nothing, whatever the
    // buffer size says.
    const Case cases[] = {
        {2, 67108864, true, 134219776},  // 134217728 + 4 x 512 blocks
        {2, 67108864, false, 134217728},
        {1, 67108864, true, 67108864 + 1024},
        {0, 67108864, true, 0},
    };
    for (const Case& c : cases) {
        DiskRaid0Settings disk;
        disk.parameters.lanes.resize(c.lanes);
        disk.parameters.buffer_per_lane = c.buffer;
        disk.parameters.checksums = c.checksums;
        EXPECT_EQ(disk.io_buffer_bytes(), c.expected) << c.lanes << " " << c.checksums;
    }

    LegacyR03Settings legacy;
    // Far under the least size a path gets, so the figure expected below also shows that the size
    // is raised before it is counted.
    legacy.parameters.buffer_per_file = 1000;
    legacy.parameters.lanes = {make_group(kRaid3, {"a", "b", "c"}), make_group(kRaid0, {"d"})};
    // Every path, parity ones too, the least 1 MiB a path in whole rows: 4
    // of the RAID 3 group's 256 KiB blocks, 2 of the other's 512 KiB; and
    // 4 bytes per 4096 of them for the checksums.
    const uint64_t rows = 3u * 4 * 262144 + 2 * 524288;
    // In numbers, the three RAID 3 paths take 3145728 bytes and the single path 1048576, so rows
    // is 4194304. Four bytes per 4096 is one part in 1024, which adds 4096 and makes 4198400.
    EXPECT_EQ(legacy.io_buffer_bytes(), rows + rows / 1024);
    legacy.parameters.lanes.clear();
    EXPECT_EQ(legacy.io_buffer_bytes(), 0u);
}

TEST(FarMemoryFramework, DefaultTuning) {
    DiskRaid0Settings disk;
    // A default-made DiskRaid0Settings has one lane, and the figure is 1 MiB a lane, so four lanes
    // give 4 MiB.
    EXPECT_EQ(disk.default_tuning().bytes_per_seek, 1048576u);
    disk.parameters.lanes.resize(4);
    EXPECT_EQ(disk.default_tuning().bytes_per_seek, 4194304u);
    EXPECT_EQ(disk.default_tuning().parallel_access, ParallelAccessMode::none);

    struct Case {
        std::vector<R03::LaneConfig> lanes;
        uint64_t expected;
    };
    // The legacy figure is lanes times data paths times 1 MiB. A RAID 3 group of three paths has
    // two data paths, as one holds parity, and that two counts for both lanes in the first case
    // although the second lane has a single path. A RAID 3 group without paths would come to less
    // than one data path, hence the floor of 1 there.
    const Case cases[] = {
        {{make_group(kRaid3, {"a", "b", "c"}), make_group(kRaid0, {"d"})}, 4194304},  // 2 lanes x 2 data paths
        {{make_group(kRaid0, {"a", "b", "c"})}, 3145728},
        {{make_group(kRaid3, {})}, 1048576},  // a data path count of at least 1
        {{}, 4096},                           // 0 raised to the least
    };
    for (const Case& c : cases) {
        LegacyR03Settings legacy;
        legacy.parameters.lanes = c.lanes;
        EXPECT_EQ(legacy.default_tuning().bytes_per_seek, c.expected) << c.lanes.size();
        // The flag has to be false on computed tuning, because option_swap leaves a tuning alone
        // when it is set.
        EXPECT_FALSE(legacy.default_tuning().user_set);
    }
}

TEST(FarMemoryFramework, Validity) {
    DiskRaid0Settings disk;
    EXPECT_TRUE(disk.is_valid());
    disk.parameters.lanes.clear();
    EXPECT_FALSE(disk.is_valid());

    struct Case {
        std::vector<R03::LaneConfig> lanes;
        bool valid;
    };
    // A RAID 0 group needs one path and a RAID 3 group two, data and parity. What counts is the
    // number of entries, so a path of no characters still counts as one. A single bad group spoils
    // the whole set, as the last case shows with a good group in front of it.
    const Case cases[] = {
        {{}, false},
        {{make_group(kRaid0, {""})}, true},
        {{make_group(kRaid0, {})}, false},
        {{make_group(kRaid3, {"a"})}, false},
        {{make_group(kRaid3, {"a", "b"})}, true},
        {{make_group(kRaid0, {"a"}), make_group(kRaid3, {"b"})}, false},
    };
    for (const Case& c : cases) {
        LegacyR03Settings legacy;
        legacy.parameters.lanes = c.lanes;
        EXPECT_EQ(legacy.is_valid(), c.valid) << c.lanes.size();
    }

    // A type outside the two is an error when met before an invalid lane.
    LegacyR03Settings legacy;
    legacy.parameters.lanes = {make_group(static_cast<R03::RaidType>(7), {"a"}), make_group(kRaid0, {})};
    auto failure = failure_of([&] { (void)legacy.is_valid(); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "Invalid Raid Type");
    // The same two lanes the other way round. Lanes are judged in order and the first invalid one
    // ends the check with false, so the unknown type behind it is not reached and nothing is
    // thrown.
    legacy.parameters.lanes = {make_group(kRaid0, {}), make_group(static_cast<R03::RaidType>(7), {"a"})};
    EXPECT_FALSE(legacy.is_valid());
}

TEST(FarMemoryFramework, SwapOptionBuildsLegacyLanes) {
    make_folders({"a", "b", "c", "x", "y:z", "w"});
    Arguments raid0_args({"-swap:raid0", "a", "b", "c"});
    auto settings = LegacyR03Settings::from_arguments(raid0_args.list);
    EXPECT_EQ(raid0_args.list.current_index(), raid0_args.list.size());  // the rest of the line is taken
    // With raid0 each path becomes a lane of its own, so three paths make three lanes of one path.
    // With raid3, further down, the paths share a single lane, since parity is kept across them.
    ASSERT_EQ(settings->parameters.lanes.size(), 3u);
    const char* const paths[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(settings->parameters.lanes[i].type, kRaid0);
        EXPECT_EQ(settings->parameters.lanes[i].paths, std::vector<std::string>{paths[i]});
    }
    // The record's other fields are the defaults.
    EXPECT_EQ(settings->parameters.buffer_per_file, 67108864u);
    EXPECT_TRUE(settings->parameters.raw_io);
    EXPECT_TRUE(settings->parameters.buffer_allocator);

    Arguments raid3_args({"-swap:raid3", "x/", "y:z", "w"});
    settings = LegacyR03Settings::from_arguments(raid3_args.list);
    ASSERT_EQ(settings->parameters.lanes.size(), 1u);
    EXPECT_EQ(settings->parameters.lanes[0].type, kRaid3);
    // The trailing slash and the colon must survive: a path is neither normalised nor split.
    EXPECT_EQ(settings->parameters.lanes[0].paths, (std::vector<std::string>{"x/", "y:z", "w"}));  // kept whole

    // The paths end at the next option, which is left for its own table.
    Arguments before_option({"-swap:raid0", "a", "b", "-o", "c", "-od:0"});
    settings = LegacyR03Settings::from_arguments(before_option.list);
    // Counted with the program name: 0 is the program, 1 the option, 2 and 3 the paths "a" and
    // "b", and 4 is "-o". The "c" behind it must not become a third lane.
    EXPECT_EQ(before_option.list.current_index(), 4u);  // on "-o"
    ASSERT_EQ(settings->parameters.lanes.size(), 2u);
    EXPECT_EQ(settings->parameters.lanes[1].paths, std::vector<std::string>{"b"});
}

// A folder that is not there, or is no folder, is refused by its path before
// any settings are made; the first such path is named.
TEST(FarMemoryFramework, SwapOptionRefusesFoldersThatCannotBeUsed) {
    make_folders({"a"});
    // Opening the stream creates an empty regular file, and the temporary closes it at the end of
    // the statement. It is the path that exists but is no folder.
    ASSERT_TRUE(std::ofstream("plain").good());
    EXPECT_EQ(command_line_failure({"-swap:raid0", "missing"}),
              "InvalidParametersException: The swap folder \"missing\" cannot be used: it does not exist.");
    // "a" exists and passes, so the message has to name the second path and say nothing of
    // "absent" behind it.
    EXPECT_EQ(command_line_failure({"-swap:raid3", "a", "missing/deeper", "absent"}),
              "InvalidParametersException: The swap folder \"missing/deeper\" cannot be used: it does not exist.");
    EXPECT_EQ(command_line_failure({"-swap:raid0", "a", "plain"}),
              "InvalidParametersException: The swap folder \"plain\" cannot be used: it is not a folder.");
    // An option right after it is no folder either: no path was given.
    EXPECT_EQ(command_line_failure({"-swap:raid0", "-o", "a"}),
              "InvalidParametersException: " + test::swap_without_folders_text("-swap:raid0"));
    // One good folder before the next option is enough; here "-o" merely ends the paths.
    EXPECT_EQ(command_line_failure({"-swap:raid0", "a", "-o"}), "");
}

TEST(FarMemoryFramework, SwapOptionErrors) {
    // This test has made no folder yet. In an empty working directory these refusals can therefore
    // only come out if the mode and the number of folders are judged before the folders are looked
    // up on disk.
    EXPECT_EQ(command_line_failure({"-swap:raid3", "a"}), "InvalidParametersException: " + test::swap_raid3_one_folder_text);
    EXPECT_EQ(command_line_failure({"-swap:raid5", "a"}), "InvalidParametersException: " + test::swap_unknown_mode_text("raid5"));
    EXPECT_EQ(command_line_failure({"-swap", "a"}), "InvalidParametersException: " + test::swap_unknown_mode_text(""));
    // Without folders the refusal says what the option takes, whatever its mode.
    for (const char* option : {"-swap:raid0", "-swap:raid3", "-swap:raid5"}) {
        EXPECT_EQ(command_line_failure({option}), "InvalidParametersException: " + test::swap_without_folders_text(option));
    }
    // With nothing after the program name the option itself is absent. That failure is a
    // CommandLineException, which command_line_failure catches apart from the other kind and
    // labels by hand.
    EXPECT_EQ(command_line_failure({}), "CommandLineException: Expected more parameters.");

    // The limits the legacy reader keeps hold on the command line too: a
    // configuration that could not be read back is refused.
    std::vector<std::string> many = {"-swap:raid0"};
    // Each raid0 path is a lane, so 65 paths are one lane over the limit. Dropping the last path
    // below leaves 64, which must pass.
    for (int i = 0; i < 65; i++) many.push_back("p" + std::to_string(i));
    // The folders have to exist, or the refusal would be about a missing folder and not about the
    // limit. Starting at begin() + 1 skips the option word.
    make_folders(std::vector<std::string>(many.begin() + 1, many.end()));
    EXPECT_EQ(command_line_failure(many), "InvalidParametersException: Cannot have more than 64 lanes.");
    many.pop_back();
    EXPECT_EQ(command_line_failure(many), "");
    // Nine paths in the one RAID 3 lane, one over its limit of 8; removing "i" brings it back to
    // the limit.
    std::vector<std::string> wide = {"-swap:raid3", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    make_folders(std::vector<std::string>(wide.begin() + 1, wide.end()));
    EXPECT_EQ(command_line_failure(wide), "InvalidParametersException: Cannot have more than 8 paths per lane.");
    wide.pop_back();
    EXPECT_EQ(command_line_failure(wide), "");
}

TEST(FarMemoryFramework, SwapOptionReplacesTheFrameworkAndDefaultTuning) {
    make_folders({"a", "b", "c"});
    IoBenchmark benchmark;
    Arguments args({"-swap:raid0", "a", "b"});
    option_swap(benchmark, args.list);
    // An ASSERT and not an EXPECT, because the static_cast on the next line is valid only when the
    // framework really is the legacy one.
    ASSERT_STREQ(benchmark.far_memory.framework->name(), "legacy-r03");
    EXPECT_EQ(static_cast<LegacyR03Settings&>(*benchmark.far_memory.framework).parameters.lanes.size(), 2u);
    // Two lanes of one data path each at 1 MiB: 2 x 1 x 1048576.
    EXPECT_EQ(benchmark.tuning.bytes_per_seek, 2097152u);
    EXPECT_FALSE(benchmark.tuning.user_set);

    // A tuning typed in with "-minIO" stays.
    IoBenchmark tuned;
    tuned.tuning = FarMemoryTuningParameters(65536);
    // The flag decides here, not the value. Without it option_swap would put the default for this
    // RAID 3 set, 2 MiB, in place of the 65536.
    tuned.tuning.user_set = true;
    Arguments more({"-swap:raid3", "a", "b", "c"});
    option_swap(tuned, more.list);
    EXPECT_STREQ(tuned.far_memory.framework->name(), "legacy-r03");
    EXPECT_EQ(tuned.tuning.bytes_per_seek, 65536u);
    EXPECT_TRUE(tuned.tuning.user_set);
}

TEST(FarMemoryFramework, AFailedSwapOptionKeepsTheFramework) {
    IoBenchmark benchmark;
    // Kept only to be compared. An equal address afterwards means the holder still owns the object
    // it started with.
    const FarMemoryFramework* before = benchmark.far_memory.framework.get();
    const uint64_t bytes_per_seek = benchmark.tuning.bytes_per_seek;
    // A RAID 3 set of one folder is refused while its settings are being made, so option_swap
    // throws before it changes the framework or the tuning.
    Arguments args({"-swap:raid3", "a"});
    EXPECT_THROW(option_swap(benchmark, args.list), InvalidParametersException);
    EXPECT_EQ(benchmark.far_memory.framework.get(), before);
    EXPECT_STREQ(benchmark.far_memory.framework->name(), "disk-raid0");
    EXPECT_EQ(benchmark.tuning.bytes_per_seek, bytes_per_seek);
}

// A framework that tells, when destroyed, which framework its holder holds.
class WatchedFramework final : public FarMemoryFramework {
public:
    // Keeps a reference to the holder and the address of the caller's variable, so both must still
    // exist when this object is destroyed.
    WatchedFramework(const FarMemoryFrameworkHolder& holder, const FarMemoryFramework** seen)
        : m_holder(holder), m_seen(seen) {}
    // Runs inside the holder's replacement and records the pointer the holder shows at that
    // moment. This is how the order of the two steps becomes visible to the test.
    ~WatchedFramework() override { *m_seen = m_holder.framework.get(); }

    // From here to to_display_config the overrides only complete the interface with fixed answers;
    // the test itself calls none of them.
    const char* name() const override { return "watched"; }
    const char* label() const override { return "Watched"; }
    FarMemoryTuningParameters default_tuning() const override { return {}; }
    bool is_valid() const override { return true; }
    uint64_t io_buffer_bytes() const override { return 0; }
    void print_summary() const override {}
    void clean_swap_folders() const override {}
    std::unique_ptr<FileAllocator> create_allocator(AllocationContext&, uint64_t, PlacementReport*,
                                                    const ConfigNode*, uint64_t) const override {
        return nullptr;
    }
    std::unique_ptr<Object> to_config() const override { return Object::create(); }
    std::unique_ptr<Object> to_display_config() const override { return Object::create(); }

private:
    const FarMemoryFrameworkHolder& m_holder;
    const FarMemoryFramework** m_seen;
};

TEST(FarMemoryFramework, TheHolderDestroysTheOldFrameworkAfterTheNewOneIsInPlace) {
    FarMemoryFrameworkHolder holder(5);
    // Declared after the holder, so it goes out of scope first. The watched framework writes to it
    // when destroyed and must therefore be replaced before the test ends, which the second replace
    // does.
    const FarMemoryFramework* seen = nullptr;
    holder.replace(std::make_unique<WatchedFramework>(holder, &seen));
    auto legacy = std::make_unique<LegacyR03Settings>();
    // Taken before the move, as the unique_ptr is null afterwards.
    const FarMemoryFramework* replacement = legacy.get();
    holder.replace(std::move(legacy));
    // The old framework saw its successor already in the holder. Null here would mean that it was
    // destroyed before the holder had been given anything at all to show.
    EXPECT_EQ(seen, replacement);
    EXPECT_EQ(holder.framework.get(), replacement);
    EXPECT_EQ(holder.seed, 5u);
    // The legacy framework keys its checksums by the holder's seed.
    EXPECT_EQ(static_cast<const LegacyR03Settings*>(replacement)->parameters.seed, 5u);
}

TEST(FarMemoryFramework, ConfigRoundTripForBothFrameworks) {
    std::filesystem::create_directories("lane-1");
    FarMemoryFrameworkHolder disk(3);
    auto& raid0_settings = static_cast<DiskRaid0Settings&>(*disk.framework);
    raid0_settings.parameters.interleave_log2 = 20;
    raid0_settings.parameters.buffer_per_lane = 1 << 24;
    raid0_settings.parameters.checksums = false;
    raid0_settings.parameters.lanes.resize(2);
    raid0_settings.parameters.lanes[1].path = "lane-1";
    raid0_settings.parameters.lanes[1].worker_priority = 1;
    // Brings the derived fields into line with the ones set by hand. 16 MiB is 16 widths of 1 MiB,
    // a whole number and above the least of 8, so the buffer size itself stays.
    raid0_settings.parameters.clamp_raid_buffer();

    FarMemoryFrameworkHolder legacy;
    R03::Parameters parameters;
    parameters.lanes = {make_group(kRaid3, {"a", "b", "c"}), make_group(kRaid0, {""})};
    parameters.buffer_per_file = 1 << 20;
    legacy.replace(std::make_unique<LegacyR03Settings>(std::move(parameters)));

    for (FarMemoryFrameworkHolder* holder : {&disk, &legacy}) {
        auto written = write_far_memory_config(*holder);
        EXPECT_EQ(keys_of(*written)[0], "Framework");
        EXPECT_EQ(written->get_string("Framework"), holder->framework->name());
        // Starts with seed 0, so the 11 found below can only come from the call that reads the
        // config.
        FarMemoryFrameworkHolder read(0);
        read_far_memory_config(read, *through_text(*written), 11);
        EXPECT_EQ(read.seed, 11u);
        EXPECT_STREQ(read.framework->name(), holder->framework->name());
        // Writing the read copy again and comparing the two trees shows a value lost or altered on
        // the way. The disk holder has seed 3 and its copy 11, yet their records are equal, so the
        // seed is not part of what is written.
        EXPECT_TRUE(write_far_memory_config(read)->equals(*written)) << written->to_text();
        EXPECT_EQ(read.framework->io_buffer_bytes(), holder->framework->io_buffer_bytes());
    }
    // One holder takes both records in turn, so the second read also has to replace a framework of
    // the other kind.
    FarMemoryFrameworkHolder read;
    read_far_memory_config(read, *through_text(*write_far_memory_config(disk)), 11);
    EXPECT_EQ(static_cast<DiskRaid0Settings&>(*read.framework).parameters.seed, 11u);
    // The seed is the reader's, never the file's: a resumed run reads its
    // objects' checksums with the key they were written with.
    read_far_memory_config(read, *through_text(*write_far_memory_config(legacy)), 12);
    EXPECT_EQ(static_cast<LegacyR03Settings&>(*read.framework).parameters.seed, 12u);
}

TEST(FarMemoryFramework, AnUnknownFrameworkLeavesTheHolderAsItWas) {
    FarMemoryFrameworkHolder holder(4);
    const FarMemoryFramework* before = holder.framework.get();
    auto renamed = parse("{ Framework : \"x\" }");
    // The seed 9 offered here must not stick. The holder's own 4 is checked below, so a failed
    // read may not store the new seed first.
    auto failure = failure_of([&] { read_far_memory_config(holder, *renamed, 9); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.message, "Invalid FarMemory Framework: x");
    EXPECT_EQ(holder.framework.get(), before);
    EXPECT_EQ(holder.seed, 4u);

    // A known framework whose record fails to read leaves it too.
    auto broken = parse(R"({ Framework : "disk-raid0" InterleaveWidth : 4096 })");
    EXPECT_THROW(read_far_memory_config(holder, *broken, 9), KeyNotFoundException);
    EXPECT_EQ(holder.framework.get(), before);
}

// The summary's bytes with colours on.
std::string summary_of(const FarMemoryFramework& framework) {
    // The capture has to exist before the summary is printed; its second argument turns the colour
    // sequences on.
    test::ConsoleCapture capture("", true);
    framework.print_summary();
    return capture.take();
}

// Only switches a colour on and does not restore the previous one. The expected summaries
// therefore close with a bare switch to 'w'.
std::string colored(char color, const std::string& text) { return std::string(Console::color_sequence(color)) + text; }

TEST(FarMemoryFramework, DiskRaid0Summaries) {
    const std::string head = colored('g', "Disk Raid 0:  ");
    const std::string end = colored('w', "");
    DiskRaid0Settings disk;
    EXPECT_EQ(summary_of(disk), head + colored('G', " ** Default Path **\n") + end);
    // A single lane is shown by its path. The other lane counts tried here, three and none, are
    // shown as a number.
    disk.parameters.lanes[0].path = "/mnt/swap";
    EXPECT_EQ(summary_of(disk), head + colored('G', "/mnt/swap\n") + end);
    disk.parameters.lanes.resize(3);
    EXPECT_EQ(summary_of(disk), head + colored('Y', "3") + colored('g', " paths\n") + end);
    disk.parameters.lanes.clear();
    EXPECT_EQ(summary_of(disk), head + colored('Y', "0") + colored('g', " paths\n") + end);

    // With colours off the same words come out without the sequences.
    test::ConsoleCapture plain("", false);
    DiskRaid0Settings().print_summary();
    EXPECT_EQ(plain.take(), "Disk Raid 0:   ** Default Path **\n");
}

TEST(FarMemoryFramework, LegacySummaries) {
    const std::string head = colored('g', "LegacyR03: ");
    const std::string end = colored('w', "");
    // Builds the expected line for summaries that give a number. The number is in a colour of its
    // own, so the text is made of separate coloured pieces.
    auto count = [&](const std::string& shape, const std::string& n) {
        return head + colored('g', shape) + colored('Y', n) + colored('g', " paths\n") + end;
    };
    struct Case {
        std::vector<R03::LaneConfig> lanes;
        std::string expected;
    };
    std::vector<R03::LaneConfig> eight;
    // One lane for each path, the shape "-swap:raid0" produces, and the one the summary calls RAID
    // 0.
    for (int i = 0; i < 8; i++) eight.push_back(make_group(kRaid0, {"p" + std::to_string(i)}));
    // One group with one path is shown by that path, whatever its type. One RAID 3 group of
    // several paths and several one-path RAID 0 groups have names of their own, and the rest is
    // custom, even a single RAID 0 group of three paths. The number counts paths and not groups:
    // groups of one and two paths give 3.
    const Case cases[] = {
        {{make_group(kRaid0, {""})}, head + colored('G', " ** Default Path **\n") + end},
        {{make_group(kRaid3, {"/d"})}, head + colored('G', "/d\n") + end},
        {{make_group(kRaid3, {"a", "b", "c"})}, count(" RAID 3 with ", "3")},
        {eight, count(" RAID 0 with ", "8")},
        {{make_group(kRaid0, {"a", "b", "c"})}, count(" Custom configuration with ", "3")},
        {{make_group(kRaid0, {"a"}), make_group(kRaid0, {"b", "c"})}, count(" Custom configuration with ", "3")},
        {{make_group(kRaid0, {"a"}), make_group(kRaid3, {"b"})}, count(" Custom configuration with ", "2")},
        {{make_group(kRaid3, {})}, count(" Custom configuration with ", "0")},
        {{}, count(" Custom configuration with ", "0")},
    };
    for (const Case& c : cases) {
        LegacyR03Settings legacy;
        legacy.parameters.lanes = c.lanes;
        EXPECT_EQ(summary_of(legacy), c.expected) << c.lanes.size();
    }
}

}  // namespace
