/*
 * Turns the configured lanes into RAID groups, gives each path a locked folder and an I/O buffer,
 * and hands out far-memory files while keeping count of the bytes they use. The base class records
 * live files and their total size; the derived class adds the groups, the buffers and a ready
 * flag. Allocating buffers is what sets that flag, and changing the groups clears it, so a
 * reconfiguration must be followed by a new allocation before files can be made. A single mutex
 * guards the counters and file creation.
 */
#include "farmemory/raid_descriptor.h"

#include <algorithm>
#include <atomic>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid_file.h"
#include "farmemory/swap_folder_lock.h"
#include "platform/memory/can_lock_pages.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// Once per run for this framework; the disk-raid0 one keeps its own mark.
std::atomic<bool> legacy_swap_warning_given{false};

// Thrown itself as a const char*, so a handler for the exception classes does not catch it. The
// literal has static storage, which keeps the pointer valid in the handler.
constexpr const char* not_ready_text = "This raid file descriptor is not ready to use.";

}  // namespace

// Data and checksum words share one allocation, with 4 bytes of words for each whole checksum
// block. The previous buffer is released only once the allocator has returned, so both exist for a
// moment.
void RaidPath::allocate_buffer(MemoryAllocator& allocator, uint64_t bytes, bool checksums, PlacementReport* report) {
    SequentialParallelizer sequential;
    AllocationContext context(&sequential, 1);
    const uint64_t words = checksums ? (bytes >> raid_checksum_block_bits) * 4 : 0;
    buffer = allocator.allocate(context, 12, bytes + words);
    data_bytes = 0;
    if (!buffer || buffer->pointer == nullptr) {
        buffer.reset();
        throw MemoryAllocationFailedException("R03::Allocator()", "Large Heap", bytes);
    }
    // Counts the data part alone, without the words, because check_buffers compares it with the
    // data bytes a group needs.
    data_bytes = bytes;
    if (report != nullptr) report->merge(buffer->report.get());
}

// ---------------------------------------------------------------------------
// SwapDescriptor

SwapDescriptor::SwapDescriptor(uint64_t limit) : m_limit(limit) {}

SwapDescriptor::~SwapDescriptor() {
    if (m_live.empty()) return;
    Console::print_warning("Attempting to destroy a SwapDescriptor with active allocations.");
    std::lock_guard<std::mutex> console(console_mutex);
    Console::println_color("List of Active Allocations:", 'w');
    Console::set_color('Y');
    for (const PersistentMemory* file : m_live) {
        Console::print_labeled(4, "", static_cast<int64_t>(file->size()), ' ');
        Console::print("    " + file->name() + "\n", ' ');
    }
    Console::reset_color();
}

// Call once per file: the set ignores a duplicate, but its bytes would be counted again. The
// file's size must not change until unregister_file, which subtracts it.
void SwapDescriptor::add_file(const PersistentMemory& file) {
    m_live.insert(&file);
    m_bytes_in_use += file.size();
    if (m_bytes_in_use > m_bytes_peak) m_bytes_peak = m_bytes_in_use;
    // The exchange comes last so that the once-per-run mark is used up only when the limit is
    // really passed. With a limit of 100 and 80 in use, a file of 20 stays silent and one of 30
    // warns.
    if (m_limit != 0 && m_bytes_in_use > m_limit && !legacy_swap_warning_given.exchange(true)) {
        print_swap_usage_warning(m_bytes_in_use, m_limit);
    }
}

// A file that was not registered returns 0 and leaves the usage alone. The peak is not lowered.
uint64_t SwapDescriptor::unregister_file(const PersistentMemory& file) {
    if (m_live.erase(&file) == 0) return 0;
    m_bytes_in_use -= file.size();
    return file.size();
}

// ---------------------------------------------------------------------------
// RaidDescriptor

RaidDescriptor::RaidDescriptor(const R03::Parameters& parameters, uint64_t limit, PlacementReport* report,
                               const ConfigNode* statistics)
    : SwapDescriptor(limit) {
    // Each lane adds its group before its paths, so the lane index serves as the group index in
    // add_path.
    for (size_t i = 0; i < parameters.lanes.size(); i++) {
        const R03::LaneConfig& lane = parameters.lanes[i];
        switch (lane.type) {
            case R03::RaidType::raid0: m_groups.add_group(0); break;
            case R03::RaidType::raid3: m_groups.add_group(1); break;
            default: throw_invalid_parameters("RaidDescriptor()", "Invalid raid type.");
        }
        for (const std::string& path : lane.paths) m_groups.add_path(i, path);
    }
    // Block sizes, buffer size and the checksum flag must all be set before allocate_buffers
    // below, which sizes the path buffers from them.
    m_groups.compute_block_sizes();
    m_groups.set_buffer_size(parameters.buffer_per_file);
    m_groups.raw_io = parameters.raw_io;
    m_groups.checksums = parameters.checksums;
    m_groups.key = parameters.seed;
    // Restores the peak and transfer totals but not the current usage, which starts at zero. The
    // peak then grows only when this run exceeds the restored one.
    if (statistics != nullptr) {
        read_far_memory_stats(&statistics->expect_object(""), m_bytes_peak, m_bytes_read, m_bytes_written);
    }
    if (!parameters.buffer_allocator) throw_invalid_parameters("RaidDescriptor()", "No buffer allocator.");
    allocate_buffers(*parameters.buffer_allocator, report);
}

RaidDescriptor::~RaidDescriptor() {
    // The groups go before the SwapDescriptor part reports what is left.
    m_groups.groups.clear();
}

