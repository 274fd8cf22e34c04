/*
 * Checks far memory transfers over RAID 0 and RAID 3 groups by making the same random stores,
 * loads, scatters and gathers on a plain byte array and comparing what is read. Model holds that
 * array and draws the requests, while random_lanes draws the group layouts. CountingCalls stands
 * in for the file calls and adds up the bytes per path folder, which shows how much disk traffic a
 * request causes. The remaining tests cover bounds, buffer sizes, overlapping blocks and thread
 * priorities. Model reports through fatal assertions, which leave only the helper itself, so its
 * callers must check HasFatalFailure.
 */
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/raid03_fixture.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_file.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/thread_priority.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace raid_transfers_test {

using namespace kvp;
using test::Raid03;
using test::Raid03Lane;
using Bytes = std::vector<unsigned char>;

constexpr auto raid0 = R03::RaidType::raid0;
constexpr auto raid3 = R03::RaidType::raid3;

// Data bytes in one row across all groups. It multiplies the size of group 0, so it relies on
// every group holding the same amount per row.
uint64_t row_size(const RaidDescriptor& d) {
    const auto& groups = d.groups().groups;
    return groups[0].row_bytes() * groups.size();
}

// The far memory and a byte array side by side; every transfer is made on
// both and every read compared.
class Model {
public:
    // The array starts as zeros because far memory that was never written must read as zeros. Both
    // references must outlive the model.
    Model(PersistentMemory& far, std::mt19937_64& random) : m_far(far), m_bytes(far.size(), 0), m_random(random) {}

    // Both ends are included, and lo must not exceed hi.
    uint64_t pick(uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(m_random); }

    // Mostly short, sometimes up to the whole size.
    uint64_t length(uint64_t limit) {
        // With a limit of 0 the range 1 to limit would be empty, which the distribution does not
        // allow.
        if (limit == 0) return 0;
        switch (pick(0, 3)) {
            // The minimum keeps the range within the limit: for a limit of 10 the draw is 1 to 10.
            case 0: return pick(1, std::min<uint64_t>(limit, 64));
            case 1: return pick(1, std::min<uint64_t>(limit, 100000));
            default: return pick(1, limit);
        }
    }

    Bytes noise(uint64_t n) {
        Bytes b(n);
        for (auto& c : b) c = static_cast<unsigned char>(m_random());
        return b;
    }

    void store() {
        const uint64_t n = length(m_bytes.size());
        // The highest start is size - n, so a request may end exactly at the last byte but never
        // beyond it.
        const uint64_t at = pick(0, m_bytes.size() - n);
        const Bytes data = noise(n);
        m_far.store(data.data(), at, n);
        std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void load() {
        const uint64_t n = length(m_bytes.size());
        const uint64_t at = pick(0, m_bytes.size() - n);
        // Filled with 0xEE so that bytes the load fails to write stand out instead of passing as
        // zeros.
        Bytes got(n, 0xEE);
        m_far.load(got.data(), at, n);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            << "load at " << at << " of " << n;
    }

    // The blocks start at offset + i * stride in far memory. In the caller's buffer they are
    // packed without gaps, at i * length.
    struct Blocks {
        uint64_t offset, length, stride, count;
    };

    Blocks blocks() {
        const uint64_t count = pick(0, 5);
        // Dividing by count ensures that all blocks fit even side by side; the maximum avoids a
        // division by zero.
        const uint64_t n = length(m_bytes.size() / std::max<uint64_t>(count, 1));
        // Keeps requests with a count of zero in the mix. They must change nothing, whatever their
        // offset and length.
        if (count == 0 || n == 0) return {pick(0, m_bytes.size()), n, n + pick(0, 1000), 0};
        const uint64_t room = m_bytes.size() - n * count;
        // Spreads the free room over the count - 1 gaps. For size 1000, 3 blocks of 100 leave room
        // 700, so a gap is at most 350. The stride is then 450, the last block ends at 1000, and
        // the only start left is 0. A single block has no gap, and the test on count avoids
        // dividing by zero.
        const uint64_t gap = count > 1 ? pick(0, room / (count - 1)) : 0;
        const uint64_t stride = n + gap;
        const uint64_t at = pick(0, m_bytes.size() - (stride * (count - 1) + n));
        return {at, n, stride, count};
    }

    void scatter(const Blocks& b) {
        // Stride is at least length here, so blocks never overlap and the order of copying into
        // the array does not matter.
        const Bytes data = noise(b.length * b.count);
        m_far.scatter(data.data(), b.offset, b.length, b.stride, b.count);
        for (uint64_t i = 0; i < b.count; i++)
            std::memcpy(&m_bytes[b.offset + i * b.stride], &data[i * b.length], b.length);
    }
    void scatter() { scatter(blocks()); }

    void gather() {
        const Blocks b = blocks();
        Bytes got(b.length * b.count, 0xEE);
        m_far.gather(got.data(), b.offset, b.length, b.stride, b.count);
        for (uint64_t i = 0; i < b.count; i++)
            ASSERT_EQ(std::memcmp(&got[i * b.length], &m_bytes[b.offset + i * b.stride], b.length), 0)
                << "gather block " << i << " at " << b.offset << " stride " << b.stride << " of " << b.length;
    }

    // Writes every byte once, so that no row is left unwritten.
    void fill() {
        const Bytes data = noise(m_bytes.size());
        m_far.store(data.data(), 0, data.size());
        m_bytes = data;
    }

    void random_transfer() {
        switch (pick(0, 3)) {
            case 0: store(); break;
            case 1: load(); break;
            case 2: scatter(); break;
            default: gather(); break;
        }
    }

    void check_all() {
        // Loads the whole size in one request, which also finds damage outside the ranges that the
        // random loads happened to touch.
        Bytes got(m_bytes.size(), 0xEE);
        m_far.load(got.data(), 0, got.size());
        ASSERT_TRUE(got == m_bytes);
    }

    const Bytes& bytes() const { return m_bytes; }

private:
    PersistentMemory& m_far;
    Bytes m_bytes;
    std::mt19937_64& m_random;
};

std::vector<Raid03Lane> random_lanes(std::mt19937_64& random, int round) {
    std::vector<Raid03Lane> lanes;
    const uint64_t groups = 1 + random() % 3;
    for (uint64_t g = 0; g < groups; g++) {
        Raid03Lane lane;
        lane.type = random() % 2 == 0 ? raid0 : raid3;
        // RAID 3 gets 2 to 4 paths, since it needs one for data and one for parity. RAID 0 gets 1
        // to 4. The round in each folder name keeps rounds from sharing files.
        const uint64_t paths = (lane.type == raid3 ? 2 : 1) + random() % (lane.type == raid3 ? 3 : 4);
        for (uint64_t p = 0; p < paths; p++)
            lane.paths.push_back("r" + std::to_string(round) + "g" + std::to_string(g) + "p" + std::to_string(p));
        lanes.push_back(lane);
    }
    return lanes;
}

TEST(RaidTransfers, EveryTransferMatchesAByteArray) {
    // A fixed seed makes a failing round and operation come up again when the same build runs
    // again.
    std::mt19937_64 random(20261219);
    for (int round = 0; round < 6; round++) {
        const std::vector<Raid03Lane> lanes = random_lanes(random, round);
        Raid03 raid(lanes);
        ASSERT_TRUE(raid->ready());
        // 1 MiB path buffers hold 1 to 4 rows: a request of a few rows runs
        // in several batches.
        const uint64_t row = row_size(*raid.descriptor);
        // One to four full rows plus part of another, so the end of the memory usually falls
        // inside a row.
        const uint64_t size = row * (1 + random() % 4) + random() % row;
        auto far = raid->create(size);
        Model model(*far, random);
        for (int op = 0; op < 24; op++) {
            model.random_transfer();
            // The assertion inside the model only returned from its helper. Going on would compare
            // against a state already known to differ.
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "round " << round << " op " << op;
                return;
            }
        }
        // Two blocks in one row of a group: the row is written twice in one
        // batch, the later copy holding both.
        const uint64_t unit = raid->groups().groups[0].row_bytes();
        // With a unit of 4096, the blocks cover 1024 to 1123 and 3072 to 3171, both in the first
        // row of group 0. A later copy lacking the first block would undo it.
        model.scatter({unit / 4, 100, unit / 2, 2});
        model.check_all();
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "round " << round;
    }
}

TEST(RaidTransfers, ADegradedRaid3GroupServesFromParity) {
    test::ConsoleCapture capture("", false);
    test::FailingPaths calls;
    // The path check of m fails while the raid is built, so the group starts degraded and each
    // block of m has to come from parity.
    calls.rule("m/pathcheck").fail_create = -1;
    std::mt19937_64 random(7);
    Raid03 raid({{raid3, {"l", "m", "n", "o"}}, {raid0, {"p"}}});
    ASSERT_EQ(raid->groups().groups[0].failed_paths, 1);
    auto far = raid->create(3 * row_size(*raid.descriptor) + 12345);
    Model model(*far, random);
    // Rows never written rebuild as ones, not zeros: start from stored data.
    model.fill();
    for (int op = 0; op < 30 && !::testing::Test::HasFatalFailure(); op++) model.random_transfer();
    model.check_all();
    // The loss was settled at construction, so none of the transfers may ask the user about it.
    EXPECT_EQ(capture.output().find("option"), std::string::npos);
}

// Counts the bytes read and written per path file.
class CountingCalls final : public FileSystemCalls {
public:
    // Installs itself and remembers the calls used before, which the destructor puts back. A test
    // declares it before the raid, so it is still in place while the raid closes its files.
    CountingCalls() : m_previous(set_file_calls(this)) {}
    ~CountingCalls() override { set_file_calls(m_previous); }

    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        // Taken after the real call, so the path threads still do their file work in parallel and
        // only the bookkeeping is serialised.
        std::lock_guard<std::mutex> lock(m_lock);
        // Descriptors are reused after a close, so each open overwrites the name kept for that
        // number.
        if (fd >= 0) m_names[fd] = path;
        return fd;
    }
    int64_t read(int fd, void* buffer, size_t bytes) override {
        const int64_t n = FileSystemCalls::read(fd, buffer, bytes);
        add(fd, n, m_read);
        return n;
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        const int64_t n = FileSystemCalls::write(fd, buffer, bytes);
        add(fd, n, m_written);
        return n;
    }
    std::map<std::string, int64_t> read_by_folder() {
        // Returns a copy made under the lock, so the caller can compare it while other threads go
        // on counting.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_read;
    }
    std::map<std::string, int64_t> written_by_folder() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_written;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_read.clear();
        m_written.clear();
    }

