/*
 * Moves one lane's part of a striped far-memory object between memory and the lane's file.
 * Requests enter through enqueue, and a worker thread serves them in order under m_io_lock, since
 * they share one lane buffer. A share that fits the buffer is moved by the worker itself; a longer
 * one is cut into half-buffer windows, so that LaneDisk's thread can transfer one half while the
 * worker checks, copies or seals the other. LaneCloser closes removed files on a third thread. A
 * failure on the disk thread reaches the worker through LaneDisk::wait, and from there the
 * request.
 */
#include "farmemory/io_thread.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/disk_raid0.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/raw_file.h"
#include "platform/parallel/thread_priority.h"
#include "platform/parallel/thread_start.h"
#include "platform/topology/scheduling_group.h"

namespace kvp::DiskRaid0 {

// Takes as much of the range at `offset` as the buffer can hold and returns its length in object
// bytes, other lanes' bytes included. The lane's block in stripe i starts at i * stripe + lane *
// block; first_stripe is the first one that ends after `offset`, end_stripe the first that starts
// at or after the range's end. With 256 KiB blocks, two lanes and lane 1, the range 0 to 1 MiB
// gives first_stripe 0 and end_stripe 2.
uint64_t LaneWindow::next(uint64_t offset, uint64_t bytes) {
    // The stripe is added before the subtractions so that the unsigned sum cannot wrap for a small
    // offset.
    first_stripe = (offset + stripe - block - lane * block) / stripe;
    end_stripe = (offset + bytes + stripe - lane * block - 1) / stripe;
    start = offset;
    if (end_stripe > first_stripe + blocks) {
        end_stripe = first_stripe + blocks;
        // A cut window ends on a stripe boundary, before the lane's next block, so the result is
        // less than `bytes` and the next call carries on from there. With `blocks` at 1, the range
        // 0 to 1 MiB is cut at 512 KiB and a second call covers stripe 1. `blocks` must be at
        // least 1, or a cut window makes no progress.
        end = stripe * end_stripe;
    } else {
        end = offset + bytes;
    }
    return end - start;
}

// ---------------------------------------------------------------------------

LaneDisk::LaneDisk(const SchedulingGroup& cores, int32_t priority) {
    // Cores and priority are captured by value, since the thread outlives the constructor's
    // arguments.
    m_thread = start_thread([this, cores, priority] { thread_loop(cores, priority); });
}

// The thread leaves only when nothing is outstanding, so transfers already handed over are still
// worked off before the join returns.
LaneDisk::~LaneDisk() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Queues a transfer and returns its ticket, the running count of transfers handed over; blocks
// while `depth` of them are unfinished. The ring holds pointers, not data: file, buffer and words
// must stay valid until the ticket has been waited for or the disk has settled.
uint64_t LaneDisk::hand_over(const Transfer& transfer) {
    uint64_t ticket;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [this] { return m_handed - m_finished < depth; });
        m_ring[m_handed % depth] = transfer;
        ticket = ++m_handed;
    }
    m_work.notify_one();
    return ticket;
}

uint64_t LaneDisk::read(AlignedAccessFile& file, void* buffer, uint64_t offset, uint64_t bytes, void* words,
                        uint64_t word_bytes) {
    return hand_over(Transfer{false, &file, buffer, offset, bytes, words, word_bytes});
}

uint64_t LaneDisk::write(AlignedAccessFile& file, void* buffer, uint64_t offset, uint64_t bytes, void* words,
                         uint64_t word_bytes) {
    return hand_over(Transfer{true, &file, buffer, offset, bytes, words, word_bytes});
}

// Transfers finish in ticket order, so this waits for the earlier ones too. A failure is rethrown
// whichever ticket met it, and it stays until settle clears it.
void LaneDisk::wait(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [this, ticket] { return m_finished >= ticket; });
    if (m_failure) std::rethrow_exception(m_failure);
}

// Waits out the ring and drops a kept failure, so that the next share starts without it. A caller
// that has to learn of a failure must call wait first.
void LaneDisk::settle() noexcept {
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [this] { return m_finished == m_handed; });
    m_failure = nullptr;
}

