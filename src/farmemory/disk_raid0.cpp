#include "farmemory/disk_raid0.h"

#include <immintrin.h>

#include <atomic>
#include <set>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_thread.h"
#include "farmemory/swap_folder_lock.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/raw_file.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp::DiskRaid0 {

// ---------------------------------------------------------------------------
// Requests

bool LaneRequest::finish_lane(bool lane_failed) {
    if (lane_failed) failed.store(true, std::memory_order_relaxed);
    if (lanes_left.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    if (!failed.load(std::memory_order_relaxed)) {
        const uint64_t moved = bytes * count;
        if (kind == RequestKind::load || kind == RequestKind::gather) file->allocator().count_read(moved);
        if (kind == RequestKind::store || kind == RequestKind::scatter) file->allocator().count_written(moved);
    }
    signal();
    return true;
}

RemovalRequest::RemovalRequest(std::vector<std::unique_ptr<AlignedAccessFile>> files, uint64_t lanes)
    : LaneRequest(RequestKind::remove, nullptr, nullptr, 0, 0, 0, 1, lanes), files(std::move(files)) {}

// A lane that never got its share still deletes its file.
RemovalRequest::~RemovalRequest() {
    for (auto& lane : files) {
        if (lane) lane->close(false);
    }
}

// ---------------------------------------------------------------------------
// Files

namespace {

// Existing files are found by name only.
std::optional<std::string> name_to_use(bool create, std::optional<std::string> name) {
    if (!create && !name) throw_invalid_parameters("DiskRaid0::File()", "Attempted open a null file name.");
    return name;
}

}  // namespace

File::File(Allocator& allocator, uint64_t size, std::optional<std::string> name, bool create)
    : PersistentMemory(size, name_to_use(create, std::move(name))),
      m_allocator(&allocator),
      m_lanes(allocator.lane_count()) {
    try {
        const uint64_t stripes = size / allocator.stripe_bytes() + (size % allocator.stripe_bytes() != 0);
        const uint64_t lane_bytes = stripes << allocator.block_bits();
        run(create ? RequestKind::create : RequestKind::open, nullptr, 0, lane_bytes, 0, 1);
        std::lock_guard<std::mutex> lock(allocator.lock());
        allocator.register_file(*this);
    } catch (...) {
        // Files made for this object go; files of an earlier run stay.
        close_lanes(!create);
        throw;
    }
}

File::~File() {
    {
        std::lock_guard<std::mutex> lock(m_allocator->lock());
        m_allocator->unregister_file(*this);
    }
    if (kept()) {
        close_lanes(true);
        return;
    }
    // Deleting takes the file system longer than anything else an object
    // asks of it: the lanes do it behind the transfers already queued.
    try {
        auto* removal = new RemovalRequest(std::move(m_lanes), m_allocator->lane_count());
        for (uint64_t l = 0; l < m_allocator->lane_count(); l++) m_allocator->worker(l).enqueue(*removal);
    } catch (...) {
        close_lanes(false);
    }
}

void File::close_lanes(bool keep) noexcept {
    for (auto& lane : m_lanes) {
        if (lane) lane->close(keep);
        lane.reset();
    }
}

void File::submit(LaneRequest& request) {
    for (uint64_t l = 0; l < m_lanes.size(); l++) m_allocator->worker(l).enqueue(request);
}

void File::run(RequestKind kind, void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    Request request(kind, this, buffer, offset, bytes, stride, count, m_lanes.size());
    submit(request);
    request.get();
}

void File::queue(AsyncSlot& slot, RequestKind kind, void* buffer, uint64_t offset, uint64_t bytes, uint64_t stride,
                 uint64_t count) {
    // The job the slot still holds is completed first; its failure leaves
    // the slot empty and starts nothing new.
    slot.complete();
    submit(slot.emplace<AsyncRequest>(kind, this, buffer, offset, bytes, stride, count, m_lanes.size()));
}

void File::load(void* destination, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::load()", offset, bytes);
    run(RequestKind::load, destination, offset, bytes, 0, 1);
}

void File::store(const void* source, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::store()", offset, bytes);
    run(RequestKind::store, const_cast<void*>(source), offset, bytes, 0, 1);
}

void File::gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::gather()", offset, bytes, stride, count);
    run(RequestKind::gather, destination, offset, bytes, stride, count);
}

