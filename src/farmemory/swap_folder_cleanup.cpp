/*
 * Clears leftovers from a list of swap folders in stages: real directories are picked out, all of
 * their locks are taken, and only then is a file unlinked. The folder walk is generic, with a name
 * test deciding what is wanted and a callback receiving the open directory's descriptor, so the
 * type check and the removal stay relative to the directory that was opened.
 */
#include "farmemory/swap_folder_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "farmemory/swap_folder_lock.h"

namespace kvp {

namespace {

bool name_ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// lstat does not follow a link, so a link to a directory fails here. The test must come before
// SwapFolderLock::acquire, which would create a missing folder.
bool is_plain_folder(const std::string& folder) {
    struct stat info {};
    return ::lstat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void remove_stale_in_folder(const std::string& folder, StaleNameRule rule) {
    for_each_regular_file(
        folder, [rule](std::string_view name) { return is_stale_object_name(name, rule); },
        [](int descriptor, const std::string& name) { ::unlinkat(descriptor, name.c_str(), 0); });
}

}  // namespace

void for_each_regular_file(const std::string& folder, const std::function<bool(std::string_view)>& wanted,
                           const std::function<void(int, const std::string&)>& each) {
    const int descriptor =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    // On success the stream owns the descriptor and closedir closes it, so callbacks must leave it
    // open; on failure it is still ours to close.
    DIR* listing = ::fdopendir(descriptor);
    if (listing == nullptr) {
        ::close(descriptor);
        return;
    }
    // Names are gathered before any callback runs, because readdir makes no promise about entries
    // removed during the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        each(descriptor, name);
    }
    ::closedir(listing);
}

bool is_stale_object_name(std::string_view name, StaleNameRule rule) {
    constexpr std::string_view prefix = "kqr_";
    if (name.substr(0, prefix.size()) != prefix) return false;
    // The prefix and the ending may not share characters: "kqr_.sf" is the
    // shortest name.
    const std::string_view rest = name.substr(prefix.size());
    if (rule == StaleNameRule::legacy_r03) {
        const bool object = name_ends_with(rest, ".sf") || name_ends_with(rest, ".sf.checksums");
        // The literal is 14 characters long. "kqr_a_checkpoint.sf" is therefore stale under this
        // rule but kept under disk_raid0.
        return object && name.substr(0, 14) != "kqr_checkpoint";
    }
    if (!name_ends_with(rest, ".sf") && !name_ends_with(rest, ".sf.checksums")) return false;
    return name.find("checkpoint") == std::string_view::npos;
}

void remove_stale_objects(const std::vector<std::string>& folders, StaleNameRule rule) {
    std::vector<std::string> present;
    for (const std::string& folder : folders) {
        if (is_plain_folder(folder)) present.push_back(folder);
    }
    // If a later acquire throws, unwinding releases the locks already taken.
    std::vector<std::shared_ptr<SwapFolderLock>> locks;
    locks.reserve(present.size());
    for (const std::string& folder : present) locks.push_back(SwapFolderLock::acquire(folder));
    for (const std::string& folder : present) remove_stale_in_folder(folder, rule);
}

}  // namespace kvp
