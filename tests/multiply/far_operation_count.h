// Far products counted: a far algorithm object behind a wrapper whose far
// transforms count every operation they run, with the out-of-core passes of
// the transform that ran it and the product length it was built for, so that
// a test sees its far products went through that object's far transform and
// not only through its in-memory attempts ("M-Fast", "S-Fast"); asked to, the
// wrapper judges memory as if it had only its transforms' least (FarFit), so
// that every far product takes the far transform. The counts render as one
// line and are read back from it, for a run in a child process that reports
// them on its output. Header-only, without GoogleTest.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"

namespace kvp::test {

// What the counted far transforms of one family ran, both word sizes.
class FarOperationCount {
public:
    static constexpr uint32_t kMostPasses = 15;  // more passes count as this many

    // Called as every counted operation starts, before it runs (null: none).
    // Set before the products run.
    void (*on_operation)() = nullptr;

    void note(const SwapTransform& t) {
        if (on_operation != nullptr) on_operation();
        operations_.fetch_add(1, std::memory_order_relaxed);
        by_passes_[std::min(t.pass_count(), kMostPasses)].fetch_add(1, std::memory_order_relaxed);
        raise(longest_bits_, t.bits);
        lower(shortest_bits_, t.bits);
    }

    uint64_t operations() const { return operations_.load(std::memory_order_relaxed); }
    // The operations of transforms with at least `passes` out-of-core passes.
    uint64_t operations_with(uint32_t passes) const {
        uint64_t n = 0;
        for (uint32_t p = std::min(passes, kMostPasses); p <= kMostPasses; p++)
            n += by_passes_[p].load(std::memory_order_relaxed);
        return n;
    }
    uint32_t most_passes() const {
        for (uint32_t p = kMostPasses; p > 0; p--)
            if (by_passes_[p].load(std::memory_order_relaxed) != 0) return p;
        return 0;
    }
    // The product lengths, in bits, the counted transforms were built for;
    // 0 for none.
    uint64_t shortest_bits() const {
        const uint64_t bits = shortest_bits_.load(std::memory_order_relaxed);
        return bits == ~uint64_t(0) ? 0 : bits;
    }
    uint64_t longest_bits() const { return longest_bits_.load(std::memory_order_relaxed); }

    // One line, "[far operations <name>] operations 12 two-pass 8 most-passes 3 bits 4096..65536\n".
    std::string report(const char* name) const {
        char line[256];
        std::snprintf(line, sizeof line,
                      "\n[far operations %s] operations %" PRIu64 " two-pass %" PRIu64 " most-passes %" PRIu32
                      " bits %" PRIu64 "..%" PRIu64 "\n",
                      name, operations(), operations_with(2), most_passes(), shortest_bits(), longest_bits());
        return line;
    }

