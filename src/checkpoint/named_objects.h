// What a checkpoint file's items name on disk, read without resuming it: its
// objects, the far memory (and so the swap folders) its settings name, and
// the record formats its objects' side files begin with. A checkpoint (or a
// "(finished)" mark, or a first checkpoint's list) written before checkpoints
// carried their format item is of the format its objects' side files hold:
// "<swap folder>/<object>.checksums", in every lane or path folder of the
// far memory alike (ChecksummedFile).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "checkpoint/checkpoint_file.h"

namespace kvp {

class FarMemoryFramework;

// The valid object names the "Object:" lines of the items of keys 0 and up
// (the frames' blocks) and the bindings' "Bound:" lines give, as far as they
// read.
std::set<std::string> named_checkpoint_objects(const Checkpoint::Items& items);
// The valid names the first checkpoint's list gives ("Object:" lines of its
// item).
std::set<std::string> first_checkpoint_objects(const Checkpoint::Items& items);
// The name each object of the first checkpoint's list had before it took
// its own ("    Working:" under its line), by object; lists of a build that
// wrote none give none.
std::map<std::string, std::string> first_checkpoint_working_names(const Checkpoint::Items& items);
// Both: every object a checkpoint, a mark or a first checkpoint's list names.
std::set<std::string> every_named_object(const Checkpoint::Items& items);

// The far memory the settings (item -2, its "FarMemoryConfig") name, made
// with seed 0 (enough for its folders); none when they do not read.
std::unique_ptr<FarMemoryFramework> named_far_memory(const Checkpoint::Items& items);

// The side files of every object the items name (blocks, bindings, first
// list) in every swap folder the settings name. A missing one says nothing:
// none where no object is named yet, where none is left, where the far
// memory keeps no checksums, or where the settings do not read.
struct SideFileFormats {
    // By format (ChecksummedFile::side_file_format), the first side file found
    // of it.
    std::map<int, std::string> found;
    // A side file that is there but does not open or read: "<path>: <why>";
    // the format cannot be told. The look ends there.
    std::string unreadable;
};
SideFileFormats side_file_formats(const Checkpoint::Items& items);

}  // namespace kvp
