// The start-up steps of the layers. A layer that registers something at
// start-up has one step, Startup::run_<layer>_step in a header
// <layer>_startup.h of its folder: it runs the step of the nearest layer
// below that has one, then the layer's own registrations. Each registry is
// filled by one layer, so its order is that layer's alone. The shell's
// static initialiser runs the top step; a test program runs the step of its
// own layer (or the nearest one below) before its tests (tests/CMakeLists.txt
// finds the header by that name).
#pragma once

namespace kvp::Startup {

// Runs `Steps` the first time it is reached; a later call does nothing.
template <void (*Steps)()>
void run_once() {
    static const bool done = (Steps(), true);
    (void)done;
}

}  // namespace kvp::Startup
