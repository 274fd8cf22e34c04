// The "Compilation Options" screen: how this program was built and the
// transform modules it carries.
#pragma once

namespace kvp {

// The Advanced Options entry: prints the whole screen.
void show_compilation_options();

}  // namespace kvp
