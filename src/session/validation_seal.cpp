#include "session/validation_seal.h"

#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/files/sha.h"
#include "session/seed_digests.h"

namespace kvp {
namespace {

constexpr unsigned char kSealKey0[64] = {
    0x0e, 0xb7, 0x4b, 0x56, 0x3a, 0xcd, 0x6d, 0x8d, 0x2e, 0x32, 0xdc, 0x7a, 0x5e, 0x87, 0x59, 0xcb,
    0x6a, 0x36, 0xb2, 0xe0, 0xec, 0xcb, 0xd6, 0x4e, 0xd8, 0x0d, 0x8f, 0xc7, 0x6c, 0xda, 0xdd, 0x73,
    0x89, 0x83, 0x21, 0x8c, 0x36, 0xc9, 0x5d, 0xf0, 0xd9, 0x7a, 0x70, 0x64, 0x97, 0x33, 0x3e, 0x78,
    0x16, 0x53, 0x9f, 0x6f, 0x8b, 0x0e, 0xff, 0xd1, 0xf2, 0xe5, 0x95, 0x5c, 0x4b, 0xe2, 0xd9, 0xe2,
};

constexpr unsigned char kSealKey1[64] = {
    0x4e, 0xec, 0x90, 0xc7, 0x6b, 0xae, 0x02, 0x56, 0x08, 0xb7, 0xc5, 0x77, 0x88, 0x15, 0x28, 0x28,
    0x79, 0xc4, 0x69, 0x8d, 0x29, 0x93, 0xd9, 0x96, 0x93, 0x93, 0x2c, 0x2c, 0xa7, 0x4b, 0x9a, 0xb1,
    0x8f, 0xf0, 0x92, 0x32, 0x53, 0xcd, 0x46, 0x23, 0xda, 0x0f, 0x7e, 0x28, 0x15, 0x58, 0x8d, 0xeb,
    0x3c, 0x9a, 0xaf, 0x13, 0x8e, 0x85, 0x17, 0xdb, 0x13, 0x44, 0xda, 0x33, 0xa5, 0xf2, 0x99, 0x23,
};

constexpr size_t kSha512Block = 128;

std::string_view key_view(const unsigned char (&key)[64]) {
    return std::string_view(reinterpret_cast<const char*>(key), sizeof(key));
}

// The digest's bytes in their standard order: each state word big-endian.
void digest_bytes(const Sha512& sha, unsigned char (&out)[64]) {
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<unsigned char>(sha.state[i] >> (56 - 8 * b));
    }
}

// HMAC-SHA-512 fed piece by piece, so that a message need not be joined in
// memory and two values over the same body can be hashed side by side.
class HmacSha512 {
public:
    explicit HmacSha512(std::string_view key) {
        if (key.size() > kSha512Block) {
            Sha512 hashed;
            hashed.update(key.data(), key.size());
            hashed.finish();
            unsigned char digest[64];
            digest_bytes(hashed, digest);
            std::memcpy(m_key, digest, sizeof(digest));
        } else {
            std::memcpy(m_key, key.data(), key.size());
        }
        unsigned char pad[kSha512Block];
        for (size_t i = 0; i < kSha512Block; ++i) pad[i] = m_key[i] ^ 0x36;
        m_inner.update(pad, sizeof(pad));
    }
    void update(std::string_view bytes) { m_inner.update(bytes.data(), bytes.size()); }
    std::string finish_hex() {
        m_inner.finish();
        unsigned char inner_digest[64];
        digest_bytes(m_inner, inner_digest);
        unsigned char pad[kSha512Block];
        for (size_t i = 0; i < kSha512Block; ++i) pad[i] = m_key[i] ^ 0x5c;
        Sha512 outer;
        outer.update(pad, sizeof(pad));
        outer.update(inner_digest, sizeof(inner_digest));
        outer.finish();
        std::string text(128, '0');
        words_to_hex(text.data(), outer.state, 8);
        return text;
    }

private:
    unsigned char m_key[kSha512Block] = {};
    Sha512 m_inner;
};

// Below this a second thread costs more than the pass it saves.
constexpr size_t kSideBySideBytes = size_t(1) << 16;

}  // namespace

std::string hmac_sha512_hex(std::string_view key, std::string_view message) {
    HmacSha512 hmac(key);
    hmac.update(message);
    return hmac.finish_hex();
}

std::string validation_value0(std::string_view body) { return hmac_sha512_hex(key_view(kSealKey0), body); }

std::string checksum0_line(std::string_view value0) {
    std::string line = "Checksum0: ";
    line += value0;
    line += "\r\n";
    return line;
}

std::string validation_value1(std::string_view body, std::string_view checksum0) {
    HmacSha512 hmac(key_view(kSealKey1));
    hmac.update(body);
    hmac.update(checksum0);
    return hmac.finish_hex();
}

std::string validation_trailer(std::string_view body) {
    // Both values hash the whole body; value 1 then takes the "Checksum0: "
    // line, so its body pass runs beside value 0's.
    HmacSha512 first(key_view(kSealKey0));
    HmacSha512 second(key_view(kSealKey1));
    if (body.size() >= kSideBySideBytes) {
        std::thread side([&] { first.update(body); });
        second.update(body);
        side.join();
    } else {
        first.update(body);
        second.update(body);
    }
    const std::string line0 = checksum0_line(first.finish_hex());
    second.update(line0);
    std::string trailer = "\r\n\r\n";
    trailer += line0;
    trailer += "Checksum1: ";
    trailer += second.finish_hex();
    trailer += "\r\n";
    return trailer;
}

std::string seal_validation_body(std::string_view body) {
    std::string text(body);
    text += validation_trailer(body);
    return text;
}

}  // namespace kvp
