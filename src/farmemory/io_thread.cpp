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

uint64_t LaneWindow::next(uint64_t offset, uint64_t bytes) {
    first_stripe = (offset + stripe - block - lane * block) / stripe;
    end_stripe = (offset + bytes + stripe - lane * block - 1) / stripe;
    start = offset;
    if (end_stripe > first_stripe + blocks) {
        end_stripe = first_stripe + blocks;
        end = stripe * end_stripe;
    } else {
        end = offset + bytes;
    }
    return end - start;
}

// ---------------------------------------------------------------------------

IoThread::IoThread(Allocator& allocator, uint32_t seed, uint64_t lane, std::string directory, void* buffer,
                   uint64_t blocks, const SchedulingGroup& cores, int32_t priority)
    : m_allocator(&allocator),
      m_seed(seed),
      m_lane(lane),
      m_blocks(blocks),
      m_directory(std::move(directory)),
      m_buffer(static_cast<unsigned char*>(buffer)) {
    if (allocator.checksums()) {
        m_checksums = m_buffer + (blocks << allocator.block_bits());
        m_checksum_bytes = 4 * blocks;
    }
    m_thread = start_thread([this, cores, priority] { thread_loop(cores, priority); });
}

IoThread::~IoThread() {
    {
        std::lock_guard<std::mutex> lock(m_queue_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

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
        throw;
    } catch (const Exception& e) {
        e.print();
    } catch (const std::exception& e) {
        Console::print_warning(e.what());
    } catch (...) {
    }
}

}  // namespace

void IoThread::serve(LaneRequest& request) {
    bool failed = false;
    try {
        std::lock_guard<std::mutex> io(m_io_lock);
        process(request);
    } catch (...) {
        failed = true;
        try {
            report_worker_failure();
        } catch (...) {
            // A report that cannot be printed must not lose the failure.
        }
        request.keep_failure(std::current_exception());
    }
    request.finish_lane(failed);
}

LaneWindow IoThread::window(AlignedAccessFile& file) const {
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
    return w;
}

void IoThread::process(LaneRequest& request) {
    File& file = *request.file;
    if (request.kind == RequestKind::create) {
        const std::string path = m_directory + file.name();
        const int32_t bits = static_cast<int32_t>(m_allocator->block_bits());
        const bool raw = m_allocator->raw_io();
        if (m_allocator->checksums()) {
            file.lane_file(m_lane) = std::make_unique<ChecksummedFile>(
                bits, request.bytes, path, raw, static_cast<int32_t>(m_seed), reinterpret_cast<uint32_t*>(m_buffer),
                m_blocks << bits);
        } else {
            file.lane_file(m_lane) = std::make_unique<RawFile>(bits, request.bytes, path, false, raw);
        }
        return;
    }
    AlignedAccessFile& lane_file = *file.lane_file(m_lane);
    const bool loads = request.kind == RequestKind::load || request.kind == RequestKind::gather;
    unsigned char* memory = static_cast<unsigned char*>(request.buffer);
    for (uint64_t i = 0; i < request.count; i++) {
        const uint64_t offset = request.offset + i * request.stride;
        if (loads) {
            load_share(*this, memory + i * request.bytes, lane_file, offset, request.bytes);
        } else {
            store_share(*this, memory + i * request.bytes, lane_file, offset, request.bytes);
        }
    }
}

void IoThread::load_share(IoThread& worker, void* buffer, AlignedAccessFile& file, uint64_t offset,
                          uint64_t bytes) {
    LaneWindow w = worker.window(file);
    unsigned char* memory = static_cast<unsigned char*>(buffer);
    while (bytes > 0) {
        const uint64_t handled = w.next(offset, bytes);
        if (w.end_stripe > w.first_stripe) {
            file.load(w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
            for (uint64_t i = w.first_stripe; i < w.end_stripe; i++) {
                const uint64_t block = w.block_start(i);
                const uint64_t lo = std::max(block, w.start);
                const uint64_t hi = std::min(block + w.block, w.end);
                if (lo >= hi) continue;
                std::memcpy(memory + (lo - w.start), w.buffer + (i - w.first_stripe) * w.block + (lo - block),
                            hi - lo);
            }
        }
        offset += handled;
        memory += handled;
        bytes -= handled;
    }
}

void IoThread::store_share(IoThread& worker, const void* buffer, AlignedAccessFile& file, uint64_t offset,
                           uint64_t bytes) {
    LaneWindow w = worker.window(file);
    const unsigned char* memory = static_cast<const unsigned char*>(buffer);
    while (bytes > 0) {
        const uint64_t handled = w.next(offset, bytes);
        if (w.end_stripe > w.first_stripe) {
            // Blocks the window covers only in part are read first, so the
            // bytes outside it survive the whole-block write.
            const uint64_t first = w.block_start(w.first_stripe);
            const uint64_t last_stripe = w.end_stripe - 1;
            const uint64_t last = w.block_start(last_stripe);
            const bool first_read = first < w.start;
            if (first_read) {
                file.load(w.buffer, w.file_offset(), w.block, w.checksums, w.checksum_bytes);
            }
            if (last + w.block > w.end && !(first_read && last_stripe == w.first_stripe)) {
                file.load(w.buffer + (last_stripe - w.first_stripe) * w.block, last_stripe * w.block, w.block,
                          w.checksums, w.checksum_bytes);
            }
            for (uint64_t i = w.first_stripe; i < w.end_stripe; i++) {
                const uint64_t block = w.block_start(i);
                const uint64_t lo = std::max(block, w.start);
                const uint64_t hi = std::min(block + w.block, w.end);
                if (lo >= hi) continue;
                std::memcpy(w.buffer + (i - w.first_stripe) * w.block + (lo - block), memory + (lo - w.start),
                            hi - lo);
            }
            file.store(w.buffer, w.file_offset(), w.file_bytes(), w.checksums, w.checksum_bytes);
        }
        offset += handled;
        memory += handled;
        bytes -= handled;
    }
}

}  // namespace kvp::DiskRaid0
