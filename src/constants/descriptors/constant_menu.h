// Choosing the constant of a computation: the "Compute a Constant" menu and
// the choice by key and parameter text (the command line's constant
// argument). The caller holds the id and the descriptor as a pair; every
// path here replaces both or neither.
#pragma once

#include <memory>
#include <string>

#include "constants/descriptors/constant_descriptor.h"

namespace kvp {

// The menu row of one id: its colour, the id right-aligned in 3 columns,
// the name padded to 28 columns, "= " and the value padded to 16 columns,
// then the difficulty.
void print_constant_row(ConstantId id);

// Shows the menu and reads the choice until it names a constant; when that
// constant's prompt_parameter agrees, `id` and `constant` become the new
// ones, otherwise they stay.
void Menu_SelectConstant(ConstantId& id, std::unique_ptr<ConstantDescriptor>& constant);

// The constant of `key` (a key or alias) with `parameter_text` applied. On
// any failure `id` and `constant` keep their previous values.
void select_constant(ConstantId& id, std::unique_ptr<ConstantDescriptor>& constant, const std::string& key,
                     const std::string& parameter_text);

}  // namespace kvp
