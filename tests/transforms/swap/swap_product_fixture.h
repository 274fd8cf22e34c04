// Far squares and products through the disk-swapping passes with the
// single-prime kernel: operands of 32-bit words read as 16-bit digits, the
// forward transforms, the block pass and the inverse over far arrays, and
// the exact coefficients read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/prime_swap_kernel.h"
#include "transforms/swap/swap_pass_fixture.h"

namespace kvp::test {

struct FarProductPlan {
    uint32_t L;             // 2^L points
    uint32_t S;             // block levels
    uint32_t top;           // levels of the top passes
    uint32_t pass_max;      // levels of a column pass at most
    uint64_t buffer_bytes;  // the passes' buffer
    uint64_t top_points = 0;  // of the inverse top pass; 0: as many as fit
};

// Places in the far arrays, away from 0 so that offsets count.
constexpr uint64_t far_lead = 40;

struct FarProductRun {
    const PrimeSwapKernel& kernel;
    FarProductPlan plan;
    AsyncLauncher* launcher = nullptr;
    StatusNode* node = nullptr;

    uint64_t points() const { return uint64_t(1) << plan.L; }

    SwapPassArea area(std::vector<uint64_t>& buffer) const {
        buffer.assign(plan.buffer_bytes / 8 + 1, 0);
        SwapPassArea area;
        area.buffer = buffer.data();
        area.bytes = plan.buffer_bytes;
        area.tasks = 2;
        area.launcher = launcher;
        return area;
    }

    uint64_t top_points(const SwapPassArea& area) const {
        if (plan.top_points != 0) return plan.top_points;
        return DiskSwappingFFT::get_buffer_L(plan.top, plan.L - 1, area.bytes, 2 * (8 + 8));
    }

    // The operand's words at far_lead in a far array of their own.
    static SpyFarArray* stage_operand(std::vector<std::unique_ptr<SpyFarArray>>& arrays,
                                      const std::vector<uint32_t>& words) {
        arrays.push_back(std::make_unique<SpyFarArray>(far_lead + 4 * words.size() + 24));
        if (!words.empty()) std::memcpy(arrays.back()->data() + far_lead, words.data(), 4 * words.size());
        return arrays.back().get();
    }

    void forward(FarMemory& source, uint64_t words, FarMemory& spectrum, const SwapPassArea& area) const {
        DiskSwappingFFT::forward_driver(kernel, node, source, far_lead, 4 * words, 8, 2, plan.L, plan.S, plan.top,
                                        plan.pass_max, spectrum, far_lead, area);
    }

    // x * y (y null: x squared): the product's coefficients, 2^L of them.
    std::vector<uint64_t> coefficients(const std::vector<uint32_t>& x, const std::vector<uint32_t>* y) const {
        std::vector<uint64_t> buffer;
        const SwapPassArea pass_area = area(buffer);
        std::vector<std::unique_ptr<SpyFarArray>> arrays;
        SpyFarArray* source_x = stage_operand(arrays, x);
        const uint64_t spectrum_bytes = 8 * points();
        SpyFarArray spectrum_x(far_lead + spectrum_bytes + 16);
        forward(*source_x, x.size(), spectrum_x, pass_area);
        const uint64_t it = points() >> plan.S;
        if (y == nullptr) {
            DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, plan.S, it, spectrum_x, far_lead, spectrum_x, far_lead,
                                     pass_area);
        } else {
            SpyFarArray* source_y = stage_operand(arrays, *y);
            SpyFarArray spectrum_y(far_lead + spectrum_bytes + 16);
            forward(*source_y, y->size(), spectrum_y, pass_area);
            DiskSwappingFFT::me_fmul(kernel, nullptr, 8, plan.S, it, spectrum_x, far_lead, spectrum_y, far_lead,
                                     pass_area);
        }
        SpyFarArray result(far_lead + spectrum_bytes);
        const uint64_t flags = DiskSwappingFFT::inverse_driver(
            kernel, node, result, far_lead, 0, spectrum_bytes, 8, 8, plan.L, plan.S, plan.top, plan.pass_max,
            spectrum_x, far_lead, top_points(pass_area), pass_area);
        EXPECT_EQ(flags, 0u);
        std::vector<uint64_t> out(points());
        std::memcpy(out.data(), result.data() + far_lead, spectrum_bytes);
        return out;
    }

    // The product's words, settled from the coefficients, against GMP.
    void expect_product(const std::vector<uint32_t>& x, const std::vector<uint32_t>* y) const {
        const std::vector<uint32_t>& other = y != nullptr ? *y : x;
        const std::vector<uint32_t> expected = gmp_product(x, other);
        const std::vector<uint32_t> got = settle_digits(coefficients(x, y), expected.size());
        ASSERT_EQ(got.size(), expected.size());
        uint64_t first_bad = expected.size();
        for (uint64_t i = 0; i < expected.size() && first_bad == expected.size(); i++) {
            if (got[i] != expected[i]) first_bad = i;
        }
        EXPECT_EQ(first_bad, expected.size()) << "first wrong word";
    }
};

}  // namespace kvp::test