private:
    void add(int fd, int64_t n, std::map<std::string, int64_t>& to) {
        std::lock_guard<std::mutex> lock(m_lock);
        const std::string& name = m_names[fd];
        // Failed calls and ends of file add nothing, and files without kqr_ in their name are left
        // out. The key is the folder: a/kqs-00-0/kqr_x.sf counts under a/kqs-00-0.
        if (n > 0 && name.find("kqr_") != std::string::npos) to[name.substr(0, name.find("/kqr_"))] += n;
    }

    std::mutex m_lock;
    std::map<int, std::string> m_names;
    std::map<std::string, int64_t> m_read, m_written;
    FileSystemCalls* m_previous;
};

TEST(RaidTransfers, CountZeroMovesNothingAndBoundsAreCheckedFirst) {
    CountingCalls calls;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    auto far = raid->create(3 << 20);
    Bytes data(4096, 7);
    // The offset of 5 MiB lies beyond the 3 MiB of memory. With a count of 0 this must not throw.
    far->gather(data.data(), 5 << 20, 10, 20, 0);
    far->scatter(data.data(), 5 << 20, 10, 20, 0);
    far->store(data.data(), 12345, 0);
    far->load(data.data(), 12345, 0);
    EXPECT_TRUE(calls.read_by_folder().empty());
    EXPECT_TRUE(calls.written_by_folder().empty());
    EXPECT_EQ(raid->bytes_read(), 0u);
    EXPECT_EQ(raid->bytes_written(), 0u);
    // Eleven bytes starting 10 before the end reach one byte too far.
    EXPECT_THROW(far->store(data.data(), (3 << 20) - 10, 11), FarMemoryOutOfBoundsException);
    // The last block ends 2 * 45 + 10 = 100 bytes after the offset, one more than the 99 left. The
    // earlier blocks fit, so the whole request has to be checked before any of it runs.
    EXPECT_THROW(far->gather(data.data(), (3 << 20) - 99, 10, 45, 3), FarMemoryOutOfBoundsException);
    EXPECT_EQ(raid->bytes_written(), 0u);
    EXPECT_EQ(raid->bytes_read(), 0u);
    far->store(data.data(), (3 << 20) - 10, 10);
    far->gather(data.data(), 0, 10, 45, 3);
    // The counters hold the bytes the caller asked for: 10 here, not the whole blocks written, and
    // 3 * 10 = 30 for the gather, without its gaps.
    EXPECT_EQ(raid->bytes_written(), 10u);
    EXPECT_EQ(raid->bytes_read(), 30u);
}

