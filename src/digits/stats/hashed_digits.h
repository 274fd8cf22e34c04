// The SHA-256 of a digit range's text: how digits computed beyond those
// written are still checked.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

class BasicDigitReader;

struct HashedDigits {
    uint64_t start = 0;   // 0 = first digit after the radix point
    uint64_t length = 0;
    std::string digest;   // 64 lower-case hexadecimal characters

    HashedDigits() = default;
    HashedDigits(uint64_t start, uint64_t length, std::string digest)
        : start(start), length(length), digest(std::move(digest)) {}
    // Reads [start, start + length) through the reader on one thread and
    // hashes the digits as ASCII ('0'-'9', 'a'-'f'). A reader radix other
    // than 10 or 16: InvalidParametersException "HashedDigits()"
    // "Invalid Radix.".
    HashedDigits(BasicDigitReader& reader, uint64_t start, uint64_t length);
};

}  // namespace kvp