void RaidDescriptor::lock_folders() {
    // The new locks are taken before the old ones go, so a folder kept
    // across a reconfiguration is never let go in between.
    std::vector<std::shared_ptr<SwapFolderLock>> locks;
    // Paths with a negative status are failed and get no lock. If an acquire throws, the member
    // still holds the earlier locks.
    for (const RaidGroup& group : m_groups.groups)
        for (const RaidPath& path : group.paths)
            if (path.status >= 0) locks.push_back(SwapFolderLock::acquire(path.folder));
    m_folder_locks = std::move(locks);
}

std::unique_ptr<PersistentMemory> RaidDescriptor::make_file(uint64_t bytes, std::optional<std::string> name,
                                                            bool open) {
    // Held through the RaidFile constructor, which calls add_file and relies on it. The mutex is
    // not recursive, so nothing in that constructor may call the locking getters such as
    // bytes_in_use.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_ready || io_unit() == 0) {
        Console::print_warning(not_ready_text);
        throw not_ready_text;
    }
    return std::make_unique<R03::RaidFile>(*this, bytes, std::move(name), open, m_groups.raw_io);
}

std::unique_ptr<PersistentMemory> RaidDescriptor::create(uint64_t bytes, std::optional<std::string> name) {
    return make_file(bytes, std::move(name), false);
}

// With the open flag set, a failure part-way closes the existing path files and leaves them on
// disk, whereas a failed create removes the new ones.
std::unique_ptr<PersistentMemory> RaidDescriptor::open(uint64_t bytes, const std::string& name) {
    return make_file(bytes, name, true);
}

// This and the getters below can block for as long as a running transfer, which holds the same
// lock.
uint64_t RaidDescriptor::bytes_in_use() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes_in_use;
}

uint64_t RaidDescriptor::bytes_peak() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes_peak;
}

uint64_t RaidDescriptor::bytes_read() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes_read;
}

uint64_t RaidDescriptor::bytes_written() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes_written;
}

std::unique_ptr<Object> RaidDescriptor::statistics() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return far_memory_stats_object(m_bytes_peak, m_bytes_read, m_bytes_written);
}

// Leaves m_ready as it was. If the new size needs larger path buffers, check_buffers throws until
// allocate_buffers has run again.
void RaidDescriptor::set_buffer_size(uint64_t bytes) { m_groups.set_buffer_size(bytes); }

void RaidDescriptor::allocate_buffers(MemoryAllocator& allocator, PlacementReport* report) {
    // A failure part-way must not leave short buffers looking ready.
    m_ready = false;
    // Files are made only in locked folders: those of the groups as they are
    // now, after any reconfiguration.
    lock_folders();
    can_lock_pages();
    // Failed paths get a buffer too, since check_buffers does not look at the status. A block of
    // 65536 bytes and 16 rows give each path of the group 1048576 data bytes.
    for (RaidGroup& group : m_groups.groups)
        for (RaidPath& path : group.paths)
            path.allocate_buffer(allocator, group.block_bytes * group.rows_per_buffer, m_groups.checksums, report);
    m_ready = is_usable();
}

void RaidDescriptor::refuse_while_files_live(const char* function) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The byte count alone would miss an object of size 0, which adds nothing to the usage but
    // still has file sets open in the groups.
    if (m_bytes_in_use != 0 || std::any_of(m_groups.groups.begin(), m_groups.groups.end(),
                                           [](const RaidGroup& g) { return !g.open_file_sets.empty(); })) {
        throw_invalid_parameters(function, "The raid groups cannot change while far-memory files are open.");
    }
}

void RaidDescriptor::reset_default_path() {
    refuse_while_files_live("RaidDescriptor::reset_default_path()");
    // Cleared before the groups change, so an exception from the change also leaves the descriptor
    // not ready.
    m_ready = false;
    m_groups.reset_default_path();
}

void RaidDescriptor::configure(uint64_t bytes_needed) {
    refuse_while_files_live("RaidDescriptor::configure()");
    m_ready = false;
    m_groups.configure_menu(bytes_needed);
}

// Larger buffers than needed pass. Buffers made for 8 rows fail once the group has 16, and so do
// those made without words once checksums are on.
void RaidDescriptor::check_buffers() const {
    for (const RaidGroup& group : m_groups.groups) {
        const uint64_t need = group.block_bytes * group.rows_per_buffer;
        const uint64_t words = m_groups.checksums ? (need >> raid_checksum_block_bits) * 4 : 0;
        for (const RaidPath& path : group.paths) {
            if (!path.buffer || path.buffer->pointer == nullptr || path.data_bytes < need ||
                path.word_bytes() < words) {
                throw_invalid_parameters("R03::RaidFile",
                                         "The path buffers do not fit the raid groups; allocate them again.");
            }
        }
    }
}

void RaidDescriptor::print_summary() const {
    // Asks whether the configuration is usable, not whether it is ready, so the shape can be
    // printed before the buffers are allocated.
    if (!m_groups.is_usable()) {
        Console::println_color("Invalid Configuration.", 'R');
        Console::set_color('w');
        return;
    }
    std::vector<RaidShape> groups;
    for (const RaidGroup& group : m_groups.groups) {
        RaidShape shape{group.type, {}};
        for (const RaidPath& path : group.paths) shape.paths.push_back(path.path);
        groups.push_back(std::move(shape));
    }
    print_raid_summary(groups, {"One path at:  ", "RAID 3 with ", "RAID 0 with ", "Custom Configuration with "});
}

}  // namespace kvp