TEST(RaidTransfers, OnlyPartlyCoveredRowsAreReadBeforeAStore) {
    CountingCalls calls;
    Raid03 raid({{raid3, {"a", "b", "c"}}, {raid0, {"d"}}});
    const uint64_t unit = raid->groups().groups[0].row_bytes();
    const uint64_t block = raid->groups().groups[0].block_bytes;
    // Units alternate between the groups: row 0 is unit 0 on group 0 and unit 1 on group 1, and
    // row 1 starts at 2 * unit.
    auto far = raid->create(4 * 2 * unit);
    // Drops whatever creating the memory wrote, so the maps below hold the traffic of one store.
    calls.clear();
    Bytes data(unit, 3);
    // Group 1's unit of row 0: nothing read, one block written on its path.
    far->store(data.data(), unit, unit);
    EXPECT_TRUE(calls.read_by_folder().empty());
    EXPECT_EQ(calls.written_by_folder(), (std::map<std::string, int64_t>{{"d/kqs-01-0", int64_t(unit)}}));
    calls.clear();
    // One byte of group 0 in row 1: that row read and written on every path,
    // the parity path included.
    far->store(data.data(), 2 * unit + 5, 1);
    // The new parity depends on every data block of the row, so a single changed byte costs one
    // block read and one written on each path.
    const std::map<std::string, int64_t> row{{"a/kqs-00-0", int64_t(block)},
                                             {"b/kqs-00-1", int64_t(block)},
                                             {"c/kqs-00-2", int64_t(block)}};
    EXPECT_EQ(calls.read_by_folder(), row);
    EXPECT_EQ(calls.written_by_folder(), row);
}

