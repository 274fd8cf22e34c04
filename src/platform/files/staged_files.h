// Staged files ("<name>.unfinished-<pid>-<n>") still unpublished when the
// process is ended by SIGINT, SIGTERM or SIGHUP are removed on the way out,
// so that an interrupted run leaves none behind. The handlers are installed
// with the first staged file (a signal the process ignores stays ignored)
// and hand the signal on to what was installed before them.
#pragma once

#include <string>

namespace kvp {

// Records a staged file for removal at such a signal; returns its slot, or
// -1 when the path is too long or all slots are in use (the file is then
// only left behind by a signal, as before).
int register_staged_file(const std::string& path);
// The file was published, renamed or removed: nothing to do at a signal.
void release_staged_file(int slot);

}  // namespace kvp
