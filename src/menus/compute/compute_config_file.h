// The settings of a custom computation saved as a "CustomCompute"
// configuration file, which the compute menu loads again and the mode
// "config" runs.
#pragma once

namespace kvp {

class NormalFloatSession;

// Asks for the path and writes the session's settings object there; the
// writer reports its own errors and writes nothing when no path is typed.
void save_compute_config(const NormalFloatSession& session);

}  // namespace kvp
