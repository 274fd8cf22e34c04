// The transfers of a legacy RAID 0/3 file: one thread per group walks the
// group's rows in batches that fit the path buffers; each batch runs one
// thread per path (the last path on the group thread) for its reads and its
// writes, while the group thread plans, copies, computes parity and settles
// failures between the passes. With checksums a path thread checks every
// block it read against its checksum before the group thread uses it, and
// seals every block it writes; a block that fails its check is a fault of
// its path that only parity can repair.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <vector>

#include "core/assertion.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_file.h"
#include "farmemory/raid_recovery.h"
#include "platform/files/raw_file.h"
#include "platform/parallel/task_array.h"

namespace kvp {

namespace {

constexpr int32_t raid_thread_level = 3;

enum class PathPass { read, partial_read, write };

// One pass of every path over the rows of a batch. Codes: 0 done, -1
// failed, -2 read blocks that do not match their checksums, 1 started and
// not finished.
class RaidPathTask final : public ParallelTask {
public:
    RaidPathTask(PathPass pass, RawFileSet& set, const StripeCursor& cursor, uint64_t runs)
        : m_pass(pass), m_set(set), m_cursor(cursor), m_runs(runs), m_codes(set.group().paths.size(), 0) {
        m_failures.raised.resize(m_codes.size());
    }

    void run(uint64_t j) override {
        m_codes[j] = 1;
        RaidGroup& group = m_set.group();
        if (group.paths[j].status < 0 || m_runs == 0) {
            m_codes[j] = 0;
            return;
        }
        try {
            transfer(j);
            m_codes[j] = 0;
        } catch (const Mismatch&) {
            // Reported by whoever settles the pass: repaired, or raised.
            m_codes[j] = -2;
        } catch (const Exception& e) {
            try {
                RaidConsoleHold hold;
                e.print();
            } catch (...) {
                die();
            }
            m_codes[j] = -1;
        } catch (...) {
            die();
        }
    }

    uint64_t mask() const {
        uint64_t bits = 0;
        for (size_t j = 0; j < m_codes.size() && j < 64; j++)
            if (m_codes[j] != 0) bits |= uint64_t{1} << j;
        return bits;
    }

    const ChecksumFailures& failures() {
        m_failures.mask = 0;
        for (size_t j = 0; j < m_codes.size() && j < 64; j++)
            if (m_codes[j] == -2) m_failures.mask |= uint64_t{1} << j;
        return m_failures;
    }

private:
    // Thrown once a block failed its check; what the check raised is kept.
    struct Mismatch {};

    void transfer(uint64_t j) {
        RaidGroup& group = m_set.group();
        PathFile& path_file = m_set.path_files()[j];
        if (!path_file.file) throw InvalidParametersException("RawFileSet", "The path has no open file.");
        AlignedAccessFile& file = *path_file.file;
        const uint64_t b = path_file.block_bytes;
        const RaidPath& path = group.paths[j];
        // Slot s of the buffer and its words; without checksums no words.
        const auto data = [&](uint64_t s) { return path.data() + s * group.block_bytes; };
        const uint64_t words_per_slot = group.block_bytes >> raid_checksum_block_bits;
        const auto words = [&](uint64_t s) {
            return path.word_bytes() == 0 ? nullptr : path.words() + s * words_per_slot;
        };
        StripeCursor cursor = m_cursor;
        StripeRun run;
        uint64_t slot = 0;
        for (uint64_t i = 0; i < m_runs; i++) {
            cursor.next(run);
            switch (m_pass) {
                case PathPass::read:
                    read_rows(j, file, data(slot), words(slot), run.first_row * b, run.rows * b);
                    break;
                case PathPass::partial_read:
                    // A path file is made at its full size: a short read means
                    // it was damaged, and stale buffer bytes must not be merged.
                    if (run.partial_first) read_rows(j, file, data(slot), words(slot), run.first_row * b, b);
                    // A one-row run partly covered at both ends is read once.
                    if (run.partial_last && run.rows != 0 && !(run.partial_first && run.rows == 1)) {
                        const uint64_t last = slot + run.rows - 1;
                        read_rows(j, file, data(last), words(last), (run.first_row + run.rows - 1) * b, b);
                    }
                    break;
                case PathPass::write:
                    file.store(data(slot), run.first_row * b, run.rows * b, words(slot),
                               (run.rows * b >> raid_checksum_block_bits) * 4);
                    break;
            }
            slot += run.rows;
        }
    }

