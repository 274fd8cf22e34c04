// The seven slots of a Code 17 kernel called on rows of zeros, and the check
// that the slots named raise "Code 17 Experiment is not available yet.".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/exceptions.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp::test {

// Slot indices in the interface's order.
enum C17Slot { c17_forward, c17_forward_f, c17_inverse_fsqr, c17_inverse_fmul, c17_fused_square,
               c17_fused_multiply, c17_mul_rf_x };
inline constexpr std::initializer_list<C17Slot> c17_every_slot = {
    c17_forward, c17_forward_f, c17_inverse_fsqr, c17_inverse_fmul, c17_fused_square, c17_fused_multiply,
    c17_mul_rf_x};

// Each slot named must raise the not-available text and write nothing; a
// slot that returns or raises anything else fails. Rows of up to 224 points,
// all zero.
inline void expect_slots_not_available(const C17Kernel& k, const C17Prime* prime,
                                       std::initializer_list<C17Slot> slots, const std::string& what = "") {
    alignas(32) int64_t row[224] = {}, other[224] = {}, scratch[224] = {};
    const std::function<void()> calls[] = {
        [&] { k.forward(prime, row, nullptr); },
        [&] { k.forward_f(prime, row, other); },
        [&] { k.inverse_fsqr(prime, row, other, nullptr); },
        [&] { k.inverse_fmul(prime, scratch, row, other, other, nullptr, nullptr); },
        [&] { k.fused_square(prime, row, nullptr, nullptr); },
        [&] { k.fused_multiply(prime, row, other, nullptr, nullptr); },
        [&] { k.mul_rf_x(prime, scratch, row, other, nullptr); },
    };
    for (C17Slot slot : slots) {
        try {
            calls[slot]();
            ADD_FAILURE() << what << " slot " << int(slot) << " returned";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Code 17 Experiment is not available yet.") << what << " slot " << int(slot);
        }
    }
    for (int64_t v : row) EXPECT_EQ(v, 0) << what;
}

}  // namespace kvp::test
