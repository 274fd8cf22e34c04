/*
 * Does the long arithmetic that gathers a BBP sum, with carries and borrows running from the last
 * word towards word 0. In add_lanes the limb lanes are settled and packed once, then each lane is
 * loaded into a temporary fraction, shifted into place and added. No operation here resizes a
 * fraction, so operands must have equal lengths.
 */
#include "stress/bbp/fraction_float.h"

#include <span>
#include <stdexcept>

#include "core/exceptions.h"

namespace kvp {

FractionFloat::FractionFloat(uint64_t length) {
    if (length < 2) throw std::invalid_argument("Length must be at least 2.");
    words_.assign(length, 0);
}

void FractionFloat::check_length(const FractionFloat& other) const {
    if (other.length() != length()) throw InvalidParametersException("FractionFloat", "Lengths do not match.");
}

FractionFloat& FractionFloat::operator+=(const FractionFloat& other) {
    check_length(other);
    uint64_t carry = 0;
    for (uint64_t i = length(); i-- > 0;) {
        const uint64_t sum = uint64_t(words_[i]) + other.words_[i] + carry;
        words_[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    return *this;
}

FractionFloat& FractionFloat::operator-=(const FractionFloat& other) {
    check_length(other);
    int64_t borrow = 0;
    for (uint64_t i = length(); i-- > 0;) {
        // borrow is 0 or -1 and relies on the signed right shift keeping the sign: 0 - 1 gives -1,
        // so the word becomes 0xFFFFFFFF and -1 goes on to the next word up.
        const int64_t diff = int64_t(words_[i]) - int64_t(other.words_[i]) + borrow;
        words_[i] = static_cast<uint32_t>(diff);
        borrow = diff >> 32;
    }
    return *this;
}

std::string FractionFloat::to_hex_string() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(8 * words_.size());
    for (const uint32_t word : words_) {
        for (int shift = 28; shift >= 0; shift -= 4) text += digits[(word >> shift) & 15];
    }
    return text;
}

void FractionFloat::shift_right(uint64_t s) {
    const uint64_t size = length();
    const uint64_t d = s / 32;
    const uint32_t b = static_cast<uint32_t>(s % 32);
    if (d >= size) {
        words_.assign(size, 0);
        return;
    }
    if (b == 0) {
        for (uint64_t i = size - 1 - d + 1; i-- > 0;) words_[i + d] = words_[i];
    } else {
        // Going down from the last word reads each source before it is overwritten. For s = 40, d
        // = 1 and b = 8: word 3 takes the top 24 bits of word 2 and the low 8 bits of word 1. b =
        // 0 is handled apart because a 32-bit shift is undefined.
        for (uint64_t i = size - 1 - d; i >= 1; i--) {
            words_[i + d] = (words_[i] >> b) | (words_[i - 1] << (32 - b));
        }
        words_[d] = words_[0] >> b;
    }
    for (uint64_t i = 0; i < d; i++) words_[i] = 0;
}

void FractionFloat::load_lane(const uint64_t* lane, uint64_t w) {
    fraction_set_lane(std::span<uint32_t>(words_), lane, w);
}

void FractionFloat::add_lanes(Limb48Vector* lanes, uint64_t n, uint64_t step, uint64_t shift) {
    const uint64_t packed = limb48_normalize_pack(lanes, n);
    for (uint64_t j = 0; j < 4; j++) {
        FractionFloat lane(length());
        lane.load_lane(&lanes[0].lane[j], packed);
        // With shift = 10 and step = 100 the lanes move by 10, 110, 210 and 310 bits.
        const uint64_t s = shift + j * step;
        if (s != 0) lane.shift_right(s);
        *this += lane;
    }
}

bool FractionFloat::operator==(const FractionFloat& other) const {
    if (other.length() != length()) throw std::invalid_argument("Lengths do not match.");
    return words_ == other.words_;
}

bool FractionFloat::almost_equal(const FractionFloat& other) const {
    check_length(other);
    // Subtracting first lets neighbours across a carry match: {1, 0} - {0, 0xFFFFFFFF} is {0, 1},
    // and the other order gives {0xFFFFFFFF, 0xFFFFFFFF}.
    FractionFloat diff(*this);
    diff -= other;
    const uint64_t top = length() - 1;
    bool zeros = true;
    bool ones = true;
    for (uint64_t i = 0; i < top; i++) {
        zeros = zeros && diff.words_[i] == 0;
        ones = ones && diff.words_[i] == 0xFFFFFFFFu;
    }
    return zeros || ones;
}

}  // namespace kvp
