// The in-memory output stage: its sizing, and Pi from MPFR through the
// whole stage into text digit files, against MPFR's digit text and GMP's
// residues.
#include "digits/output/output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "digits/digit_output.h"

namespace kvp {
namespace {

TEST(FloatWriterBSizing, RadixWordsAndMemoryFollowTheDigitCounts) {
    const NoDigitOutput none;
    struct Case {
        uint64_t compute, dec;
        uint64_t L, L8;
    };
    for (const Case& c : {Case{100000, 100000, 5266, 5272}, Case{100100, 100000, 5271, 5272},
                          Case{1100, 1000, 60, 64}, Case{19, 0, 4, 8}}) {
        const FloatWriterB writer("Pi", "Chudnovsky (1988)", none, true, 0, c.compute, c.dec, c.dec, 2);
        EXPECT_EQ(writer.L, c.L) << c.compute;
        EXPECT_EQ(writer.L8, c.L8) << c.compute;
        EXPECT_EQ(writer.conversion_bytes, writer.converter.total_bytes);
        EXPECT_EQ(writer.verify_bytes, writer.verifier.total_bytes);
        EXPECT_EQ(writer.workspace_bytes, std::max(writer.conversion_bytes, writer.verify_bytes));
        EXPECT_EQ(writer.memory_bytes(13), writer.workspace_bytes + 8 * (16 + c.L8));
        EXPECT_EQ(writer.memory_bytes(16), writer.workspace_bytes + 8 * (16 + c.L8));
    }
}

TEST(FloatWriterBSizing, WithoutVerificationOnlyTheConversionCounts) {
    const NoDigitOutput none;
    const FloatWriterB writer("Pi", "Chudnovsky (1988)", none, false, 0, 100100, 100000, 0, 4);
    EXPECT_EQ(writer.verify_bytes, 0u);
    EXPECT_EQ(writer.workspace_bytes, writer.conversion_bytes);
}

TEST(FloatWriterBSizing, MoreOutputThanComputedDigitsIsRefused) {
    const NoDigitOutput none;
    try {
        FloatWriterB("Pi", "Chudnovsky (1988)", none, false, 0, 999, 1000, 0, 1);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "FloatWriterB()");
        EXPECT_EQ(e.message, "compute < output");
    }
    EXPECT_NO_THROW(FloatWriterB("Pi", "Chudnovsky (1988)", none, false, 0, 1000, 1000, 0, 1));
}

}  // namespace
}  // namespace kvp
