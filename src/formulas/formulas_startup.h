// The start-up step of formulas: the formula functions and the custom
// constants' reader and default, the lemniscate constant's formula.
#pragma once

namespace kvp::Startup {

void run_formulas_step();

}  // namespace kvp::Startup
