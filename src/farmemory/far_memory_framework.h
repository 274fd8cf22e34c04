// The interface of a selectable far-memory framework (the settings object of
// one way of striping far memory over disk paths), and the holder that owns
// the selected one. A framework owns its parameter record; it builds the
// allocator of a computation from the record as it is at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/disk_space.h"

namespace kvp {

class AllocationContext;
class ConfigNode;
class FileAllocator;
class Object;
struct FarMemoryTuningParameters;
struct PlacementReport;

class FarMemoryFramework {
public:
    virtual ~FarMemoryFramework() = default;
    FarMemoryFramework(const FarMemoryFramework&) = delete;
    FarMemoryFramework& operator=(const FarMemoryFramework&) = delete;

    virtual const char* name() const = 0;   // "disk-raid0", "legacy-r03"
    virtual const char* label() const = 0;  // shown to the user
    // The tuning that suits the current lanes; `user_set` clear.
    virtual FarMemoryTuningParameters default_tuning() const = 0;
    // Whether the configuration can build an allocator.
    virtual bool is_valid() const = 0;
    // Whether what the far memory reads back is checked (its "Error
    // Detection"); without it a damaged block goes unseen.
    virtual bool detects_errors() const { return true; }
    // Bytes the framework's I/O buffers need; saturates, never wraps.
    virtual uint64_t io_buffer_bytes() const = 0;
    // Bytes the I/O buffers of an allocator made for a far memory of
    // `far_bytes` take (0: the configured buffers): a buffer need hold no
    // more of it than one transfer can bring.
    virtual uint64_t io_buffer_bytes_for(uint64_t far_bytes) const {
        (void)far_bytes;
        return io_buffer_bytes();
    }
    // The most threads an allocator it builds has running at once: its
    // lanes' workers, or the threads a transfer spreads over the paths.
    // None by default.
    virtual uint64_t io_threads() const { return 0; }
    // One summary line, colour 'w' selected at its end.
    virtual void print_summary() const = 0;
    // Deletes the object files earlier runs left in the swap folders, but
    // checkpoint files. Every folder is locked first; a folder another
    // process uses stops the cleanup before anything is removed.
    virtual void clean_swap_folders() const = 0;
    // The swap folders the configuration puts object files in, in order.
    virtual std::vector<std::string> swap_folders() const { return {}; }
    // What each swap folder holds, side files included, while the far
    // memory holds `bytes`, in the order of swap_folders; none without
    // folders.
    virtual std::vector<DiskNeed> disk_needs(uint64_t bytes) const { return {}; }
    // The allocator of a computation. `limit` 0: no swap-usage warning;
    // `statistics` restores the counters of a checkpoint; `buffer_far_bytes`
    // not 0: I/O buffers of io_buffer_bytes_for(buffer_far_bytes).
    virtual std::unique_ptr<FileAllocator> create_allocator(AllocationContext& context, uint64_t limit,
                                                            PlacementReport* report, const ConfigNode* statistics,
                                                            uint64_t buffer_far_bytes = 0) const = 0;
    // The allocator a resume's objects are opened through before the resume
    // is offered: the least buffers, no question put to anyone (a file that
    // does not open raises unless the layout rebuilds it at the resume).
    // None: the framework opens nothing for such a check.
    virtual std::unique_ptr<FileAllocator> create_check_allocator(AllocationContext& context) const;
    // Configuration form: the framework's own keys, read back by its reader.
    virtual std::unique_ptr<Object> to_config() const = 0;
    // Report form: never read back.
    virtual std::unique_ptr<Object> to_display_config() const = 0;
    // The holder's seed, given when the holder takes the framework: the
    // computation's key for a framework made without one. A framework made
    // with its seed keeps it.
    virtual void adopt_seed(uint64_t seed) {}

protected:
    FarMemoryFramework() = default;
};

// The threads a swap run over this far memory may have beside its workers:
// every run's side threads, the transfers in flight beside the passes and
// the far memory's own (program_memory.h).
uint64_t swap_side_threads(const FarMemoryFramework& framework);

class FarMemoryFrameworkHolder {
public:
    // Handed to a disk-raid0 framework made through the holder; not stored
    // in files.
    uint64_t seed = 0;
    std::unique_ptr<FarMemoryFramework> framework;  // never null

    // A disk-raid0 framework with its defaults and this seed.
    explicit FarMemoryFrameworkHolder(uint64_t seed = 0);
    FarMemoryFrameworkHolder(FarMemoryFrameworkHolder&&) noexcept;
    FarMemoryFrameworkHolder& operator=(FarMemoryFrameworkHolder&&) noexcept;
    ~FarMemoryFrameworkHolder();

    // The new framework takes the place of the old one, which is destroyed
    // after; it adopts the holder's seed first. Build the new one first: a
    // build that fails keeps the old.
    void replace(std::unique_ptr<FarMemoryFramework> replacement);
};

}  // namespace kvp
