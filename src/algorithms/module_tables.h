// Start-up build of the transform modules' fixed data: parameter tables,
// enabled modes, kernel tables, broadcast constants and the modules' static
// table objects.
#pragma once

namespace kvp {

// Runs once on the start-up thread, before the algorithm registrations. The
// transform modules' registration first, then the FFT constants, then per
// registered module its tables and lists, followed by its static table
// object, prepared for every configuration up to the module's largest size.
void build_multiplication_module_tables();

}  // namespace kvp
