// Staged files ("<name>.unfinished-<pid>-<n>") still unpublished when the
// process is ended by SIGINT, SIGTERM or SIGHUP are removed on the way out,
// so that an interrupted run leaves none behind. The handlers are installed
// with the first staged file (a signal the process ignores stays ignored)
// and hand the signal on to what was installed before them. On the way they
// write the stop notice of the run (stop_notice.h); a stop the run defers
// gets its notice alone, and the run ends itself.
//
// A process killed outright (SIGKILL, a crash) runs no handler: the next
// run into the folder removes the staged files of processes that no longer
// exist, and finishes or undoes what it left half published.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvp {

class RawFile;

// The handlers of SIGINT, SIGTERM and SIGHUP, installed once.
void install_stop_handlers();

// Records a staged file for removal at such a signal; returns its slot, or
// -1 when the path is too long or all slots are in use (the file is then
// only left behind by a signal, as before).
int register_staged_file(const std::string& path);
// The file was published, renamed or removed: nothing to do at a signal.
void release_staged_file(int slot);

// A file name (no folder) of the exact form "<final>.unfinished-<pid>-<n>":
// <final> not empty, both numbers decimal without leading zeros, the
// process id above 0 and within a pid's range. False for any other name.
bool parse_staged_name(const std::string& name, std::string& final_name, int64_t& pid);
// Whether no process of that id exists: kill(pid, 0) fails with ESRCH. A
// process that exists, even of another user or program, has not ended.
bool process_ended(int64_t pid);

// Several staged files of one folder take their final names together.
// Before the first rename a journal beside them,
// "<first final name>.publishing-<pid>-<n>", lists their staged names,
// inode numbers and sizes; it is written under a staged name, synced and
// renamed into place, and removed once every file is renamed and the
// folder synced. `publish(i)` renames file i (RawFile::publish or its
// owner's call around it). A failure flushing a file raises before any
// name is taken; one during the renames removes the files already under
// their final names (the staged ones stay their owners') and passes on.
// One file needs no journal: its rename is all or nothing.
void publish_staged_together(const std::vector<RawFile*>& files, const std::function<void(size_t)>& publish);
// The same, holding the lock of their folder (FolderLock) throughout, so
// that two runs publishing files of one name there take turns and never mix
// them: what ended runs left in the folder is settled first (a half
// publication finished before this one replaces it), then, once every
// file's data is on the disk, `before_renames` runs (a set removes what of
// an earlier one its own files do not replace), then the files take their
// names. `files` is not empty.
void publish_staged_in_turn(const std::vector<RawFile*>& files, const std::function<void(size_t)>& publish,
                            const std::function<void()>& before_renames);

// In `folder` ("" for the current one), before a run writes there: first
// the journals of ended processes are settled (every listed file still
// there, under its staged or final name, takes its final name; otherwise
// those under their final names are removed, so that no publication is
// left half done), then the staged files of ended processes are deleted.
// Only regular files under these exact forms, never through a link; what
// belongs to a process that exists is left alone, and so is a journal
// that does not read as one. Each thing done is told on the console. A
// folder that cannot be listed is left as it is. A journal is settled under
// the folder's lock, never while a live run publishes there.
void remove_ended_staged_files(const std::string& folder);

}  // namespace kvp
