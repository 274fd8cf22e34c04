// The "disk-raid0" far memory: every object striped RAID-0 fashion over the
// lanes (one folder "kqs-<lane>/" under each configured path), one I/O worker
// thread per lane (with its disk thread, io_thread.h), optional per-block
// checksums in ".checksums" side files that bind each lane file to its
// object, run and lane (checksummed_file.h): a lane file that is not the
// object's is refused as it opens, a block that is not its own as it is read.
//
// Layout of an object of `size` bytes, block B = 2^k, L lanes, stripe S = L x
// B: byte x lies in stripe x / S, lane (x mod S) / B, at offset
// (x / S) x B + (x mod B) of that lane's file; every lane file is
// ceil(size / S) x B bytes long.
//
// A transfer is one request queued on every lane; each lane worker moves its
// own blocks. The synchronous forms wait for it; the background forms leave
// it in the caller's slot, whose completion waits. Failures inside a lane
// worker (a full disk, a checksum mismatch) are kept in the request, reported
// under the console lock, and raised in the caller once every lane has
// reported: a worker never ends the program. The folders a run uses are
// locked against a second run for as long as the allocator lives.
// Destroying an object deletes its lane and side files unless it was marked
// kept: the lanes delete them after what they had queued, while the caller
// goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "farmemory/far_memory.h"
#include "platform/parallel/task_event.h"

namespace kvp {

class AlignedAccessFile;
class AllocationContext;
class ConfigNode;
struct PlacementReport;

namespace DiskRaid0 {

struct Parameters;
class Allocator;
class File;
class IoThread;

enum class RequestKind : uint32_t {
    create = 0,
    load = 1,
    store = 2,
    gather = 3,
    scatter = 4,
    rename = 5,
    sync = 6,
    remove = 7,
    open = 8,
    settle = 9
};

// One transfer as every lane sees it. Contiguous kinds use count 1 and
// stride 0; a create or an open carries the lane file length in `bytes`.
// Renames, syncs and removals go through the lanes too: each lane's files
// see one ordered stream of calls, so a name is never reused before the
// removal of the files that had it, and the lanes sync in parallel.
class LaneRequest : public TaskEvent {
public:
    LaneRequest(RequestKind kind, File* file, void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride,
                uint64_t count, uint64_t lanes)
        : kind(kind), file(file), buffer(buffer), offset(offset), bytes(bytes), stride(stride), count(count),
          lanes_left(lanes) {}

    // Called by each lane after its share. The last lane counts the bytes
    // moved (unless a lane failed), signals and returns true.
    bool finish_lane(bool lane_failed);

    const RequestKind kind;
    File* const file;  // null for a removal or a settle
    void* const buffer;
    const uint64_t offset;
    const uint64_t bytes;
    const uint64_t stride;
    const uint64_t count;

private:
    std::atomic<uint64_t> lanes_left;
    std::atomic<bool> failed{false};
};

// On the caller's stack: never vanishes while a lane still serves it.
class Request final : public LaneRequest {
public:
    using LaneRequest::LaneRequest;
    ~Request() override { wait(); }
};

// In an AsyncSlot, whose completion waits for it first.
class AsyncRequest final : public LaneRequest {
public:
    using LaneRequest::LaneRequest;
};

// A rename of every lane file to `name`, waited for on the caller's stack.
class RenameRequest final : public LaneRequest {
public:
    RenameRequest(File& file, std::string name, bool read_only, uint64_t lanes)
        : LaneRequest(RequestKind::rename, &file, nullptr, 0, 0, 0, 1, lanes),
          name(std::move(name)),
          read_only(read_only) {}
    ~RenameRequest() override { wait(); }

    const std::string name;
    const bool read_only;
};

// The lane files of a destroyed object, deleted by the lanes while the
// caller goes on; the last lane frees the request.
class RemovalRequest final : public LaneRequest {
public:
    RemovalRequest(std::vector<std::unique_ptr<AlignedAccessFile>> files, uint64_t lanes);
    ~RemovalRequest() override;

