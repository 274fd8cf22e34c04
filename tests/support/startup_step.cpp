// The start-up step of a test program, compiled into each: that of the
// program's layer or of the nearest layer below that has one, as
// tests/CMakeLists.txt names it. The program links no layer above its own,
// so it cannot run the program's static initialiser.
#include "startup_step.h"

#ifdef KALVENOR_STARTUP_HEADER
#include KALVENOR_STARTUP_HEADER
#endif

namespace kvp::test {

void run_startup_step() {
#ifdef KALVENOR_STARTUP_STEP
    kvp::Startup::KALVENOR_STARTUP_STEP();
#endif
}

}  // namespace kvp::test
