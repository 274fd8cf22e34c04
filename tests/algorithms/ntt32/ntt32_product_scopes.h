// What a test of the 32-bit NTT's whole products holds while it runs: the
// program's kernel classes in their table or the tests' scalar classes over
// them, and the program's passes, or the tests' scalar passes in their place
// (put back after it); what the products need to run at all; and what such
// products still wait for, found by running one split product and one
// negacyclic one, so that a test skips until the pass layers run them.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_scalar_kernels.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/table_records.h"

namespace kvp::test {

#ifdef KVP_TEST_NTT32_PASS_SET
using Ntt32Passes = Ntt32PassScope;
#else
struct Ntt32Passes {};
#endif

// Whose passes the pass layers run: the program's, or the tests' scalar
// oracles.
enum class Ntt32PassChoice { program, scalar };

inline const char* ntt32_pass_choice_name(Ntt32PassChoice c) {
    return c == Ntt32PassChoice::program ? "ProgramPasses" : "ScalarPasses";
}

// The program's kernel classes built, and the chosen passes in place.
struct Ntt32ProductScopes {
    explicit Ntt32ProductScopes(Ntt32PassChoice choice = Ntt32PassChoice::program) {
        ntt32_build_kernel_table();
        if (choice == Ntt32PassChoice::scalar) passes.emplace();
    }
    std::optional<Ntt32Passes> passes;
};

// The kernel classes a test runs on: the program's own, through its table as
// built, or the tests' scalar classes installed over them.
enum class Ntt32Kernels { program, scalar };
inline std::string kernels_name(Ntt32Kernels k) {
    return k == Ntt32Kernels::program ? "ProgramKernels" : "ScalarKernels";
}

// What the products wait for while it is missing; empty when all is there.
inline std::string ntt32_missing_piece(Ntt32Kernels kernels) {
    if (ntt32_module.drivers == nullptr) return "32-bit NTT drivers";
    // Header records only: no prime records to run on.
    if (ntt32_module.record_form == &shared_record_form) return "32-bit NTT tables";
    const ParamRecord r = hinted_record(ntt32_module, 3, 1, 6, 4);
    const BuiltTables tables(ntt32_module, r);
    const void* block = tables.set.tables_of(ntt32_module);
    if (block == nullptr || block == ntt32_module.records ||
        module_record_view(ntt32_module, block, 3, 1).tables == nullptr)
        return "32-bit NTT tables";
    if (kernels == Ntt32Kernels::program) {
        ntt32_build_kernel_table();
        if (ntt32_kernel(1, 6) == nullptr) return "32-bit NTT kernel classes";
        return "";
    }
#ifndef KVP_TEST_NTT32_KERNEL_TABLE
    return "32-bit NTT test kernel classes";
#else
    return "";
#endif
}

#ifdef KVP_TEST_NTT32_KERNEL_TABLE
using Ntt32KernelChoiceScope = Ntt32KernelScope;
#else
struct Ntt32KernelChoiceScope {};
#endif

// Whether the call raises the family's "not available yet".
template <typename Call>
bool ntt32_not_available(Call&& call) {
    try {
        call();
    } catch (const NotAvailableException& e) {
        if (e.message == "32-bit NTT is not available yet.") return true;
        throw;
    }
    return false;
}

// What the split and negacyclic products wait for; empty when they run.
inline std::string ntt32_split_products_missing() {
#ifndef KVP_TEST_NTT32_PASS_SET
    return "the tests' 32-bit NTT passes";
#else
    static const std::string missing = [] {
        if (ntt32_module.drivers == nullptr) return std::string("the 32-bit NTT's drivers");
        const Ntt32ProductScopes scopes;
        if (ntt32_kernel(1, 6) == nullptr) return std::string("the 32-bit NTT's kernel classes");
        std::mt19937_64 rng(3290);
        // Five outer levels where the row bodies take four: the split path
        // on two tasks.
        ParamRecord deep = hinted_record(ntt32_module, 4, 1, 6, 4);
        deep.k += 1;
        NttTransform t(ntt32_module, deep, 2);
        ProductRun runs(t, 2, &shared_parallelizer());
        const uint64_t F = t.bits / 32;
        const std::vector<uint32_t> a = random_words<uint32_t>(rng, F / 2, 0);
        if (ntt32_not_available([&] { runs.run(Form::sqr_r_x, a, a, 0, F); }))
            return std::string("the 32-bit NTT's pass layers");
        // The negacyclic half on a row the row bodies hold.
        const ParamRecord direct = hinted_record(ntt32_module, 4, 1, 6, 4);
        NttTransform h(ntt32_module, direct, 1);
        BuiltTables tables(ntt32_module, make_param_record(ntt32_module, 4, 1, direct.k + 1, 6, 4, 8));
        const TransformContext ctx{1, &shared_parallelizer(), nullptr, &tables.set};
        Buffer scratch(h.work_bytes), w(h.spectrum_bytes);
        const std::vector<uint32_t> b = random_words<uint32_t>(rng, h.conv_bits / 32, 0);
        if (ntt32_not_available([&] { h.forward_negacyclic(ctx, scratch.p, w.p, b.data(), b.size()); }))
            return std::string("the 32-bit NTT's negacyclic transform");
        return std::string();
    }();
    return missing;
#endif
}

}  // namespace kvp::test
