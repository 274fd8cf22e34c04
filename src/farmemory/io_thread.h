// The lane workers of the "disk-raid0" far memory: one thread per lane owns
// the lane's buffer and does all file I/O of that lane, serving its queue of
// requests in order, so every disk sees one sequential stream while the
// lanes work in parallel.
//
// A lane moves its share of a range in windows of at most N stripes: one
// contiguous, block-aligned file access of at most N blocks per window
// through the lane buffer (partial blocks read first when stored), so raw
// I/O sees only whole aligned blocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kvp {

class AlignedAccessFile;
class SchedulingGroup;

namespace DiskRaid0 {

class Allocator;
class LaneRequest;

// One window of a lane's share of [offset, offset + bytes).
struct LaneWindow {
    uint64_t block_bits = 0;  // k
    uint64_t block = 0;       // B
    uint64_t stripe = 0;      // S
    uint64_t lane = 0;
    AlignedAccessFile* file = nullptr;
    unsigned char* buffer = nullptr;
    uint64_t blocks = 0;  // N
    void* checksums = nullptr;
    uint64_t checksum_bytes = 0;
    uint64_t start = 0;  // the window's object bytes [start, end)
    uint64_t end = 0;
    uint64_t first_stripe = 0;  // d
    uint64_t end_stripe = 0;    // g; the lane file range is [d x B, g x B)

    // The window starting at `offset`: at most N stripes, ending on a stripe
    // boundary when cut. Returns the object bytes it covers.
    uint64_t next(uint64_t offset, uint64_t bytes);
    uint64_t file_offset() const { return first_stripe * block; }
    uint64_t file_bytes() const { return (end_stripe - first_stripe) * block; }
    // Object offset of the lane's block in stripe i.
    uint64_t block_start(uint64_t stripe_index) const { return stripe_index * stripe + lane * block; }
};

class IoThread {
public:
    // Starts the worker: pinned to `cores` unless empty (a refusal is
    // warned about and the worker runs unbound), at `priority`.
    IoThread(Allocator& allocator, uint32_t seed, uint64_t lane, std::string directory, void* buffer,
             uint64_t blocks, const SchedulingGroup& cores, int32_t priority);
    // Serves everything still queued, then ends the thread.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    void enqueue(LaneRequest& request);

    uint64_t lane() const { return m_lane; }
    uint32_t seed() const { return m_seed; }
    const std::string& directory() const { return m_directory; }

    // The lane's share of a load or store of [offset, offset + bytes) of the
    // object, `buffer` holding those bytes.
    static void load_share(IoThread& worker, void* buffer, AlignedAccessFile& file, uint64_t offset, uint64_t bytes);
    static void store_share(IoThread& worker, const void* buffer, AlignedAccessFile& file, uint64_t offset,
                            uint64_t bytes);

private:
    void thread_loop(const SchedulingGroup& cores, int32_t priority);
    // One request under the I/O lock; a failure is reported, kept in the
    // request, and the worker goes on.
    void serve(LaneRequest& request);
    void process(LaneRequest& request);
    LaneWindow window(AlignedAccessFile& file) const;

    Allocator* m_allocator;
    uint32_t m_seed;
    uint64_t m_lane;
    uint64_t m_blocks;
    std::string m_directory;
    unsigned char* m_buffer;
    void* m_checksums = nullptr;
    uint64_t m_checksum_bytes = 0;
    std::mutex m_queue_lock;
    std::deque<LaneRequest*> m_queue;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::mutex m_io_lock;
    std::thread m_thread;
};

}  // namespace DiskRaid0
}  // namespace kvp
