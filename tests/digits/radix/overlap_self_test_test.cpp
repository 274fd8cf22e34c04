// The overlap correction self-tests print their notices and pass.
#include "digits/radix/overlap_self_test.h"

#include <gtest/gtest.h>

#include <string>

#include "console_capture.h"
#include "functions/newton/newton_fixture.h"

namespace kvp {
namespace {

// A one-task Newton context is set up first, and both self-tests run under it. Each must return
// true and also print the mismatch it provoked, so a run that skipped its correction path would
// fail here.
TEST(OverlapSelfTest, BothCorrectionsAreTakenAndPass) {
    test::newton_context(1);
    struct Case {
        bool (*run)();
        const char* label;
        const char* correction;
    };
    for (const Case c : {Case{test_edge_add, "        test_edge_add():    ", "Performing additive correction..."},
                         Case{test_edge_sub, "        test_edge_sub():    ", "Performing subtractive correction..."}}) {
        test::ConsoleCapture capture;
        EXPECT_TRUE(c.run());
        const std::string out = capture.output();
        // Searching backwards from position 0 can match only at the very start, so the label must
        // open the output.
        EXPECT_EQ(out.rfind(c.label, 0), 0u) << out;
        for (const char* text : {"Overlap Mismatch", "Expected:", "Actual:", c.correction})
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        EXPECT_NE(out.find("Passed"), std::string::npos);
        // Order matters: the correction is announced before the verdict.
        EXPECT_LT(out.find(c.correction), out.find("Passed"));
    }
}

}  // namespace
}  // namespace kvp