void File::scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::scatter()", offset, bytes, stride, count);
    run(RequestKind::scatter, const_cast<void*>(source), offset, bytes, stride, count);
}

void File::load_async(AsyncSlot& slot, AsyncLauncher&, void* destination, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::load()", offset, bytes);
    queue(slot, RequestKind::load, destination, offset, bytes, 0, 1);
}

void File::store_async(AsyncSlot& slot, AsyncLauncher&, const void* source, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::store()", offset, bytes);
    queue(slot, RequestKind::store, const_cast<void*>(source), offset, bytes, 0, 1);
}

void File::gather_async(AsyncSlot& slot, AsyncLauncher&, void* destination, uint64_t offset, uint64_t bytes,
                        uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::gather()", offset, bytes, stride, count);
    queue(slot, RequestKind::gather, destination, offset, bytes, stride, count);
}

void File::scatter_async(AsyncSlot& slot, AsyncLauncher&, const void* source, uint64_t offset, uint64_t bytes,
                         uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::scatter()", offset, bytes, stride, count);
    queue(slot, RequestKind::scatter, const_cast<void*>(source), offset, bytes, stride, count);
}

void File::rename(std::string name, bool read_only) {
    check_object_name("DiskRaid0::File::rename()", name);
    std::lock_guard<std::mutex> lock(m_allocator->lock());
    {
        RenameRequest request(*this, name, read_only, m_lanes.size());
        submit(request);
        request.get();
    }
    set_name(std::move(name));
}

void File::sync() { run(RequestKind::sync, nullptr, 0, 0, 0, 1); }

// ---------------------------------------------------------------------------
// Allocator

namespace {

// Once per run for this framework, whichever thread gets there first.
std::atomic<bool> swap_warning_given{false};

class LaneBufferTask final : public ParallelTask {
public:
    LaneBufferTask(const Parameters& parameters, AllocationContext& context, uint64_t bytes,
                   std::vector<std::unique_ptr<MemoryRegion>>& regions)
        : m_parameters(parameters), m_context(context), m_bytes(bytes), m_regions(regions) {}

    void run(uint64_t lane) override {
        m_regions[lane] =
            m_parameters.lanes[lane].buffer_allocator->allocate(m_context, m_parameters.interleave_log2, m_bytes);
    }

private:
    const Parameters& m_parameters;
    AllocationContext& m_context;
    uint64_t m_bytes;
    std::vector<std::unique_ptr<MemoryRegion>>& m_regions;
};

}  // namespace

struct Allocator::State {
    uint64_t limit = 0;
    std::atomic<uint64_t> in_use{0};
    std::atomic<uint64_t> peak{0};
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> written{0};
    uint32_t block_bits = 0;
    uint64_t stripe = 0;
    uint64_t blocks = 0;
    bool checksums = false;
    bool raw_io = false;
    std::mutex lock;
    std::set<File*> active;
    // Declared in the order they are made: destroyed workers first, then
    // buffers, then the folder locks.
    std::vector<std::shared_ptr<SwapFolderLock>> folder_locks;
    std::vector<std::unique_ptr<MemoryRegion>> buffers;
    std::vector<std::unique_ptr<IoThread>> workers;

    ~State() {
        // Last lane first.
        while (!workers.empty()) workers.pop_back();
    }
};

std::string Allocator::lane_directory(const std::string& path, uint64_t lane) {
    std::string directory = path;
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    return directory + "kqs-" + std::to_string(lane) + "/";
}

Allocator::Allocator(const Parameters& parameters, AllocationContext& context, uint64_t limit,
                     PlacementReport* report, const ConfigNode* statistics)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    const uint64_t lanes = parameters.lanes.size();
    s.limit = limit;
    s.block_bits = parameters.interleave_log2;
    s.stripe = lanes << s.block_bits;
    s.blocks = parameters.blocks_per_lane;
    s.checksums = parameters.checksums;
    s.raw_io = parameters.raw_io;

    const uint64_t data_bytes = s.blocks << s.block_bits;
    s.buffers.resize(lanes);
    LaneBufferTask task(parameters, context, data_bytes + (s.checksums ? 4 * s.blocks : 0), s.buffers);
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = context.parallelizer != nullptr ? *context.parallelizer : sequential;
    parallelizer.run_range(task, 0, lanes);
    for (const auto& region : s.buffers) {
        if (!region || region->pointer == nullptr) {
            throw MemoryAllocationFailedException("DiskRaid0::Allocator()", "Large Heap", data_bytes);
        }
    }
    if (report != nullptr) {
        for (const auto& region : s.buffers) report->merge(region->report.get());
    }

    if (statistics != nullptr) {
        uint64_t peak = 0, read = 0, written = 0;
        read_far_memory_stats(&statistics->expect_object(""), peak, read, written);
        s.peak = peak;
        s.read = read;
        s.written = written;
    }

    for (uint64_t l = 0; l < lanes; l++) {
        const LaneConfig& lane = parameters.lanes[l];
        std::string directory = lane_directory(lane.path, l);
        // Made by the lock, which every user of the folder holds first.
        s.folder_locks.push_back(SwapFolderLock::acquire(directory));
        s.workers.push_back(std::make_unique<IoThread>(*this, parameters.seed, l, std::move(directory),
                                                       s.buffers[l]->pointer, s.blocks, lane.worker_cores,
                                                       lane.worker_priority));
    }
}

