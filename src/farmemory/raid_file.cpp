#include "farmemory/raid_file.h"

#include <cerrno>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_recovery.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "platform/files/raw_file.h"

namespace kvp {

namespace {

constexpr int32_t raid_file_alignment_bits = 12;
constexpr const char* checksum_ending = ".checksums";

void flag_path(RaidGroup& group, size_t i) {
    group.paths[i].status = -1;
    group.failed_paths++;
}

// An existing path file, for reading and writing unless read_only: it must
// hold the rows its object spreads over it (a shorter one would fail a load
// deep in a run) and, with checksums, be this object's. A file refused here
// stays on disk as it was.
std::unique_ptr<AlignedAccessFile> open_path_file(const PathFileBinding& binding, size_t i, const std::string& full,
                                                  uint64_t bytes, bool read_only, bool raw) {
    std::unique_ptr<AlignedAccessFile> file;
    if (binding.checksums) {
        file = std::make_unique<ChecksummedFile>(raid_file_alignment_bits, full, raw, binding.owner(i), true,
                                                 !read_only);
    } else {
        file = std::make_unique<RawFile>(raid_file_alignment_bits, full,
                                         read_only ? RawFile::mode_read_only : RawFile::mode_read_write, false, raw);
    }
    if (file->stored_bytes() < bytes) {
        file->close(true);
        throw FileIO::FileException("R03::RaidFile()", full, "The file is shorter than its object.");
    }
    return file;
}

// The path file of a new or an existing object; asks until it is made or
// the path is given up. Null when the user flags the drive as failed. Where
// nobody is asked, a group that can spare the path flags it at once.
std::unique_ptr<AlignedAccessFile> make_path_file(RaidGroup& group, size_t i, const std::string& full,
                                                  uint64_t bytes, bool open, bool raw, int32_t& tolerated,
                                                  const PathFileBinding& binding, bool ask) {
    for (;;) {
        try {
            if (open) return open_path_file(binding, i, full, bytes, true, raw);
            if (binding.checksums) {
                RaidPath& path = group.paths[i];
                return std::make_unique<ChecksummedFile>(raid_file_alignment_bits, bytes, full, raw,
                                                         binding.owner(i), path.words(), path.word_bytes());
            }
            return std::make_unique<RawFile>(raid_file_alignment_bits, bytes, full, false, raw);
        } catch (const FileIO::FileException& e) {
            if (!ask && tolerated <= 0) throw;
            if (ask) {
                RaidConsoleHold hold;
                e.print();
                if (!RaidFailureMenu::ask(full, tolerated)) continue;
            }
            flag_path(group, i);
            tolerated--;
            return nullptr;
        }
    }
}

// Moves a file on disk, replacing one of the new name.
void move_on_disk(const std::string& from, const std::string& to) {
    FileSystemCalls& calls = file_calls();
    if (calls.rename(from.c_str(), to.c_str()) == 0) return;
    const int error = errno;
    if (error != EEXIST || calls.remove(to.c_str()) != 0 || calls.rename(from.c_str(), to.c_str()) != 0)
        FileIO::throw_path_error(error, "RawFile::rename()", from, "Unable to rename file.");
}

// Moves one path file, with its side file, to a new name. Unlike
// RawFile::rename, which deletes a temporary file it could not move, a
// failure leaves the files closed where they are, so that a re-attempt finds
// them and the path's data is not lost.
struct PathMove {
    PathFile& entry;
    const PathFileBinding& binding;
    size_t index;
    bool raw;
    std::string at;       // where the data file is on disk
    std::string side_at;  // where its side file is; empty without checksums
    std::string previous;  // the name the side file's record was written for
    uint64_t id = 0;       // the identity the record must keep

    PathMove(PathFile& entry, const PathFileBinding& binding, size_t index, bool raw)
        : entry(entry), binding(binding), index(index), raw(raw), at(entry.file->path()), previous(at) {
        if (!binding.checksums) return;
        side_at = at + checksum_ending;
        const auto* checked = dynamic_cast<const ChecksummedFile*>(entry.file.get());
        if (checked == nullptr) throw InvalidParametersException("RawFileSet", "The path file keeps no checksums.");
        id = checked->object_id();
    }

    void to(const std::string& full, bool read_only) {
        if (entry.file) {
            entry.file->close(true);
            entry.file.reset();
        }
        if (at != full) {
            move_on_disk(at, full);
            at = full;
        }
        if (binding.checksums) {
            const std::string side = full + checksum_ending;
            if (side_at != side) {
                move_on_disk(side_at, side);
                side_at = side;
            }
            ChecksummedFile::rename_record(raid_file_alignment_bits, full, binding.owner(index), previous, id);
        }
        entry.file = open_path_file(binding, index, full, 0, read_only, raw);
    }

