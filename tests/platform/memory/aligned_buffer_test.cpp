// Front carving of an aligned workspace view.
#include "platform/memory/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/exceptions.h"

namespace kvp {
namespace {

void expect_invalid(void (*f)(AlignedBufferC&), AlignedBufferC& view, const char* function, const char* message) {
    try {
        f(view);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    }
}

TEST(AlignedBufferC, CarvesFrontFirstOnSixtyFourByteBoundaries) {
    alignas(64) static unsigned char block[256];
    AlignedBufferC view = AlignedBufferC::over(block, 256);
    const AlignedBufferC empty = view.spawn(0);
    EXPECT_EQ(empty.data, view.data);
    EXPECT_EQ(empty.bytes, 0u);
    expect_invalid([](AlignedBufferC& v) { v.spawn(64 + 8); }, view, "AlignedBufferC::spawn()",
                   "Size is misaligned.");
    EXPECT_EQ(view.bytes, 256u);
    EXPECT_THROW(view.spawn(320), BufferTooSmallException);
    EXPECT_THROW(view.spawn_words<uint64_t>(33), BufferTooSmallException);
    EXPECT_EQ(view.bytes, 256u);
    const AlignedBufferC a = view.spawn_words<uint64_t>(8);
    EXPECT_EQ(a.data, static_cast<void*>(block));
    EXPECT_EQ(a.bytes, 64u);
    EXPECT_EQ(view.data, static_cast<void*>(block + 64));
    view.spawn(192);
    EXPECT_EQ(view.bytes, 0u);
    AlignedBufferC whole{block, 256};
    expect_invalid([](AlignedBufferC& v) { AlignedBufferC::over(static_cast<unsigned char*>(v.data) + 8, 64); },
                   whole, "AlignedBufferC::AlignedBufferC()", "Pointer is misaligned.");
}

}  // namespace
}  // namespace kvp
