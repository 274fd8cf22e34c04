// What a program run printed, for the shell tests: whether it holds a text,
// and counts and columns written as the program writes them, made here
// independently of its own printers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvp::test {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "1,234,567".
inline std::string with_separators(uint64_t n) {
    std::string plain = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < plain.size(); i++) {
        if (i != 0 && (plain.size() - i) % 3 == 0) out += ',';
        out += plain[i];
    }
    return out;
}

// `text` padded with blanks to `width`.
inline std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace kvp::test
