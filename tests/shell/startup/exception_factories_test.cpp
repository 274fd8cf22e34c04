/*
 * Checks that exceptions can be rebuilt from their serialized bytes and that damaged bytes are
 * refused, and that a digit source hands out its blocks from the top. Small helpers build the byte
 * strings, and rebuild() feeds them through a bounded cursor to a type's factory and reports how
 * much was read. The tests compare that amount as well as the fields, since a factory that reads
 * too much or too little would misplace whatever follows. The last test stands apart and drives a
 * DigitStatsTask directly.
 */
#include "shell/startup/exception_factories.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"

namespace {

// Each number takes 8 bytes, which the expected consumed counts below rely on.
std::string u64(uint64_t value) {
    std::string out;
    kvp::append_u64(out, value);
    return out;
}

// A string is its length as a number, then its bytes with no terminator: text("op") is 8 + 2 = 10
// bytes.
std::string text(const std::string& value) { return u64(value.size()) + value; }

struct Rebuilt {
    std::unique_ptr<kvp::Exception> exception;
    uint64_t consumed = 0;
};

// Rebuilds from a buffer of exactly the given bytes, so any read past them
// would leave the allocation.
Rebuilt rebuild(const kvp::ExceptionFactory& factory, const std::string& bytes) {
    auto buffer = std::make_unique<unsigned char[]>(bytes.size() + 1);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    kvp::ByteCursor cursor(buffer.get(), buffer.get() + bytes.size());
    Rebuilt result;
    // If the factory throws, the exception passes through to the test and the buffer is freed on
    // the way.
    result.exception = factory.create(cursor);
    result.consumed = static_cast<uint64_t>(cursor.position() - buffer.get());
    return result;
}

// Two strings, two numbers, the count 3 and then three hashes: 10 + 11 + 16 + 8 + 24 = 69 bytes.
const std::string bsr_three = text("op") + text("msg") + u64(7) + u64(9) + u64(3) + u64(11) + u64(22) + u64(33);

}  // namespace

TEST(ExceptionFactories, BufferTooSmallRebuildsWithEmptyOperationName) {
    // The form holds two numbers and no name, so the function comes back empty. The bytes of
    // "tail" must stay unread, hence 16 consumed.
    auto r = rebuild(kvp::BufferTooSmallException::factory, u64(0) + u64(1) + "tail");
    auto& e = dynamic_cast<kvp::BufferTooSmallException&>(*r.exception);
    EXPECT_EQ(e.buffer_size, 0u);
    EXPECT_EQ(e.required_size, 1u);
    EXPECT_EQ(e.function, "");
    EXPECT_EQ(r.consumed, 16u);
}

