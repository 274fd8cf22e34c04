// Algorithms whose memory figures are simple linear functions of the length
// and the task count, for checking the planners figure by figure. They log
// every size query so tests can see which rows were asked at which length.
// They never multiply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "multiply/algorithm_table.h"
#include "multiply/inert_swap_transform.h"
#include "multiply/mul_algorithm.h"

namespace kvp::test {

// Figures of one algorithm for length L and t tasks:
//   spectrum = spectrum_per_word * L
//   work     = work_per_word * L + work_base + work_per_task * (t - 1)
// Its multiplier reports spectrum + 64 and work_per_word * L + 64 * t, so a
// planner that reads the built multiplier is told apart from one that asks
// memory_sizes. scratch_bytes adds scratch_extra to the total.
struct LinearFigures {
    uint64_t spectrum_per_word = 0;
    uint64_t work_per_word = 0;
    uint64_t work_base = 0;
    uint64_t work_per_task = 0;
    uint64_t scratch_extra = 0;
};

struct SizeQuery {
    uint64_t length;
    uint64_t tasks;
    const void* far;
    bool operator==(const SizeQuery&) const = default;
};

class FigureMultiplier final : public SizedMultiplier {
public:
    using SizedMultiplier::forward;
    using SizedMultiplier::inverse_fmul;
    using SizedMultiplier::inverse_fsqr;

    // `live` (or null) counts the multipliers that exist.
    FigureMultiplier(uint64_t spectrum, uint64_t work, int* live = nullptr) : live_(live) {
        spectrum_bytes = spectrum;
        work_bytes = work;
        if (live_ != nullptr) ++*live_;
    }
    ~FigureMultiplier() override {
        if (live_ != nullptr) --*live_;
    }
    const char* tag() const override { return "FIG"; }
    void forward(const TransformContext&, void*, void*, const uint32_t*, uint64_t) override { ADD_FAILURE(); }
    void inverse_fsqr(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE();
    }
    void inverse_fmul(const TransformContext&, void*, void*, const void*, uint32_t*, uint64_t, uint64_t) override {
        ADD_FAILURE();
    }
    bool same_parameters(const SizedMultiplier&) const override { return false; }

private:
    int* live_;
};

template <typename W>
class FigureAlgorithm final : public MulAlgorithm<W> {
public:
    explicit FigureAlgorithm(LinearFigures f, const char* tag = "FIG")
        : MulAlgorithm<W>(~uint64_t(0), tag, nullptr, nullptr, nullptr), f_(f) {}

    mutable std::vector<SizeQuery> queries;
    // Counts the multipliers built and not yet destroyed, when set.
    int* live = nullptr;

    uint64_t spectrum(uint64_t L) const { return f_.spectrum_per_word * L; }
    uint64_t work(uint64_t L, uint64_t t) const {
        return f_.work_per_word * L + f_.work_base + f_.work_per_task * (t - 1);
    }

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        queries.push_back({length, tasks, nullptr});
        spectrum_bytes = spectrum(length);
        work_bytes = work(length, tasks);
        return work_bytes + 2 * spectrum_bytes;
    }
    uint64_t scratch_bytes(uint64_t length, uint64_t tasks) const override {
        queries.push_back({length, tasks, nullptr});
        return work(length, tasks) + 2 * spectrum(length) + f_.scratch_extra;
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        static_assert(sizeof(FigureMultiplier) <= multiplier_buffer_bytes);
        return new (buffer) FigureMultiplier(spectrum(length) + 64, f_.work_per_word * length + 64 * tasks, live);
    }
    void sqr(const ComputeContext&, W*, const W*, uint64_t) const override { ADD_FAILURE(); }
    void mul(const ComputeContext&, W*, const W*, uint64_t, const W*, uint64_t) const override { ADD_FAILURE(); }
    void sqr_truncated(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t) const override {
        ADD_FAILURE();
    }
    void mul_truncated(const ComputeContext&, W*, uint64_t, uint64_t, const W*, uint64_t, const W*,
                       uint64_t) const override {
        ADD_FAILURE();
    }

private:
    LinearFigures f_;
};

