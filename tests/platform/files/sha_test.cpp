/*
 * Checks the SHA-256 and SHA-512 hashers in three ways: against fixed digests, against themselves
 * when one message arrives in different pieces, and against the sha256sum and sha512sum commands.
 * The helpers hash a whole message by one update followed by finish, then turn the state words
 * into hex text, which is what the tests compare. Input is either fixed text or bytes from a
 * seeded generator, so a failing case can be repeated exactly.
 */
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/sha.h"

namespace {

// Each word is padded to 16 digits, so a word of 1 gives 0000000000000001 and the text is 128
// characters whatever the digest. Without the padding, a word with leading zeros would shorten the
// text and shift the words after it.
std::string hex512(const uint64_t (&digest)[8]) {
    std::string text;
    // Sixteen digits and the terminating zero.
    char piece[17];
    for (uint64_t word : digest) {
        std::snprintf(piece, sizeof(piece), "%016llx", static_cast<unsigned long long>(word));
        text += piece;
    }
    return text;
}

std::string sha256_of(const std::string& message) {
    kvp::Sha256 sha;
    sha.update(message.data(), message.size());
    // The state is the digest only after finish, which adds the padding and hashes the bytes still
    // waiting in the last block.
    sha.finish();
    return kvp::digest_to_hex(sha.state);
}

std::string sha512_of(const std::string& message) {
    kvp::Sha512 sha;
    sha.update(message.data(), message.size());
    sha.finish();
    return hex512(sha.state);
}

// The same length and seed give the same bytes on every run, as the standard fixes this
// generator's output. One draw is made per byte and its low eight bits are kept.
std::string random_bytes(size_t length, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// First word of the command's output (the digest), empty when it fails.
std::string run_digest_command(const std::string& command, const std::string& path) {
    // The quotes make the shell take the path as one word; the path itself must hold no single
    // quote.
    std::string line = command + " '" + path + "'";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    // A command that is not installed also ends here, since the shell then exits with a nonzero
    // status. The empty result matches no digest, so the comparison fails instead of passing
    // unnoticed.
    if (pclose(pipe) != 0) return "";
    return output.substr(0, output.find(' '));
}

struct Vector {
    std::string message;
    const char* sha256;
    const char* sha512;
};

// Built once, on the first call. The million-letter message must stay last: another test takes its
// expected digests from back().
const std::vector<Vector>& published_vectors() {
    static const std::vector<Vector> vectors = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
         "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    return vectors;
}

TEST(FilesSha, PublishedVectors) {
    for (const Vector& v : published_vectors()) {
        SCOPED_TRACE("message length " + std::to_string(v.message.size()));
        EXPECT_EQ(sha256_of(v.message), v.sha256);
        EXPECT_EQ(sha512_of(v.message), v.sha512);
    }
}

TEST(FilesSha, MillionLettersFedOneAtATime) {
    kvp::Sha256 sha256;
    kvp::Sha512 sha512;
    const char a = 'a';
    // One million bytes are exactly 15625 SHA-256 blocks, but 7812 SHA-512 blocks and 64 bytes
    // over, so the two hashers reach finish with different amounts of their last block filled.
    for (int i = 0; i < 1000000; i++) {
        sha256.update(&a, 1);
        sha512.update(&a, 1);
    }
    sha256.finish();
    sha512.finish();
    EXPECT_EQ(kvp::digest_to_hex(sha256.state), published_vectors().back().sha256);
    EXPECT_EQ(hex512(sha512.state), published_vectors().back().sha512);
    // The length counts message bytes, not bits, and the padding added by finish is not included.
    EXPECT_EQ(sha256.length, 1000000u);
    EXPECT_EQ(sha512.length, 1000000u);
}

TEST(FilesSha, ConstructorStartsFromInitialValues) {
    kvp::Sha256 sha256;
    kvp::Sha512 sha512;
    EXPECT_EQ(sha256.state[0], 0x6a09e667u);
    EXPECT_EQ(sha256.state[7], 0x5be0cd19u);
    EXPECT_EQ(sha512.state[0], 0x6a09e667f3bcc908ULL);
    EXPECT_EQ(sha512.state[7], 0x5be0cd19137e2179ULL);
    EXPECT_EQ(sha256.length, 0u);
    EXPECT_EQ(sha256.fill, 0u);
    EXPECT_EQ(sha512.length, 0u);
    EXPECT_EQ(sha512.fill, 0u);
}

// Every two-way split of a message of three SHA-512 blocks, plus three-way
// splits around the block and padding boundaries of both algorithms.
TEST(FilesSha, PiecesGiveTheSameDigestAsOneUpdate) {
    // 401 bytes: both algorithms end on a partial block of 17 bytes, after six SHA-256 blocks or
    // three SHA-512 blocks.
    const std::string message = random_bytes(3 * 128 + 17, 7);
    const std::string whole256 = sha256_of(message);
    const std::string whole512 = sha512_of(message);

    // The end is included, so the first and last cuts pair an empty update with a whole one.
    for (size_t cut = 0; cut <= message.size(); cut++) {
        kvp::Sha256 a;
        kvp::Sha512 b;
        a.update(message.data(), cut);
        a.update(message.data() + cut, message.size() - cut);
        b.update(message.data(), cut);
        b.update(message.data() + cut, message.size() - cut);
        a.finish();
        b.finish();
        ASSERT_EQ(kvp::digest_to_hex(a.state), whole256) << "cut at " << cut;
        ASSERT_EQ(hex512(b.state), whole512) << "cut at " << cut;
    }

    const size_t edges[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 191, 192, 255, 256, 257};
    for (size_t first : edges) {
        for (size_t second : edges) {
            // The sizes are unsigned: 257 + 192 = 449 would make the remaining length wrap to a
            // huge number instead of going negative.
            if (first + second > message.size()) continue;
            kvp::Sha256 a;
            kvp::Sha512 b;
            a.update(message.data(), first);
            a.update(message.data() + first, second);
            // An empty update in mid-message must change nothing.
            a.update(message.data() + first + second, 0);
            a.update(message.data() + first + second, message.size() - first - second);
            b.update(message.data(), first);
            b.update(message.data() + first, second);
            b.update(message.data() + first + second, message.size() - first - second);
            a.finish();
            b.finish();
            ASSERT_EQ(kvp::digest_to_hex(a.state), whole256) << first << " + " << second;
            ASSERT_EQ(hex512(b.state), whole512) << first << " + " << second;
        }
    }
}

// The padding needs a second block from 56 bytes on (SHA-256) and from 112 on
// (SHA-512); the fill left before finish shows which side a length is on.
TEST(FilesSha, PaddingBoundaryLengths) {
    // Padding takes at least one marker byte and an eight-byte length: 55 + 1 + 8 fills a block of
    // 64 exactly, and 56 no longer fits. For SHA-512 the length takes sixteen bytes, so 111 + 1 +
    // 16 = 128 is the last fit.
    for (size_t length : {55u, 56u}) {
        kvp::Sha256 sha;
        std::string message = random_bytes(length, length);
        sha.update(message.data(), message.size());
        EXPECT_EQ(sha.fill, length);
        sha.finish();
        EXPECT_EQ(kvp::digest_to_hex(sha.state), sha256_of(message));
    }
    for (size_t length : {111u, 112u}) {
        kvp::Sha512 sha;
        std::string message = random_bytes(length, length);
        sha.update(message.data(), message.size());
        EXPECT_EQ(sha.fill, length);
    }
}

TEST(FilesSha, AgreesWithSystemCommandsOnAwkwardLengths) {
    const size_t lengths[] = {0, 1, 55, 56, 63, 64, 111, 112, 127, 128, 1000003};
    for (size_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        const std::string data = random_bytes(length, 1000 + length);
        const std::string path = "sha_data_" + std::to_string(length) + ".bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
        // Closing writes out what is still buffered, so it must come before the commands read the
        // file.
        ASSERT_EQ(std::fclose(file), 0);

        EXPECT_EQ(sha256_of(data), run_digest_command("sha256sum", path));
        EXPECT_EQ(sha512_of(data), run_digest_command("sha512sum", path));
        // Reached even when a digest differs, because EXPECT_EQ lets the test go on.
        std::remove(path.c_str());
    }
}

TEST(FilesSha, HexTextIsLowerCaseMostSignificantFirst) {
    // Small words such as 0, 1 and 0x10 show that leading zeros are kept; 0x80000000 and
    // 0xffffffff have the top bit set.
    const uint32_t digest[8] = {0x0123abcd, 0xffffffff, 0, 1, 0x80000000, 0xdeadbeef, 0x00c0ffee, 0x10};
    const std::string text = kvp::digest_to_hex(digest);
    EXPECT_EQ(text, "0123abcdffffffff000000000000000180000000deadbeef00c0ffee00000010");
    EXPECT_EQ(text.size(), 64u);
}

}  // namespace
