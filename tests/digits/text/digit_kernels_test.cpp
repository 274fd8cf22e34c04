/*
 * Checks the byte kernels that turn digit text into values and back, and the word kernels that
 * unpack 64-bit and 32-bit words into digits or pack digits into words. The byte kernels are held
 * to one-byte rules applied in a loop, over many lengths and alignments and with separate or
 * shared buffers. The word kernels are held to text made by GMP, to round trips and to a few
 * values worked out by hand. Random input comes from fixed seeds, so a failure can be repeated.
 */
#include "digits/text/digit_kernels.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kvp::ascii_to_digits_dec;
using kvp::ascii_to_digits_hex;
using kvp::digits_to_ascii_dec;
using kvp::digits_to_ascii_hex;

using TextKernel = bool (*)(char*, const char*, uint64_t);

// The single-byte definitions: the output byte and whether it is valid.
struct ByteRule {
    const char* name;
    // Takes output, input and length, and returns true when at least one input byte is invalid.
    TextKernel kernel;
    // Defined for invalid bytes too, since the output is compared for every byte: in the
    // hexadecimal rule 'A', 65, gives 65 - 87, which wraps to 234.
    uint8_t (*convert)(uint8_t);
    bool (*valid)(uint8_t);
};

// The offset 87 joins the letters to the digits: 'a' is 97, so 97 - 87 = 10, and 10 + 87 = 97 on
// the way back.
const ByteRule rules[] = {
    {"ascii_to_digits_dec", ascii_to_digits_dec, [](uint8_t c) { return uint8_t(c - 48); },
     [](uint8_t c) { return c >= '0' && c <= '9'; }},
    {"ascii_to_digits_hex", ascii_to_digits_hex, [](uint8_t c) { return uint8_t(c > '9' ? c - 87 : c - 48); },
     [](uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }},
    {"digits_to_ascii_dec", digits_to_ascii_dec, [](uint8_t v) { return uint8_t(v + 48); },
     [](uint8_t v) { return v <= 9; }},
    {"digits_to_ascii_hex", digits_to_ascii_hex, [](uint8_t v) { return uint8_t(v > 9 ? v + 87 : v + 48); },
     [](uint8_t v) { return v <= 15; }},
};

// Mostly valid bytes, so that a single invalid one must still be found.
std::vector<char> sample_bytes(const ByteRule& rule, uint64_t n, std::mt19937_64& random) {
    // Trying all 256 values gets the valid set from the rule itself, so this works for text and
    // for digit values alike.
    std::vector<char> valid_bytes;
    for (int b = 0; b < 256; b++) {
        if (rule.valid(static_cast<uint8_t>(b))) valid_bytes.push_back(static_cast<char>(b));
    }
    std::vector<char> bytes(n);
    for (char& b : bytes) b = valid_bytes[random() % valid_bytes.size()];
    return bytes;
}

// Runs one kernel and checks each output byte, the returned flag and the bytes around the output.
// In place, the output buffer is also the input, and the untouched vector still supplies the
// expected values.
void expect_matches_rule(const ByteRule& rule, const std::vector<char>& input, uint64_t out_offset,
                         bool in_place) {
    const uint64_t n = input.size();
    // Aligned to 64, so out_offset alone sets the alignment of the output.
    alignas(64) char storage[4096 + 64];
    ASSERT_LE(n + out_offset, sizeof(storage));
    char* out = storage + out_offset;
    // This fill must come before the copy below, which it would otherwise wipe. Bytes outside the
    // output have to keep 0x5a.
    std::memset(storage, 0x5a, sizeof(storage));
    if (in_place) std::memcpy(out, input.data(), n);
    const bool flag = rule.kernel(out, in_place ? out : input.data(), n);
    bool expected_flag = false;
    for (uint64_t i = 0; i < n; i++) {
        const auto b = static_cast<uint8_t>(input[i]);
        expected_flag |= !rule.valid(b);
        ASSERT_EQ(static_cast<uint8_t>(out[i]), rule.convert(b)) << rule.name << " byte " << i << " of " << n;
    }
    EXPECT_EQ(flag, expected_flag) << rule.name << " n=" << n << " offset=" << out_offset;
    for (uint64_t i = n + out_offset; i < sizeof(storage); i++) ASSERT_EQ(storage[i], 0x5a) << "written past the end";
    for (uint64_t i = 0; i < out_offset; i++) ASSERT_EQ(storage[i], 0x5a) << "written before the start";
}

