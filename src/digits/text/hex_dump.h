// Two byte strings as lowercase hexadecimal text, for diagnostic dumps.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

struct HexDumpSource {
    std::string first;
    std::string second;
};

// The bytes of first then second, each as two hex digits and a blank; every
// 64 bytes (from the first on) start a line of "\r\n" and `indent` blanks.
// The text ends with "\r\n" (nothing else for no bytes).
std::string hex_dump_text(const HexDumpSource& source, uint64_t indent);

}  // namespace kvp
