// What binds the object blocks of a checkpoint to the files they name: the
// item "object bindings" (key -4) repeats every block of the frames' items,
// level by level and in the order of the blocks, with the bytes of the
// number's words and the residue of its value (Checkpointable::
// value_residue). A block edited in either place, an object file exchanged
// with another, copied over, cut or damaged no longer matches; a resume
// compares the blocks with their bindings before anything is opened and
// every object's value with its residue before anything is deleted or
// written.
//
// The item: "Objects:" TAB the count, then per object "Bound:" TAB the name
// and "    level:", "    W    :", "    T    :", "    exp  :", "    L    :",
// "    AL   :", "    sign :", "    R    :", each TAB and value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpointable.h"

namespace kvp {

inline constexpr int32_t checkpoint_key_object_bindings = -4;

// An object block of a frame's item, with the frame's level.
struct FrameObject {
    int32_t level = 0;
    FarObjectBlock block;
};

struct ObjectBinding {
    int32_t level = 0;
    FarObjectBlock block;
    uint32_t word_bytes = 0;
    uint64_t residue = 0;
};

// The object blocks of the frames' items (levels 0, 1, ... without gaps):
// each "Object:" line and the five lines after it, read and checked as
// FarObjectBlock::read does (its ParseException passes on).
std::vector<FrameObject> frame_objects(const Checkpoint::Items& items);

std::string describe_bindings(const std::vector<ObjectBinding>& bindings);
// ParseException on a field that does not read, or a sign other than 0 or 1.
std::vector<ObjectBinding> read_bindings(const char* item);

// Empty when the items' blocks are those their bindings repeat, in the same
// order, and one name is bound to one value; otherwise what differs, naming
// the object. A checkpoint without the item was written without bindings. A
// block that does not read passes its ParseException on.
std::string binding_problem(const Checkpoint::Items& items);

// "Checkpoint object <name> does not match the checkpoint: " + what.
std::string object_mismatch(const std::string& name, const std::string& what);

}  // namespace kvp
