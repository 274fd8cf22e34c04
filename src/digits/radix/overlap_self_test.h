// Developer checks that the sequential recursion of the direct conversion
// repairs a carry across a join: one fixed 15-word fraction just beside a
// radix boundary (2/5 in 32-bit words, radix 10^9) is converted by the leaf
// kernel alone and through one level of convertL, and both must agree. Each
// prints its label and "Passed" or "Failed". Nothing in the program calls
// them.
#pragma once

namespace kvp {

// Just above 2/5: the upper block's overlap word 999999999 meets a lower
// block starting with 0 and takes the additive correction.
bool test_edge_add();
// Just below 2/5, with the increment flag: the upper block is carried up and
// the lower block's top word 999999999 takes the subtractive correction.
bool test_edge_sub();

}  // namespace kvp