TEST(ExceptionFactories, StdExceptionKeepsBytesAsTheyAre) {
    struct Case {
        std::string payload;
        uint64_t consumed;
    };
    // The explicit length 5 keeps the zero byte and what follows it; built from the bare literal,
    // the string would stop at "ab". With its length it takes 8 + 5 = 13 bytes.
    const Case cases[] = {{"", 8}, {std::string("ab\0cd", 5), 13}};
    for (const auto& c : cases) {
        auto r = rebuild(kvp::StdException::factory, text(c.payload) + "xyz");
        EXPECT_EQ(dynamic_cast<kvp::StdException&>(*r.exception).text, c.payload);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(ExceptionFactories, BSRModularCheckFailedRebuildsHashList) {
    // Five numbers (two string lengths, 7, 9 and the count 0) make 40 bytes, and the letters of
    // "op" and "msg" add 2 and 3.
    auto empty = rebuild(kvp::BSRModularCheckFailedException::factory, text("op") + text("msg") + u64(7) + u64(9) + u64(0));
    auto& e0 = dynamic_cast<kvp::BSRModularCheckFailedException&>(*empty.exception);
    EXPECT_TRUE(e0.hashes.empty());
    EXPECT_EQ(empty.consumed, 40u + 2 + 3);

    auto three = rebuild(kvp::BSRModularCheckFailedException::factory, bsr_three);
    auto& e3 = dynamic_cast<kvp::BSRModularCheckFailedException&>(*three.exception);
    EXPECT_EQ(e3.function, "op");
    EXPECT_EQ(e3.message, "msg");
    EXPECT_EQ(e3.a, 7u);
    EXPECT_EQ(e3.b, 9u);
    EXPECT_EQ(e3.hashes, (std::vector<uint64_t>{11, 22, 33}));
    EXPECT_EQ(three.consumed, bsr_three.size());

    // The class's own serialize writes exactly what the factory reads.
    std::string written;
    e3.serialize(written);
    EXPECT_EQ(written, bsr_three);
}

// Every form cut short, and lengths or counts that claim more than is there,
// are refused without reading past the bytes given.
TEST(ExceptionFactories, HostileBytesNeverReadPastTheEnd) {
    struct Case {
        const kvp::ExceptionFactory* factory;
        std::string full;
    };
    const Case cases[] = {
        {&kvp::BufferTooSmallException::factory, u64(5) + u64(6)},
        {&kvp::StdException::factory, text("hello")},
        {&kvp::BSRModularCheckFailedException::factory, bsr_three},
    };
    for (const auto& c : cases) {
        // Each proper prefix is tried, from no bytes to all but one, so cuts fall inside numbers,
        // inside strings and between fields. The whole form must then pass, which shows that only
        // the missing bytes caused the refusals.
        for (size_t cut = 0; cut < c.full.size(); cut++) {
            EXPECT_THROW(rebuild(*c.factory, c.full.substr(0, cut)), kvp::ByteCursor::Truncated)
                << c.factory << " cut " << cut;
        }
        EXPECT_NO_THROW(rebuild(*c.factory, c.full));
    }
    // The first length is the largest 64-bit value, which would wrap if added to a position; the
    // second is just one more than the 3 bytes present.
    const std::string lies[] = {
        u64(~0ull) + "abc",
        u64(4) + "abc",
    };
    for (const auto& bytes : lies) {
        EXPECT_THROW(rebuild(kvp::StdException::factory, bytes), kvp::ByteCursor::Truncated);
    }
    // A count of 2^64 - 1 times 8 bytes wraps to 2^64 - 8, so a check on the product alone can
    // mislead. The second claims 2 hashes and holds 1. The third length, 2^64 - 3, gives 0 when
    // the 3 bytes of "msg" are added.
    const std::string bsr_lies[] = {
        text("op") + text("msg") + u64(1) + u64(2) + u64(~0ull) + u64(1),
        text("op") + text("msg") + u64(1) + u64(2) + u64(2) + u64(1),
        text("op") + u64(~0ull - 2) + "msg",
    };
    for (const auto& bytes : bsr_lies) {
        EXPECT_THROW(rebuild(kvp::BSRModularCheckFailedException::factory, bytes), kvp::ByteCursor::Truncated);
    }
}

TEST(ExceptionFactories, TopDownBlockSourceReadsFromTheTop) {
    const std::vector<uint32_t> words = {1, 2, 3, 4, 5};  // element 4 is the top
    const uint64_t length = words.size();
    // The count is in elements, so the callback itself scales it to bytes.
    auto copy = [](void* destination, const void* source, uint64_t count) {
        std::memcpy(destination, source, count * sizeof(uint32_t));
    };
    kvp::DigitStatsTask task(sizeof(uint32_t), words.data(), length, copy);

    struct Case {
        uint64_t start;
        uint64_t count;
        std::vector<uint32_t> expected;
    };
    // `start` counts down from the top, while the block keeps the source's ascending order: start
    // 1, count 2 skips the 5 and gives {3, 4}. Past the bottom, the elements that remain come
    // first and zeros fill the rest, as start 3, count 4 gives {1, 2, 0, 0}. With start 2^64 - 2
    // and count 2 the sum wraps to 0 and the result must still be zeros.
    const Case cases[] = {
        {0, length, {1, 2, 3, 4, 5}},
        {0, 2, {4, 5}},
        {1, 2, {3, 4}},
        {length, 3, {0, 0, 0}},
        {length - 1, 2, {1, 0}},
        {3, 4, {1, 2, 0, 0}},
        {~0ull - 1, 2, {0, 0}},
        {2, 0, {}},
    };
    for (const auto& c : cases) {
        // Filled with a value that no case expects, so an element the task leaves unwritten is
        // noticed.
        std::vector<uint32_t> out(c.count, 0xFFFFFFFF);
        task.run(out.data(), c.start, c.count);
        EXPECT_EQ(out, c.expected) << c.start << "," << c.count;
    }
}
