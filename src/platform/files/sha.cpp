/*
 * Computes SHA-256 and SHA-512 over data that arrives in pieces of any size. update() hands bytes
 * to absorb, which compresses whole blocks into the state and parks the rest in `block`; finish()
 * pads that rest and compresses it, after which `state` holds the digest. One compress template
 * serves both hashes, with word type, round count, constants and rotations fixed at compile time.
 * The order is construct, update any number of times, finish once; between updates `fill` stays
 * below the block size, and the padding relies on that.
 */
#include "platform/files/sha.h"

#include <cstring>

namespace kvp {
namespace {

// The starting state from FIPS 180-4. Each word is the upper half of its counterpart in
// kSha512Init, which gives a quick check for a mistyped digit.
constexpr uint32_t kSha256Init[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint64_t kSha512Init[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// One constant per round, read as K[t + i]. The template parameter's array type ties the table's
// length to Rounds, so a table of another size does not compile.
constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

// n must lie strictly between 0 and the word's width: at either end one of the shifts would span
// the whole word, which C++ leaves undefined.
template <class Word>
inline Word rotr(Word x, int n) {
    return (x >> n) | (x << (8 * int(sizeof(Word)) - n));
}

inline uint32_t load_be32(const unsigned char* p) {
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more shifted
    // by 24 would run into the sign bit. Reading by bytes also works at any address and on any
    // host byte order.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline uint64_t load_be64(const unsigned char* p) {
    return (uint64_t(load_be32(p)) << 32) | load_be32(p + 4);
}

inline void store_be64(unsigned char* p, uint64_t x) {
    // Runs from the last byte to the first, as the lowest eight bits belong at the end: 24 becomes
    // seven zero bytes and then 0x18.
    for (int i = 7; i >= 0; i--) {
        p[i] = static_cast<unsigned char>(x);
        x >>= 8;
    }
}

// The rounds are unrolled eight at a time with the working variables renamed
// instead of moved, which keeps them in registers.
#define KVP_SHA_ROUND(a, b, c, d, e, f, g, h, i, K, S0, S1)          \
    do {                                                             \
        auto t1 = h + S1(e) + (g ^ (e & (f ^ g))) + K[t + i] + w[t + i]; \
        auto t2 = S0(a) + ((a & b) | (c & (a | b)));              \
        d += t1;                                                     \
        h = t1 + t2;                                                 \
    } while (0)

// Each line shifts the names by one place, so what one round computed as h serves as a in the
// next. After eight rounds every name is back in its own place, which is why the loop can repeat
// the block and why Rounds must be a multiple of eight.
#define KVP_SHA_EIGHT_ROUNDS(K, S0, S1)                         \
    KVP_SHA_ROUND(a, b, c, d, e, f, g, h, 0, K, S0, S1);        \
    KVP_SHA_ROUND(h, a, b, c, d, e, f, g, 1, K, S0, S1);        \
    KVP_SHA_ROUND(g, h, a, b, c, d, e, f, 2, K, S0, S1);        \
    KVP_SHA_ROUND(f, g, h, a, b, c, d, e, 3, K, S0, S1);        \
    KVP_SHA_ROUND(e, f, g, h, a, b, c, d, 4, K, S0, S1);        \
    KVP_SHA_ROUND(d, e, f, g, h, a, b, c, 5, K, S0, S1);        \
    KVP_SHA_ROUND(c, d, e, f, g, h, a, b, 6, K, S0, S1);        \
    KVP_SHA_ROUND(b, c, d, e, f, g, h, a, 7, K, S0, S1)

// The rotations (and, last in s0 and s1, the shift) of the message
// schedule's sigmas s0, s1 and the rounds' S0, S1: all that tells the two
// compressions apart besides their word, rounds and constants.
struct ShaSigmas {
    int s0[3];
    int s1[3];
    int S0[3];
    int S1[3];
};
constexpr ShaSigmas kSha256Sigmas{{7, 18, 3}, {17, 19, 10}, {2, 13, 22}, {6, 11, 25}};
constexpr ShaSigmas kSha512Sigmas{{1, 8, 7}, {19, 61, 6}, {28, 34, 39}, {14, 18, 41}};

template <class Word>
inline Word load_be(const unsigned char* p) {
    if constexpr (sizeof(Word) == 4) {
        return load_be32(p);
    } else {
        return load_be64(p);
    }
}

template <class Word, int Rounds, const Word (&K)[Rounds], const ShaSigmas& R>
void compress(Word* state, const unsigned char* block) {
    const auto s0 = [](Word x) { return rotr(x, R.s0[0]) ^ rotr(x, R.s0[1]) ^ (x >> R.s0[2]); };
    const auto s1 = [](Word x) { return rotr(x, R.s1[0]) ^ rotr(x, R.s1[1]) ^ (x >> R.s1[2]); };
    const auto S0 = [](Word x) { return rotr(x, R.S0[0]) ^ rotr(x, R.S0[1]) ^ rotr(x, R.S0[2]); };
    const auto S1 = [](Word x) { return rotr(x, R.S1[0]) ^ rotr(x, R.S1[1]) ^ rotr(x, R.S1[2]); };
    Word w[Rounds];
    for (int t = 0; t < 16; t++) w[t] = load_be<Word>(block + sizeof(Word) * t);
    // Reaches back sixteen words, so w[16] is the first that can be formed: from w[0], w[1], w[9]
    // and w[14].
    for (int t = 16; t < Rounds; t++) w[t] = w[t - 16] + s0(w[t - 15]) + w[t - 7] + s1(w[t - 2]);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < Rounds; t += 8) {
        KVP_SHA_EIGHT_ROUNDS(K, S0, S1);
    }
    // The old state is added to the rounds' result, modulo the word size, so the output for a
    // block depends on the blocks before it as well.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

constexpr auto& compress256 = compress<uint32_t, 64, kSha256K, kSha256Sigmas>;
constexpr auto& compress512 = compress<uint64_t, 80, kSha512K, kSha512Sigmas>;

#undef KVP_SHA_EIGHT_ROUNDS
#undef KVP_SHA_ROUND

// Shared streaming logic. Whole blocks are compressed straight from the
// caller's bytes; only a partial block is copied, which gives the same result
// as copying every byte through the block buffer.
template <uint32_t BlockBytes, class Word, void (*compress)(Word*, const unsigned char*)>
void absorb(Word* state, unsigned char* block, uint32_t& fill, uint64_t& length, const unsigned char* p,
            uint64_t count) {
    // Counted here in full, since count is used up below and the padding needs the whole message's
    // length.
    length += count;
    // With a 64-byte block, fill 60 and count 100, four bytes complete the block, the next 64 are
    // compressed in place and the last 32 are copied, leaving fill at 32.
    if (fill != 0) {
        uint64_t take = BlockBytes - fill;
        if (take > count) take = count;
        std::memcpy(block + fill, p, take);
        fill += static_cast<uint32_t>(take);
        p += take;
        count -= take;
        if (fill < BlockBytes) return;
        compress(state, block);
        fill = 0;
    }
    while (count >= BlockBytes) {
        compress(state, p);
        p += BlockBytes;
        count -= BlockBytes;
    }
    if (count != 0) {
        std::memcpy(block, p, count);
        fill = static_cast<uint32_t>(count);
    }
}

// The last block: the 0x80 byte, zeros, the message's bit length big-endian
// in the last LengthBytes (its upper part zero), with a block of its own
// when it does not fit behind the data.
template <uint32_t LengthBytes, auto& Compress, class Hash>
void pad_and_finish(Hash& h) {
    constexpr uint32_t kBlock = sizeof(Hash::block);
    constexpr uint32_t kEnd = kBlock - LengthBytes;
    // There is room for this byte because absorb does not leave a full block waiting.
    h.block[h.fill++] = 0x80;
    std::memset(h.block + h.fill, 0, kBlock - h.fill);
    // For SHA-256 kEnd is 56: a 55-byte message brings fill to 56 and fits in one block, while 56
    // bytes bring it to 57 and need a second.
    if (h.fill > kEnd) {
        Compress(h.state, h.block);
        std::memset(h.block, 0, kEnd);
    }
    // After an extra block the upper part may still hold the 0x80 byte.
    std::memset(h.block + kEnd, 0, LengthBytes - 8);
    // The length field counts bits: a 3-byte message stores 24.
    store_be64(h.block + kBlock - 8, h.length * 8);
    Compress(h.state, h.block);
    // state and length keep their values, so another message needs a new object.
    h.fill = 0;
}

}  // namespace

Sha256::Sha256() : length(0), fill(0), block{} { std::memcpy(state, kSha256Init, sizeof(state)); }

void Sha256::update(const void* bytes, uint64_t count) {
    absorb<64, uint32_t, compress256>(state, block, fill, length, static_cast<const unsigned char*>(bytes), count);
}

void Sha256::finish() { pad_and_finish<8, compress256>(*this); }

Sha512::Sha512() : length(0), fill(0), block{} { std::memcpy(state, kSha512Init, sizeof(state)); }

void Sha512::update(const void* bytes, uint64_t count) {
    absorb<128, uint64_t, compress512>(state, block, fill, length, static_cast<const unsigned char*>(bytes), count);
}

// The length field takes 16 bytes here, so a last block has room for at most 111 bytes of data
// beside it and the 0x80 byte.
void Sha512::finish() { pad_and_finish<16, compress512>(*this); }

// Works on `block` as it stands and changes neither fill nor length; the caller must have filled
// all 64 bytes.
void sha256_compress(Sha256& sha) { compress256(sha.state, sha.block); }

void sha512_compress(Sha512& sha) { compress512(sha.state, sha.block); }

std::string digest_to_hex(const uint32_t (&digest)[8]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (int i = 0; i < 8; i++) {
        // Highest four bits first: the word 0x6a09e667 is shifted by 28 for '6' at d = 0, then by
        // 24 for 'a'.
        for (int d = 0; d < 8; d++) text[8 * i + d] = kDigits[(digest[i] >> (28 - 4 * d)) & 15];
    }
    return text;
}

}  // namespace kvp
