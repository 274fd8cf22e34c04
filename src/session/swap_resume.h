// Picking an unfinished computation up again at start-up: the swap session
// rebuilt from the checkpoint file in the working folder and run to its end.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kvp {

// Without "Kalvenor Checkpoint File.txt", false and nothing printed; while
// another process holds the checkpoint's lock (its computation is still
// running), false and one line saying so. A checkpoint this build cannot
// resume (damaged, of another version, without bindings, with objects made
// for another plan than its settings make now, or with an object that fails
// its check: its files missing, short, foreign or damaged) is
// named with its problem and the files of its computation, none of them
// touched: with a command given the result is false and the command runs
// (a swap run into those folders, or one writing a checkpoint here, refuses
// them); without one, InvalidParametersException with that text. Another
// plan, and objects whose files do not open, are found before the user is
// told and asked to press ENTER; then the session rebuilt from the
// checkpoint is run (an object whose value is not the bound one is reported
// as above, any other error passes on and the checkpoint stays), and the
// result is true.
// `executable_folder` is where the reference digits are looked for.
bool resume_unfinished_computation(const std::string& executable_folder, bool command_given = false);

// The report of an unresumable checkpoint in the working folder: the file,
// the problem, the files it holds (its object files, found in the swap
// folders its settings name, or by name when those cannot be read), and
// "Resume that computation or remove these files." when another build or
// another start may resume it, else to remove them.
std::string unresumable_checkpoint_text(const std::string& problem, bool may_resume);

// Why a swap run may not write its checkpoint over the one in the working
// folder: the checkpoint named as the start named it (its file's problem, or
// that of an object this process found), else as another computation's.
std::string checkpoint_in_the_way_text();

// Why a swap run that would write its checkpoint may not: a file of an
// ended computation that a start left as it is (settle_finished_checkpoint,
// settle_first_checkpoint) has the name the run's own "(finished)" mark
// would take, or, for a new computation, its first checkpoint's list; what
// that file names would be lost. Empty when none is there. Names each such file and the
// checkpoint object files it names, found in the swap folders its settings
// name or, where those do not read, in `run_folders`; never those in `kept`
// (the objects of the checkpoint being resumed).
std::string left_marks_text(bool new_computation, const std::set<std::string>& kept,
                            const std::vector<std::string>& run_folders);

// Why a new swap run refuses its swap folders: the checkpoint object files
// `paths` in them; where the checkpoint file in the working folder names one
// of them, what unresumable_checkpoint_text would close with for it, else
// that no checkpoint here can resume them.
std::string objects_in_the_way_text(const std::vector<std::string>& paths);

// A computation killed while it removed its finished checkpoint left
// "Kalvenor Checkpoint File (finished).txt": checked as the checkpoint file
// is, the checkpoint object files it names in its swap folders are removed
// where their own side files' records name them as those objects (sealed
// with the computation's key, its seed), then the far memory's
// working files there and the file, with one line counting every file that
// went from the swap folders (their locks too). Files nothing shows to
// be its objects stay, named in a warning: a user's file under an object's
// name, another object's or run's files, and every file of a far memory
// without checksums, which keeps no side files. Beside a checkpoint file
// the objects that one binds stay, and so do the working files (its resume
// removes those); beside one that fails its check nothing is removed. Left
// alone while another process holds the checkpoint's lock or uses a swap
// folder, and (with a warning naming it) when it fails its check, its
// folders cannot be read or the checkpoint beside it fails its check.
void settle_finished_checkpoint();

// The same for a computation that died before its first checkpoint was in
// place ("Kalvenor Checkpoint File (first).txt" lists the objects that took
// their checkpoint names, each with the name its files had before, and the
// seed): they go where their side files' records show them to be those
// objects, or, for the one whose rename a kill cut short, the files its
// record under that earlier name shows (an earlier build's list, without
// seed or earlier names, shows only what a record of this format names):
// then "(new)" and the list; with the checkpoint in place only the list
// goes. Without either file, a lock file no checkpoint needs any more goes
// too.
void settle_first_checkpoint();

}  // namespace kvp
