// Whether what a program run printed holds a text, for the shell tests.
#pragma once

#include <string>

namespace kvp::test {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace kvp::test
