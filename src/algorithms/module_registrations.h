// The one place that names the transform modules, and registers them.
#pragma once

namespace kvp {

// Registers every integer transform module, a line each, in the order of
// their indexes: the order their tables are laid out in a table set. Start-up
// runs it before the module tables are built; a second call changes nothing.
void register_transform_modules();

}  // namespace kvp
