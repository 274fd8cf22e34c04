#include "farmemory/swap_folder_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "core/raise.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_lock.h"
#include "platform/files/paths.h"

namespace kvp {

namespace {

std::mutex& holders_lock() {
    static std::mutex lock;
    return lock;
}

// The locks this process holds, by folder; weak so the last holder frees it.
std::map<std::string, std::weak_ptr<SwapFolderLock>>& holders() {
    static std::map<std::string, std::weak_ptr<SwapFolderLock>> map;
    return map;
}

}  // namespace

SwapFolderLock::SwapFolderLock(std::string folder, std::string path, int descriptor)
    : m_folder(std::move(folder)), m_path(std::move(path)), m_descriptor(descriptor) {}

namespace {

// The program names its swap folders "kqs-…": one of them left empty by a
// finished run is removed; any other folder, and one holding files (a
// checkpoint's), stays.
bool is_swap_folder_name(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name.rfind("kqs-", 0) == 0;
}

}  // namespace

SwapFolderLock::~SwapFolderLock() {
    // Removed while still locked, so a process waiting for it finds the file
    // gone and makes a new one.
    ::unlink(m_path.c_str());
    if (is_swap_folder_name(m_folder)) ::rmdir(m_folder.c_str());
    ::close(m_descriptor);
}

namespace {

// One key per folder however it is written ("a/kqs-0", "a/kqs-0/", "./a/kqs-0"):
// two holders in one process must share the lock, not refuse each other.
std::string folder_key(const std::string& folder) {
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (resolved == nullptr) return folder;
    std::string key(resolved);
    std::free(resolved);
    return key;
}

}  // namespace

std::shared_ptr<SwapFolderLock> SwapFolderLock::acquire(const std::string& folder) {
    std::lock_guard<std::mutex> guard(holders_lock());
    if (!folder.empty()) ::mkdir(folder.c_str(), 0775);
    const std::string key = folder_key(folder);
    auto& map = holders();
    auto found = map.find(key);
    if (found != map.end()) {
        if (std::shared_ptr<SwapFolderLock> held = found->second.lock()) return held;
    }
    const std::string path = join_path(folder, file_name);
    // The system's calls: a folder's lock is no file a test steers.
    FileSystemCalls system;
    const int fd = lock_named_file(path, "SwapFolderLock::acquire()", system);
    if (fd < 0) {
        throw_invalid_parameters("", (folder.empty() ? std::string(".") : folder) + " is in use by another computation.");
    }
    std::shared_ptr<SwapFolderLock> lock(new SwapFolderLock(folder, path, fd));
    map[key] = lock;
    return lock;
}

}  // namespace kvp
