// The values a prompt, an option or a setting takes, as spans, and the one
// text its refusals state them with, so that what a refusal calls valid is
// what is taken: "0 to 9, 20 or 21", "0 (one file) or 1,000,000 to
// 1,000,000,000,000,050". One span reads "<lo> to <hi>".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvp {

// lo to hi inclusive; `what` (may be null) says what the value stands for.
struct ValueSpan {
    uint64_t lo;
    uint64_t hi;
    const char* what = nullptr;
};

class ValueSet {
public:
    // Spans in rising order, none overlapping.
    ValueSet(std::initializer_list<ValueSpan> spans) : spans_(spans) {}

    bool contains(uint64_t value) const;
    uint64_t lowest() const { return spans_.front().lo; }
    uint64_t highest() const { return spans_.back().hi; }

    // Thousands separators. Of several spans, a single value or two in a row
    // are listed one by one, each other span as "<lo> to <hi>", the last
    // after " or ".
    std::string text() const;

private:
    std::vector<ValueSpan> spans_;
};

}  // namespace kvp
