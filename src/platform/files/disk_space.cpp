#include "platform/files/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <optional>

#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "platform/files/file_calls.h"

namespace kvp {

namespace {

struct FileSystem {
    dev_t device = 0;
    uint64_t free = 0;
};

// The folder above `path`: "." for a relative name without one, "/" at the
// root.
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file system the folder is or will be on; none when it cannot be
// asked or has no size.
std::optional<FileSystem> file_system_of(const std::string& folder) {
    std::string path = folder.empty() ? std::string(".") : folder;
    struct stat status {};
    // A folder the run makes lies on its nearest existing parent's disk.
    for (;;) {
        if (file_calls().stat(path.c_str(), &status) == 0) break;
        const std::string parent = parent_of(path);
        if (parent == path) return std::nullopt;
        path = parent;
    }
    struct statvfs space {};
    if (file_calls().statvfs(path.c_str(), &space) != 0 || space.f_blocks == 0) return std::nullopt;
    const uint64_t unit = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
    const uint64_t blocks = space.f_bavail;
    const uint64_t free = unit != 0 && blocks > ~uint64_t(0) / unit ? ~uint64_t(0) : blocks * unit;
    return FileSystem{status.st_dev, free};
}

std::string shown_folder(const std::string& folder) { return folder.empty() ? std::string("./") : folder; }

std::string bytes_line(uint64_t bytes) {
    if (bytes < 1024) return to_string_commas(bytes) + " bytes";
    std::string units = to_string_bytes(bytes, 2);
    units.erase(0, units.find_first_not_of(' '));
    return to_string_commas(bytes) + " bytes (" + units + ")";
}

}  // namespace

std::vector<DiskShortfall> find_disk_shortfalls(const std::vector<DiskNeed>& needs) {
    struct Group {
        FileSystem system;
        DiskShortfall need;
    };
    std::vector<Group> groups;
    for (const DiskNeed& need : needs) {
        if (need.bytes == 0) continue;
        const std::optional<FileSystem> system = file_system_of(need.folder);
        if (!system) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.system.device == system->device; });
        if (group == groups.end()) {
            groups.push_back(Group{*system, DiskShortfall{{}, 0, system->free}});
            group = groups.end() - 1;
        }
        std::vector<std::string>& folders = group->need.folders;
        const std::string shown = shown_folder(need.folder);
        if (std::find(folders.begin(), folders.end(), shown) == folders.end()) folders.push_back(shown);
        group->need.needed = saturating_add(group->need.needed, need.bytes);
    }
    std::vector<DiskShortfall> shortfalls;
    for (Group& group : groups) {
        if (group.need.needed > group.need.free) shortfalls.push_back(std::move(group.need));
    }
    return shortfalls;
}

std::string disk_shortfall_text(const std::vector<DiskShortfall>& shortfalls) {
    std::string text = "Not enough disk space to start.\n";
    for (const DiskShortfall& shortfall : shortfalls) {
        text += "\n";
        for (const std::string& folder : shortfall.folders) text += "    Folder:  " + folder + "\n";
        text += "    Needed:  " + bytes_line(shortfall.needed) + "\n";
        text += "    Free:    " + bytes_line(shortfall.free) + "\n";
    }
    text += shortfalls.size() == 1 && shortfalls.front().folders.size() == 1
                ? "\nFree some space there, or choose another folder."
                : "\nFree some space there, or choose other folders.";
    return text;
}

void check_disk_space(const std::vector<DiskNeed>& needs) {
    const std::vector<DiskShortfall> shortfalls = find_disk_shortfalls(needs);
    if (!shortfalls.empty()) throw_invalid_parameters("", disk_shortfall_text(shortfalls));
}

}  // namespace kvp
