// SHA-256 and SHA-512 (FIPS 180-4) as streaming objects. The digest is the
// eight state words after finish(); callers read `state` directly.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

struct Sha256 {
    uint32_t state[8];
    uint64_t length;  // message bytes absorbed so far
    uint32_t fill;    // bytes waiting in `block`, 0..63
    unsigned char block[64];

    Sha256();
    void update(const void* bytes, uint64_t count);
    // Pads and compresses the last block; feed no more data afterwards.
    void finish();
};

struct Sha512 {
    uint64_t state[8];
    uint64_t length;  // message bytes absorbed so far (messages below 2^61 bytes)
    uint32_t fill;    // bytes waiting in `block`, 0..127
    unsigned char block[128];

    Sha512();
    void update(const void* bytes, uint64_t count);
    void finish();
};

// One compression of the object's full block into its state.
void sha256_compress(Sha256& sha);
void sha512_compress(Sha512& sha);

// The usual printed form: 64 lower-case hexadecimal digits, H0 first.
std::string digest_to_hex(const uint32_t (&digest)[8]);

}  // namespace kvp
