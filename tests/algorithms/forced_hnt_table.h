// Products forced through the Hybrid NTT, for the tests and the benchmarks,
// the start-up tables left as they are: while a ForcedHntTable lives, the
// products of both word sizes run on basecase/Karatsuba up to the start-up
// tables' BKT row and on the HNT objects above it, behind a wrapper that
// counts the multipliers they build (so a test sees its products did not end
// up elsewhere), and the program-wide table set holds the FFT blocks every
// element product up to the largest product asked for needs (a set of the
// scope's own in place of the program-wide one while the scope lives).
// Asked to, it forces the far products of both word sizes too, onto the HNT's
// far objects for every length, counted (ForcedFarTables).
// Header-only, without GoogleTest: the benchmarks include it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "algorithms/forced_module_table.h"
#include "algorithms/transform_tables.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/product_table_scope.h"
#include "multiply/table_sizers.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_swap.h"

namespace kvp::test {

// The HNT object of W behind a count of the multipliers it builds.
template <typename W>
class CountingHnt final : public TransformAlgorithm<W> {
public:
    CountingHnt() : TransformAlgorithm<W>(inner().max_bits, inner().tag, inner().name, inner().version,
                                          inner().description) {}

    uint64_t builds() const { return builds_.load(std::memory_order_relaxed); }

    void prepare_tables(MulSizer& sizer, uint64_t bits) const override { inner().prepare_tables(sizer, bits); }
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return inner().memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        builds_.fetch_add(1, std::memory_order_relaxed);
        return inner().build(buffer, length, tasks);
    }

private:
    static const HybridNttAlgorithm<W>& inner() { return hybrid_ntt_algorithm<W>(); }
    mutable std::atomic<uint64_t> builds_{0};
};

class ForcedHntTable {
public:
    // Builds a table set laid out as the shared one for products of up to
    // `largest_product_bits` that also holds the HNT's FFT blocks, puts it in
    // place of the shared set, makes sure it holds FFT tables
    // (std::logic_error when not), then puts the forced tables in place, the
    // far ones too when asked.
    explicit ForcedHntTable(uint64_t largest_product_bits, FarProducts far = FarProducts::as_they_are)
        : own_(make_shared_mul_tables_with(hybrid_ntt_algorithm<uint32_t>(), largest_product_bits)),
          shared_(*own_),
          forced_("HNT", hnt32_, hnt64_) {
        if (own_->fft == nullptr) throw std::logic_error("The shared tables hold no FFT blocks for the HNT.");
        if (far == FarProducts::as_they_are) return;
        static_assert(far_products_on_shared_path<HybridNttSwapAlgorithm<uint32_t>, uint32_t> &&
                      far_products_on_shared_path<HybridNttSwapAlgorithm<uint64_t>, uint64_t>);
        far_.emplace(hybrid_ntt_swap_algorithm<uint32_t>(), hybrid_ntt_swap_algorithm<uint64_t>(), far_fit(far));
    }
    ForcedHntTable(const ForcedHntTable&) = delete;
    ForcedHntTable& operator=(const ForcedHntTable&) = delete;

    // The set put in place, for a ComputeContext of the caller's.
    TransformTableSet& tables() const { return *own_; }
    // HNT multipliers built under the scope, both word sizes.
    uint64_t builds() const { return hnt32_.builds() + hnt64_.builds(); }
    // What the HNT's far transforms ran under the scope; null when the far
    // products were left as they are.
    FarOperationCount* far_operations() { return far_ ? &far_->count() : nullptr; }
    template <typename W>
    const AlgorithmTable& table() const {
        return forced_.table<W>();
    }

private:
    // Built before the forced tables are in place: a set built under them
    // would lack the start-up tables' own.
    std::unique_ptr<TransformTableSet> own_;
    SharedMulTablesScope shared_;
    CountingHnt<uint32_t> hnt32_;
    CountingHnt<uint64_t> hnt64_;
    ForcedTableScopes forced_;
    std::optional<ForcedFarTables> far_;
};

}  // namespace kvp::test
