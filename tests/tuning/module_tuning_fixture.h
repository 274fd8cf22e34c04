// What the tuning tests of the transform modules share: a fixture that
// leaves no "Modes.txt" from one test to the next and builds the module's
// rows once, and a count of the places a text stands in an output.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "transforms/module_descriptor.h"

namespace kvp::test {

template <ModuleDescriptor& module>
class ModuleTuningTest : public testing::Test {
protected:
    void SetUp() override { unlink("Modes.txt"); }
    void TearDown() override { unlink("Modes.txt"); }
    static void SetUpTestSuite() {
        if (module.sizing.default_rows.empty()) build_module_params(module);
    }
};

inline size_t occurrences(const std::string& out, const std::string& text) {
    size_t count = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) count++;
    return count;
}

}  // namespace kvp::test
