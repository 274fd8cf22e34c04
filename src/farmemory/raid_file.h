// The far-memory file of the legacy RAID 0/3 framework: `R03::RaidFile`
// spreads its bytes by the layout of raid_groups.h over one `RawFileSet` per
// group, a set holding one `PathFile` per path of its group. A path file is
// "<path folder>/<name>", rows x block bytes long with rows = ceil(size / R),
// opened with 4096-byte alignment and deleted when closed (unless the object
// was marked kept). A path flagged failed has no file; in a RAID 3 group its
// data comes from parity.
//
// With checksums (the default) every path file has its side file
// "<path folder>/<name>.checksums": the record of the object it belongs to
// (the computation's key, the object's size, the file's group and path, its
// name and identity) and a checksum per 4096-byte block, seeded by where the
// block belongs (checksummed_file.h). Every block
// written gets its checksum, every block read is checked before it is used;
// an opened path file must be this object's, as long as the object expects.
// Renames move the side files with their path files.
//
// A path file that cannot be made, opened or renamed is put to the user
// (re-attempt, flag the drive as failed while the group survives it, quit);
// one not made or opened where the group list asks nobody is not
// (raid_groups.h). A group that has already lost more paths than it survives
// refuses new files with Raid03Exception "This raid group has already
// failed.".
//
// Transfers (raid_transfers.cpp) run one thread per group and, in each
// batch that fits the path buffers, one thread per path; read faults and
// parity mismatches are settled as raid_recovery.h says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "farmemory/far_memory.h"
#include "farmemory/raid_groups.h"

namespace kvp {

class AlignedAccessFile;
class RaidDescriptor;
struct ChecksumOwner;

struct PathFile {
    // A ChecksummedFile with checksums, else a RawFile; none for a failed
    // path.
    std::unique_ptr<AlignedAccessFile> file;
    uint64_t block_bytes = 0;
    // Where the path's file was last named: what a flagged path may still
    // hold of the object.
    std::string last_name;

    PathFile();
    PathFile(std::unique_ptr<AlignedAccessFile> file, uint64_t block_bytes);
    PathFile(PathFile&&) noexcept;
    PathFile& operator=(PathFile&&) noexcept;
    ~PathFile();
};

// One request as every group sees it: `count` blocks of `length` bytes,
// block b at far offset + b x stride and at buffer + b x length.
struct RaidRequest {
    unsigned char* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t stride = 0;
    uint64_t length = 0;
    uint64_t count = 0;
};

// What binds a set's path files to their object: whether they keep
// checksums, the computation's key, the object's size and the group's
// index.
struct PathFileBinding {
    bool checksums = false;
    uint64_t key = 0;
    uint64_t object_bytes = 0;
    uint64_t group = 0;

    // The owner of path i's file.
    ChecksumOwner owner(size_t path) const;
};

class RawFileSet {
public:
    // A group past its tolerance: Raid03Exception before any file is
    // touched. A path file that cannot be made (or opened, with `open`: also
    // one shorter than rows x block bytes, without its side file, or not this
    // object's) is put to RaidFailureMenu::ask; without `ask` it is flagged
    // while the group tolerates it, else its FileException passes on. A
    // failure leaves the files of an existing object on disk.
    RawFileSet(RaidGroup& group, uint64_t rows, std::string name, bool open, bool raw,
               const PathFileBinding& binding = {}, bool ask = true);
    ~RawFileSet();
    RawFileSet(const RawFileSet&) = delete;
    RawFileSet& operator=(const RawFileSet&) = delete;

    // Every path file (and its side file) takes the new name; a failed
    // rename is put to the user, any other exception ends the program.
    void rename(const std::string& name, bool read_only);
    // Closes every path file, keeping them on disk or deleting them; the
    // first close that deletes also deletes this object's files left on
    // paths flagged as failed (a side file whose data file is gone too).
    void close(bool keep) noexcept;

    RaidGroup& group() const { return *m_group; }
    const std::string& name() const { return m_name; }
    std::vector<PathFile>& path_files() { return m_files; }
    // The full name of path i's file, the name every report shows.
    std::string path_name(size_t i) const;

    // One group's share of a request (raid_transfers.cpp).
    void load_range(uint64_t groups, uint64_t group_index, const RaidRequest& request);
    void store_range(uint64_t groups, uint64_t group_index, const RaidRequest& request);
    // One run between the request buffer and the data paths' buffers from
    // `slot` on.
    void copy_in(const StripeCursor& cursor, const StripeRun& run, uint64_t slot, const RaidRequest& request);
    void copy_out(const StripeCursor& cursor, const StripeRun& run, uint64_t slot, const RaidRequest& request);
    // After a write pass with failures (bit j: path j): true when done (a
    // path flagged), false to write the batch again.
    bool handle_write_failure(uint64_t mask);

    // raid_recovery.cpp. Reports the faulty paths (each status + 1) and
    // pauses; quits at the end of input.
    void report_multiple_faults(uint64_t mask);
    // True when slots [first, first + slots) are consistent; else the
    // mismatch report, and false (read again) or the end of the program.
    bool verify_parity(uint64_t first, uint64_t slots);
    // The mismatch report and its menu: false (re-attempt) or quit.
    bool parity_mismatch_menu();

    const PathFileBinding& binding() const { return m_binding; }

private:
    void drop_flagged_path_files() noexcept;
    RaidGroup* m_group;
    std::string m_name;
    std::vector<PathFile> m_files;
    PathFileBinding m_binding;
    bool m_raw = false;
    bool m_closed = false;  // the first close decides what goes
};

namespace R03 {

class RaidFile final : public PersistentMemory {
public:
    // Made by the descriptor with its lock held: one file set per group,
    // then registered. On failure what was made is released; the files of
    // an existing object stay on disk.
    RaidFile(RaidDescriptor& descriptor, uint64_t size, std::optional<std::string> name, bool open, bool raw);
    // Unregisters (under the descriptor's lock), then closes and deletes
    // every path file unless the object was marked kept.
    ~RaidFile() override;

    void load(void* destination, uint64_t offset, uint64_t bytes) override;
    void store(const void* source, uint64_t offset, uint64_t bytes) override;
    void gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;
    void scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) override;

    void rename(std::string name, bool read_only) override;

    RaidDescriptor& descriptor() const { return *m_descriptor; }
    RawFileSet& file_set(size_t group) { return *m_sets[group]; }
    size_t file_sets() const { return m_sets.size(); }

private:
    void transfer(bool store, const RaidRequest& request);

    RaidDescriptor* m_descriptor;
    RaidGroupList* m_groups;
    std::string m_layout_name;
    std::vector<std::unique_ptr<RawFileSet>> m_sets;
    uint64_t m_layout_size;
};

}  // namespace R03
}  // namespace kvp
