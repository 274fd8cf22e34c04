// The lane workers of the "disk-raid0" far memory: one thread per lane owns
// the lane's buffer and does all file I/O of that lane, serving its queue of
// requests in order, so every disk sees one sequential stream while the
// lanes work in parallel.
//
// A lane moves its share of a range in windows of at most N stripes: one
// contiguous, block-aligned file access of at most N blocks per window
// through the lane buffer (partial blocks read first when stored), so raw
// I/O sees only whole aligned blocks. A share that needs more than one
// window takes windows of N / 2 stripes through the two halves of the lane
// buffer: the lane's disk thread moves one half while the worker copies,
// checks or seals the other, so the disk never waits for the copies.
//
// A destroyed object's lane files lose their names in the lane's order; a
// third thread of the lane closes them, when the file system frees their
// space, so that the transfers behind a removal do not wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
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
    bool has_blocks() const { return end_stripe > first_stripe; }
    uint64_t file_offset() const { return first_stripe * block; }
    uint64_t file_bytes() const { return (end_stripe - first_stripe) * block; }
    // Object offset of the lane's block in stripe i.
    uint64_t block_start(uint64_t stripe_index) const { return stripe_index * stripe + lane * block; }
    // The window's block c in the lane buffer, and its checksum word (null
    // without checksums) with the bytes the words of n blocks take.
    unsigned char* buffer_block(uint64_t c) const { return buffer + c * block; }
    uint32_t* word(uint64_t c) const { return checksums ? static_cast<uint32_t*>(checksums) + c : nullptr; }
    uint64_t word_bytes(uint64_t n) const { return checksums ? 4 * n : 0; }
};

// The lane's disk: one thread that carries out the lane-file transfers the
// worker hands it, one at a time in the order handed over, so every file
// still sees one ordered stream. After a failed transfer the rest are
// skipped until the worker settles.
class LaneDisk {
public:
    // Pinned and prioritised as the worker; a refusal is the worker's to
    // report.
    LaneDisk(const SchedulingGroup& cores, int32_t priority);
    // Carries out what was handed over, then ends the thread.
    ~LaneDisk();
    LaneDisk(const LaneDisk&) = delete;
    LaneDisk& operator=(const LaneDisk&) = delete;

    // The file's read_blocks / write_blocks; returns the ticket to wait for.
    uint64_t read(AlignedAccessFile& file, void* buffer, uint64_t offset, uint64_t bytes, void* words,
                  uint64_t word_bytes);
    uint64_t write(AlignedAccessFile& file, void* buffer, uint64_t offset, uint64_t bytes, void* words,
                   uint64_t word_bytes);
    // Until the transfer of `ticket` and those before it are done; raises
    // the first failure since the last settle.
    void wait(uint64_t ticket);
    // Until everything handed over is done or skipped; forgets a failure.
    void settle() noexcept;

private:
    struct Transfer {
        bool write = false;
        AlignedAccessFile* file = nullptr;
        void* buffer = nullptr;
        uint64_t offset = 0;
        uint64_t bytes = 0;
        void* words = nullptr;
        uint64_t word_bytes = 0;
    };
    // Transfers waiting at once: two halves and a partial block.
    static constexpr uint64_t depth = 4;

    uint64_t hand_over(const Transfer& transfer);
    void thread_loop(const SchedulingGroup& cores, int32_t priority);

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    // Ticket t is transfer m_ring[(t - 1) % depth].
    Transfer m_ring[depth];
    uint64_t m_handed = 0;
    uint64_t m_finished = 0;
    std::exception_ptr m_failure;
    bool m_stop = false;
    std::thread m_thread;
};

// The lane's closer: one thread that closes the lane files of destroyed
// objects once the worker has taken their names away (release_path). A
// deleted file's space is freed when it closes, which takes a large file
// tens of milliseconds that every transfer queued behind it on the lane
// would otherwise wait.
class LaneCloser {
public:
    LaneCloser(const SchedulingGroup& cores, int32_t priority);
    // Closes what was handed over, then ends the thread.
    ~LaneCloser();
    LaneCloser(const LaneCloser&) = delete;
    LaneCloser& operator=(const LaneCloser&) = delete;

    void close(std::unique_ptr<AlignedAccessFile> file);
    // Until every file handed over is closed.
    void settle() noexcept;

private:
    void thread_loop(const SchedulingGroup& cores, int32_t priority);

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::unique_ptr<AlignedAccessFile>> m_files;
    uint64_t m_handed = 0;
    uint64_t m_closed = 0;
    bool m_stop = false;
    std::thread m_thread;
};

class IoThread {
public:
    // Starts the worker: pinned to `cores` unless empty (a refusal is
    // warned about and the worker runs unbound), at `priority`.
    // `key`: the run's, which every lane file's checksums are keyed by.
    IoThread(Allocator& allocator, uint64_t key, uint64_t lane, std::string directory, void* buffer,
             uint64_t blocks, const SchedulingGroup& cores, int32_t priority);
    // Serves everything still queued, then ends the thread.
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    void enqueue(LaneRequest& request);
    // Until the files of the removals served so far are closed.
    void settle_closes() noexcept { m_closer.settle(); }

    uint64_t lane() const { return m_lane; }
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
    // The whole lane buffer (half -1), or one of its halves.
    LaneWindow window(AlignedAccessFile& file, int half = -1) const;
    // Shares of more than one window, through the halves.
    void load_windows(unsigned char* memory, AlignedAccessFile& file, uint64_t offset, uint64_t bytes);
    void store_windows(const unsigned char* memory, AlignedAccessFile& file, uint64_t offset, uint64_t bytes);

    Allocator* m_allocator;
    uint64_t m_key;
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
    // Ends after the worker, which hands it transfers.
    LaneDisk m_disk;
    LaneCloser m_closer;
    std::thread m_thread;
};

}  // namespace DiskRaid0
}  // namespace kvp