    // The figures of the last report of `name` in the text.
    struct Figures {
        uint64_t operations = 0;
        uint64_t two_pass = 0;
        uint32_t most_passes = 0;
        uint64_t shortest_bits = 0;
        uint64_t longest_bits = 0;
    };
    static std::optional<Figures> read(const std::string& text, const char* name) {
        const std::string head = std::string("[far operations ") + name + "] ";
        const size_t at = text.rfind(head);
        if (at == std::string::npos) return std::nullopt;
        Figures f;
        if (std::sscanf(text.c_str() + at + head.size(),
                        "operations %" SCNu64 " two-pass %" SCNu64 " most-passes %" SCNu32 " bits %" SCNu64
                        "..%" SCNu64,
                        &f.operations, &f.two_pass, &f.most_passes, &f.shortest_bits, &f.longest_bits) != 5)
            return std::nullopt;
        return f;
    }

private:
    static void raise(std::atomic<uint64_t>& at, uint64_t value) {
        uint64_t seen = at.load(std::memory_order_relaxed);
        while (seen < value && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }
    static void lower(std::atomic<uint64_t>& at, uint64_t value) {
        uint64_t seen = at.load(std::memory_order_relaxed);
        while (seen > value && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }

    std::atomic<uint64_t> operations_{0};
    std::array<std::atomic<uint64_t>, kMostPasses + 1> by_passes_{};
    std::atomic<uint64_t> shortest_bits_{~uint64_t(0)};
    std::atomic<uint64_t> longest_bits_{0};
};

// A far transform behind a count: it takes the inner transform's figures and
// hands every operation on, noting it first. The inner transform lives in a
// buffer of its own, so the wrapper fits a caller's MultiplierBuffer.
class CountingSwapTransform final : public SwapTransform {
public:
    CountingSwapTransform(std::unique_ptr<MultiplierBuffer> storage, SwapTransform* inner, FarOperationCount& count)
        : storage_(std::move(storage)), inner_(inner), count_(count) {
        bits = inner->bits;
        spectrum_bytes = inner->spectrum_bytes;
        scratch_bytes = inner->scratch_bytes;
        conv_bits = inner->conv_bits;
        tasks = inner->tasks;
    }
    ~CountingSwapTransform() override { inner_->~SwapTransform(); }
    CountingSwapTransform(const CountingSwapTransform&) = delete;
    CountingSwapTransform& operator=(const CountingSwapTransform&) = delete;

    const SwapTransform& inner() const { return *inner_; }
    const char* tag() const override { return inner_->tag(); }
    uint32_t pass_count() const override { return inner_->pass_count(); }

    void forward(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    void forward64(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset,
                   uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward64(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    void fsqr(StatusNode* node, const SwapScanContext& w, FarMemory& target, uint64_t target_offset,
              FarMemory& source, uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->fsqr(node, w, target, target_offset, source, source_offset);
    }
    void fmul(StatusNode* node, const SwapScanContext& w, FarMemory& target, uint64_t target_offset,
              FarMemory& other, uint64_t other_offset) const override {
        count_.note(*inner_);
        inner_->fmul(node, w, target, target_offset, other, other_offset);
    }
    void inverse(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset, uint64_t s,
                 FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        count_.note(*inner_);
        inner_->inverse(node, w, spectrum, spectrum_offset, s, destination, destination_offset, end);
    }
    void inverse64(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset,
                   uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        count_.note(*inner_);
        inner_->inverse64(node, w, spectrum, spectrum_offset, s, destination, destination_offset, end);
    }
    // Spectra of a counted and an uncounted transform meet as those of the
    // inner ones.
    bool same_parameters(const SwapTransform& other) const override {
        const auto* counted = dynamic_cast<const CountingSwapTransform*>(&other);
        return inner_->same_parameters(counted != nullptr ? *counted->inner_ : other);
    }
    void forward_cyclic(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset,
                        uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward_cyclic(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    void forward_cyclic64(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum, uint64_t spectrum_offset,
                          uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward_cyclic64(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    uint32_t inverse_cyclic(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum,
                            uint64_t spectrum_offset, FarMemory& destination,
                            uint64_t destination_offset) const override {
        count_.note(*inner_);
        return inner_->inverse_cyclic(node, w, spectrum, spectrum_offset, destination, destination_offset);
    }
    void forward_negacyclic(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum,
                            uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                            uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward_negacyclic(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    void forward_negacyclic64(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum,
                              uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                              uint64_t source_offset) const override {
        count_.note(*inner_);
        inner_->forward_negacyclic64(node, w, spectrum, spectrum_offset, length, source, source_offset);
    }
    uint32_t inverse_negacyclic(StatusNode* node, const SwapScanContext& w, FarMemory& spectrum,
                                uint64_t spectrum_offset, FarMemory& destination,
                                uint64_t destination_offset) const override {
        count_.note(*inner_);
        return inner_->inverse_negacyclic(node, w, spectrum, spectrum_offset, destination, destination_offset);
    }

private:
    std::unique_ptr<MultiplierBuffer> storage_;
    SwapTransform* inner_;
    FarOperationCount& count_;
};

// The far transform a counted one wraps, or the transform itself.
inline const SwapTransform& uncounted(const SwapTransform& t) {
    const auto* counted = dynamic_cast<const CountingSwapTransform*>(&t);
    return counted != nullptr ? counted->inner() : t;
}

static_assert(sizeof(CountingSwapTransform) <= multiplier_buffer_bytes);

// Whether the far algorithm class runs its squares and products on the
// shared path over its own build() (it declares neither), the path the
// counting wrapper below takes them on.
template <typename Algorithm, typename W>
inline constexpr bool far_products_on_shared_path =
    std::is_same_v<decltype(&Algorithm::sqr_truncated), decltype(&SwapAlgorithm<W>::sqr_truncated)> &&
    std::is_same_v<decltype(&Algorithm::mul_truncated), decltype(&SwapAlgorithm<W>::mul_truncated)>;

// How a counting object judges memory: by the request's budget, as the
// program does, or as if it had none beyond the least its far transforms
// take: its in-memory attempts ("M-Fast", "M-Small", "S-Fast") decline, the
// products that would ask it whether they fit in memory hear they do not, and
// its far transforms keep as few levels in memory as they can (a budget of
// 0), spreading the others over their out-of-core passes. So every far
// product of any length runs through the far transform. The transforms still
// run in the request's workspace; the far CRT product keeps the budget.
enum class FarFit { budget, least_memory };

// A far algorithm object behind a count: everything is handed to the inner
// object but its far transforms, which come behind a CountingSwapTransform,
// and its squares and products, which run the shared path (in-memory attempt,
// then the far transform of build()) on them. So the inner class must run
// them on that path too (far_products_on_shared_path). The far CRT product
// (mul_truncated_crt) builds the inner object's own transforms and goes
// uncounted.
template <typename W>
class CountingFarAlgorithm final : public SwapAlgorithm<W> {
public:
    CountingFarAlgorithm(const SwapAlgorithm<W>& inner, FarOperationCount& count, FarFit fit = FarFit::budget)
        : SwapAlgorithm<W>(inner.max_bits, inner.tag, inner.name, inner.version, inner.description),
          inner_(inner),
          count_(count),
          fit_(fit) {}

    void prepare_tables(MulSizer& sizer, uint64_t bits) const override { inner_.prepare_tables(sizer, bits); }
    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                          uint64_t tasks) const override {
        return inner_.memory_sizes(far_bytes, memory_bytes, length, far, tasks);
    }
    SwapTransform* build(void* buffer, const FarProductContext& request, uint64_t length) const override {
        auto storage = std::make_unique<MultiplierBuffer>();
        SwapTransform* inner = inner_.build(storage.get(), judged(request), length);
        return new (buffer) CountingSwapTransform(std::move(storage), inner, count_);
    }
    uint64_t product_bytes_alt(const FarProductContext& ctx, uint64_t length) const override {
        return inner_.product_bytes_alt(judged(ctx), length);
    }
    uint64_t product_bytes(const FarProductContext& ctx, uint64_t length) const override {
        return inner_.product_bytes(judged(ctx), length);
    }
    uint64_t scratch_bytes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                           uint64_t tasks) const override {
        return inner_.scratch_bytes(far_bytes, memory_bytes, length, far, tasks);
    }
    void mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status, const FarProductContext& ctx,
                           FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e, FarMemory& a,
                           uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                           uint64_t nb) const override {
        inner_.mul_truncated_crt(result, status, ctx, alloc, words, s, e, a, a_offset, na, b, b_offset, nb);
    }
    SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext& ctx) const override {
        return inner_.build_in_memory(buffer, length, ctx);
    }
    bool swap_try_sqr_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                FarMemory& in, uint64_t offset, uint64_t n) const override {
        if (fit_ == FarFit::least_memory) return false;
        return inner_.swap_try_sqr_in_memory(status, ctx, alloc, dest, D, s, e, in, offset, n);
    }
    bool swap_try_mul_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                                uint64_t nb) const override {
        if (fit_ == FarFit::least_memory) return false;
        return inner_.swap_try_mul_in_memory(status, ctx, alloc, dest, D, s, e, a, a_offset, na, b, b_offset, nb);
    }

private:
    // The request as this object judges its memory.
    FarProductContext judged(const FarProductContext& request) const {
        FarProductContext judged = request;
        if (fit_ == FarFit::least_memory) judged.memory_bytes = 0;
        return judged;
    }

    const SwapAlgorithm<W>& inner_;
    FarOperationCount& count_;
    FarFit fit_;
};

}  // namespace kvp::test