// Product memory that grows with tasks x length, as transforms with per-task
// buffers do: a pre-level then pays off.
class TaskScaledAlgorithm final : public MulAlgorithm<uint64_t> {
public:
    TaskScaledAlgorithm() : MulAlgorithm<uint64_t>(~uint64_t(0), "TSA", nullptr, nullptr, nullptr) {}
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        spectrum_bytes = 8 * length * tasks;
        work_bytes = 0;
        return 2 * spectrum_bytes;
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        return new (buffer) FigureMultiplier(8 * length, 0);
    }
    void sqr(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t) const override { ADD_FAILURE(); }
    void mul(const ComputeContext&, uint64_t*, const uint64_t*, uint64_t, const uint64_t*, uint64_t) const override {
        ADD_FAILURE();
    }
    void sqr_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*,
                       uint64_t) const override {
        ADD_FAILURE();
    }
    void mul_truncated(const ComputeContext&, uint64_t*, uint64_t, uint64_t, const uint64_t*, uint64_t,
                       const uint64_t*, uint64_t) const override {
        ADD_FAILURE();
    }
};

// Far-memory figures for length L and t tasks:
//   far    = far_per_word * L
//   memory = memory_per_word * L + memory_base + memory_per_task * (t - 1)
// In-place sizes report far * 3 (not the usual doubling) so the in-place path
// is told apart. The far multiplier reports spectrum 16 L and work 2 L + 8.
struct FarFigures {
    uint64_t far_per_word = 0;
    uint64_t memory_per_word = 0;
    uint64_t memory_base = 0;
    uint64_t memory_per_task = 0;
};

class FigureFarMultiplier final : public InertSwapTransform {
public:
    FigureFarMultiplier(uint64_t spectrum, uint64_t work) {
        spectrum_bytes = spectrum;
        scratch_bytes = work;
    }
};

template <typename W>
class FigureSwapAlgorithm final : public SwapAlgorithm<W> {
public:
    explicit FigureSwapAlgorithm(FarFigures f) : SwapAlgorithm<W>(~uint64_t(0), "FSW", nullptr, nullptr, nullptr), f_(f) {}

    mutable std::vector<SizeQuery> queries;

    uint64_t far(uint64_t L) const { return f_.far_per_word * L; }
    uint64_t memory(uint64_t L, uint64_t t) const {
        return f_.memory_per_word * L + f_.memory_base + f_.memory_per_task * (t - 1);
    }

    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* alloc,
                          uint64_t tasks) const override {
        queries.push_back({length, tasks, alloc});
        far_bytes = far(length);
        memory_bytes = memory(length, tasks);
        return far_bytes + memory_bytes;
    }
    uint64_t scratch_bytes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* alloc,
                           uint64_t tasks) const override {
        queries.push_back({length, tasks, alloc});
        far_bytes = 3 * far(length);
        memory_bytes = memory(length, tasks);
        return far_bytes + memory_bytes;
    }
    SwapTransform* build(void* buffer, const FarProductContext&, uint64_t length) const override {
        return new (buffer) FigureFarMultiplier(16 * length, 2 * length + 8);
    }
    void sqr_truncated(std::unique_ptr<PersistentMemory>&, StatusNode*, const FarProductContext&, FileAllocator&,
                       uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t) const override {
        ADD_FAILURE();
    }
    void mul_truncated(std::unique_ptr<PersistentMemory>&, StatusNode*, const FarProductContext&, FileAllocator&,
                       uint64_t, uint64_t, uint64_t, FarMemory&, uint64_t, uint64_t, FarMemory&, uint64_t,
                       uint64_t) const override {
        ADD_FAILURE();
    }
    SizedMultiplier* build_in_memory(void*, uint64_t, const ComputeContext&) const override {
        ADD_FAILURE();
        return nullptr;
    }

private:
    FarFigures f_;
};

}  // namespace kvp::test