void LaneDisk::thread_loop(const SchedulingGroup& cores, int32_t priority) {
    // The result of the binding is dropped here; IoThread::thread_loop, given the same cores,
    // prints the warning.
    if (!cores.empty()) cores.bind_current_thread();
    set_thread_priority(priority);
    for (;;) {
        Transfer transfer;
        bool skip;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_work.wait(lock, [this] { return m_finished < m_handed || m_stop; });
            if (m_finished == m_handed) return;
            transfer = m_ring[m_finished % depth];
            // After a failure the remaining transfers are counted as finished without being run,
            // so waiters still wake and no later write follows a failed one.
            skip = m_failure != nullptr;
        }
        std::exception_ptr failure;
        if (!skip) {
            try {
                if (transfer.write) {
                    transfer.file->write_blocks(transfer.buffer, transfer.offset, transfer.bytes, transfer.words,
                                                transfer.word_bytes);
                } else {
                    transfer.file->read_blocks(transfer.buffer, transfer.offset, transfer.bytes, transfer.words,
                                               transfer.word_bytes);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (failure && !m_failure) m_failure = failure;
            // Counted only after the transfer, so a ticket that has been reached means the buffer
            // is free to use again.
            m_finished++;
        }
        // hand_over, wait and settle sleep on this one condition with different tests, so all of
        // them must wake.
        m_done.notify_all();
    }
}

// ---------------------------------------------------------------------------

LaneCloser::LaneCloser(const SchedulingGroup& cores, int32_t priority) {
    m_thread = start_thread([this, cores, priority] { thread_loop(cores, priority); });
}

// As the loop leaves only on an empty queue, files still queued are closed before the join
// returns.
LaneCloser::~LaneCloser() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_work.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Takes ownership and returns without waiting for the close.
void LaneCloser::close(std::unique_ptr<AlignedAccessFile> file) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files.push_back(std::move(file));
        m_handed++;
    }
    m_work.notify_one();
}

void LaneCloser::settle() noexcept {
    std::unique_lock<std::mutex> lock(m_lock);
    // Compares counts instead of testing for an empty queue, because the file being closed has
    // already left m_files.
    m_done.wait(lock, [this] { return m_closed == m_handed; });
}

void LaneCloser::thread_loop(const SchedulingGroup& cores, int32_t priority) {
    if (!cores.empty()) cores.bind_current_thread();
    set_thread_priority(priority);
    for (;;) {
        std::unique_ptr<AlignedAccessFile> file;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_work.wait(lock, [this] { return !m_files.empty() || m_stop; });
            if (m_files.empty()) return;
            file = std::move(m_files.front());
            m_files.pop_front();
        }
        // Done outside the lock, so the worker can queue more files meanwhile. The count rises
        // only once the file object is gone.
        file->close(false);
        file.reset();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_closed++;
        }
        m_done.notify_all();
    }
}

// ---------------------------------------------------------------------------

IoThread::IoThread(Allocator& allocator, uint64_t key, uint64_t lane, std::string directory, void* buffer,
                   uint64_t blocks, const SchedulingGroup& cores, int32_t priority)
    : m_allocator(&allocator),
      m_key(key),
      m_lane(lane),
      m_blocks(blocks),
      m_directory(std::move(directory)),
      m_buffer(static_cast<unsigned char*>(buffer)),
      m_disk(cores, priority),
      m_closer(cores, priority) {
    // The checksum words lie right behind the blocks in the same buffer, 4 bytes each: 256 blocks
    // of 256 KiB are followed, at 64 MiB, by 1024 bytes of words. The buffer passed in must have
    // room for both.
    if (allocator.checksums()) {
        m_checksums = m_buffer + (blocks << allocator.block_bits());
        m_checksum_bytes = 4 * blocks;
    }
    // Started last, because the loop uses the members set above.
    m_thread = start_thread([this, cores, priority] { thread_loop(cores, priority); });
}

