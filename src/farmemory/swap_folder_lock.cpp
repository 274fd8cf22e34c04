#include "farmemory/swap_folder_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "core/exceptions.h"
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

// The folder of "…/kqs-…": the swap path the user gave.
std::string parent_folder(const std::string& folder) {
    std::string name = folder;
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const size_t slash = name.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    return name.substr(0, slash + 1);
}

// A folder whose lock file could not be made is refused in the user's words:
// the swap path they gave when that is what is missing or shut, else the
// folder itself; which folder the program tried follows.
void check_lock_folder(const std::string& folder) {
    std::string problem = folder_problem(folder);
    if (problem.empty()) return;
    std::string named = folder.empty() ? std::string(".") : folder;
    if (is_swap_folder_name(folder)) {
        const std::string parent = parent_folder(folder);
        std::string above = folder_problem(parent);
        if (!above.empty()) {
            named = parent.empty() ? std::string(".") : parent;
            problem = std::move(above);
        }
    }
    const std::string tried = folder.empty() ? std::string(".") : folder;
    throw_invalid_parameters("", swap_folder_refusal(named, problem) +
                                     "\n(SwapFolderLock::acquire(): no lock file in " + tried + ")");
}

}  // namespace

std::string swap_folder_refusal(const std::string& folder, const std::string& problem) {
    return "The swap folder \"" + folder + "\" cannot be used: " + problem + ".";
}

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
    int fd = -1;
    try {
        fd = lock_named_file(path, "SwapFolderLock::acquire()", system);
    } catch (const FileIO::FileException&) {
        check_lock_folder(folder);
        throw;
    }
    if (fd < 0) {
        throw_invalid_parameters("", (folder.empty() ? std::string(".") : folder) + " is in use by another computation.");
    }
    std::shared_ptr<SwapFolderLock> lock(new SwapFolderLock(folder, path, fd));
    map[key] = lock;
    return lock;
}

}  // namespace kvp
