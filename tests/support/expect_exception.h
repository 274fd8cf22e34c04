// Checks of a call that must throw: the exception's type and the function
// and message, or the buffer sizes, it names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"

namespace kvp::test {

// Runs `call`, which must throw E; the exception goes to `check`.
template <class E, class Call, class Check>
void expect_thrown(Call&& call, const std::string& what, Check&& check) {
    try {
        call();
        ADD_FAILURE() << "no exception for " << what;
    } catch (const E& e) {
        check(e);
    }
}

// `call` throws E naming `function` and `message`.
template <class E, class Call>
void expect_string_exception(Call&& call, const std::string& function, const std::string& message) {
    expect_thrown<E>(call, function + ": " + message, [&](const E& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.message, message);
    });
}

// `call` finds `function`'s buffer of `capacity` short of `need`.
template <class Call>
void expect_too_small(Call&& call, const std::string& function, uint64_t capacity, uint64_t need) {
    expect_thrown<BufferTooSmallException>(call, function, [&](const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, function);
        EXPECT_EQ(e.buffer_size, capacity);
        EXPECT_EQ(e.required_size, need);
    });
}

}  // namespace kvp::test
