// A fixed-point fraction in [0, 1): 32-bit words, word 0 the most
// significant. Every operation works modulo 1, so what carries out of word 0
// is dropped; the BBP sums need only the digits after the point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numbers/limb48.h"

namespace kvp {

class FractionFloat {
public:
    // Zero. A length below 2 raises std::invalid_argument("Length must be at
    // least 2."), a bare text outside the program's exception family.
    explicit FractionFloat(uint64_t length);

    uint64_t length() const { return words_.size(); }
    const std::vector<uint32_t>& words() const { return words_; }
    std::vector<uint32_t>& words() { return words_; }

    // Different lengths raise InvalidParametersException("FractionFloat",
    // "Lengths do not match.") and leave this unchanged.
    FractionFloat& operator+=(const FractionFloat& other);
    FractionFloat& operator-=(const FractionFloat& other);

    // this = floor(this * 2^-s) at this precision; 32 * length or more clears.
    void shift_right(uint64_t s);

    // Adds the four lane sums of n limb vectors, lane j shifted right by
    // shift + j * step bits; bits past the last word are dropped. The lanes
    // are overwritten (settled and packed in place).
    void add_lanes(Limb48Vector* lanes, uint64_t n, uint64_t step, uint64_t shift);

    // Every word of this from one lane of w packed 64-bit word vectors.
    void load_lane(const uint64_t* lane, uint64_t w);

    // Eight lower-case hexadecimal digits per word, word 0 first.
    std::string to_hex_string() const;

    // Different lengths raise std::invalid_argument("Lengths do not match.").
    bool operator==(const FractionFloat& other) const;

    // True when this - other (mod 1) lies within the last word, of either
    // sign; the last word itself is not examined. Different lengths raise
    // InvalidParametersException("FractionFloat", "Lengths do not match.").
    bool almost_equal(const FractionFloat& other) const;

private:
    void check_length(const FractionFloat& other) const;

    std::vector<uint32_t> words_;
};

}  // namespace kvp
