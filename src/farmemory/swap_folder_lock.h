// The lock of a swap folder. Object files are named after addresses and a
// run's cleanup deletes every unnamed one, so two runs on one folder would
// destroy each other's files: every user of a swap folder (a computation,
// the I/O analysis) holds its lock before it creates or removes anything
// there. The lock is a file "kqs.lock" in the folder, locked exclusively
// (the system drops the lock when the process dies) and removed when the
// last holder in the process lets go. Holders of one folder within one
// process share the lock.
#pragma once

#include <memory>
#include <string>

namespace kvp {

// "The swap folder "<folder>" cannot be used: <problem>." (folder_problem's
// words).
std::string swap_folder_refusal(const std::string& folder, const std::string& problem);

class SwapFolderLock {
public:
    SwapFolderLock(const SwapFolderLock&) = delete;
    SwapFolderLock& operator=(const SwapFolderLock&) = delete;
    ~SwapFolderLock();

    // Makes the folder (0775) when missing and takes its lock. A folder
    // locked by another process: InvalidParametersException ("", "<folder>
    // is in use by another computation."); a folder that cannot be made or
    // written: InvalidParametersException with swap_folder_refusal, naming
    // the swap path the user gave when that is at fault (the folder tried
    // follows); a lock file that cannot be made all the same: FileException.
    static std::shared_ptr<SwapFolderLock> acquire(const std::string& folder);

    const std::string& folder() const { return m_folder; }

    static constexpr const char* file_name = "kqs.lock";

private:
    SwapFolderLock(std::string folder, std::string path, int descriptor);

    std::string m_folder;
    std::string m_path;
    int m_descriptor;
};

}  // namespace kvp
