#include "menus/screens/compilation_options.h"

#include "core/console.h"

namespace kvp {

void show_compilation_options() { Console::println_color("Compilation Options is not available yet.", 'R'); }

}  // namespace kvp
