// What a test of the 32-bit NTT's whole products holds while it runs: the
// program's kernel classes in their table and the program's passes, or the
// tests' scalar passes in their place (put back after it); and what such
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
#include "transforms/ntt32/ntt32_scalar_passes.h"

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
