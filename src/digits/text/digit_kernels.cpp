#include "digits/text/digit_kernels.h"

#include <cstdint>
#include <cstring>

#include "platform/vector/lane_integers.h"

namespace kvp {

namespace {

// The shape every text kernel shares: single bytes until the output is
// 32-byte aligned, whole vectors with an aligned store, single bytes again.
// Byte(b, bad) converts one byte and ORs its invalid flag into bad; Vector
// does the same for 32 bytes with a mask whose set sign bits mark invalid.
template <typename Byte, typename Vector>
bool convert_text(char* out, const char* in, uint64_t n, Byte byte, Vector vector) {
    uint64_t i = 0;
    bool bad = false;
    const uint64_t head = (32 - (reinterpret_cast<uintptr_t>(out) & 31)) & 31;
    for (; i < n && i < head; i++) out[i] = static_cast<char>(byte(static_cast<uint8_t>(in[i]), bad));
    __m256i bad_lanes = lanes_zero();
    for (; i + 32 <= n; i += 32) {
        const __m256i x = lanes_loadu(in + i);
        __m256i lane_bad;
        const __m256i y = vector(x, lane_bad);
        bad_lanes = lanes_or(bad_lanes, lane_bad);
        lanes_store(out + i, y);
    }
    bad |= lanes_movemask8(bad_lanes) != 0;
    for (; i < n; i++) out[i] = static_cast<char>(byte(static_cast<uint8_t>(in[i]), bad));
    return bad;
}

// All ones in the lanes holding a byte above `bound` (unsigned).
inline __m256i above(__m256i x, uint8_t bound) {
    const __m256i b = lanes_set8(static_cast<char>(bound));
    return lanes_andnot(lanes_cmpeq8(lanes_max_u8(x, b), b), lanes_set8(-1));
}

// The two digit values of every number below 100: half the divisions of
// one digit at a time.
struct DigitPairs {
    char pair[100][2];
    constexpr DigitPairs() : pair() {
        for (int i = 0; i < 100; i++) {
            pair[i][0] = static_cast<char>(i / 10);
            pair[i][1] = static_cast<char>(i % 10);
        }
    }
};
constexpr DigitPairs digit_pairs;

// v below 10^4.
inline void write_4_digits(char* out, uint32_t v) {
    std::memcpy(out, digit_pairs.pair[v / 100], 2);
    std::memcpy(out + 2, digit_pairs.pair[v % 100], 2);
}

// v below 10^8; two independent halves.
inline void write_8_digits(char* out, uint32_t v) {
    write_4_digits(out, v / 10000);
    write_4_digits(out + 4, v % 10000);
}

inline void write_dec_word32(char* out, uint32_t x) {
    // A word from 10^9 up leaves a first "digit" above 9, for the text
    // kernels to report.
    out[0] = static_cast<char>(x / 100000000);
    write_8_digits(out + 1, x % 100000000);
}

inline void write_dec_word64(char* out, uint64_t x) {
    const uint64_t top = x / 10000000000000000ull;
    const uint64_t rest = x % 10000000000000000ull;
    out[0] = static_cast<char>(top / 100);
    std::memcpy(out + 1, digit_pairs.pair[top % 100], 2);
    write_8_digits(out + 3, static_cast<uint32_t>(rest / 100000000));
    write_8_digits(out + 11, static_cast<uint32_t>(rest % 100000000));
}

template <typename W>
inline void write_hex_word(char* out, W x) {
    constexpr int digits = static_cast<int>(sizeof(W) * 2);
    for (int i = 0; i < digits; i++) out[i] = static_cast<char>((x >> (4 * (digits - 1 - i))) & 15);
}

}  // namespace

bool ascii_to_digits_dec(char* out, const char* in, uint64_t n) {
    return convert_text(
        out, in, n,
        [](uint8_t c, bool& bad) {
            const uint8_t v = static_cast<uint8_t>(c - '0');
            bad |= v > 9;
            return v;
        },
        [](__m256i x, __m256i& bad) {
            const __m256i v = lanes_sub8(x, lanes_set8('0'));
            bad = above(v, 9);
            return v;
        });
}

bool ascii_to_digits_hex(char* out, const char* in, uint64_t n) {
    return convert_text(
        out, in, n,
        [](uint8_t c, bool& bad) {
            const bool letter = c > '9';
            const uint8_t v = static_cast<uint8_t>(c - '0' - (letter ? 39 : 0));
            bad |= v > 15 || (letter && v < 10);
            return v;
        },
        [](__m256i x, __m256i& bad) {
            const __m256i letter = above(x, '9');
            const __m256i v = lanes_sub8(lanes_sub8(x, lanes_set8('0')), lanes_and(letter, lanes_set8(39)));
            // A letter lane below 10 came from ":" to "`" or from "A" to "W".
            bad = lanes_or(above(v, 15), lanes_andnot(above(v, 9), letter));
            return v;
        });
}

bool digits_to_ascii_dec(char* out, const char* in, uint64_t n) {
    return convert_text(
        out, in, n,
        [](uint8_t v, bool& bad) {
            bad |= v > 9;
            return static_cast<uint8_t>(v + '0');
        },
        [](__m256i v, __m256i& bad) {
            bad = above(v, 9);
            return lanes_add8(v, lanes_set8('0'));
        });
}

bool digits_to_ascii_hex(char* out, const char* in, uint64_t n) {
    return convert_text(
        out, in, n,
        [](uint8_t v, bool& bad) {
            bad |= v > 15;
            return static_cast<uint8_t>(v + '0' + (v > 9 ? 39 : 0));
        },
        [](__m256i v, __m256i& bad) {
            bad = above(v, 15);
            const __m256i letter = lanes_and(above(v, 9), lanes_set8(39));
            return lanes_add8(lanes_add8(v, lanes_set8('0')), letter);
        });
}

void unpack_dec_words(char* out, const uint32_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_dec_word32(out + 9 * i, in[count - 1 - i]);
}

void unpack_hex_words(char* out, const uint32_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_hex_word(out + 8 * i, in[count - 1 - i]);
}

void unpack_dec_words64(char* out, const uint64_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_dec_word64(out + 19 * i, in[count - 1 - i]);
}

void unpack_hex_words64(char* out, const uint64_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_hex_word(out + 16 * i, in[count - 1 - i]);
}

void unpack_dec_file_words(char* out, const uint64_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_dec_word64(out + 19 * i, in[i]);
}

void unpack_hex_file_words(char* out, const uint64_t* in, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_hex_word(out + 16 * i, in[i]);
}

bool pack_dec_file_words(uint64_t* out, const char* in, uint64_t count) {
    uint8_t largest = 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* digits = reinterpret_cast<const uint8_t*>(in + 19 * i);
        // Two independent halves shorten the dependency chain; with any byte
        // values the word is the digits' sum modulo 2^64, as digit by digit.
        uint64_t high = 0;
        for (int k = 0; k < 10; k++) {
            high = high * 10 + digits[k];
            largest = digits[k] > largest ? digits[k] : largest;
        }
        uint64_t low = 0;
        for (int k = 10; k < 19; k++) {
            low = low * 10 + digits[k];
            largest = digits[k] > largest ? digits[k] : largest;
        }
        out[i] = high * 1000000000u + low;
    }
    return largest > 9;
}

bool pack_hex_file_words(uint64_t* out, const char* in, uint64_t count) {
    uint8_t largest = 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* digits = reinterpret_cast<const uint8_t*>(in + 16 * i);
        uint64_t word = 0;
        for (int k = 0; k < 16; k++) {
            word = word << 4 | (digits[k] & 15);
            largest = digits[k] > largest ? digits[k] : largest;
        }
        out[i] = word;
    }
    return largest > 15;
}

}  // namespace kvp
