// The start-up step of multiply: the product front-ends of the number views.
#pragma once

namespace kvp::Startup {

void run_multiply_step();

}  // namespace kvp::Startup