    // Rows of path j's file into its buffer (and, with checksums, their
    // words into its words), every block checked before anyone uses it.
    void read_rows(uint64_t j, AlignedAccessFile& file, unsigned char* p, uint32_t* w, uint64_t offset,
                   uint64_t bytes) {
        const uint64_t blocks = bytes >> raid_checksum_block_bits;
        file.read_blocks(p, offset, bytes, w, blocks * 4);
        if (!m_set.binding().checksums) return;
        try {
            for (uint64_t k = 0; k < blocks; k++) {
                const uint64_t at = k << raid_checksum_block_bits;
                file.check_block(p + at, offset + at, w[k]);
            }
        } catch (...) {
            m_failures.raised[j] = std::current_exception();
            throw Mismatch{};
        }
    }

    [[noreturn]] static void die() {
        {
            RaidConsoleHold hold;
            try {
                throw;
            } catch (const Exception& e) {
                e.print();
            } catch (const std::exception& e) {
                Console::print_warning(e.what());
            } catch (...) {
            }
        }
        fatal_error("FATAL ERROR: Unhandled exception in child thread.");
    }

    PathPass m_pass;
    RawFileSet& m_set;
    StripeCursor m_cursor;
    uint64_t m_runs;
    std::vector<int32_t> m_codes;
    ChecksumFailures m_failures;
};

uint64_t run_path_pass(PathPass pass, RawFileSet& set, const StripeCursor& cursor, uint64_t runs,
                       ChecksumFailures* failures = nullptr) {
    const uint64_t paths = set.group().paths.size();
    if (paths == 0) return 0;
    RaidPathTask task(pass, set, cursor, runs);
    TaskArray::run(task, 0, paths, raid_thread_level);
    if (failures != nullptr) *failures = task.failures();
    return task.mask();
}

// Every path reads every row of the batch.
uint64_t kvd_rf2_process_raid_la(RawFileSet& set, const StripeCursor& cursor, uint64_t runs,
                                 ChecksumFailures& failures) {
    return run_path_pass(PathPass::read, set, cursor, runs, &failures);
}

// Every path reads only the partly covered rows of the batch.
uint64_t kvd_rf2_process_raid_lp(RawFileSet& set, const StripeCursor& cursor, uint64_t runs,
                                 ChecksumFailures& failures) {
    return run_path_pass(PathPass::partial_read, set, cursor, runs, &failures);
}

// Every path writes every row of the batch.
uint64_t process_raid_writes(RawFileSet& set, const StripeCursor& cursor, uint64_t runs) {
    return run_path_pass(PathPass::write, set, cursor, runs);
}

class RaidGroupTask final : public ParallelTask {
public:
    RaidGroupTask(std::vector<std::unique_ptr<RawFileSet>>& sets, bool store, const RaidRequest& request)
        : m_sets(sets), m_store(store), m_request(request) {}