TEST(RaidTransfers, ShortBuffersAreRefused) {
    Raid03 raid({{raid0, {"a", "b"}}});
    auto far = raid->create(1 << 20);
    Bytes data(100, 1);
    // Only changes the size asked for. The buffers in place stay as they were until
    // allocate_buffers runs, and a transfer in between must be refused.
    raid->set_buffer_size(4 << 20);
    try {
        far->store(data.data(), 0, data.size());
        ADD_FAILURE() << "a transfer ran on buffers smaller than the groups need";
    } catch (const InvalidParametersException& e) {
        EXPECT_NE(e.message.find("path buffers"), std::string::npos) << e.message;
    }
    MallocAllocator allocator;
    // Brings the buffers up to the new size, after which the same store goes through.
    raid->allocate_buffers(allocator, nullptr);
    far->store(data.data(), 0, data.size());
    Bytes got(100);
    far->load(got.data(), 0, got.size());
    EXPECT_EQ(got, data);
}

TEST(RaidTransfers, OverlappingBlocksAreAnArgumentFault) {
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        Raid03 raid({{raid0, {"a"}}});
        auto far = raid->create(1 << 20);
        Bytes data(200, 1);
        // A stride of 99 puts the second block on the last byte of the first. Unlike a bounds
        // error, this ends the program instead of throwing, so it needs a child.
        far->scatter(data.data(), 0, 100, 99, 2);
        std::printf("went on\n");
    });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Invalid Function Parameters:"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("went on"), std::string::npos);
}

// Kept outside the test so that the scheduler lambda can reach it without a capture. Several
// threads append to it, hence the lock.
std::vector<std::pair<int, int>> scheduler_calls;
std::mutex scheduler_lock;

TEST(RaidTransfers, GroupAndPathThreadsAskForTheHighestPriority) {
    Raid03 raid({{raid0, {"a"}}, {raid3, {"b", "c"}}});
    auto far = raid->create(1 << 20);
    // Replaced only once the far memory exists, so just the threads of the store are recorded. It
    // returns 0 without touching real priorities, so the test needs no special rights.
    const SchedulerCall previous = set_scheduler_call([](int policy, int priority) {
        std::lock_guard<std::mutex> lock(scheduler_lock);
        scheduler_calls.emplace_back(policy, priority);
        return 0;
    });
    Bytes data(1 << 20, 2);
    far->store(data.data(), 0, data.size());
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // replacement in place for later tests.
    set_scheduler_call(previous);
    // Two group threads and the one path thread of group 1 (each group's
    // last path runs on its group thread).
    ASSERT_EQ(scheduler_calls.size(), 3u);
    for (const auto& [policy, priority] : scheduler_calls) {
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(priority, round_robin_priority(1));
    }
}

}  // namespace raid_transfers_test