// Requests still queued are served before the join returns.
IoThread::~IoThread() {
    {
        std::lock_guard<std::mutex> lock(m_queue_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// Only the pointer is queued, so the request must stay alive until this lane has called
// finish_lane on it.
void IoThread::enqueue(LaneRequest& request) {
    {
        std::lock_guard<std::mutex> lock(m_queue_lock);
        m_queue.push_back(&request);
    }
    m_wake.notify_one();
}

void IoThread::thread_loop(const SchedulingGroup& cores, int32_t priority) {
    if (!cores.empty() && !cores.bind_current_thread()) {
        std::lock_guard<std::mutex> lock(console_mutex);
        Console::print_warning("Unable to set worker thread affinity for lane " + std::to_string(m_lane) + ".");
    }
    set_thread_priority(priority);
    for (;;) {
        LaneRequest* request;
        {
            std::unique_lock<std::mutex> lock(m_queue_lock);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty()) return;
            request = m_queue.front();
            m_queue.pop_front();
        }
        serve(*request);
    }
}

namespace {

// The worker's report of a failure it hands on to the caller.
void report_worker_failure() {
    std::lock_guard<std::mutex> lock(console_mutex);
    Console::print_warning("IoThread::thread_loop(): An exception was thrown from a worker thread.");
    try {
        // Rethrows the exception being handled to find its type, so this function may be called
        // only from inside a catch block.
        throw;
    } catch (const Exception& e) {
        e.print();
    } catch (const std::exception& e) {
        Console::print_warning(e.what());
    } catch (...) {
    }
}

}  // namespace

// Carries out one request and reports the lane as finished whether it succeeded or threw, so that
// a waiter is not left hanging and the worker goes on to the next request.
void IoThread::serve(LaneRequest& request) {
    // Read before finish_lane, after which a waiter may free the request.
    const RequestKind kind = request.kind;
    bool failed = false;
    try {
        std::lock_guard<std::mutex> io(m_io_lock);
        process(request);
    } catch (...) {
        failed = true;
        // A failed rename or open is the caller's to report, as its own call.
        if (kind != RequestKind::rename && kind != RequestKind::open) {
            try {
                report_worker_failure();
            } catch (...) {
                // A report that cannot be printed must not lose the failure.
            }
        }
        // Stored before finish_lane, so whoever is woken by the last lane finds the failure in
        // place.
        request.keep_failure(std::current_exception());
    }
    // A removal request is deleted by the lane for which finish_lane returns true, so it must have
    // been made with new.
    if (request.finish_lane(failed) && kind == RequestKind::remove) delete static_cast<RemovalRequest*>(&request);
}

// Describes the whole lane buffer, or with `half` 0 or 1 one half of its blocks and of its words.
// With 256 blocks, half 1 starts at block 128 and word 128 and has 512 bytes of words; an odd
// block count leaves the last block unused.
LaneWindow IoThread::window(AlignedAccessFile& file, int half) const {
    LaneWindow w;
    w.block_bits = m_allocator->block_bits();
    w.block = uint64_t(1) << w.block_bits;
    w.stripe = m_allocator->stripe_bytes();
    w.lane = m_lane;
    w.file = &file;
    w.buffer = m_buffer;
    w.blocks = m_blocks;
    w.checksums = m_checksums;
    w.checksum_bytes = m_checksum_bytes;
    if (half >= 0) {
        w.blocks = m_blocks / 2;
        w.buffer += half * (w.blocks << w.block_bits);
        if (w.checksums != nullptr) {
            w.checksums = static_cast<uint32_t*>(w.checksums) + half * w.blocks;
            w.checksum_bytes = 4 * w.blocks;
        }
    }
    return w;
}

void IoThread::process(LaneRequest& request) {
    // A settle has no work of its own: reaching it means the lane has served the requests queued
    // before it. Files handed to the closer may still be open.
    if (request.kind == RequestKind::settle) return;
    if (request.kind == RequestKind::remove) {
        auto& files = static_cast<RemovalRequest&>(request).files;
        if (m_lane < files.size() && files[m_lane]) {
            // The name goes in the lane's order, so it is free for the next
            // file that takes it; the closer frees the space.
            files[m_lane]->release_path();
            m_closer.close(std::move(files[m_lane]));
        }
        return;
    }
    File& file = *request.file;
    if (request.kind == RequestKind::rename) {
        const auto& rename = static_cast<const RenameRequest&>(request);
        // Directory and name are joined as they are, with no separator added.
        file.lane_file(m_lane)->rename(m_directory + rename.name, rename.read_only);
        return;
    }
    if (request.kind == RequestKind::sync) {
        file.lane_file(m_lane)->flush();
        return;
    }
    if (request.kind == RequestKind::create || request.kind == RequestKind::open) {
        const bool create = request.kind == RequestKind::create;
        const std::string path = m_directory + file.name();
        const int32_t bits = static_cast<int32_t>(m_allocator->block_bits());
        const bool raw = m_allocator->raw_io();
        // The lane file belongs to this object, run and lane only.
        const ChecksumOwner owner{m_key, file.size(), m_lane};
        std::unique_ptr<AlignedAccessFile>& lane = file.lane_file(m_lane);
        if (m_allocator->checksums() && create) {
            // The lane buffer is lent to the constructor, so a create needs m_io_lock just as a
            // transfer does.
            lane = std::make_unique<ChecksummedFile>(bits, request.bytes, path, raw, owner,
                                                     reinterpret_cast<uint32_t*>(m_buffer), m_blocks << bits);
        } else if (m_allocator->checksums()) {
            lane = std::make_unique<ChecksummedFile>(bits, path, raw, owner, true);
        } else if (create) {
            lane = std::make_unique<RawFile>(bits, request.bytes, path, false, raw);
        } else {
            lane = std::make_unique<RawFile>(bits, path, RawFile::mode_read_only, false, raw);
        }
        // A short file would only fail a later load, deep in a run.
        if (!create && lane->stored_bytes() < request.bytes) {
            throw FileIO::FileException("DiskRaid0::File()", lane->path(), "The file is shorter than its object.");
        }
        return;
    }
    AlignedAccessFile& lane_file = *file.lane_file(m_lane);
    const bool loads = request.kind == RequestKind::load || request.kind == RequestKind::gather;
    unsigned char* memory = static_cast<unsigned char*>(request.buffer);
    // Pieces lie `stride` apart in the object but back to back in memory: with 4096 bytes and a
    // stride of 65536, piece 2 is at offset 131072 and at memory + 8192. The lane goes through all
    // pieces and moves just its own blocks of each.
    for (uint64_t i = 0; i < request.count; i++) {
        const uint64_t offset = request.offset + i * request.stride;
        if (loads) {
            load_share(*this, memory + i * request.bytes, lane_file, offset, request.bytes);
        } else {
            store_share(*this, memory + i * request.bytes, lane_file, offset, request.bytes);
        }
    }
}

namespace {

// The window's blocks just read into the lane buffer: each checked against
// its word, then its part of the window copied out while it is in cache.
void unpack_window(const LaneWindow& w, unsigned char* memory) {
    for (uint64_t i = w.first_stripe; i < w.end_stripe; i++) {
        const uint64_t c = i - w.first_stripe;
        const unsigned char* block = w.buffer_block(c);
        // The lane's file holds its blocks back to back, so stripe i is at i * block there, not at
        // its place in the object. With 256 KiB blocks and two lanes, lane 1's block of stripe 3
        // is at 1792 KiB in the object and 768 KiB in the file.
        if (w.checksums != nullptr) w.file->check_block(block, i * w.block, *w.word(c));
        const uint64_t start = w.block_start(i);
        const uint64_t lo = std::max(start, w.start);
        const uint64_t hi = std::min(start + w.block, w.end);
        // `memory` is the address of the byte at w.start. If the window starts 100000 bytes into a
        // block, the copy goes from block + 100000 to memory + 0.
        if (lo < hi) std::memcpy(memory + (lo - w.start), block + (lo - start), hi - lo);
    }
}

// The window's bytes copied into its blocks, each sealed while in cache.
void pack_window(const LaneWindow& w, const unsigned char* memory) {
    for (uint64_t i = w.first_stripe; i < w.end_stripe; i++) {
        const uint64_t c = i - w.first_stripe;
        unsigned char* block = w.buffer_block(c);
        const uint64_t start = w.block_start(i);
        const uint64_t lo = std::max(start, w.start);
        const uint64_t hi = std::min(start + w.block, w.end);
        if (lo < hi) std::memcpy(block + (lo - start), memory + (lo - w.start), hi - lo);
        // Sealed after the copy, so that the word covers the block's final bytes, including those
        // read_partial_blocks brought in.
        if (w.checksums != nullptr) *w.word(c) = w.file->seal_block(block, i * w.block);
    }
}

// Blocks the window covers only in part are read (and checked) first, so the
// bytes outside it survive the whole-block write. read(c) reads block c.
template <class Read>
void read_partial_blocks(const LaneWindow& w, Read&& read) {
    const uint64_t last_stripe = w.end_stripe - 1;
    const bool first_read = w.block_start(w.first_stripe) < w.start;
    if (first_read) read(0);
    // A range that starts and ends inside the same block, such as 1000 to 2000, must not read it
    // twice.
    if (w.block_start(last_stripe) + w.block > w.end && !(first_read && last_stripe == w.first_stripe)) {
        read(last_stripe - w.first_stripe);
    }
}

// Checked before pack_window seals the block anew, as damaged bytes outside the window would
// otherwise get a matching checksum.
void check_read_block(const LaneWindow& w, uint64_t c) {
    if (w.checksums != nullptr) w.file->check_block(w.buffer_block(c), (w.first_stripe + c) * w.block, *w.word(c));
}

// Waits for whatever the worker handed its disk, however the share ends.
class Settled {
public:
    explicit Settled(LaneDisk& disk) : m_disk(disk) {}
    // Runs on an exception too: the disk thread may still be using the lane buffer, which the next
    // request will fill once m_io_lock is released.
    ~Settled() { m_disk.settle(); }
    Settled(const Settled&) = delete;
    Settled& operator=(const Settled&) = delete;

private:
    LaneDisk& m_disk;
};

}  // namespace

void IoThread::load_share(IoThread& worker, void* buffer, AlignedAccessFile& file, uint64_t offset,
                          uint64_t bytes) {
    unsigned char* memory = static_cast<unsigned char*>(buffer);
    LaneWindow w = worker.window(file);
    // A result below `bytes` means the share does not fit the buffer. This window is then dropped
    // and the share starts over in halves: with 256 buffer blocks, 300 blocks go as 128, 128 and
    // 44.
    if (w.next(offset, bytes) < bytes) return worker.load_windows(memory, file, offset, bytes);
    // One window: nothing to overlap, so the worker moves it itself.
    if (!w.has_blocks()) return;
    file.read_blocks(w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
    unpack_window(w, memory);
}

void IoThread::store_share(IoThread& worker, const void* buffer, AlignedAccessFile& file, uint64_t offset,
                           uint64_t bytes) {
    const unsigned char* memory = static_cast<const unsigned char*>(buffer);
    LaneWindow w = worker.window(file);
    if (w.next(offset, bytes) < bytes) return worker.store_windows(memory, file, offset, bytes);
    if (!w.has_blocks()) return;
    read_partial_blocks(w, [&](uint64_t c) {
        file.read_blocks(w.buffer_block(c), (w.first_stripe + c) * w.block, w.block, w.word(c), w.word_bytes(1));
        check_read_block(w, c);
    });
    pack_window(w, memory);
    file.write_blocks(w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
}

// Keeps a read running on one half while the other is unpacked. For 300 blocks and halves of 128,
// blocks 128 to 255 are read while 0 to 127 are copied out; the first half is then refilled with
// the last 44.
void IoThread::load_windows(unsigned char* memory, AlignedAccessFile& file, uint64_t offset, uint64_t bytes) {
    LaneWindow half[2] = {window(file, 0), window(file, 1)};
    unsigned char* target[2] = {};
    uint64_t ticket[2] = {};
    Settled settled(m_disk);
    // Hands the next window with blocks of this lane to half h; false when
    // none is left.
    auto read_next = [&](int h) {
        LaneWindow& w = half[h];
        while (bytes > 0) {
            const uint64_t handled = w.next(offset, bytes);
            target[h] = memory;
            offset += handled;
            memory += handled;
            bytes -= handled;
            if (w.has_blocks()) {
                ticket[h] = m_disk.read(file, w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
                return true;
            }
        }
        return false;
    };
    bool pending[2] = {read_next(0), false};
    pending[1] = read_next(1);
    // The halves in turn, so the windows are checked and copied in order.
    for (int h = 0; pending[h]; h ^= 1) {
        m_disk.wait(ticket[h]);
        unpack_window(half[h], target[h]);
        pending[h] = read_next(h);
    }
}

// Fills one half while the disk thread writes the other.
void IoThread::store_windows(const unsigned char* memory, AlignedAccessFile& file, uint64_t offset,
                             uint64_t bytes) {
    LaneWindow half[2] = {window(file, 0), window(file, 1)};
    uint64_t ticket[2] = {};
    Settled settled(m_disk);
    for (int h = 0; bytes > 0; h ^= 1) {
        LaneWindow& w = half[h];
        const uint64_t handled = w.next(offset, bytes);
        // Kept from before the advance, as pack_window expects the address of the window's first
        // byte.
        const unsigned char* source = memory;
        offset += handled;
        memory += handled;
        bytes -= handled;
        if (!w.has_blocks()) continue;
        // The half's last write is out before the half is filled again.
        if (ticket[h] != 0) m_disk.wait(ticket[h]);
        read_partial_blocks(w, [&](uint64_t c) {
            // Goes through the disk thread, behind the other half's write; the wait therefore also
            // raises a failure of that write.
            m_disk.wait(
                m_disk.read(file, w.buffer_block(c), (w.first_stripe + c) * w.block, w.block, w.word(c), w.word_bytes(1)));
            check_read_block(w, c);
        });
        pack_window(w, source);
        ticket[h] = m_disk.write(file, w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
    }
    // The higher ticket covers both halves. Without this wait a failed last write would be lost,
    // because the settle on leaving drops the failure.
    m_disk.wait(std::max(ticket[0], ticket[1]));
}

}  // namespace kvp::DiskRaid0
