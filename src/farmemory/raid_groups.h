// The legacy RAID 0/3 layout: groups of paths (RAID 0 stripes over every
// path, RAID 3 keeps a parity path last), their block and buffer sizing (also
// from the groups' shapes alone, for the plans made before any path), the
// single-bit parity over the path buffers, and the cursor that walks the rows
// of one group a strided request touches.
//
// Layout: every group with data paths has the same unit U = D x block bytes;
// with G groups a row is R = U x G bytes. Far byte X lies in row X / R, group
// (X mod R) / U, data path ((X mod R) mod U) / block bytes, at offset
// row x block bytes + ((X mod R) mod U) mod block bytes of that path's file.
// The parity byte of a RAID 3 group is the complement of the XOR of its data
// bytes at the same offset.
//
// With checksums every path file, the parity path's too, keeps a 32-bit
// checksum per 4096-byte block in a side file beside it (checksummed_file.h);
// each path buffer then has 4 bytes per block of it after its data for the
// checksums of what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/memory/memory_allocator.h"

namespace kvp {

class RawFileSet;

inline constexpr size_t max_raid_groups = 64;
inline constexpr size_t max_raid_paths = 8;
// What check_parity reports for slots whose paths disagree.
inline constexpr int32_t raid_parity_mismatch = 0x20000009;
// The blocks the path files' checksums cover: every block bytes is a
// multiple of them.
inline constexpr int32_t raid_checksum_block_bits = 12;

struct RaidPath {
    std::string path;
    std::string folder;
    int32_t status = 0;  // -1 failed, else the read faults met so far
    std::unique_ptr<MemoryRegion> buffer;

    // `group_text` is the two-digit group number and '-'. Creates the swap
    // folder (an existing one is fine, a failed mkdir is met later by the
    // files).
    RaidPath(std::string path, const std::string& group_text, size_t index);

    unsigned char* data() const { return buffer ? static_cast<unsigned char*>(buffer->pointer) : nullptr; }
    // The checksums of the buffer's blocks, after its data: slot s's first
    // block has word s x (block bytes / 4096).
    uint32_t* words() const {
        return word_bytes() != 0 ? reinterpret_cast<uint32_t*>(data() + data_bytes) : nullptr;
    }
    uint64_t word_bytes() const { return buffer ? buffer->size - data_bytes : 0; }

    // Replaces the buffer by a 4096-aligned region of `bytes` and, with
    // checksums, 4 bytes per 4096 of them, from the allocator
    // (raid_descriptor.cpp); one that cannot be had raises
    // MemoryAllocationFailedException ("R03::Allocator()", "Large Heap").
    // The region's report is merged into `report` when both are there.
    void allocate_buffer(MemoryAllocator& allocator, uint64_t bytes, bool checksums, PlacementReport* report);

    uint64_t data_bytes = 0;  // of the buffer, before the words
};

// What the sizes of a group's blocks and buffers follow: its type (0 RAID 0,
// 1 RAID 3) and how many paths it has.
struct RaidGroupShape {
    int32_t type = 0;
    uint64_t paths = 0;

    // RAID 0: every path; RAID 3: all but the parity path; another type: 0.
    uint64_t data_paths() const;
};

// The block bytes of each group (0 for one without data paths): the widest
// group gets the smallest block, at least 2^18 bytes; every block is a
// multiple of 4096 and every group the same row bytes.
std::vector<uint64_t> raid_block_bytes(const std::vector<RaidGroupShape>& groups);
// The bytes each path's buffer is asked for: `bytes` read as signed,
// negative meaning the largest, below 1 MiB 1 MiB.
uint64_t raid_path_buffer_request(uint64_t bytes);
// The rows of whole blocks a path buffer of the request holds; at least 1.
inline uint64_t raid_rows_per_buffer(uint64_t request, uint64_t block_bytes) {
    return request < block_bytes ? 1 : request / block_bytes;
}
// Every path buffer of the groups together for `bytes` asked per path: what
// the groups allocate (saturating; no group, or none with data paths: 0).
uint64_t raid_buffer_bytes(const std::vector<RaidGroupShape>& groups, uint64_t bytes);

struct RaidGroup {
    int32_t type = 0;  // 0 RAID 0, 1 RAID 3
    std::vector<RaidPath> paths;
    int32_t failed_paths = 0;
    uint64_t block_bytes = 0;
    uint64_t rows_per_buffer = 0;
    std::set<RawFileSet*> open_file_sets;

    RaidGroup() = default;
    explicit RaidGroup(int32_t type) : type(type) {}

