#include "menus/screens/hardware_features.h"

#include "core/console.h"

namespace kvp {

void show_hardware_features() { Console::println_color("Hardware Features is not available yet.", 'R'); }

}  // namespace kvp
