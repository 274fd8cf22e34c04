// The "disk-raid0" far memory: every object striped RAID-0 fashion over the
// lanes (one folder "kqs-<lane>/" under each configured path), one I/O worker
// thread per lane, optional per-block checksums in ".checksums" side files.
//
// Layout of an object of `size` bytes, block B = 2^k, L lanes, stripe S = L x
// B: byte x lies in stripe x / S, lane (x mod S) / B, at offset
// (x / S) x B + (x mod B) of that lane's file; every lane file is
// ceil(size / S) x B bytes long.
//
// Failures inside a lane worker (a full disk, a checksum mismatch) are kept
// in the request, reported under the console lock, and raised in the caller
// once every lane has reported: a worker never ends the program. The folders
// a run uses are locked against a second run for as long as the allocator
// lives. Destroying an object deletes its lane and side files unless it was
// marked kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "farmemory/far_memory.h"

namespace kvp {

class AllocationContext;
class ConfigNode;
struct PlacementReport;

namespace DiskRaid0 {

struct Parameters;
class IoThread;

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
    ~Allocator() override;

    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name = std::nullopt) override;
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override;

    uint64_t bytes_in_use() const override;
    uint64_t bytes_peak() const override;
    uint64_t bytes_read() const override;
    uint64_t bytes_written() const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace DiskRaid0
}  // namespace kvp