Allocator::~Allocator() {
    State& s = *m_state;
    bool active;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        active = !s.active.empty();
    }
    if (active) {
        Console::print_warning("Attempting to destroy a FileAllocator with active allocations.");
        std::lock_guard<std::mutex> lock(s.lock);
        std::lock_guard<std::mutex> console(console_mutex);
        Console::println_color("List of Active Allocations:", 'w');
        Console::set_color('Y');
        for (const File* file : s.active) Console::print("    " + file->name() + "\n", ' ');
        Console::set_color('w');
    }
}

std::unique_ptr<PersistentMemory> Allocator::create(uint64_t bytes, std::optional<std::string> name) {
    return std::make_unique<File>(*this, bytes, std::move(name), true);
}

std::unique_ptr<PersistentMemory> Allocator::open(uint64_t bytes, const std::string& name) {
    return std::make_unique<File>(*this, bytes, name, false);
}

uint64_t Allocator::bytes_in_use() const { return m_state->in_use.load(std::memory_order_relaxed); }
uint64_t Allocator::bytes_peak() const { return m_state->peak.load(std::memory_order_relaxed); }
uint64_t Allocator::bytes_read() const { return m_state->read.load(std::memory_order_relaxed); }
uint64_t Allocator::bytes_written() const { return m_state->written.load(std::memory_order_relaxed); }

void Allocator::settle() {
    Request request(RequestKind::settle, nullptr, nullptr, 0, 0, 0, 1, lane_count());
    for (uint64_t l = 0; l < lane_count(); l++) worker(l).enqueue(request);
    request.get();
    for (uint64_t l = 0; l < lane_count(); l++) worker(l).settle_closes();
}

uint32_t Allocator::block_bits() const { return m_state->block_bits; }
uint64_t Allocator::lane_count() const { return m_state->workers.size(); }
uint64_t Allocator::stripe_bytes() const { return m_state->stripe; }
uint64_t Allocator::blocks_per_lane() const { return m_state->blocks; }
bool Allocator::checksums() const { return m_state->checksums; }
bool Allocator::raw_io() const { return m_state->raw_io; }
IoThread& Allocator::worker(uint64_t lane) const { return *m_state->workers[lane]; }
std::mutex& Allocator::lock() const { return m_state->lock; }

void Allocator::register_file(File& file) {
    m_state->active.insert(&file);
    add_usage(file.size());
}

void Allocator::unregister_file(File& file) {
    if (m_state->active.erase(&file) != 0) m_state->in_use.fetch_sub(file.size(), std::memory_order_relaxed);
}

void Allocator::count_read(uint64_t bytes) { m_state->read.fetch_add(bytes, std::memory_order_relaxed); }
void Allocator::count_written(uint64_t bytes) { m_state->written.fetch_add(bytes, std::memory_order_relaxed); }

void Allocator::add_usage(uint64_t bytes) {
    State& s = *m_state;
    const uint64_t usage = s.in_use.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (s.limit != 0 && usage > s.limit && !swap_warning_given.exchange(true)) {
        print_swap_usage_warning(usage, s.limit);
    }
    uint64_t peak = s.peak.load(std::memory_order_relaxed);
    uint64_t now = s.in_use.load(std::memory_order_relaxed);
    while (peak < now) {
        if (s.peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) break;
        _mm_pause();
        now = s.in_use.load(std::memory_order_relaxed);
    }
}

}  // namespace kvp::DiskRaid0