    // The path is given up: its files go.
    void drop() {
        if (entry.file) {
            entry.file->close(false);
            entry.file.reset();
            return;
        }
        if (file_calls().remove(at.c_str()) != 0) Console::print_warning("RawFile::close(): Unable to delete file.");
        if (!side_at.empty() && file_calls().remove(side_at.c_str()) != 0)
            Console::print_warning("RawFile::close(): Unable to delete file.");
    }
};

}  // namespace

ChecksumOwner PathFileBinding::owner(size_t path) const {
    return ChecksumOwner{key, object_bytes, group * max_raid_paths + path};
}

PathFile::PathFile() = default;
PathFile::PathFile(std::unique_ptr<AlignedAccessFile> file, uint64_t block_bytes)
    : file(std::move(file)), block_bytes(block_bytes) {}
PathFile::PathFile(PathFile&&) noexcept = default;
PathFile& PathFile::operator=(PathFile&&) noexcept = default;
PathFile::~PathFile() = default;

RawFileSet::RawFileSet(RaidGroup& group, uint64_t rows, std::string name, bool open, bool raw,
                       const PathFileBinding& binding, bool ask)
    : m_group(&group), m_binding(binding), m_raw(raw) {
    int32_t tolerated = group.tolerated_failures();
    if (tolerated < 0) throw R03::Raid03Exception("This raid group has already failed.", name, tolerated);
    const uint64_t bytes = rows * group.block_bytes;
    m_files.reserve(group.paths.size());
    try {
        for (size_t i = 0; i < group.paths.size(); i++) {
            const std::string full = join_path(group.paths[i].folder, name);
            if (group.paths[i].status < 0) {
                m_files.emplace_back();
            } else {
                m_files.emplace_back(make_path_file(group, i, full, bytes, open, raw, tolerated, m_binding, ask),
                                     group.block_bytes);
            }
            m_files.back().last_name = full;
        }
    } catch (...) {
        // The opened files of an existing object stay whatever stopped it.
        if (open) close(true);
        throw;
    }
    m_name = std::move(name);
    group.open_file_sets.insert(this);
}

RawFileSet::~RawFileSet() {
    m_group->open_file_sets.erase(this);
    close(false);
}

void RawFileSet::close(bool keep) noexcept {
    if (!keep && !m_closed) drop_flagged_path_files();
    m_closed = true;
    for (PathFile& p : m_files) {
        if (p.file) p.file->close(keep);
        p.file.reset();
    }
}

void RawFileSet::drop_flagged_path_files() noexcept {
    // A path flagged while the object lived may still hold its old file
    // there: it goes with the object, but only when its record says it is
    // this object's (a path without checksums cannot tell, and keeps it).
    if (!m_binding.checksums) return;
    for (size_t i = 0; i < m_files.size() && i < m_group->paths.size(); i++) {
        if (m_files[i].file || m_group->paths[i].status >= 0) continue;
        const std::string& full = m_files[i].last_name;
        if (full.empty()) continue;
        try {
            ChecksummedFile stale(raid_file_alignment_bits, full, false, m_binding.owner(i), true);
            stale.close(false);
        } catch (...) {
            // Unreadable on a failed drive, or another object's; a data file
            // that is gone (why the path was flagged) may leave its side file.
            try {
                ChecksummedFile::remove_orphaned_side(raid_file_alignment_bits, full, m_binding.owner(i));
            } catch (...) {
            }
        }
    }
}

std::string RawFileSet::path_name(size_t i) const {
    if (i < m_files.size() && m_files[i].file && !m_files[i].file->path().empty()) return m_files[i].file->path();
    return join_path(m_group->paths.at(i).folder, m_name);
}

void RawFileSet::rename(const std::string& name, bool read_only) {
    RaidGroup& group = *m_group;
    for (size_t i = 0; i < group.paths.size(); i++) {
        if (group.paths[i].status < 0 || !m_files[i].file) continue;
        const std::string full = join_path(group.paths[i].folder, name);
        PathMove move(m_files[i], m_binding, i, m_raw);
        for (;;) {
            try {
                move.to(full, read_only);
                m_files[i].last_name = full;
                break;
            } catch (const FileIO::FileException& e) {
                RaidConsoleHold hold;
                e.print();
                const int32_t tolerated = group.tolerated_failures();
                if (tolerated < 0) throw R03::Raid03Exception("This raid group has already failed.", name, tolerated);
                if (RaidFailureMenu::ask(full, tolerated)) {
                    flag_path(group, i);
                    move.drop();
                    m_files[i].last_name.clear();
                    break;
                }
            } catch (const Exception& e) {
                RaidConsoleHold hold;
                e.print();
                Console::println_color(
                    "File renaming exceptions are unrecoverable because the swap file\n"
                    "cannot be reliably returned to a consistent state.",
                    'R');
                Console::println();
                exit_program(1);
            }
        }
    }
    m_name = name;
}

namespace R03 {

RaidFile::RaidFile(RaidDescriptor& descriptor, uint64_t size, std::optional<std::string> name, bool open, bool raw)
    : PersistentMemory(size, std::move(name)),
      m_descriptor(&descriptor),
      m_groups(&descriptor.groups()),
      m_layout_name(this->name()),
      m_layout_size(size) {
    std::vector<RaidGroup>& groups = m_groups->groups;
    const uint64_t row = groups.empty() ? 0 : groups[0].row_bytes() * groups.size();
    const uint64_t rows = row == 0 ? 0 : size / row + (size % row != 0);
    try {
        PathFileBinding binding{m_groups->checksums, m_groups->key, size, 0};
        for (RaidGroup& group : groups) {
            m_sets.push_back(std::make_unique<RawFileSet>(group, rows, m_layout_name, open, raw, binding,
                                                          m_groups->ask_on_failure));
            binding.group++;
        }
        descriptor.add_file(*this);
    } catch (...) {
        // An existing object's files stay; new ones go.
        for (auto& set : m_sets) set->close(open);
        while (!m_sets.empty()) m_sets.pop_back();
        throw;
    }
}

RaidFile::~RaidFile() {
    {
        std::lock_guard<std::mutex> lock(m_descriptor->lock());
        m_descriptor->unregister_file(*this);
    }
    // A kept object's files stay for the run that resumes it.
    for (auto& set : m_sets) set->close(kept());
    m_sets.clear();
}

void RaidFile::rename(std::string name, bool read_only) {
    check_object_name("R03::RaidFile::rename()", name);
    m_layout_name = name;
    for (auto& set : m_sets) set->rename(name, read_only);
    set_name(std::move(name));
}

}  // namespace R03
}  // namespace kvp
