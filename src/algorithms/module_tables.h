// Start-up build of the transform modules' fixed data: parameter tables,
// enabled modes, kernel tables, broadcast constants and the modules' static
// table objects.
#pragma once

#include <cstdint>

namespace kvp {

// Largest convolution size in bits of each module: the cbitlen of the last
// row of its default table.
uint64_t ntt32_largest_bits();
uint64_t ntt64_largest_bits();
uint64_t vst_largest_bits();
uint64_t c17_largest_bits();

// Runs once on the start-up thread, before the algorithm registrations. The
// FFT constants first, then per module (N32, N64, VST, C17) its tables and
// lists, followed by its static table object, prepared for every
// configuration up to the module's largest size.
void build_multiplication_module_tables();

}  // namespace kvp
