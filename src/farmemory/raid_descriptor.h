// The legacy RAID 0/3 far-memory allocator: `SwapDescriptor`, the legacy
// base with the accounting of its files and the operations of its path
// buffers and configuration, and `RaidDescriptor`, which owns the group list
// with one I/O buffer per path and makes `R03::RaidFile` objects.
//
// One lock serialises everything a descriptor's files do: creation, opening,
// the counters and every transfer of every file for its whole length, fault
// prompts included, since the path buffers are shared scratch space. Files
// are made only while the descriptor is ready: a usable configuration whose
// buffers were allocated for it. The path folders are locked against a
// second run for as long as the descriptor lives. The parameters' seed keys
// the checksums of the path files (raid_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "farmemory/far_memory.h"
#include "farmemory/raid_groups.h"

namespace kvp {

class ConfigNode;
class MemoryAllocator;
class SwapFolderLock;
struct PlacementReport;

namespace R03 {
struct Parameters;
}

class SwapDescriptor : public FileAllocator {
public:
    // `limit` 0: no swap-usage warning.
    explicit SwapDescriptor(uint64_t limit);
    // Warns about and lists the files still alive; goes on.
    ~SwapDescriptor() override;

    // Takes effect on the buffers only at the next allocate_buffers.
    virtual void set_buffer_size(uint64_t bytes) {}
    virtual uint64_t total_buffer_bytes() const { return 0; }
    virtual void allocate_buffers(MemoryAllocator& allocator, PlacementReport* report) = 0;
    virtual void set_io_unit(uint64_t bytes) { m_io_unit = bytes; }
    virtual bool is_usable() const { return true; }
    // The bytes needed are the far-memory size of the computation, 0 when
    // not known.
    virtual void print_settings(uint64_t bytes_needed) const {}
    virtual void reset_default_path() = 0;
    virtual void configure(uint64_t bytes_needed) {}

    uint64_t io_unit() const { return m_io_unit; }
    uint64_t limit() const { return m_limit; }

    // With the owner's lock held: the file joins the live files, the usage
    // and the peak grow, and the swap-usage warning is given once per run
    // when the usage passes the limit.
    void add_file(const PersistentMemory& file);
    // With the owner's lock held; returns the size taken off the usage.
    uint64_t unregister_file(const PersistentMemory& file);

protected:
    uint64_t m_bytes_in_use = 0;
    uint64_t m_bytes_peak = 0;
    uint64_t m_bytes_read = 0;
    uint64_t m_bytes_written = 0;

private:
    uint64_t m_limit;
    uint64_t m_io_unit = 1048576;
    std::set<const PersistentMemory*> m_live;
};

class RaidDescriptor final : public SwapDescriptor {
public:
    // Groups and paths from the lanes (a lane type other than raid0 or raid3:
    // InvalidParametersException ("RaidDescriptor()", "Invalid raid type.")),
    // block and buffer sizes, saved statistics restored (peak, read, written),
    // every path buffer allocated from the parameters' allocator, the path
    // folders locked; ready when the configuration is usable. On failure
    // nothing is left.
    RaidDescriptor(const R03::Parameters& parameters, uint64_t limit, PlacementReport* report,
                   const ConfigNode* statistics);
    ~RaidDescriptor() override;

    // Only while ready (and with an I/O unit): otherwise the warning "This
    // raid file descriptor is not ready to use." and that text raised as a
    // const char*.
    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name = std::nullopt) override;
    // The existing path files of that name, read only.
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override;

    uint64_t bytes_in_use() const override;
    uint64_t bytes_peak() const override;
    uint64_t bytes_read() const override;
    uint64_t bytes_written() const override;
    std::unique_ptr<Object> statistics() const override;

    void set_buffer_size(uint64_t bytes) override;
    // The path buffers with their checksum words, as allocated.
    uint64_t total_buffer_bytes() const override {
        const uint64_t data = m_groups.total_buffer_bytes;
        return m_groups.checksums ? data + (data >> raid_checksum_block_bits) * 4 : data;
    }
    // Locks the folders of the paths that are not failed (those of an
    // earlier configuration are let go after), then gives every path, failed
    // ones too, a buffer of block bytes x rows per buffer. Not ready while it
    // runs: a failure part-way leaves the descriptor not ready, with the
    // paths before the failing one holding their new buffers.
    void allocate_buffers(MemoryAllocator& allocator, PlacementReport* report) override;
    bool is_usable() const override { return m_groups.is_usable(); }
    void print_settings(uint64_t bytes_needed) const override { m_groups.print(bytes_needed); }
    // One line: "Invalid Configuration." while not usable, else the groups'
    // shape.
    void print_summary() const;
    // Both change the group list and leave the descriptor not ready until
    // allocate_buffers. Refused while files are alive: they walk the groups.
    void reset_default_path() override;
    void configure(uint64_t bytes_needed) override;

    bool ready() const { return m_ready; }
    RaidGroupList& groups() { return m_groups; }
    const RaidGroupList& groups() const { return m_groups; }

    // What the files of this descriptor use, with the lock held.
    std::mutex& lock() const { return m_lock; }
    void count_read(uint64_t bytes) { m_bytes_read += bytes; }
    void count_written(uint64_t bytes) { m_bytes_written += bytes; }
    // InvalidParametersException unless every path buffer holds the rows of
    // its group: no transfer runs on buffers of an earlier configuration.
    void check_buffers() const;

private:
    std::unique_ptr<PersistentMemory> make_file(uint64_t bytes, std::optional<std::string> name, bool open);
    void refuse_while_files_live(const char* function) const;
    void lock_folders();

    RaidGroupList m_groups;
    mutable std::mutex m_lock;
    bool m_ready = false;
    std::vector<std::shared_ptr<SwapFolderLock>> m_folder_locks;
};

}  // namespace kvp
