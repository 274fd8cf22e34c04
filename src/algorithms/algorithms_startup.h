// The start-up step of algorithms: the transform modules, their tables, the
// multiplication algorithms with the four global tables, and the products
// the numbers and their far-memory forms run through.
#pragma once

namespace kvp::Startup {

void run_algorithms_step();

}  // namespace kvp::Startup
