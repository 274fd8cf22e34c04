#include "session/seed_digests.h"

#include <cstdlib>

#include "platform/files/sha.h"
#include "platform/system/processor.h"
#include "platform/system/stopwatch.h"

namespace kvp {
namespace {

void feed_u64(Sha512& sha, uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    sha.update(bytes, sizeof(bytes));
}

// Dk: H(2k) in the low half, H(2k+1) in the high half.
uint64_t paired_word(const Sha256& sha, int k) {
    return static_cast<uint64_t>(sha.state[2 * k]) | (static_cast<uint64_t>(sha.state[2 * k + 1]) << 32);
}

}  // namespace

uint64_t make_random_seed() {
    Sha512 sha;
    const int64_t seconds = real_time_now_ns() / 1000000000;
    feed_u64(sha, static_cast<uint64_t>(seconds));
    feed_u64(sha, read_tsc());
    sha.finish();
    uint64_t seed = 0;
    for (uint64_t word : sha.state) seed += word;
    return seed;
}

uint64_t random_u64_from_bytes() {
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value |= static_cast<uint64_t>(std::rand() & 0xff) << (8 * k);
    return value;
}

std::pair<uint64_t, uint64_t> sha256_of_text(const void* bytes, size_t length) {
    Sha256 sha;
    sha.update(bytes, length);
    sha.finish();
    const uint64_t y = paired_word(sha, 2) ^ paired_word(sha, 3);
    const uint64_t x = paired_word(sha, 0) ^ paired_word(sha, 1) ^ y;
    return {x, y};
}

std::pair<uint64_t, uint64_t> sha256_of_text_utf16(std::u16string_view text) {
    Sha256 sha;
    for (char16_t unit : text) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xff),
                                        static_cast<unsigned char>(unit >> 8)};
        sha.update(bytes, 2);
    }
    sha.finish();
    return {paired_word(sha, 3) ^ paired_word(sha, 0), paired_word(sha, 2) ^ paired_word(sha, 1)};
}

void word_to_hex(uint64_t word, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
        out[i] = kDigits[word & 15];
        word >>= 4;
    }
}

std::string word_to_hex(uint64_t word) {
    std::string text(16, '0');
    word_to_hex(word, text.data());
    return text;
}

void words_to_hex(char* out, const uint64_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) word_to_hex(words[i], out + 16 * i);
}

uint64_t hex_to_word(const char* text) {
    uint64_t word = 0;
    for (int i = 0; i < 16; ++i) {
        const unsigned code = static_cast<unsigned char>(text[i]);
        word = (word << 4) + (code <= 96 ? code - 48 : code - 87);
    }
    return word;
}

void hex_to_words(uint64_t* out, const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = hex_to_word(text + 16 * i);
}

}  // namespace kvp
