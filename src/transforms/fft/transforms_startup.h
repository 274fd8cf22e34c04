// The start-up step of transforms: the FFT's table functions, handed to its
// sizer (multiply/fft_table_sizer.h). The integer modules are registered by
// algorithms, the one place that names them.
#pragma once

namespace kvp::Startup {

void run_transforms_step();

}  // namespace kvp::Startup
