/*
 * Hands the session's to_config() object to write_config_file under the name "CustomCompute".
 */
#include "menus/compute/compute_config_file.h"

#include "config/object.h"
#include "platform/files/config_file.h"
#include "session/normal_float_session.h"

namespace kvp {

void save_compute_config(const NormalFloatSession& session) { write_config_file("CustomCompute", session.to_config()); }

}  // namespace kvp