TEST(TextKernels, EveryLengthAndAlignmentMatchesTheByteDefinitions) {
    std::mt19937_64 random(11);
    for (const ByteRule& rule : rules) {
        for (uint64_t n : {0, 1, 5, 31, 32, 33, 63, 64, 65, 100, 1000}) {
            for (uint64_t offset : {0, 1, 7, 31, 32, 33}) {
                std::vector<char> input = sample_bytes(rule, n, random);
                expect_matches_rule(rule, input, offset, false);
                expect_matches_rule(rule, input, offset, true);
                // One invalid byte in the head, the vector part or the tail.
                for (uint64_t at : {uint64_t(0), n / 2, n - 1}) {
                    // For n = 0 the position n - 1 wraps to the largest uint64_t, so the loop has
                    // to end before it indexes the copy. For n = 1 all three positions are 0.
                    if (n == 0) break;
                    std::vector<char> bad = input;
                    // 200 is invalid under all four rules, being above 'f' as text and above 15 as
                    // a value.
                    bad[at] = static_cast<char>(200);
                    expect_matches_rule(rule, bad, offset, false);
                }
            }
        }
    }
}

TEST(TextKernels, EveryByteValueInEveryLane) {
    // 256 values placed at every lane of head, vectors and tail.
    for (const ByteRule& rule : rules) {
        std::vector<char> input(256 + 37);
        // 7 is odd, so i * 7 runs through all 256 byte values before it repeats, and the 37 extra
        // bytes begin the sequence again.
        for (uint64_t i = 0; i < input.size(); i++) input[i] = static_cast<char>(i * 7);
        for (uint64_t offset : {0, 3}) expect_matches_rule(rule, input, offset, false);
    }
}

TEST(TextKernels, EdgeCases) {
    char out[64];
    std::memset(out, 1, sizeof(out));
    // No input means nothing invalid and nothing written, so out keeps its ones.
    for (const ByteRule& rule : rules) EXPECT_FALSE(rule.kernel(out, "", 0));
    for (char c : out) EXPECT_EQ(c, 1);

    const char hex[] = "0123456789abcdef";
    EXPECT_FALSE(ascii_to_digits_hex(out, hex, 16));
    for (int v = 0; v < 16; v++) EXPECT_EQ(out[v], v);
    // Only lowercase hexadecimal letters are valid.
    EXPECT_TRUE(ascii_to_digits_hex(out, "A", 1));
    EXPECT_TRUE(ascii_to_digits_dec(out, "a", 1));

    alignas(32) char all_255[64];
    // As a signed byte 255 is -1, which a signed comparison with 15 alone would let through.
    std::memset(all_255, 255, sizeof(all_255));
    EXPECT_TRUE(digits_to_ascii_hex(out, all_255, 64));

    char values[16];
    for (int v = 0; v < 16; v++) values[v] = static_cast<char>(v);
    EXPECT_FALSE(digits_to_ascii_hex(out, values, 16));
    EXPECT_EQ(std::string(out, 16), hex);
    // The same 16 values pass as hexadecimal but fail here because of 10 to 15.
    EXPECT_TRUE(digits_to_ascii_dec(out, values, 16));
}

std::string as_text(const char* digits, uint64_t n) {
    std::string text(digits, n);
    for (char& c : text) c = static_cast<char>(c < 10 ? '0' + c : 'a' + c - 10);
    return text;
}

// The words as one number in the radix through GMP, most significant first.
std::string gmp_digits(const std::vector<uint64_t>& words, int base, uint64_t digits_per_word) {
    std::string text;
    for (uint64_t i = words.size(); i-- > 0;) {
        mpz_t z;
        mpz_init_set_ui(z, words[i]);
        char buffer[32];
        mpz_get_str(buffer, base, z);
        mpz_clear(z);
        // GMP omits leading zeros, so 5 as a word of nine digits is padded to 000000005. A word
        // with more digits than digits_per_word would make the unsigned subtraction wrap.
        text += std::string(digits_per_word - std::strlen(buffer), '0') + buffer;
    }
    return text;
}

