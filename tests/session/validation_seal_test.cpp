#include "session/validation_seal.h"

#include <gtest/gtest.h>

#include <string>

namespace kvp {
namespace validation_seal_test {

struct HmacCase {
    std::string key;
    std::string data;
    const char* expected;
};

// The published HMAC-SHA-512 vectors for keys shorter than, equal to a
// digest of, and longer than the block.
TEST(HmacSha512, MatchesPublishedVectors) {
    const HmacCase cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
         "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
                     "\x17\x18\x19"),
         std::string(50, '\xcd'),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
         "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
         "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
         "be hashed before being used by the HMAC algorithm.",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
         "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const HmacCase& c : cases) {
        EXPECT_EQ(hmac_sha512_hex(c.key, c.data), c.expected) << "key of " << c.key.size() << " bytes";
    }
}

// A key of exactly one block is used as it is, not hashed first.
TEST(HmacSha512, BlockSizedKeyIsNotHashed) {
    const std::string key(128, 'k');
    const std::string longer = key + "x";
    EXPECT_NE(hmac_sha512_hex(key, "m"), hmac_sha512_hex(longer, "m"));
    EXPECT_NE(hmac_sha512_hex(key, "m"), hmac_sha512_hex(key.substr(0, 127), "m"));
}

const std::string kBody = "\xEF\xBB\xBF" "Benchmark Validation File - DO NOT MODIFY!\r\n\r\nEvent Log:\r\nx\r\n\r\n----";

bool lower_hex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

TEST(ValidationSeal, ValuesAre128LowerCaseHexDigitsUnderTwoKeys) {
    const std::string v0 = validation_value0(kBody);
    const std::string v1 = validation_value1(kBody, checksum0_line(v0));
    EXPECT_EQ(v0.size(), 128u);
    EXPECT_EQ(v1.size(), 128u);
    EXPECT_TRUE(lower_hex(v0));
    EXPECT_TRUE(lower_hex(v1));
    EXPECT_NE(v0, v1);
    // The same text seals the same way on every run and machine.
    EXPECT_EQ(validation_value0(std::string(kBody)), v0);
}

// Files already written must keep checking: the keys may never change.
TEST(ValidationSeal, KeysAreFixed) {
    const std::string v0 = validation_value0("----");
    EXPECT_EQ(v0,
              "89a516031123f3e8feef70f3e19a41cf48fd35225b67d6c82280be031c5a9f5b"
              "aa0e285be7c696a54e0d9ef08b28eefde9087dc97ec1101aa170a55f56325498");
    EXPECT_EQ(validation_value1("----", checksum0_line(v0)),
              "9e4fc9bd3b4667541ab62c389ff170ab86918695c10618ed011eed80185c5854"
              "da453996757793853f26f78175c4886ebee93f1c7aae743caf69151e9c2e7e83");
}

TEST(ValidationSeal, EveryEditedByteChangesBothValues) {
    const std::string v0 = validation_value0(kBody);
    const std::string v1 = validation_value1(kBody, checksum0_line(v0));
    for (size_t i = 0; i < kBody.size(); ++i) {
        std::string edited = kBody;
        edited[i] = static_cast<char>(edited[i] ^ 1);
        const std::string e0 = validation_value0(edited);
        EXPECT_NE(e0, v0) << "byte " << i;
        EXPECT_NE(validation_value1(edited, checksum0_line(e0)), v1) << "byte " << i;
    }
    EXPECT_NE(validation_value0(kBody + "\r\n"), v0);
    EXPECT_NE(validation_value0(kBody.substr(1)), v0);
}

TEST(ValidationSeal, ValueOneBindsTheChecksumZeroLine) {
    const std::string v0 = validation_value0(kBody);
    std::string other = v0;
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_NE(validation_value1(kBody, checksum0_line(v0)), validation_value1(kBody, checksum0_line(other)));
    EXPECT_EQ(checksum0_line(v0), "Checksum0: " + v0 + "\r\n");
}

// Long bodies hash their two values side by side; the trailer is the same as
// the two values computed one after the other, on both sides of that size.
TEST(ValidationSeal, TheTrailerOfAnyBodyIsItsTwoValues) {
    for (const size_t size : {size_t(4), size_t(65535), size_t(65536), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        std::string body(size, 'x');
        for (size_t i = 0; i < size; i++) body[i] = static_cast<char>('a' + (i * 7919) % 26);
        const std::string line0 = checksum0_line(validation_value0(body));
        EXPECT_EQ(validation_trailer(body),
                  "\r\n\r\n" + line0 + "Checksum1: " + validation_value1(body, line0) + "\r\n");
    }
}

TEST(ValidationSeal, SealedTextIsBodyThenTrailer) {
    const std::string v0 = validation_value0(kBody);
    const std::string v1 = validation_value1(kBody, checksum0_line(v0));
    const std::string trailer = "\r\n\r\nChecksum0: " + v0 + "\r\nChecksum1: " + v1 + "\r\n";
    EXPECT_EQ(validation_trailer(kBody), trailer);
    EXPECT_EQ(seal_validation_body(kBody), kBody + trailer);
}

}  // namespace validation_seal_test
}  // namespace kvp