    // An unwritable path is kept, marked failed. More than 8 paths:
    // InvalidParametersException.
    void add_path(const std::string& path, const std::string& group_text);

    uint64_t data_paths() const;
    uint64_t row_bytes() const { return data_paths() * block_bytes; }
    // Negative: the group has lost more paths than it survives.
    int32_t tolerated_failures() const;

    // The parity operations work on slots [s, s + n) of every path buffer and
    // are meant for RAID 3 groups. A range past any path's buffer raises
    // InvalidParametersException before anything is touched.
    void xor_parity(uint64_t s, uint64_t n);
    // Path k from all the others; the parity path is never rebuilt, since it
    // is recomputed before every write.
    void rebuild_path(uint64_t s, uint64_t n, uint64_t k);
    // 0, or raid_parity_mismatch.
    int32_t check_parity(uint64_t s, uint64_t n) const;
    // check_parity, but a 64-byte chunk that is zero on every path counts as
    // consistent: it was never written (a written chunk's parity is the
    // complement of its data's XOR, so it is never zero together with its
    // data), and a fresh file holds zeros.
    int32_t check_stored_parity(uint64_t s, uint64_t n) const;

    // The group's lines of the "Current Raid-File Settings" view; the bytes
    // needed are split over its data paths.
    void print(uint64_t bytes_needed) const;

private:
    void check_slots(const char* function, uint64_t s, uint64_t n) const;
};

struct RaidGroupList {
    std::vector<RaidGroup> groups;
    uint64_t buffer_bytes_per_path = 67108864;
    uint64_t total_buffer_bytes = 67108864;
    bool raw_io = true;
    // Whether path files keep checksums, and the computation's key they are
    // sealed with.
    bool checksums = true;
    uint64_t key = 0;
    // false where nobody may be asked (a check before a resume is offered): a
    // path file that cannot be opened or made is flagged failed in this list
    // while its group still tolerates it, else its FileException passes on.
    bool ask_on_failure = true;

    // More than 64 groups: InvalidParametersException.
    void add_group(int32_t type);
    // The group text is the index as two digits and '-'.
    void add_path(size_t group, const std::string& path);

    // The groups' blocks as raid_block_bytes gives them.
    void compute_block_sizes();
    // The request per path (raid_path_buffer_request) and each group's rows
    // per buffer; the total is raid_buffer_bytes.
    void set_buffer_size(uint64_t bytes);
    bool is_usable() const;

    // The console screens that fill and show the list (raid_group_menus.cpp).
    // One raid0 group of the default path; a failure empties the list with
    // the default buffer settings and goes on.
    void reset_default_path();
    // Loops until "Done" (only offered while usable) or a quick configure.
    void configure_menu(uint64_t bytes_needed);
    void configure_raid0();
    void configure_raid3();
    // No group: InvalidParametersException "Please add a group first.".
    void add_path_menu();
    // "Current Raid-File Settings"; the bytes needed are split over the groups.
    void print(uint64_t bytes_needed) const;
};

// One result of StripeCursor::next: consecutive rows of the group covered by
// one request block. rows = 0 means nothing of this group was found.
struct StripeRun {
    uint64_t first_row = 0;
    uint64_t rows = 0;
    bool partial_first = false;  // the block starts inside the first row's unit
    bool partial_last = false;   // the block ends inside the last row's unit
    uint64_t block = 0;
};

// Walks, for group g, the rows a request of `count` blocks of `length` bytes
// every `stride` bytes from `offset` touches, at most `max_rows` rows per
// run. A plain value: a copy replays the same runs.
class StripeCursor {
public:
    uint64_t block_bytes;
    uint64_t data_paths;
    uint64_t groups;
    uint64_t group;
    uint64_t max_rows;
    uint64_t offset;
    uint64_t stride;
    uint64_t length;
    uint64_t count;
    uint64_t unit;
    uint64_t row_size;
    uint64_t current_row;
    uint64_t current_block = 0;

    StripeCursor(const RaidGroup& raid_group, uint64_t groups, uint64_t group, uint64_t max_rows, uint64_t offset,
                 uint64_t stride, uint64_t length, uint64_t count);

    // false when no block is left. A group without data paths holds nothing
    // and gives no run at all.
    bool next(StripeRun& run);

    // The far address where data path j's block of this group's unit in
    // `row` starts.
    uint64_t block_address(uint64_t row, uint64_t j) const { return unit * group + row_size * row + block_bytes * j; }
};

}  // namespace kvp