TEST(WordKernels, ReversedUnpackersMatchGmp) {
    std::mt19937_64 random(5);
    for (uint64_t count : {0, 1, 3, 4, 5, 17}) {
        std::vector<uint64_t> dec(count), hex(count);
        std::vector<uint32_t> dec32(count), hex32(count);
        // gmp_digits takes 64-bit words, so the 32-bit ones are kept in a widened copy.
        std::vector<uint64_t> dec32_wide(count), hex32_wide(count);
        for (uint64_t i = 0; i < count; i++) {
            // Decimal words must stay below 10^19, and the 32-bit ones below 10^9, to fit 19 and 9
            // digits.
            dec[i] = random() % 10000000000000000000ull;
            hex[i] = random();
            dec32[i] = static_cast<uint32_t>(random() % 1000000000);
            hex32[i] = static_cast<uint32_t>(random());
            dec32_wide[i] = dec32[i];
            hex32_wide[i] = hex32[i];
        }
        // The largest decimal word is placed by hand, as a random draw is very unlikely to reach
        // it.
        if (count > 0) dec[0] = 9999999999999999999ull;
        // 19 digits a word is the widest of the four forms, so one buffer serves them all. The
        // extra byte keeps it from being empty when count is 0.
        std::vector<char> out(19 * count + 1);
        kvp::unpack_dec_words64(out.data(), dec.data(), count);
        EXPECT_EQ(as_text(out.data(), 19 * count), gmp_digits(dec, 10, 19));
        kvp::unpack_hex_words64(out.data(), hex.data(), count);
        EXPECT_EQ(as_text(out.data(), 16 * count), gmp_digits(hex, 16, 16));
        kvp::unpack_dec_words(out.data(), dec32.data(), count);
        EXPECT_EQ(as_text(out.data(), 9 * count), gmp_digits(dec32_wide, 10, 9));
        kvp::unpack_hex_words(out.data(), hex32.data(), count);
        EXPECT_EQ(as_text(out.data(), 8 * count), gmp_digits(hex32_wide, 16, 8));
    }
}

TEST(WordKernels, FileWordsRoundTripInDigitOrder) {
    std::mt19937_64 random(9);
    for (uint64_t count : {1, 4, 5, 9}) {
        std::vector<uint64_t> dec(count), hex(count), back(count);
        for (uint64_t i = 0; i < count; i++) {
            dec[i] = random() % 10000000000000000000ull;
            hex[i] = random();
        }
        std::vector<char> digits(19 * count);
        kvp::unpack_dec_file_words(digits.data(), dec.data(), count);
        // File order: word 0's digits first, so the GMP text of the words
        // read as a number in reverse.
        std::vector<uint64_t> reversed(dec.rbegin(), dec.rend());
        EXPECT_EQ(as_text(digits.data(), 19 * count), gmp_digits(reversed, 10, 19));
        // Packing must undo the unpacking, and false means that no digit was out of range.
        EXPECT_FALSE(kvp::pack_dec_file_words(back.data(), digits.data(), count));
        EXPECT_EQ(back, dec);

        kvp::unpack_hex_file_words(digits.data(), hex.data(), count);
        reversed.assign(hex.rbegin(), hex.rend());
        EXPECT_EQ(as_text(digits.data(), 16 * count), gmp_digits(reversed, 16, 16));
        EXPECT_FALSE(kvp::pack_hex_file_words(back.data(), digits.data(), count));
        EXPECT_EQ(back, hex);
    }
}

TEST(WordKernels, EdgeCases) {
    const uint32_t words[2] = {123456789, 5};
    char out[19];
    kvp::unpack_dec_words(out, words, 2);
    // The top word comes first: 5 fills nine digits as 000000005, and 123456789 follows.
    EXPECT_EQ(as_text(out, 18), "000000005123456789");

    const uint32_t hex_word = 0x12345678;
    kvp::unpack_hex_words(out, &hex_word, 1);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], i + 1);

    char nines[19];
    std::memset(nines, 9, sizeof(nines));
    uint64_t word = 0;
    EXPECT_FALSE(kvp::pack_dec_file_words(&word, nines, 1));
    // Nineteen nines are 10^19 - 1, the largest decimal word, and still fit in 64 bits.
    EXPECT_EQ(word, 9999999999999999999ull);
    nines[7] = 10;
    EXPECT_TRUE(kvp::pack_dec_file_words(&word, nines, 1));

    char hex_digits[32] = {};
    EXPECT_FALSE(kvp::pack_hex_file_words(&word, hex_digits, 2));
    hex_digits[31] = 16;
    EXPECT_TRUE(kvp::pack_hex_file_words(&word, hex_digits, 2));

    // A decimal word from 10^19 up leaves a first "digit" above 9, which the
    // text kernel reports.
    const uint64_t too_large = 18446744073709551615ull;
    kvp::unpack_dec_words64(out, &too_large, 1);
    // The lower 18 digits of 18446744073709551615 take their own places, and what remains above
    // them, 18, is left whole in the first one.
    EXPECT_EQ(out[0], 18);
    char text[19];
    EXPECT_TRUE(digits_to_ascii_dec(text, out, 19));
}

}  // namespace
