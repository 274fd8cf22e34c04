// The colour sequences and the pause prompt as the console writes them, for
// the tests that compare its bytes.
#pragma once

#include <string>

namespace kvp::test::colours {

inline const std::string kRed = "\x1b[01;31m";
inline const std::string kGreen = "\x1b[01;32m";
inline const std::string kYellow = "\x1b[01;33m";
inline const std::string kPurple = "\x1b[01;35m";
inline const std::string kTeal = "\x1b[01;36m";
inline const std::string kNormalTeal = "\x1b[22;36m";
inline const std::string kWhite = "\x1b[01;37m";
inline const std::string kReset = "\x1b[39;49m";
inline const std::string kPrompt = "Press ENTER to continue . . .";

}  // namespace kvp::test::colours
