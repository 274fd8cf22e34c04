// Spot checks of written decimal digits against a reference digit file: a
// text file listing, for chosen 1-based positions, the ten digits ending
// there ("1,000,000 | 5,845,971,935"). Catches a wrong result without a
// second computation. The files are looked for below the executable's folder,
// which the caller passes in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kvp {

class BasicDigitReader;

struct ReferenceDigits {
    // Position (at least 10) to the ten digits ending there, as one number.
    std::map<uint64_t, uint64_t> entries;

    // None when the file cannot be opened.
    static std::optional<ReferenceDigits> load(const std::string& path);
    // Adds the line's entry; lines of another shape add nothing. A position
    // already listed keeps its first entry and prints a red warning.
    static void parse_line(ReferenceDigits& map, std::string_view line);
};

// Looks for "<name>.txt" under the reference folders below the executable's
// folder (given with its trailing separator), compares the entries up to
// position `digits` with the reader and prints the "Spot Check" line.
// Returns the last position compared when all match, minus the first
// mismatching position, or 0 when nothing could be checked.
int64_t find_reference_digits(BasicDigitReader& reader, uint64_t digits, const std::string& name,
                              const std::string& executable_folder);

}  // namespace kvp
