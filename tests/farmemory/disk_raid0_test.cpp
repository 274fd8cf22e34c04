/*
 * Checks that an object striped over several lane folders reads and writes like one flat byte
 * array, and that its files, checksum words, queued jobs, counters and folder locks behave on
 * success and on failure. The random tests drive ModelRun, which applies each operation both to
 * the object and to an in-memory copy, then compares the two. The failure tests put a
 * FileSystemCalls subclass in the path of the lanes' file calls, to hold or fail chosen ones. That
 * hook is global, so a test that installs one in this process puts the previous one back after its
 * allocator is gone. The tests also share the folder "swap" and count the files in it, so one that
 * keeps or leaks files must remove them.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/terminate.h"
#include "core/text_format.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/io_thread.h"
#include "farmemory/raid0_fixture.h"
#include "farmemory/swap_folder_lock.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/thread_start.h"
#include "platform/topology/scheduling_group.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace {

using namespace kvp;
using kvp::test::files_under;
using kvp::test::Raid0;
using kvp::test::Raid0Shape;

using Bytes = std::vector<unsigned char>;

// Takes one 64-bit draw per byte and keeps its low 8 bits, so the data depends on the generator's
// state and a fixed seed gives the same bytes on every run. With n = 0 nothing is drawn.
Bytes random_bytes(std::mt19937_64& rng, uint64_t n) {
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

// Both ends are included, and hi must not be below lo. For lo = 2 and hi = 3 the draw is taken
// modulo 2, which gives 2 or 3; with lo equal to hi the result is that value.
uint64_t pick(std::mt19937_64& rng, uint64_t lo, uint64_t hi) {  // [lo, hi]
    return lo + rng() % (hi - lo + 1);
}

// Reads through the ordinary synchronous load, so it adds the object's whole size to the
// allocator's read counter and verifies checksums where they are on.
Bytes read_all(FarMemory& far) {
    Bytes bytes(far.size());
    far.load(bytes.data(), 0, bytes.size());
    return bytes;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers find a
// missing file through a size or content check.
Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// The property test: every operation against a byte array that models it.

// One random operation within [begin, end) of the object, checked against
// the model and applied to it. Queued forms go through the slot and are
// completed at once.
class ModelRun {
public:
    // Keeps references to the object and the model, so both must outlive the run. The model is
    // indexed by object offsets, not by offsets within the region, and must therefore be as long
    // as the whole object even when the run covers a part of it.
    ModelRun(FarMemory& far, Bytes& model, uint64_t begin, uint64_t end, uint64_t seed)
        : m_far(far), m_model(model), m_begin(begin), m_end(end), m_rng(seed) {}

    // One draw picks the operation, and the chosen helper draws its own ranges and data from the
    // same generator. The caller decides between the queued and the direct form, so that choice
    // does not disturb the random sequence.
    void step(bool queued) {
        switch (m_rng() % 8) {
            case 0: load(queued); break;
            case 1: store(queued); break;
            case 2: gather(queued); break;
            case 3: scatter(queued); break;
            case 4: load_padded(queued); break;
            case 5: store_window(queued); break;
            case 6: gather_padded(queued); break;
            default: scatter_window(queued); break;
        }
    }

    // A long store then a long load of the whole region.
    void sweep(bool queued) {
        const uint64_t n = m_end - m_begin;
        Bytes data = random_bytes(m_rng, n);
        if (queued) {
            // The queued call works on the caller's buffer, so the data has to stay alive and
            // unchanged until complete() returns. The same holds for the other queued calls in
            // this class, which is why each completes its slot before its buffer goes out of
            // scope.
            m_far.store_async(m_slot, m_launcher, data.data(), m_begin, n);
            m_slot.complete();
        } else {
            m_far.store(data.data(), m_begin, n);
        }
        // The model takes the new bytes before the load below, which is then compared with the
        // model and not with the data just sent.
        std::copy(data.begin(), data.end(), m_model.begin() + m_begin);
        Bytes back(n);
        if (queued) {
            m_far.load_async(m_slot, m_launcher, back.data(), m_begin, n);
            m_slot.complete();
        } else {
            m_far.load(back.data(), m_begin, n);
        }
        expect_model(back, m_begin, "sweep");
    }

    // A long operation: every range at least half the region, so it takes
    // several windows through the halves of the lane buffer, most starting
    // and ending inside blocks; gathers and scatters of two or three such
    // ranges, overlapping when the stride is shorter than a range.
    void long_step(bool queued) {
        const uint64_t n = pick(m_rng, span() / 2, span());
        const uint64_t offset = m_begin + pick(m_rng, 0, span() - n);
        const uint64_t count = pick(m_rng, 2, 3);
        const uint64_t piece = n / count;
        // The largest stride still keeps the last block inside the n bytes. For n = 90000 and
        // count = 3 a piece is 30000 bytes and the stride lies in 15001 to 30000: at 30000 the
        // last block covers 60000 to 90000, and at less the blocks overlap.
        const uint64_t stride = pick(m_rng, piece / 2 + 1, (n - piece) / (count - 1));
        switch (m_rng() % 4) {
            case 0: load_range(queued, offset, n); break;
            case 1: store_range(queued, offset, n); break;
            case 2: gather_blocks(queued, offset, piece, stride, count); break;
            default: scatter_blocks(queued, offset, piece, stride, count); break;
        }
    }

private:
    uint64_t span() const { return m_end - m_begin; }

    // A range [offset, offset + n) inside the region, often short, sometimes
    // most of it.
    std::pair<uint64_t, uint64_t> range() {
        // One draw in four allows a length up to the whole region; the others stop at 9000 bytes,
        // a little over two 4 KiB blocks. The length may be zero, and then the offset may equal
        // the end of the region, so empty transfers at the very end are covered too.
        const uint64_t n = m_rng() % 4 == 0 ? pick(m_rng, 0, span()) : pick(m_rng, 0, std::min<uint64_t>(span(), 9000));
        return {m_begin + pick(m_rng, 0, span() - n), n};
    }

    // A failed ASSERT returns from this helper and not from the test, so the callers carry on
    // after a mismatch. The test loops have to ask HasFatalFailure() or HasFailure() themselves to
    // stop or to count it.
    void expect_model(const Bytes& got, uint64_t offset, const char* what) {
        ASSERT_TRUE(std::equal(got.begin(), got.end(), m_model.begin() + offset)) << what << " at " << offset;
    }

    void load(bool queued) {
        auto [offset, n] = range();
        load_range(queued, offset, n);
    }

    void load_range(bool queued, uint64_t offset, uint64_t n) {
        Bytes got(n);
        if (queued) {
            m_far.load_async(m_slot, m_launcher, got.data(), offset, n);
            m_slot.complete();
        } else {
            m_far.load(got.data(), offset, n);
        }
        expect_model(got, offset, "load");
    }

    void store(bool queued) {
        auto [offset, n] = range();
        store_range(queued, offset, n);
    }

    // The model changes after the store has returned or its slot has completed. If the store
    // throws, the model still holds the old bytes.
    void store_range(bool queued, uint64_t offset, uint64_t n) {
        Bytes data = random_bytes(m_rng, n);
        if (queued) {
            m_far.store_async(m_slot, m_launcher, data.data(), offset, n);
            m_slot.complete();
        } else {
            m_far.store(data.data(), offset, n);
        }
        std::copy(data.begin(), data.end(), m_model.begin() + offset);
    }

    // count blocks of n bytes, stride >= n, all inside the region.
    std::tuple<uint64_t, uint64_t, uint64_t, uint64_t> blocks() {
        // The length comes first because the stride, the count and the offset are limited by it.
        // In a region of 20000 bytes, n = 5000 and stride = 7000 give fit = 15000 / 7000 + 1 = 3;
        // three blocks use 2 * 7000 + 5000 = 19000 bytes, which leaves an offset of 0 to 1000.
        const uint64_t n = pick(m_rng, 0, std::min<uint64_t>(span(), 5000));
        const uint64_t stride = n + pick(m_rng, 0, 7000);
        // The stride is zero when both the length and the gap are drawn as zero. The fixed 6 then
        // avoids a division by zero, and blocks of no bytes fit however many there are.
        const uint64_t fit = stride == 0 ? 6 : (span() - n) / stride + 1;
        const uint64_t count = pick(m_rng, 0, std::min<uint64_t>(fit, 6));
        // Without the test for zero, count - 1 would wrap around in unsigned arithmetic and give a
        // huge used size.
        const uint64_t used = count == 0 ? 0 : stride * (count - 1) + n;
        return {m_begin + pick(m_rng, 0, span() - used), n, stride, count};
    }

    void gather(bool queued) {
        auto [offset, n, stride, count] = blocks();
        gather_blocks(queued, offset, n, stride, count);
    }

    // The blocks arrive packed: block i sits at i * n in the buffer and comes from offset + i *
    // stride in the object. The stride may be shorter than n when long_step() calls, and then
    // neighbouring blocks repeat some of the same object bytes.
    void gather_blocks(bool queued, uint64_t offset, uint64_t n, uint64_t stride, uint64_t count) {
        Bytes got(n * count);
        if (queued) {
            m_far.gather_async(m_slot, m_launcher, got.data(), offset, n, stride, count);
            m_slot.complete();
        } else {
            m_far.gather(got.data(), offset, n, stride, count);
        }
        for (uint64_t i = 0; i < count; i++) {
            ASSERT_TRUE(std::equal(got.begin() + i * n, got.begin() + (i + 1) * n, m_model.begin() + offset + i * stride))
                << "gather block " << i;
        }
    }

    void scatter(bool queued) {
        auto [offset, n, stride, count] = blocks();
        scatter_blocks(queued, offset, n, stride, count);
    }

    void scatter_blocks(bool queued, uint64_t offset, uint64_t n, uint64_t stride, uint64_t count) {
        Bytes data = random_bytes(m_rng, n * count);
        if (queued) {
            m_far.scatter_async(m_slot, m_launcher, data.data(), offset, n, stride, count);
            m_slot.complete();
        } else {
            m_far.scatter(data.data(), offset, n, stride, count);
        }
        // Blocks are copied into the model in ascending order, so where long_step() makes them
        // overlap the later block wins. The object has to give the same result, which makes the
        // order of blocks within one scatter part of what is tested.
        for (uint64_t i = 0; i < count; i++) {
            std::copy(data.begin() + i * n, data.begin() + (i + 1) * n, m_model.begin() + offset + i * stride);
        }
    }

    // A window [lo, hi) stored at base .. base + (hi - lo) inside the region,
    // and a logical range around it.
    struct Window {
        // Logical position p is stored at base + (p - lo) when lo <= p < hi and has no storage
        // otherwise. The request covers positions position to position + n, which may begin before
        // the window, end after it or miss it altogether.
        uint64_t base, lo, hi, position, n;
    };
    Window window() {
        Window w;
        const uint64_t stored = pick(m_rng, 0, std::min<uint64_t>(span(), 12000));
        w.base = m_begin + pick(m_rng, 0, span() - stored);
        w.lo = pick(m_rng, 0, 20000);
        w.hi = w.lo + stored;
        // The start ranges from 6000 positions before the window to 3000 past its end, and is cut
        // at 0 because the values are unsigned. With lo = 8000 and 5000 stored bytes, hi is 13000
        // and the start lies in 2000 to 16000.
        w.position = pick(m_rng, w.lo > 6000 ? w.lo - 6000 : 0, w.hi + 3000);
        w.n = pick(m_rng, 0, 16000);
        return w;
    }

    void load_padded(bool queued) {
        const Window w = window();
        // The buffer starts as 0xEE so that padding has to be written by the call. A position
        // outside the window that was merely skipped would still show 0xEE where zero is expected.
        Bytes got(w.n, 0xEE);
        if (queued) {
            m_far.load_padded_async(m_slot, m_launcher, got.data(), w.base, w.position, w.lo, w.hi, w.n);
            m_slot.complete();
        } else {
            m_far.load_padded(got.data(), w.base, w.position, w.lo, w.hi, w.n);
        }
        for (uint64_t j = 0; j < w.n; j++) {
            const uint64_t p = w.position + j;
            // With base = 100, lo = 8000 and hi = 13000, position 8005 is expected from model byte
            // 105, while 7999 and 13000 are expected to be zero.
            const unsigned char want = p >= w.lo && p < w.hi ? m_model[w.base + p - w.lo] : 0;
            ASSERT_EQ(got[j], want) << "load_padded byte " << j;
        }
    }

    void store_window(bool queued) {
        const Window w = window();
        Bytes data = random_bytes(m_rng, w.n);
        if (queued) {
            m_far.store_window_async(m_slot, m_launcher, data.data(), w.base, w.position, w.lo, w.hi, w.n);
            m_slot.complete();
        } else {
            m_far.store_window(data.data(), w.base, w.position, w.lo, w.hi, w.n);
        }
        for (uint64_t j = 0; j < w.n; j++) {
            const uint64_t p = w.position + j;
            // Bytes whose position falls outside the window are dropped, so the model keeps its
            // old contents next to the window. A store that spilled over an edge shows up in a
            // later load or in the final read of the whole object.
            if (p >= w.lo && p < w.hi) m_model[w.base + p - w.lo] = data[j];
        }
    }

    void gather_padded(bool queued) {
        // Positions p at base + p, those at or past `end` zero.
        const uint64_t end = pick(m_rng, 0, std::min<uint64_t>(span(), 15000));
        const uint64_t base = m_begin + pick(m_rng, 0, span() - end);
        const uint64_t n = pick(m_rng, 0, 3000);
        const uint64_t stride = n + pick(m_rng, 0, 3000);
        const uint64_t count = pick(m_rng, 0, 6);
        // The first position can lie up to 2000 past the end, so some runs consist of zero blocks
        // alone. Unlike load_padded() the window here starts at position 0, so there is no lower
        // edge to pad.
        const uint64_t position = pick(m_rng, 0, end + 2000);
        Bytes got(n * count, 0xEE);
        if (queued) {
            m_far.gather_padded_async(m_slot, m_launcher, got.data(), base, position, end, n, stride, count);
            m_slot.complete();
        } else {
            m_far.gather_padded(got.data(), base, position, end, n, stride, count);
        }
        for (uint64_t i = 0; i < count; i++) {
            for (uint64_t j = 0; j < n; j++) {
                const uint64_t p = position + i * stride + j;
                const unsigned char want = p < end ? m_model[base + p] : 0;
                ASSERT_EQ(got[i * n + j], want) << "gather_padded block " << i << " byte " << j;
            }
        }
    }

    // Takes the window's place and starting position from window() but leaves its length unused
    // and draws a block shape of its own. The stride is at least n, so these blocks do not overlap
    // and the order in which the model takes them does not matter.
    void scatter_window(bool queued) {
        const Window w = window();
        const uint64_t n = pick(m_rng, 0, 3000);
        const uint64_t stride = n + pick(m_rng, 0, 3000);
        const uint64_t count = pick(m_rng, 0, 6);
        Bytes data = random_bytes(m_rng, n * count);
        if (queued) {
            m_far.scatter_window_async(m_slot, m_launcher, data.data(), w.base, w.position, w.lo, w.hi, n, stride,
                                       count);
            m_slot.complete();
        } else {
            m_far.scatter_window(data.data(), w.base, w.position, w.lo, w.hi, n, stride, count);
        }
        for (uint64_t i = 0; i < count; i++) {
            for (uint64_t j = 0; j < n; j++) {
                const uint64_t p = w.position + i * stride + j;
                if (p >= w.lo && p < w.hi) m_model[w.base + p - w.lo] = data[i * n + j];
            }
        }
    }

    FarMemory& m_far;
    // Several runs on different threads may share one model vector. That is free of data races
    // because each run touches only the bytes between m_begin and m_end, and the regions given to
    // the threads do not overlap.
    Bytes& m_model;
    uint64_t m_begin;
    uint64_t m_end;
    std::mt19937_64 m_rng;
    // One slot serves all queued operations in turn. Each helper completes it before returning, so
    // it carries no unfinished job from one step to the next or into destruction.
    AsyncSlot m_slot;
    AsyncLauncher m_launcher;
};

// lanes, block bits, checksums, raw I/O.
using Shape = std::tuple<uint64_t, uint32_t, bool, bool>;

class Raid0Model : public ::testing::TestWithParam<Shape> {
protected:
    // The shape's remaining members keep the fixture's defaults, among them a lane buffer of 8
    // blocks, on which the sizes from model_size() are based.
    Raid0Shape shape() const {
        auto [lanes, bits, checksums, raw] = GetParam();
        Raid0Shape s;
        s.lanes = lanes;
        s.block_bits = bits;
        s.checksums = checksums;
        s.raw_io = raw;
        return s;
    }
};

// Whole stripes beyond N (so long transfers take several windows), plus an
// odd tail.
uint64_t model_size(const Raid0Shape& s, uint64_t extra_stripes) {
    // The shift gives the bytes of one stripe. For 3 lanes of 4 KiB blocks and 3 extra stripes
    // this is 11 * 12288 + 123 = 135291, so the object ends 123 bytes into a block of lane 0.
    return (8 + extra_stripes) * (s.lanes << s.block_bits) + 123;
}

TEST_P(Raid0Model, EveryOperationMatchesAByteArray) {
    test::ConsoleCapture quiet;  // the O_DIRECT fallback warning
    const Raid0Shape s = shape();
    Raid0 raid(s);
    const uint64_t size = model_size(s, 3);
    auto far = raid->create(size);
    // The first read happens before any store: it gives the model its size and its starting
    // contents, and the check below requires a new object to read as zeros.
    Bytes model = read_all(*far);
    ASSERT_TRUE(std::all_of(model.begin(), model.end(), [](unsigned char b) { return b == 0; }));

    // The seed depends on the lane count and block bits alone, for example 3012 for 3 lanes of 12
    // bits. Shapes that differ in checksums or raw I/O therefore run the same sequence, which
    // helps to tell which setting matters when one of them fails.
    ModelRun run(*far, model, 0, size, std::get<0>(GetParam()) * 1000 + std::get<1>(GetParam()));
    run.sweep(false);
    run.sweep(true);
    for (int i = 0; i < 24; i++) {
        run.step(i % 2 == 1);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(read_all(*far), model);
    // The allocator counts the size asked for, not the size on disk, where the last stripe is
    // filled up to whole blocks.
    EXPECT_EQ(raid->bytes_in_use(), size);
}

// The threads' shapes: every lane count, small blocks.
class Raid0ModelThreads : public Raid0Model {};

TEST_P(Raid0ModelThreads, FourThreadsOnDisjointRangesMatchTheModel) {
    test::ConsoleCapture quiet;
    const Raid0Shape s = shape();
    Raid0 raid(s);
    // A quarter ends 123 bytes into a block, so neighbouring threads write different bytes of one
    // shared block. With one lane a quarter is 9 * 4096 + 123 = 36987 bytes, and block 9 belongs
    // partly to thread 0 and partly to thread 1. Lost updates between partial writes of that block
    // would show in the final comparison.
    const uint64_t quarter = model_size(s, 1);
    auto far = raid->create(4 * quarter);
    Bytes model(4 * quarter, 0);

    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (uint64_t t = 0; t < 4; t++) {
        // The loop variable is captured by value because the loop goes on changing it while the
        // threads run. What is captured by reference lives until after the joins.
        threads.emplace_back([&, t] {
            ModelRun run(*far, model, t * quarter, (t + 1) * quarter, 77 + t);
            run.sweep(t % 2 == 0);
            for (int i = 0; i < 10; i++) run.step((i + t) % 2 == 0);
            // HasFailure() asks about the whole test and not about this thread, so the counter may
            // include threads whose own checks passed. What matters is whether it is zero.
            if (::testing::Test::HasFailure()) failures++;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(read_all(*far), model);
}

// Transfers of several windows: the lane's disk moves one half of the lane
// buffer while the worker copies, checks or seals the other; 1 and 4 calling
// threads, queued and synchronous.
class Raid0Pipeline : public ::testing::TestWithParam<std::tuple<uint64_t, bool, bool, int>> {};

TEST_P(Raid0Pipeline, LongTransfersThroughBothHalvesMatchTheModel) {
    test::ConsoleCapture quiet;
    auto [lanes, checksums, raw, threads] = GetParam();
    Raid0Shape s;
    s.lanes = lanes;
    s.checksums = checksums;
    s.raw_io = raw;
    Raid0 raid(s);
    // Each thread's region: 17 stripes and a tail, about four windows of
    // N / 2 = 4 stripes.
    const uint64_t region = model_size(s, 9);
    auto far = raid->create(threads * region);
    Bytes model(threads * region, 0);
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            // The seed mixes the lane count, thread number and checksum flag. For 2 lanes, thread
            // 3 and checksums on it is 2031, so threads of one test get different sequences and a
            // failing case can be repeated.
            ModelRun run(*far, model, t * region, (t + 1) * region, 1000 * lanes + 10 * t + checksums);
            run.sweep(t % 2 == 1);
            for (int i = 0; i < 12; i++) {
                run.long_step((i + t) % 2 == 0);
                // A mismatch recorded by any thread ends the loop in this one as well, which keeps
                // a first failure from being buried under later ones.
                if (::testing::Test::HasFailure()) break;
            }
            if (::testing::Test::HasFailure()) failures++;
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(read_all(*far), model);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Raid0Pipeline,
                         ::testing::Combine(::testing::Values(1, 2, 3), ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(1, 4)));

// Five lane counts, two block sizes and two flags make 40 shapes. The largest, 5 lanes of 64 KiB
// blocks, has an object of 11 * 327680 + 123 = 3604603 bytes.
INSTANTIATE_TEST_SUITE_P(Shapes, Raid0Model,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5), ::testing::Values(12u, 16u),
                                            ::testing::Bool(), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Shapes, Raid0ModelThreads,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5), ::testing::Values(12u),
                                            ::testing::Bool(), ::testing::Bool()));

// ---------------------------------------------------------------------------
// Windows

TEST(Raid0LaneWindow, LongRangesEndOnStripeBoundariesAndCoverEveryByte) {
    DiskRaid0::LaneWindow w;
    w.block = 4096;
    // Lane 2 is the last of three, so its blocks start at 8192, 20480 and so on. The offsets tried
    // below include 8191, the last byte before its first block, and 8192, the first byte inside
    // it.
    w.lane = 2;
    w.stripe = 3 * 4096;
    w.blocks = 8;
    for (uint64_t offset : {0ull, 1ull, 8191ull, 8192ull, 12288ull * 5 + 17}) {
        uint64_t at = offset;
        // Thirty stripes and a tail give the lane at least thirty blocks. With no more than 8 of
        // them per window the loop needs at least four windows, so both inner windows and a last
        // one are checked.
        uint64_t left = 12288 * 30 + 999;
        while (left > 0) {
            const uint64_t handled = w.next(at, left);
            // Progress is asserted first, since a window that handled nothing would keep this loop
            // running forever.
            ASSERT_GT(handled, 0u);
            ASSERT_LE(w.end_stripe - w.first_stripe, 8u);
            if (handled < left) {
                EXPECT_EQ(w.end % w.stripe, 0u);
            }
            // Every block of this lane in the window is in [d, g).
            for (uint64_t i = 0; i < w.first_stripe; i++) EXPECT_LE(w.block_start(i) + w.block, at);
            at += handled;
            left -= handled;
        }
    }
    // A range before the lane's first block touches no block of it.
    w.next(0, 100);
    // Bytes 0 to 99 lie in lane 0's block. An empty stripe range is how the window tells this lane
    // that it has nothing to move.
    EXPECT_EQ(w.first_stripe, w.end_stripe);
}

// ---------------------------------------------------------------------------
// The files on disk

std::vector<std::string> lane_folders(uint64_t lanes) {
    // The names are spelled out here rather than asked from the allocator, so a change of folder
    // layout fails the tests. The trailing slash lets callers append a file name directly.
    std::vector<std::string> folders;
    for (uint64_t l = 0; l < lanes; l++) folders.push_back("swap/kqs-" + std::to_string(l) + "/");
    return folders;
}

TEST(Raid0Files, OneByteOnFourLanesHasAWholeBlockAndItsChecksumWordPerLane) {
    Raid0Shape s;
    s.lanes = 4;
    Raid0 raid(s);
    auto far = raid->create(1);
    const std::string name = far->name();
    ASSERT_EQ(name.size(), 23u);
    for (const std::string& folder : lane_folders(4)) {
        EXPECT_EQ(std::filesystem::file_size(folder + name), 4096u) << folder;
        // The record of the object, then the one unstored word.
        const Bytes side = file_bytes(folder + name + ".checksums");
        ASSERT_EQ(side.size(), ChecksummedFile::owner_record_bytes + 4) << folder;
        // These bytes are the word 0x80000000 in little-endian order. They are compared as raw
        // bytes, so the test fixes the format on disk too.
        EXPECT_EQ(Bytes(side.end() - 4, side.end()), (Bytes{0x00, 0x00, 0x00, 0x80})) << folder;
        EXPECT_NE(std::search(side.begin(), side.end(), name.begin(), name.end()), side.end()) << folder;
    }
    EXPECT_EQ(files_under("swap").size(), 4u * 3u);  // data, side file, lock

    far.reset();
    // Destroying the object returns before the lanes have deleted its files. Without waiting here,
    // the listing below could still find some of them.
    raid->settle();
    std::vector<std::string> locks;
    for (uint64_t l = 0; l < 4; l++) locks.push_back("kqs-" + std::to_string(l) + "/kqs.lock");
    EXPECT_EQ(files_under("swap"), locks);
    EXPECT_EQ(raid->bytes_in_use(), 0u);
    // The lock files belong to the allocator and outlast its objects. They go with it, which
    // leaves the folder empty.
    raid.allocator.reset();
    EXPECT_TRUE(files_under("swap").empty());
}

TEST(Raid0Files, AKeptRenamedObjectOpensInALaterAllocatorWithTheSameBytes) {
    for (bool checksums : {true, false}) {
        Raid0Shape s;
        s.lanes = 3;
        s.checksums = checksums;
        std::mt19937_64 rng(5);
        const Bytes data = random_bytes(rng, 50000);
        {
            Raid0 raid(s);
            auto far = raid->create(data.size());
            far->store(data.data(), 0, data.size());
            far->rename("kqr_kept_1.sf", false);
            // A file of the new name is replaced.
            auto other = raid->create(10, "kqr_kept_2.sf");
            // Marking this object kept leaves its files on disk after it is destroyed, so the
            // rename below meets existing files under the target name and has to replace them on
            // all three lanes.
            other->mark_kept(true);
            other.reset();
            far->rename("kqr_kept_2.sf", true);
            EXPECT_EQ(far->name(), "kqr_kept_2.sf");
            far->mark_kept(true);
        }
        std::vector<std::string> names = files_under("swap");
        // Three lanes with a data file and a side file each make 6, or 3 without checksums. No
        // lock files are counted because the allocator has already been destroyed.
        EXPECT_EQ(names.size(), checksums ? 6u : 3u) << checksums;
        {
            Raid0 raid(s);
            auto far = raid->open(data.size(), "kqr_kept_2.sf");
            EXPECT_EQ(read_all(*far), data);
            // Opened without keeping: its files go with it.
        }
        EXPECT_TRUE(files_under("swap").empty()) << checksums;
    }
}

// Holds the calls that reach it until let go, counting those waiting.
class CallGate {
public:
    // Counts the caller in and wakes wait_for() before going to sleep, so a test can tell that a
    // call has arrived and is stuck. The predicate covers spurious wake-ups, and also a gate
    // opened earlier, through which later calls pass without stopping.
    void hold() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_waiting++;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void wait_for(int n) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_waiting >= n; });
    }
    void let_go() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Counts arrivals and is not lowered when a call leaves. wait_for(n) therefore still succeeds
    // after the gate has opened, provided n calls have come by.
    int m_waiting = 0;
    bool m_open = false;
};

// Holds the lanes' deletions at its gate, and records the deletions and
// renames in the order they reach the disk.
class HeldRemovals final : public FileSystemCalls {
public:
    int remove(const char* path) override {
        // The call is recorded before it is held, so the list shows the order in which requests
        // were made. record() releases its lock before the gate is entered; otherwise one held
        // deletion would block the other lane's records and calls().
        record("remove " + std::string(path));
        gate.hold();
        return FileSystemCalls::remove(path);
    }
    int rename(const char* from, const char* to) override {
        record("rename " + std::string(to));
        return FileSystemCalls::rename(from, to);
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    CallGate gate;

private:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

TEST(Raid0Files, TheLanesDeleteADestroyedObjectBeforeItsNameIsTakenAgain) {
    Raid0Shape s;
    s.lanes = 2;
    s.checksums = false;
    const Bytes old_bytes(3 * 8192, 0x11);
    const Bytes new_bytes(3 * 8192, 0x22);
    HeldRemovals calls;
    // The hook must be put back before `calls` is destroyed. The inner scope ends the allocator
    // and its lanes first, so no lane can still be inside the hook when it is replaced.
    FileSystemCalls* previous = set_file_calls(&calls);
    {
        Raid0 raid(s);
        std::unique_ptr<PersistentMemory> fresh = raid->create(new_bytes.size());
        fresh->store(new_bytes.data(), 0, new_bytes.size());
        auto old = raid->create(old_bytes.size(), std::string("kqr_reused.sf"));
        old->store(old_bytes.data(), 0, old_bytes.size());
        // Back in the caller while both lanes still hold its files.
        old.reset();
        // Two arrivals mean that both lanes are inside the deletion of their part. The files are
        // still there, which the count below relies on.
        calls.gate.wait_for(2);
        EXPECT_EQ(files_under("swap").size(), 2u * 3u);  // two objects and a lock per lane
        // The rename may have to wait for the deletions that the gate is holding. It runs on its
        // own thread so that this one stays free to open the gate.
        std::thread renamer([&] { fresh->rename("kqr_reused.sf", true); });
        calls.gate.let_go();
        renamer.join();
        raid->settle();
        EXPECT_EQ(read_all(*fresh), new_bytes);
        EXPECT_EQ(files_under("swap"), (std::vector<std::string>{"kqs-0/kqr_reused.sf", "kqs-0/kqs.lock",
                                                                 "kqs-1/kqr_reused.sf", "kqs-1/kqs.lock"}));
        const std::vector<std::string> order = calls.calls();
        for (const char* lane : {"swap/kqs-0/kqr_reused.sf", "swap/kqs-1/kqr_reused.sf"}) {
            const auto removed = std::find(order.begin(), order.end(), "remove " + std::string(lane));
            const auto renamed = std::find(order.begin(), order.end(), "rename " + std::string(lane));
            ASSERT_NE(removed, order.end()) << lane;
            ASSERT_NE(renamed, order.end()) << lane;
            // Both are positions in one vector, so the comparison says that the lane's deletion
            // was recorded ahead of the rename to the same path. Otherwise the deletion would have
            // removed the renamed file.
            EXPECT_LT(removed, renamed) << lane;
        }
    }
    set_file_calls(previous);
}

// Holds every close at its gate once armed, counting them.
class HeldCloses final : public FileSystemCalls {
public:
    int close(int fd) override {
        // Closes made while the test sets up pass straight through. Once armed, a close is counted
        // before it stops, so the count is already right when wait_for() returns.
        if (armed) {
            closes++;
            gate.hold();
        }
        return FileSystemCalls::close(fd);
    }

    std::atomic<bool> armed{false};
    std::atomic<int> closes{0};
    CallGate gate;
};

// Closing a large deleted file is when the file system frees it, which is
// slow: a destroyed object's name goes in the lane's order, but its close
// must not hold up the transfers queued behind it. settle() waits for it.
TEST(Raid0Files, ADestroyedObjectsCloseDoesNotHoldUpTheLanes) {
    Raid0Shape s;
    s.lanes = 2;
    s.checksums = false;
    const Bytes bytes(3 * 8192, 0x33);
    HeldCloses calls;
    FileSystemCalls* previous = set_file_calls(&calls);
    {
        Raid0 raid(s);
        auto gone = raid->create(bytes.size());
        gone->store(bytes.data(), 0, bytes.size());
        auto kept = raid->create(bytes.size());
        const std::string kept_name = kept->name();
        // Armed after both objects are created, so that no close made during the set-up is counted
        // or held.
        calls.armed = true;
        gone.reset();
        calls.gate.wait_for(2);  // each lane's close of the destroyed object's file
        // The names are gone although the closes have not finished. Deleting the name and closing
        // the descriptor are separate steps, and only the second is held here.
        EXPECT_EQ(files_under("swap"), (std::vector<std::string>{"kqs-0/" + kept_name, "kqs-0/kqs.lock",
                                                                 "kqs-1/" + kept_name, "kqs-1/kqs.lock"}));
        std::promise<Bytes> moved;
        std::future<Bytes> done = moved.get_future();
        std::thread user([&] {
            kept->store(bytes.data(), 0, bytes.size());
            moved.set_value(read_all(*kept));
        });
        // The time limit turns a stuck lane into a test failure instead of a hang. If it runs out,
        // opening the gate below frees the lanes, the user thread finishes and the join returns.
        const bool served = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        calls.gate.let_go();
        user.join();
        EXPECT_TRUE(served) << "the lanes waited for the close";
        EXPECT_EQ(done.get(), bytes);
        raid->settle();
        // Two closes, one per lane, belong to the destroyed object. The store and load on the
        // other object in the meantime closed nothing.
        EXPECT_EQ(calls.closes.load(), 2);
        calls.armed = false;
    }
    set_file_calls(previous);
}

TEST(Raid0Files, NamesAreRefusedUnlessPlain) {
    Raid0 raid(Raid0Shape{});
    auto far = raid->create(10);
    // In turn these climb out of the folder, name a subfolder, give an absolute path, end like a
    // side file, and lack the kqr_ start that the accepted names here have.
    for (const char* bad : {"../kqr_a.sf", "kqr_a/b.sf", "/tmp/kqr_a.sf", "kqr_a.sf.checksums", "x.sf"}) {
        EXPECT_THROW(far->rename(bad, false), InvalidParametersException) << bad;
        EXPECT_THROW(raid->open(10, bad), InvalidParametersException) << bad;
        EXPECT_THROW(raid->create(10, std::string(bad)), InvalidParametersException) << bad;
    }
    try {
        DiskRaid0::File file(*raid.allocator, 10, std::nullopt, false);
        FAIL() << "opened without a name";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "DiskRaid0::File()");
        EXPECT_EQ(e.message, "Attempted open a null file name.");
    }
    // Only the first object's 10 bytes are counted, so the refused names left nothing behind in
    // the usage counter.
    EXPECT_EQ(raid->bytes_in_use(), 10u);
}

TEST(Raid0Files, AnObjectWhoseFilesAreShorterThanItIsRefusedAtTheOpen) {
    for (bool checksums : {true, false}) {
        for (const char* shortened : {"swap/kqs-1/kqr_short.sf", "swap/kqs-0/kqr_short.sf.checksums"}) {
            // Without checksums there is no side file to shorten, so that combination is skipped.
            if (!checksums && std::string(shortened).find(".checksums") != std::string::npos) continue;
            SCOPED_TRACE(shortened);
            Raid0Shape s;
            s.lanes = 2;
            s.checksums = checksums;
            Raid0 raid(s);
            // Two stripes: each lane file is 8 KiB long.
            auto far = raid->create(3 * 4096, "kqr_short.sf");
            far->mark_kept(true);
            far.reset();
            // A file of the full length opens.
            raid->open(3 * 4096, "kqr_short.sf")->mark_kept(true);
            // The cut takes 4 bytes: the data file falls from 8192 to 8188 bytes, while the side
            // file loses its last checksum word. Either has to be noticed when the object is
            // opened, before anything is read.
            std::filesystem::resize_file(shortened, std::filesystem::file_size(shortened) - 4);
            try {
                raid->open(3 * 4096, "kqr_short.sf");
                FAIL();
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.function, "DiskRaid0::File()");
                EXPECT_NE(e.message.find("The file is shorter than its object."), std::string::npos);
            }
            // Refused, not deleted.
            EXPECT_TRUE(std::filesystem::exists(shortened));
            EXPECT_EQ(raid->bytes_in_use(), 0u);
            if (checksums) {
                // The records name the object's size: a shorter object is another one.
                EXPECT_THROW(raid->open(4096, "kqr_short.sf"), FileIO::FileException);
                // A refused open leaves the files in place, so with checksums on they are removed
                // by hand before the next case creates the same name.
                for (const std::string& f : files_under("swap")) {
                    if (f.find("kqr_short") != std::string::npos) std::filesystem::remove("swap/" + f);
                }
                continue;
            }
            // An object no longer than what is left opens.
            EXPECT_EQ(raid->open(4096, "kqr_short.sf")->size(), 4096u);
        }
    }
    // The last open, not kept, took the files with it.
    for (const std::string& f : files_under("swap")) EXPECT_EQ(f.find("kqr_short"), std::string::npos) << f;
}

TEST(Raid0Files, OpeningAMissingObjectLeavesTheOtherLanesFilesAlone) {
    Raid0Shape s;
    s.lanes = 2;
    Raid0 raid(s);
    auto far = raid->create(100, "kqr_half.sf");
    far->mark_kept(true);
    far.reset();
    std::filesystem::remove("swap/kqs-1/kqr_half.sf");
    // Lane 0's files are intact and lane 1's data file is missing. The failed open must not delete
    // what it found on the way, as destroying an object that is not kept would.
    EXPECT_THROW(raid->open(100, "kqr_half.sf"), FileIO::FileException);
    EXPECT_TRUE(std::filesystem::exists("swap/kqs-0/kqr_half.sf"));
    EXPECT_TRUE(std::filesystem::exists("swap/kqs-0/kqr_half.sf.checksums"));
    EXPECT_EQ(raid->bytes_in_use(), 0u);
    // Kept files are the test's to remove; later tests count what lies there.
    std::filesystem::remove("swap/kqs-0/kqr_half.sf");
    std::filesystem::remove("swap/kqs-0/kqr_half.sf.checksums");
    std::filesystem::remove("swap/kqs-1/kqr_half.sf.checksums");
}

// ---------------------------------------------------------------------------
// Checks

// The program's top-level guard: report and exit 1.
void as_the_program(const std::function<void()>& body) {
    // Handles whatever the body throws at the outermost level, which makes the exit code and the
    // printed report visible to a test that runs it in a child process.
    try {
        body();
    } catch (...) {
        report_current_exception();
        exit_program(1);
    }
}

// Stores, loads, flips one byte of lane 1's second block (object bytes
// 3 x 4096 .. 4 x 4096) on disk and loads again.
void corrupt_and_load(const std::string& path) {
    Raid0Shape s;
    s.lanes = 2;
    s.path = path;
    Raid0 raid(s);
    std::mt19937_64 rng(9);
    const Bytes data = random_bytes(rng, 4 * 8192);
    auto far = raid->create(data.size());
    far->store(data.data(), 0, data.size());
    Bytes back(data.size());
    far->load(back.data(), 0, back.size());
    ASSERT_EQ(back, data);
    const std::string lane_file = path + "/kqs-1/" + far->name();
    // Lane 1's file offset 4196 is in its second block, which is stripe 1 of the object, so the
    // damaged object byte is 3 * 4096 + 100 = 12388.
    test::flip_file_byte(lane_file, 4096 + 100);
    try {
        far->load(back.data(), 0, back.size());
        ADD_FAILURE() << "the flipped byte was not found";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::load()");
        EXPECT_EQ(e.path, lane_file);
        // The range is in the lane's file and not in the object: block 1 of that file covers 4096
        // to 8192, while the object has these bytes at 12288 to 16384.
        EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [4,096, 8,192)");
        EXPECT_EQ(raid->bytes_read(), data.size()) << "a failed load is not counted";
        // The worker goes on serving: lane 0's first block still loads.
        far->load(back.data(), 0, 4096);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 4096, data.begin()));
        // Thrown on so that the caller decides: the test expects the exception here, and
        // as_the_program() turns it into exit code 1 in the child.
        throw;
    }
}

TEST(Raid0Checks, AFlippedByteFailsTheNextLoadInTheCaller) {
    {
        test::ConsoleCapture capture;
        EXPECT_THROW(corrupt_and_load("here"), FileIO::FileException);
        const std::string out = capture.output();
        EXPECT_NE(out.find("IoThread::thread_loop(): An exception was thrown from a worker thread."),
                  std::string::npos);
        EXPECT_NE(out.find("Checksum Mismatch: Data Corruption at Offset ["), std::string::npos);
    }
    const test::ChildResult child = test::run_in_child([] { as_the_program([] { corrupt_and_load("child"); }); });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Checksum Mismatch: Data Corruption at Offset ["), std::string::npos) << child.output;
}

// A whole file's bytes replaced in place, as a copy over it does.
void copy_over(const std::string& from, const std::string& to) {
    const Bytes bytes = file_bytes(from);
    // Truncating and rewriting the existing file keeps it the same file, so descriptors the
    // allocator already holds see the new bytes. Replacing it by a rename would leave them on the
    // old one.
    std::ofstream(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lane file block b's bytes and its word, as one moves them between files.
Bytes lane_block(const std::string& path, uint64_t b) {
    Bytes data = file_bytes(path), side = file_bytes(path + ".checksums");
    Bytes block(data.begin() + b * 4096, data.begin() + (b + 1) * 4096);
    const uint64_t word = ChecksummedFile::owner_record_bytes + 4 * b;
    // The result is 4100 bytes, the block followed by its 4-byte checksum word. For b = 1 the data
    // is at 4096 in the file and the word is 4 bytes after the owner record.
    block.insert(block.end(), side.begin() + word, side.begin() + word + 4);
    return block;
}

void put_lane_block(const std::string& path, uint64_t b, const Bytes& block) {
    // Opened for reading and writing without truncation, so the blocks and words around the
    // replaced one stay as they are. The stream is closed, and so flushed, when the function
    // returns.
    std::fstream data(path, std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(static_cast<std::streamoff>(b * 4096));
    data.write(reinterpret_cast<const char*>(block.data()), 4096);
    std::fstream side(path + ".checksums", std::ios::binary | std::ios::in | std::ios::out);
    side.seekp(static_cast<std::streamoff>(ChecksummedFile::owner_record_bytes + 4 * b));
    side.write(reinterpret_cast<const char*>(block.data()) + 4096, 4);
}

// Under a live object, lane 0's file gets blocks, with their words, that
// were rightly sealed where they were written: two of its own blocks
// exchanged, another object's file of the same size and bytes, lane 1's
// file of the same bytes, another run's file of the same name, size and
// bytes. Each load fails as damage does; untouched, the object reads.
TEST(Raid0Checks, BlocksOfAnotherPlaceObjectLaneOrRunFailTheLoad) {
    test::ConsoleCapture quiet;
    Raid0Shape s;
    s.lanes = 2;
    Raid0 raid(s);
    Raid0Shape other = s;
    other.path = "elsewhere";
    // This allocator is built directly and not through the fixture, so its folder is created here
    // first.
    std::filesystem::create_directories(other.path);
    AllocationContext context;
    DiskRaid0::Allocator elsewhere(test::raid0_parameters(other, 8), context, 0, nullptr, nullptr);
    // Both blocks of every stripe alike: the lanes' files hold the same bytes.
    std::mt19937_64 rng(12);
    Bytes data;
    for (int stripe = 0; stripe < 4; stripe++) {
        const Bytes block = random_bytes(rng, 4096);
        // The same random block is added once for each lane. The object is 4 stripes, 32768 bytes,
        // and each lane's file holds the same 4 blocks.
        for (int lane = 0; lane < 2; lane++) data.insert(data.end(), block.begin(), block.end());
    }
    struct Case {
        const char* what;
        std::function<void(const std::string& lane0, const std::string& twin, const std::string& foreign)> damage;
        const char* message;  // empty: the load verifies
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&, const std::string&, const std::string&) {}, ""},
        {"two blocks exchanged",
         [](const std::string& lane0, const std::string&, const std::string&) {
             // Both blocks are read before either is written, since the first write replaces block
             // 1. Each keeps its own checksum word, so the failure comes from the changed place
             // and not from changed bytes.
             const Bytes one = lane_block(lane0, 1), two = lane_block(lane0, 2);
             put_lane_block(lane0, 1, two);
             put_lane_block(lane0, 2, one);
         },
         "Checksum Mismatch: Data Corruption at Offset [4,096, 8,192)"},
        {"another object's file copied over",
         [](const std::string& lane0, const std::string& twin, const std::string&) {
             copy_over(twin, lane0);
             copy_over(twin + ".checksums", lane0 + ".checksums");
         },
         "Checksum Mismatch: Data Corruption at Offset [0, 4,096)"},
        {"lane 1's file copied over",
         [](const std::string& lane0, const std::string&, const std::string&) {
             const std::string lane1 = "swap/kqs-1/" + std::filesystem::path(lane0).filename().string();
             copy_over(lane1, lane0);
             copy_over(lane1 + ".checksums", lane0 + ".checksums");
         },
         "Checksum Mismatch: Data Corruption at Offset [0, 4,096)"},
        {"another run's file copied over",
         [](const std::string& lane0, const std::string&, const std::string& foreign) {
             copy_over(foreign, lane0);
             copy_over(foreign + ".checksums", lane0 + ".checksums");
         },
         "Checksum Mismatch: Data Corruption at Offset [0, 4,096)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto far = raid->create(data.size());
        auto twin = raid->create(data.size());
        auto foreign = elsewhere.create(data.size(), far->name());
        for (auto* object : {far.get(), twin.get(), foreign.get()}) object->store(data.data(), 0, data.size());
        const std::string lane0 = "swap/kqs-0/" + far->name();
        // Confirms the premise of the cases: the data files match byte for byte, so a checksum
        // over the bytes alone could not tell a file of the other lane from this one.
        ASSERT_EQ(file_bytes(lane0), file_bytes("swap/kqs-1/" + far->name()));
        c.damage(lane0, "swap/kqs-0/" + twin->name(), "elsewhere/kqs-0/" + foreign->name());
        Bytes back(data.size());
        try {
            far->load(back.data(), 0, back.size());
            // Reached when the load succeeded, which is right only for the case with an empty
            // message. A case that expects damage fails here.
            EXPECT_EQ(c.message, std::string());
            EXPECT_EQ(back, data);
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile::load()");
            EXPECT_EQ(e.path, lane0);
            EXPECT_EQ(e.message, c.message);
        }
    }
}

// A load of five windows through the halves: the first bad block is the
// one reported, though the disk has read ahead; the worker goes on.
TEST(Raid0Checks, AFlippedByteInALaterWindowIsReportedInOrder) {
    test::ConsoleCapture capture;
    Raid0 raid(Raid0Shape{});
    std::mt19937_64 rng(3);
    const Bytes data = random_bytes(rng, 20 * 4096);
    auto far = raid->create(data.size());
    far->store(data.data(), 0, data.size());
    const std::string lane_file = "swap/kqs-0/" + far->name();
    // The single lane's 8-block buffer moves 4 blocks at a time, so the 20 blocks take five
    // windows. Block 13 falls in the fourth window and block 18 in the fifth, and the error must
    // name block 13: 13 * 4096 = 53248.
    test::flip_file_byte(lane_file, 13 * 4096 + 7);
    test::flip_file_byte(lane_file, 18 * 4096);
    Bytes back(data.size());
    try {
        far->load(back.data(), 0, back.size());
        FAIL() << "the flipped bytes were not found";
    } catch (const FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::load()");
        EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [53,248, 57,344)");
    }
    // Blocks 0 to 12 end just before the first damaged one, so this load has to pass even though
    // the same object has just failed.
    far->load(back.data(), 0, 13 * 4096);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 13 * 4096, data.begin()));
    // A store over the bad blocks seals them anew.
    far->store(data.data(), 0, data.size());
    EXPECT_EQ(read_all(*far), data);
}

TEST(Raid0Checks, BoundsFailBeforeAnyRequest) {
    Raid0Shape s;
    s.lanes = 2;
    Raid0 raid(s);
    auto far = raid->create(10000);
    Bytes buffer(20000);
    AsyncSlot slot;
    AsyncLauncher launcher;
    far->store_async(slot, launcher, buffer.data(), 0, 100);
    // Remembers the job waiting in the slot. The refused queued calls below use the same slot and
    // must leave it alone, which shows that bounds are checked before the slot is touched.
    SlotJob* queued = slot.active();

    EXPECT_THROW(far->load(buffer.data(), 9999, 2), FarMemoryOutOfBoundsException);
    // Offset 1 plus this length wraps to 0 in 64 bits, so a check that merely compared the sum
    // with the size would let it pass.
    EXPECT_THROW(far->store(buffer.data(), 1, UINT64_MAX), FarMemoryOutOfBoundsException);
    EXPECT_THROW(far->gather(buffer.data(), 0, 10, 5000, 3), FarMemoryOutOfBoundsException);
    // The last block starts at 2 * (UINT64_MAX / 2) = UINT64_MAX - 1, and adding its 10 bytes
    // wraps to 8. The check has to survive overflow in the stride as well as in the length.
    EXPECT_THROW(far->scatter(buffer.data(), 0, 10, UINT64_MAX / 2, 3), FarMemoryOutOfBoundsException);
    // An empty transfer is still refused when it starts past the end, while one starting exactly
    // at 10000 is allowed further down.
    EXPECT_THROW(far->load_async(slot, launcher, buffer.data(), 10001, 0), FarMemoryOutOfBoundsException);
    EXPECT_THROW(far->gather_async(slot, launcher, buffer.data(), 9000, 1001, 1, 1), FarMemoryOutOfBoundsException);
    try {
        far->scatter_async(slot, launcher, buffer.data(), 100, 10, 4000, 4);
        FAIL();
    } catch (const FarMemoryOutOfBoundsException& e) {
        EXPECT_EQ(e.function, "FarMemory::scatter()");
        // The blocks start at 100, 4100, 8100 and 12100, and the fourth is the first beyond 10000
        // bytes. The exception reports that block rather than the whole request.
        EXPECT_EQ(e.access_offset, 12100u);
        EXPECT_EQ(e.access_length, 10u);
    }
    // The queued job was neither completed nor replaced.
    EXPECT_EQ(slot.active(), queued);
    slot.complete();
    EXPECT_EQ(raid->bytes_written(), 100u);
    EXPECT_EQ(raid->bytes_read(), 0u);

    // Ending exactly at the size passes; count 0 checks nothing.
    far->load(buffer.data(), 9999, 1);
    far->load(buffer.data(), 10000, 0);
    // With no blocks there is nothing to check, so even this offset is accepted and the read
    // counter does not move.
    far->gather(buffer.data(), UINT64_MAX, 10, 10, 0);
    EXPECT_EQ(raid->bytes_read(), 1u);
}

TEST(Raid0Checks, AFailedQueuedJobIsRaisedAsItsSlotCompletes) {
    test::ConsoleCapture capture;
    Raid0Shape s;
    s.lanes = 2;
    s.checksums = false;
    Raid0 raid(s);
    {
        auto far = raid->create(9000, "kqr_ro.sf");
        far->mark_kept(true);
    }
    // Opened objects are read only: every lane's write fails.
    auto far = raid->open(9000, "kqr_ro.sf");
    Bytes data(9000, 7);
    AsyncSlot slot;
    AsyncLauncher launcher;
    far->store_async(slot, launcher, data.data(), 0, data.size());
    EXPECT_TRUE(slot.busy());
    // Queuing succeeded, because the writes fail later on the lanes' threads. The error reaches
    // the caller here, and the slot is empty afterwards and can be used again.
    EXPECT_THROW(slot.complete(), FileIO::FileException);
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(raid->bytes_written(), 0u);

    // A failed job still in the slot fails the next queued call, which then
    // starts nothing.
    far->store_async(slot, launcher, data.data(), 0, data.size());
    Bytes back(9000, 1);
    // The exception belongs to the store still in the slot and not to the load. The slot is
    // emptied by it, so the same load can be queued on the next try.
    EXPECT_THROW(far->load_async(slot, launcher, back.data(), 0, back.size()), FileIO::FileException);
    EXPECT_FALSE(slot.busy());
    far->load_async(slot, launcher, back.data(), 0, back.size());
    slot.complete();
    // The buffer was filled with ones, so the zeros come from the object: nothing had been stored
    // in it, and the failed stores left it unchanged.
    EXPECT_EQ(back, Bytes(9000, 0));

    // Writable again after a rename.
    far->rename("kqr_rw.sf", false);
    far->store(data.data(), 0, data.size());
    EXPECT_EQ(read_all(*far), data);
    EXPECT_EQ(raid->bytes_written(), 9000u);
    const std::string out = capture.output();
    EXPECT_NE(out.find("IoThread::thread_loop(): An exception was thrown from a worker thread."), std::string::npos);
}

// Holds every write at its gate, so a queued transfer is seen in flight.
class HeldWrites final : public FileSystemCalls {
public:
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        gate.hold();
        return FileSystemCalls::write(fd, buffer, bytes);
    }

    CallGate gate;
};

TEST(Raid0Queued, ATransferIsQueuedAndItsSlotCompletionWaitsForIt) {
    Raid0Shape s;
    s.lanes = 2;
    s.checksums = false;
    HeldWrites calls;
    FileSystemCalls* previous = set_file_calls(&calls);
    {
        Raid0 raid(s);
        auto far = raid->create(5 * 8192);
        Bytes data(5 * 8192, 0x5A);
        AsyncSlot slot;
        AsyncLauncher launcher;
        far->store_async(slot, launcher, data.data(), 0, data.size());
        // Back in the caller while both lanes are still writing.
        calls.gate.wait_for(2);
        ASSERT_TRUE(slot.busy());
        EXPECT_FALSE(static_cast<TaskEvent*>(slot.active())->done());
        // Bytes are not yet counted while the transfer is in flight. After completion the whole
        // size is there.
        EXPECT_EQ(raid->bytes_written(), 0u);
        calls.gate.let_go();
        slot.complete();
        EXPECT_EQ(raid->bytes_written(), data.size());
        EXPECT_EQ(read_all(*far), data);
    }
    set_file_calls(previous);
}

// ---------------------------------------------------------------------------
// A full disk

// ENOSPC for lane 1's files: on the n-th write, or on creating the file.
class FullDisk final : public FileSystemCalls {
public:
    explicit FullDisk(int fail_write, bool fail_create) : m_fail_write(fail_write), m_fail_create(fail_create) {}

    int open(const char* path, int flags, unsigned mode) override {
        // Matches the data files of lane 1 and leaves out its lock file, so the allocator itself
        // can still be set up.
        const bool lane1 = std::string(path).find("kqs-1/kqr_") != std::string::npos;
        if (lane1 && m_fail_create && (flags & O_CREAT) != 0) {
            errno = ENOSPC;
            return -1;
        }
        const int fd = FileSystemCalls::open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            // The system reuses descriptor numbers, so a number that once meant a lane 1 file must
            // leave the set when it is given to another one. Otherwise that file's writes would be
            // counted as lane 1's.
            if (lane1) m_lane1.insert(fd); else m_lane1.erase(fd);
        }
        return fd;
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Lane 1's writes alone advance the counter, because the descriptor test comes first.
            // The equality makes exactly one write fail, and with m_fail_write at 0 none does,
            // since the count is already 1 when first compared.
            if (m_lane1.count(fd) != 0 && ++m_writes == m_fail_write) {
                errno = ENOSPC;
                return -1;
            }
        }
        // The real write runs outside the lock, so the lanes are not forced to write one after
        // another.
        return FileSystemCalls::write(fd, buffer, bytes);
    }

private:
    std::mutex m_lock;
    std::set<int> m_lane1;
    int m_writes = 0;
    int m_fail_write;
    bool m_fail_create;
};

enum class FullAt { creation, store, queued_store };

void fill_disk(FullAt at) {
    Raid0Shape s;
    s.lanes = 3;
    s.checksums = false;
    Raid0 raid(s);
    // Three lanes of 20 blocks each, 245760 bytes. In the creation case the exception comes from
    // create() below and none of the stores is reached.
    Bytes data(3 * 4096 * 20, 5);
    auto far = raid->create(data.size());
    far->store(data.data(), 0, data.size());
    if (at == FullAt::store) {
        far->store(data.data(), 0, data.size());
    } else {
        AsyncSlot slot;
        AsyncLauncher launcher;
        far->store_async(slot, launcher, data.data(), 0, data.size());
        slot.complete();
    }
}

// The first store writes lane 1's 20 blocks in five windows of 4 blocks
// (halves of the lane buffer); the next store fails on its first write.
int full_disk_write(FullAt at) { return at == FullAt::creation ? 0 : 6; }

class Raid0FullDisk : public ::testing::TestWithParam<FullAt> {};

TEST_P(Raid0FullDisk, IsACleanFailureInTheCallerThatLeavesNothing) {
    const FullAt at = GetParam();
    test::ConsoleCapture capture;
    const uint64_t threads_before = threads_running();
    {
        // The failing write is number 6: the five windows of the first store pass and the first
        // write of the second store fails. The hook outlives the allocator, which is local to
        // fill_disk() and is destroyed as the exception leaves it.
        FullDisk calls(full_disk_write(at), at == FullAt::creation);
        FileSystemCalls* previous = set_file_calls(&calls);
        try {
            fill_disk(at);
            ADD_FAILURE() << "the full disk went unnoticed";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.error_code, ENOSPC);
            EXPECT_NE(e.message.find("Disk is Full"), std::string::npos) << e.message;
            EXPECT_NE(e.path.find("swap/kqs-1/kqr_"), std::string::npos) << e.path;
        }
        set_file_calls(previous);
    }
    // The lanes' threads must have ended while the exception was leaving fill_disk(). Together
    // with the empty folder below, this shows that nothing of the allocator remained.
    EXPECT_EQ(threads_running(), threads_before);
    EXPECT_TRUE(files_under("swap").empty()) << files_under("swap").size();
    EXPECT_NE(capture.output().find("IoThread::thread_loop(): An exception was thrown from a worker thread."),
              std::string::npos);

    const test::ChildResult child = test::run_in_child([at] {
        as_the_program([at] {
            FullDisk calls(full_disk_write(at), at == FullAt::creation);
            // The child ends the process from inside as_the_program() on the expected error, so
            // the hook is not put back there.
            set_file_calls(&calls);
            fill_disk(at);
        });
    });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("Disk is Full"), std::string::npos) << child.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, Raid0FullDisk,
                         ::testing::Values(FullAt::creation, FullAt::store, FullAt::queued_store));

// ---------------------------------------------------------------------------
// The allocator

TEST(Raid0Allocator, WarnsOnceWhenUsagePassesTheLimitAndKeepsThePeak) {
    // Runs in a child process, so switching colour off and using up the warning that is printed
    // once do not carry over to other tests.
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        Raid0Shape s;
        s.lanes = 2;
        s.checksums = false;
        Raid0 raid(s, 1 << 20);
        auto a = raid->create(1 << 20);
        std::printf("-- at the limit\n");
        // Flushing puts the marker into the output before the next allocation can print its
        // warning, and the test compares the two positions later.
        std::fflush(stdout);
        auto b = raid->create(1 << 20);
        // Usage drops back to 1 MiB and then passes the limit a second time, which must not print
        // again. The peak stays at 2 MiB throughout.
        b.reset();
        auto c = raid->create(1 << 20);
        std::printf("-- peak %llu in use %llu\n", static_cast<unsigned long long>(raid->bytes_peak()),
                    static_cast<unsigned long long>(raid->bytes_in_use()));
        std::fflush(stdout);
    });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    const std::string& out = child.output;
    const std::string warning = "\nSwap usage has exceeded the estimated limit.\n\nCurrent: " +
                                to_string_bytes(2 << 20, 3) + "\nLimit  : " + to_string_bytes(1 << 20, 3) +
                                "\n\nPlease report this as a bug.\n\nFurther messages for this warning will be "
                                "suppressed.\n\n";
    const size_t at = out.find(warning);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(at, out.find("-- at the limit")) << "not at the limit, only above it";
    EXPECT_EQ(out.find("Swap usage has exceeded", at + warning.size()), std::string::npos) << "printed twice";
    EXPECT_NE(out.find("-- peak " + std::to_string(2 << 20) + " in use " + std::to_string(2 << 20)),
              std::string::npos)
        << out;
}

TEST(Raid0Allocator, NoLimitNeverWarns) {
    test::ConsoleCapture capture;
    Raid0 raid(Raid0Shape{});
    auto a = raid->create(1 << 20);
    auto b = raid->create(1 << 20);
    EXPECT_EQ(capture.output().find("Swap usage"), std::string::npos);
    EXPECT_EQ(raid->bytes_peak(), 2u << 20);
}

TEST(Raid0Allocator, StatisticsRoundTripThroughASecondAllocator) {
    Raid0Shape s;
    s.lanes = 2;
    std::unique_ptr<Object> saved;
    {
        Raid0 raid(s);
        auto a = raid->create(30000);
        auto b = raid->create(20000);
        Bytes data(30000, 3);
        a->store(data.data(), 0, data.size());
        a->gather(data.data(), 0, 100, 1000, 7);
        b->scatter(data.data(), 10, 50, 60, 3);
        // Strided transfers count the bytes moved and not the span they reach over: the scatter
        // adds 3 * 50 = 150 and the gather 7 * 100 = 700.
        EXPECT_EQ(raid->bytes_written(), 30000u + 150u);
        EXPECT_EQ(raid->bytes_read(), 700u);
        EXPECT_EQ(raid->bytes_peak(), 50000u);
        saved = raid->statistics();
    }
    EXPECT_TRUE(saved->equals(*far_memory_stats_object(50000, 700, 30150))) << saved->to_text();
    // The saved statistics restore the peak and the two transfer counters. Bytes in use start
    // again from zero, since the earlier objects no longer exist.
    Raid0 again(s, 0, nullptr, saved.get());
    EXPECT_EQ(again->bytes_peak(), 50000u);
    EXPECT_EQ(again->bytes_read(), 700u);
    EXPECT_EQ(again->bytes_written(), 30150u);
    EXPECT_EQ(again->bytes_in_use(), 0u);
    EXPECT_TRUE(again->statistics()->equals(*saved));
}

TEST(Raid0Allocator, DestroyedWithALiveObjectItWarnsAndListsIt) {
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        Raid0 raid(Raid0Shape{});
        auto kept = raid->create(10, "kqr_left_over.sf");
        kept.release();  // never destroyed: it would reach a gone allocator
        raid.allocator.reset();
        std::printf("-- went on\n");
    });
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_NE(child.output.find("\nAttempting to destroy a FileAllocator with active allocations.\n"
                                "List of Active Allocations:\n    kqr_left_over.sf\n"),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("-- went on"), std::string::npos);
    // The leaked object's files are the test's to remove.
    std::filesystem::remove("swap/kqs-0/kqr_left_over.sf");
    std::filesystem::remove("swap/kqs-0/kqr_left_over.sf.checksums");
}

TEST(Raid0Allocator, LaneBuffersReportTheirPlacement) {
    Raid0Shape s;
    s.lanes = 3;
    PlacementReport report;
    // An entry is placed in the report beforehand to show that the allocator adds to the caller's
    // report and keeps what was there.
    report.messages.push_back("before");
    Raid0 raid(s, 0, &report);
    // Each lane's region: N blocks and a checksum word per block.
    EXPECT_EQ(report.total, 3u * (8u * 4096u + 8u * 4u));
    ASSERT_FALSE(report.messages.empty());
    EXPECT_EQ(report.messages.front(), "before");
    EXPECT_EQ(raid->lane_count(), 3u);
    EXPECT_EQ(raid->stripe_bytes(), 3u * 4096u);
    EXPECT_EQ(raid->blocks_per_lane(), 8u);
}

// A far memory made for a given size sizes the lanes' buffers for it (none:
// the configured ones), and far more than that size still moves through the
// smaller buffers, whole.
TEST(Raid0Allocator, LaneBuffersSizedForAFarMemoryHoldNoMoreThanItsTransfers) {
    Raid0Shape s;
    s.lanes = 2;
    s.buffer_blocks = 64;
    std::filesystem::create_directories(s.path);
    const DiskRaid0Settings settings(kvp::test::raid0_parameters(s));
    // The pairs give the far memory size and the expected blocks per lane. Ten blocks over two
    // lanes need 5 each and get 8; a hundred need 50 each and get 52; zero keeps the configured
    // 64.
    for (const auto& [far_bytes, blocks] : {std::pair<uint64_t, uint64_t>{0, 64}, {10 * 4096, 8}, {100 * 4096, 52}}) {
        SCOPED_TRACE(far_bytes);
        PlacementReport report;
        AllocationContext context;
        const std::unique_ptr<FileAllocator> made = settings.create_allocator(context, 0, &report, nullptr, far_bytes);
        auto* raid = dynamic_cast<DiskRaid0::Allocator*>(made.get());
        ASSERT_NE(raid, nullptr);
        EXPECT_EQ(raid->blocks_per_lane(), blocks);
        EXPECT_EQ(report.total, settings.io_buffer_bytes_for(far_bytes));
        std::mt19937_64 rng(far_bytes + 1);
        const Bytes data = random_bytes(rng, 300 * 4096 + 123);
        auto far = raid->create(data.size() + 7);
        // The store begins at byte 7, so none of the block boundaries in the buffer match those in
        // the object. At 1228923 bytes it is far longer than the lane buffers can hold and must go
        // through in several windows.
        far->store(data.data(), 7, data.size());
        Bytes back(data.size());
        far->load(back.data(), 7, back.size());
        EXPECT_TRUE(back == data);
    }
}

TEST(Raid0Allocator, LaneFoldersFollowThePath) {
    EXPECT_EQ(DiskRaid0::Allocator::lane_directory("", 0), "kqs-0/");
    EXPECT_EQ(DiskRaid0::Allocator::lane_directory("a", 12), "a/kqs-12/");
    // A path that already ends in a slash or a backslash gets no second separator, and an empty
    // path gets none at all, which keeps the folder relative to the working directory.
    EXPECT_EQ(DiskRaid0::Allocator::lane_directory("a/", 3), "a/kqs-3/");
    EXPECT_EQ(DiskRaid0::Allocator::lane_directory("a\\", 3), "a\\kqs-3/");
}

TEST(Raid0Allocator, AWorkerThatCannotBePinnedWarnsAndServes) {
    test::ConsoleCapture capture;
    AllocationContext context;
    DiskRaid0::Parameters parameters = test::raid0_parameters(Raid0Shape{});
    parameters.lanes[0].worker_cores = SchedulingGroup(uint64_t{1000});
    // The allocator is built without the fixture here, so the folder it uses has to be created
    // first.
    std::filesystem::create_directories("swap");
    DiskRaid0::Allocator allocator(parameters, context, 0, nullptr, nullptr);
    auto far = allocator.create(100);
    Bytes data(100, 9);
    far->store(data.data(), 0, 100);
    EXPECT_EQ(read_all(*far), data);
    EXPECT_NE(capture.output().find("Unable to set worker thread affinity for lane 0."), std::string::npos)
        << capture.output();
}

// A forked child shares its parent's locks (it inherits them), so the other
// run is the child: it holds the folders until told to let go.
TEST(Raid0Allocator, ASecondRunOnTheSameFoldersStopsUntilTheFirstLetsGo) {
    Raid0Shape s;
    s.lanes = 2;
    // The child reports over `ready` whether it got the folders, and waits on `go` before giving
    // them up. Fixed delays are not needed, because each side blocks until the other has written
    // its byte.
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        char c = 0;
        try {
            Raid0 first(s);
            auto far = first->create(100);
            // Set to 1 once the allocator and its object exist. If either throws, the handler
            // sends the 0 that is still there, so the parent gets an answer and does not wait
            // forever.
            c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
        } catch (...) {
            (void)!::write(ready[1], &c, 1);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1) << "the first run did not start";
    try {
        Raid0 second(s);
        ADD_FAILURE() << "two runs on one folder";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "swap/kqs-0/ is in use by another computation.");
    }
    // Two lanes with a data file, a side file and a lock each make 6, and they belong to the
    // child's object. The refused allocator has neither added nor removed a file.
    EXPECT_EQ(files_under("swap").size(), 2u * 3u) << "the refused run touched nothing";
    // The value of the byte does not matter. Its arrival ends the child's read, and leaving the
    // try block then destroys the object and the allocator before _exit() runs.
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = 0;
    // The folders count as free only once the child has ended. Waiting for it here keeps the third
    // allocator below from meeting locks that are still held.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    Raid0 after(s);
    auto far = after->create(100);
    EXPECT_EQ(far->size(), 100u);
}

}  // namespace
