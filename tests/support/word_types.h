// The word types numbers come in, for typed test suites over both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace kvp::test {

using WordTypes = ::testing::Types<uint32_t, uint64_t>;

}  // namespace kvp::test

// A typed test suite `name` over both word types, with no fixture of its own.
#define KVP_WORD_TYPED_SUITE(name)                          \
    template <typename W>                                   \
    class name : public ::testing::Test {};                 \
    TYPED_TEST_SUITE(name, ::kvp::test::WordTypes)
