// What a BBP run printed, read back for the tests: the digits of one colour
// after the digits' header, and the hexadecimal digits of Pi from MPFR.
#pragma once

#include <mpfr.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "digit_oracle.h"

namespace kvp::test {

// The text printed in colour `color` after the digits' header, escapes and
// blanks dropped.
inline std::string bbp_digits_in(const std::string& output, char color) {
    const size_t header = output.find("Hexadecimal Digits starting from: ");
    if (header == std::string::npos) return "";
    const std::string wanted(Console::color_sequence(color));
    std::string digits;
    bool inside = false;
    for (size_t i = output.find('\n', header); i < output.size();) {
        if (output[i] == '\x1b') {
            inside = output.compare(i, wanted.size(), wanted) == 0;
            const size_t end = output.find('m', i);
            if (end == std::string::npos) break;
            i = end + 1;
            continue;
        }
        if (inside && std::isxdigit(static_cast<unsigned char>(output[i]))) digits += output[i];
        i++;
    }
    return digits;
}

inline void set_pi_toward_zero(mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDZ); }

// Hexadecimal digits N+1 .. N+count of Pi.
inline std::string pi_hex_digits(uint64_t offset, uint64_t count) {
    return oracle_text(set_pi_toward_zero, 16, offset + count).substr(2 + offset, count);
}

}  // namespace kvp::test