    std::vector<std::unique_ptr<AlignedAccessFile>> files;
};

class File final : public PersistentMemory {
public:
    // create: new lane files, made by the lane workers. Otherwise the
    // existing files of `name` are opened by the lanes, read only until a
    // rename asks for writing (InvalidParametersException ("DiskRaid0::File()",
    // "Attempted open a null file name.") without a name); a lane file (or
    // its side file) shorter than the object needs raises FileException
    // ("DiskRaid0::File()", path, "The file is shorter than its object.").
    // On failure the lane files made so far are deleted, those opened are
    // left as they were.
    File(Allocator& allocator, uint64_t size, std::optional<std::string> name, bool create);
    ~File() override;

    void load(void* destination, uint64_t offset, uint64_t bytes) override;
    void store(const void* source, uint64_t offset, uint64_t bytes) override;
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;

    // Queued to the lane workers; the launcher is not used.
    void load_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                    uint64_t bytes) override;
    void store_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                     uint64_t bytes) override;
    void gather_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset, uint64_t bytes,
                      uint64_t stride, uint64_t count) override;
    void scatter_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                       uint64_t bytes, uint64_t stride, uint64_t count) override;

    // Every lane file and side file takes the new name; an existing file of
    // that name is replaced. Unsynced until sync().
    void rename(std::string name, bool read_only) override;
    // Every lane syncs its file at once.
    void sync() override;

    Allocator& allocator() const { return *m_allocator; }
    // Lane l's file; while a request runs, only lane l's worker touches it.
    std::unique_ptr<AlignedAccessFile>& lane_file(uint64_t lane) { return m_lanes[lane]; }

private:
    void submit(LaneRequest& request);
    void run(RequestKind kind, void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count);
    void queue(AsyncSlot& slot, RequestKind kind, void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride,
               uint64_t count);
    void close_lanes(bool keep) noexcept;

    Allocator* m_allocator;
    std::vector<std::unique_ptr<AlignedAccessFile>> m_lanes;
};

class Allocator final : public FileAllocator {
public:
    // Lane buffers allocated one task per lane through the context's
    // parallelizer (MemoryAllocationFailedException ("DiskRaid0::Allocator()",
    // "Large Heap", N x B) when one fails), each lane region's report merged
    // into `report` when given; saved statistics restore the peak and the
    // bytes read and written; lane folders made and locked; one worker per
    // lane started. `limit` 0: no swap-usage warning.
    Allocator(const Parameters& parameters, AllocationContext& context, uint64_t limit, PlacementReport* report,
              const ConfigNode* statistics);
    // Warns about and lists objects still alive; the workers serve what is
    // queued, then end; the folder locks go last.
    ~Allocator() override;

    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name = std::nullopt) override;
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override;

    uint64_t bytes_in_use() const override;
    uint64_t bytes_peak() const override;
    uint64_t bytes_read() const override;
    uint64_t bytes_written() const override;

    // Until every lane has served what was queued before: the files of the
    // objects destroyed so far are deleted then.
    void settle();

    // What the files and lane workers share.
    uint32_t block_bits() const;
    uint64_t lane_count() const;
    uint64_t stripe_bytes() const;
    // N, the blocks a lane buffer holds.
    uint64_t blocks_per_lane() const;
    bool checksums() const;
    bool raw_io() const;
    IoThread& worker(uint64_t lane) const;
    // Guards the active set, usage changes and renames.
    std::mutex& lock() const;
    // With the lock held.
    void register_file(File& file);
    void unregister_file(File& file);
    void count_read(uint64_t bytes);
    void count_written(uint64_t bytes);

    // "<path>kqs-<lane>/", with a "/" after a path that does not end in one.
    static std::string lane_directory(const std::string& path, uint64_t lane);

private:
    void add_usage(uint64_t bytes);

    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace DiskRaid0
}  // namespace kvp
