// Start-up build of the transform modules' fixed data: parameter tables,
// enabled modes, kernel tables, broadcast constants and the modules' static
// table objects.
#pragma once

namespace kvp {

// Runs once on the start-up thread, after the transform modules'
// registration and before the algorithm registrations. The FFT constants
// first, then per registered module its tables and lists, followed by its
// static table object, prepared for every configuration up to the module's
// largest size.
void build_multiplication_module_tables();

}  // namespace kvp
