// The registrations a test program's layer makes at start-up, and those of
// the layers below it; the test main runs them once before any test.
#pragma once

namespace kvp::test {

void run_startup_step();

}  // namespace kvp::test
