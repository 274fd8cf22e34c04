// Path helpers: existence and size probes, folder listing, the folder
// writability probe, what is wrong with a path in words, path joining, the
// rename retried with the user's help, and the program's own folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvp {

// true when the file opens for reading (without waiting on a FIFO), false
// when it does not exist; any other failure raises FileException ("FileExists()", path,
// "Unable to open file. errno = <n>").
bool file_exists(const std::string& path);

// Entry names as the system lists them, "." and ".." included; empty when
// the folder cannot be opened.
std::vector<std::string> list_directory(const std::string& path);

// true when a file can be created in the folder (empty: the working folder).
// The probe, "pathcheck-<pid>-<n>.sf" (a name no other call or process
// uses), is created exclusively and removed again; an existing file of that
// name is left alone and the next name is tried.
bool path_check(const std::string& folder);

// What the errno of a failed open, stat or create says about the path, in
// words for the user: "it does not exist", "permission is denied", …
std::string path_error_words(int error);

// Why no file can be made in the folder (empty: the working folder), in the
// words of path_error_words ("it does not exist", "it is not a folder", "it
// cannot be written: permission is denied", "it cannot be written: no file
// can be created in it" where the system answers that the new name does not
// exist); empty when one can. Writing is probed as path_check does.
std::string folder_problem(const std::string& folder);

// Why the file cannot be read, in the same words ("it does not exist", "it is
// a folder", "it is not a regular file", "permission is denied"); empty when
// it can.
std::string file_problem(const std::string& path);

// Exactly one separator between a non-empty folder and the name.
std::string join_path(const std::string& folder, const std::string& name);

// Renames source to destination, replacing a file (or an empty folder) of
// that name, and returns only once that has worked: after each failure the
// user is told and asked to press ENTER before the next attempt. When nobody
// can answer, the failure is raised as FileException ("rename_file_retry()",
// source, "Unable to rename file.") instead of trying for ever.
void rename_file_retry(const std::string& source, const std::string& destination);

// Size in bytes found by probing which offsets can be read.
uint64_t probe_file_size(const std::string& path);

// The folder of the running executable with its trailing separator, where
// the files that come with the program lie ("Username.txt", reference
// digits). Empty, the working folder, until the entry records it.
const std::string& program_folder();
void set_program_folder(std::string folder);

}  // namespace kvp
