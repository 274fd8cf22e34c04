#include "farmemory/raid_file.h"

#include <cerrno>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_recovery.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "platform/files/raw_file.h"

namespace kvp {

namespace {

constexpr int32_t raid_file_alignment_bits = 12;

void flag_path(RaidGroup& group, size_t i) {
    group.paths[i].status = -1;
    group.failed_paths++;
}

// The path file of a new or an existing object; asks until it is made or
// the path is given up. Null when the user flags the drive as failed.
std::unique_ptr<RawFile> make_path_file(RaidGroup& group, size_t i, const std::string& full, uint64_t bytes,
                                        bool open, bool raw, int32_t& tolerated) {
    for (;;) {
        try {
            if (open) return std::make_unique<RawFile>(raid_file_alignment_bits, full, RawFile::mode_read_only, false, raw);
            return std::make_unique<RawFile>(raid_file_alignment_bits, bytes, full, false, raw);
        } catch (const FileIO::FileException& e) {
            RaidConsoleHold hold;
            e.print();
            if (RaidFailureMenu::ask(full, tolerated)) {
                flag_path(group, i);
                tolerated--;
                return nullptr;
            }
        }
    }
}

// Moves one path file to a new name. Unlike RawFile::rename, which deletes a
// temporary file it could not move, a failure leaves the file closed where it
// is, so that a re-attempt finds it and the path's data is not lost.
struct PathMove {
    PathFile& entry;
    std::string at;  // where the file is on disk
    bool raw;

    void to(const std::string& full, bool read_only) {
        if (entry.file) {
            entry.file->close(true);
            entry.file.reset();
        }
        if (at != full) {
            FileSystemCalls& calls = file_calls();
            if (calls.rename(at.c_str(), full.c_str()) != 0) {
                const int error = errno;
                if (error != EEXIST || calls.remove(full.c_str()) != 0 || calls.rename(at.c_str(), full.c_str()) != 0)
                    FileIO::throw_path_error(error, "RawFile::rename()", at, "Unable to rename file.");
            }
            at = full;
        }
        const int32_t mode = read_only ? RawFile::mode_read_only : RawFile::mode_read_write;
        entry.file = std::make_unique<RawFile>(raid_file_alignment_bits, full, mode, false, raw);
    }

    // The path is given up: its file goes.
    void drop() {
        if (entry.file) {
            entry.file->close(false);
            entry.file.reset();
        } else if (file_calls().remove(at.c_str()) != 0) {
            Console::print_warning("RawFile::close(): Unable to delete file.");
        }
    }
};

}  // namespace

PathFile::PathFile() = default;
PathFile::PathFile(std::unique_ptr<RawFile> file, uint64_t block_bytes)
    : file(std::move(file)), block_bytes(block_bytes) {}
PathFile::PathFile(PathFile&&) noexcept = default;
PathFile& PathFile::operator=(PathFile&&) noexcept = default;
PathFile::~PathFile() = default;

RawFileSet::RawFileSet(RaidGroup& group, uint64_t rows, std::string name, bool open, bool raw) : m_group(&group) {
    int32_t tolerated = group.tolerated_failures();
    if (tolerated < 0) throw R03::Raid03Exception("This raid group has already failed.", name, tolerated);
    const uint64_t bytes = rows * group.block_bytes;
    m_files.reserve(group.paths.size());
    for (size_t i = 0; i < group.paths.size(); i++) {
        if (group.paths[i].status < 0) {
            m_files.emplace_back();
            continue;
        }
        const std::string full = join_path(group.paths[i].folder, name);
        m_files.emplace_back(make_path_file(group, i, full, bytes, open, raw, tolerated), group.block_bytes);
    }
    m_name = std::move(name);
    group.open_file_sets.insert(this);
}

RawFileSet::~RawFileSet() {
    m_group->open_file_sets.erase(this);
    close(false);
}

void RawFileSet::close(bool keep) noexcept {
    for (PathFile& p : m_files) {
        if (p.file) p.file->close(keep);
        p.file.reset();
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
        PathMove move{m_files[i], m_files[i].file->path(), m_files[i].file->direct()};
        for (;;) {
            try {
                move.to(full, read_only);
                break;
            } catch (const FileIO::FileException& e) {
                RaidConsoleHold hold;
                e.print();
                const int32_t tolerated = group.tolerated_failures();
                if (tolerated < 0) throw R03::Raid03Exception("This raid group has already failed.", name, tolerated);
                if (RaidFailureMenu::ask(full, tolerated)) {
                    flag_path(group, i);
                    move.drop();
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
        for (RaidGroup& group : groups)
            m_sets.push_back(std::make_unique<RawFileSet>(group, rows, m_layout_name, open, raw));
        descriptor.add_file(*this);
    } catch (...) {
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