    void run(uint64_t g) override {
        if (m_store)
            m_sets[g]->store_range(m_sets.size(), g, m_request);
        else
            m_sets[g]->load_range(m_sets.size(), g, m_request);
    }

private:
    std::vector<std::unique_ptr<RawFileSet>>& m_sets;
    bool m_store;
    const RaidRequest& m_request;
};

// A request of one block has no stride to speak of.
RaidRequest normalised(RaidRequest request) {
    if (request.count <= 1) request.stride = request.length;
    if (request.stride < request.length) assertion_failure(invalid_function_parameters_text, "RawFileSet", "");
    return request;
}

// The batches of one group's share: runs that together fit the path
// buffers, handed to `flush` with the cursor that replays them.
template <typename Flush>
void for_each_batch(RaidGroup& group, uint64_t groups, uint64_t g, const RaidRequest& request, Flush&& flush) {
    const uint64_t capacity = group.rows_per_buffer;
    if (capacity == 0 && group.row_bytes() != 0)
        throw_invalid_parameters("RawFileSet", "The raid group has no rows per buffer.");
    StripeCursor cursor(group, groups, g, capacity, request.offset, request.stride, request.length, request.count);
    StripeCursor replay = cursor;
    StripeCursor before = cursor;
    StripeRun run;
    uint64_t total = 0, runs = 0;
    bool read_needed = false;
    bool more = cursor.next(run);
    while (more) {
        if (total + run.rows > capacity) {
            flush(replay, runs, total, read_needed);
            replay = before;
            total = 0;
            runs = 0;
            read_needed = false;
        }
        total += run.rows;
        runs++;
        read_needed = read_needed || run.partial_first || run.partial_last;
        before = cursor;
        more = cursor.next(run);
    }
    if (runs != 0) flush(replay, runs, total, read_needed);
}

}  // namespace

namespace {

// Every overlap of the run's block with a data path's piece of its rows:
// `copy(path buffer, block bytes, length)` with the path buffer at slot
// `slot` on.
template <typename Copy>
void for_each_piece(RaidGroup& group, const StripeCursor& cursor, const StripeRun& run, uint64_t slot,
                    const RaidRequest& request, Copy copy) {
    if (cursor.block_bytes != group.block_bytes) assertion_failure(invalid_function_parameters_text, "", "");
    const uint64_t b = group.block_bytes;
    const uint64_t v = request.offset + request.stride * run.block, w = v + request.length;
    unsigned char* block = request.buffer + run.block * request.length;
    uint64_t a = slot * b;
    for (uint64_t i = run.first_row; i < run.first_row + run.rows; i++) {
        for (uint64_t j = 0; j < cursor.data_paths; j++) {
            const uint64_t u = cursor.block_address(i, j), c = u + b;
            if (u < w && v < c) {
                const uint64_t from = std::max(u, v), to = std::min(c, w);
                copy(group.paths[j].data() + a + (from - u), block + (from - v), to - from);
            }
        }
        a += b;
    }
}

}  // namespace

void RawFileSet::copy_in(const StripeCursor& cursor, const StripeRun& run, uint64_t slot, const RaidRequest& request) {
    for_each_piece(*m_group, cursor, run, slot, request,
                   [](unsigned char* path, const unsigned char* block, uint64_t n) { std::memcpy(path, block, n); });
}

void RawFileSet::copy_out(const StripeCursor& cursor, const StripeRun& run, uint64_t slot,
                          const RaidRequest& request) {
    for_each_piece(*m_group, cursor, run, slot, request,
                   [](const unsigned char* path, unsigned char* block, uint64_t n) { std::memcpy(block, path, n); });
}

void RawFileSet::load_range(uint64_t groups, uint64_t g, const RaidRequest& raw_request) {
    const RaidRequest request = normalised(raw_request);
    for_each_batch(*m_group, groups, g, request, [&](const StripeCursor& replay, uint64_t runs, uint64_t total, bool) {
        for (;;) {
            ChecksumFailures failures;
            const uint64_t mask = kvd_rf2_process_raid_la(*this, replay, runs, failures);
            if (raid_la_recover(*this, 0, total, mask, failures)) break;
        }
        StripeCursor cursor = replay;
        StripeRun run;
        uint64_t slot = 0;
        for (uint64_t i = 0; i < runs; i++) {
            cursor.next(run);
            copy_out(replay, run, slot, request);
            slot += run.rows;
        }
    });
}

void RawFileSet::store_range(uint64_t groups, uint64_t g, const RaidRequest& raw_request) {
    const RaidRequest request = normalised(raw_request);
    RaidGroup& group = *m_group;
    for_each_batch(group, groups, g, request,
                   [&](const StripeCursor& replay, uint64_t runs, uint64_t total, bool read_needed) {
        if (read_needed) {
            for (;;) {
                ChecksumFailures failures;
                const uint64_t mask = kvd_rf2_process_raid_lp(*this, replay, runs, failures);
                if (raid_lp_recover(*this, replay, runs, mask, failures)) break;
            }
        }
        StripeCursor cursor = replay;
        StripeRun run, previous;
        uint64_t slot = 0;
        const uint64_t b = group.block_bytes;
        for (uint64_t i = 0; i < runs; i++) {
            cursor.next(run);
            // The row this run shares with the one before already holds the
            // earlier block's bytes; carry them into this slot.
            if (slot > 0 && run.rows != 0 && run.first_row < previous.first_row + previous.rows &&
                previous.partial_last && run.partial_first) {
                for (uint64_t j = 0; j < replay.data_paths; j++) {
                    unsigned char* data = group.paths[j].data();
                    std::memcpy(data + slot * b, data + (slot - 1) * b, b);
                }
            }
            copy_in(replay, run, slot, request);
            slot += run.rows;
            if (run.rows != 0) previous = run;
        }
        for (;;) {
            if (group.type == 1) group.xor_parity(0, total);
            const uint64_t mask = process_raid_writes(*this, replay, runs);
            if (mask == 0 || handle_write_failure(mask)) break;
        }
    });
}

bool RawFileSet::handle_write_failure(uint64_t mask) {
    if (mask == 0) return true;
    RaidGroup& group = *m_group;
    const uint64_t k = lowest_path(mask);
    const std::string name = path_name(k);
    if (group.type == 0) return RaidFailureMenu::ask(name, 0);
    if (group.type != 1) return true;
    // Flagging one of several paths that failed together would leave stale
    // rows on the others, later rebuilt wrong: only a re-attempt or quit.
    const int32_t tolerated = std::popcount(mask) > 1 ? 0 : group.tolerated_failures();
    if (RaidFailureMenu::ask(name, tolerated)) {
        group.paths[k].status = -1;
        group.failed_paths++;
        return true;
    }
    return false;
}

namespace R03 {

void RaidFile::transfer(bool store, const RaidRequest& request) {
    // An empty block still lies inside some row: nothing to read or rewrite.
    if (request.length == 0 || request.count == 0) return;
    RaidGroupTask task(m_sets, store, request);
    TaskArray::run_range(task, 0, m_sets.size(), raid_thread_level);
}

void RaidFile::load(void* destination, uint64_t offset, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_descriptor->lock());
    check_range("FarMemory::load()", offset, bytes);
    m_descriptor->check_buffers();
    m_descriptor->count_read(bytes);
    transfer(false, RaidRequest{static_cast<unsigned char*>(destination), offset, bytes, bytes, 1});
}

void RaidFile::store(const void* source, uint64_t offset, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_descriptor->lock());
    check_range("FarMemory::store()", offset, bytes);
    m_descriptor->check_buffers();
    m_descriptor->count_written(bytes);
    transfer(true, RaidRequest{static_cast<unsigned char*>(const_cast<void*>(source)), offset, bytes, bytes, 1});
}

void RaidFile::gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    std::lock_guard<std::mutex> lock(m_descriptor->lock());
    check_blocks("FarMemory::gather()", offset, bytes, stride, count);
    m_descriptor->check_buffers();
    m_descriptor->count_read(bytes * count);
    transfer(false, RaidRequest{static_cast<unsigned char*>(destination), offset, stride, bytes, count});
}

void RaidFile::scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    std::lock_guard<std::mutex> lock(m_descriptor->lock());
    check_blocks("FarMemory::scatter()", offset, bytes, stride, count);
    m_descriptor->check_buffers();
    m_descriptor->count_written(bytes * count);
    transfer(true, RaidRequest{static_cast<unsigned char*>(const_cast<void*>(source)), offset, stride, bytes, count});
}

}  // namespace R03
}  // namespace kvp
