// Session objects: the settings of a computation session as one object,
// the form a configuration file, a checkpoint and a validation file carry.
// The sessions write themselves (NormalFloatSession::to_config); this file
// holds the pieces they are built from and the reader by mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvp {

class ConfigNode;
class Object;
class NormalFloatSession;
struct SessionSlots;

struct CheckpointSettings {
    bool enabled = true;
    // Run after each committed checkpoint; empty for none. Kept byte for
    // byte: it is a command the user chose.
    std::string post_checkpoint_command;
};

// "Enabled", then "PostCheckpointCommand".
std::unique_ptr<Object> write_checkpointing_config(const CheckpointSettings& settings);
// The node must be an object (label "Checkpointing Settings"); both keys are
// required, any command text is accepted.
void read_checkpointing_config(CheckpointSettings& settings, const ConfigNode& node);

// Builds the session that the "Mode" of a session object names: "ram" an
// in-memory session (seed and the first two slots), "swap" a swap session
// (seed and all four); any other text raises InvalidParametersException
// "Invalid Mode: <text>".
std::unique_ptr<NormalFloatSession> create_session_from_config(const ConfigNode& node, uint64_t seed,
                                                               const SessionSlots& slots);

}  // namespace kvp
