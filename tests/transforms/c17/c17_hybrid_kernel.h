// The program's row kernel classes with the tests' reference classes in the
// slots they do not compute yet: C17HybridKernel runs slots 0, 4 and 5
// (forward, fused_square, fused_multiply) on the program's class and slots
// 1, 2, 3 and 6 on the reference class of the same length, so whole
// products run on the program's kernels wherever they can. The two meet
// only through spectra: the program's forward row (B's, in a product),
// which slot 5 reads, and packed rows of canonical values, which every slot
// that keeps one writes. C17HybridKernelScope installs one for every length
// the program has a class of and puts back what the table held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transforms/c17/c17_reference_kernel.h"

#ifdef KVP_TEST_C17_REFERENCE_KERNEL

#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"

namespace kvp::test {

class C17HybridKernel final : public C17Kernel {
public:
    C17HybridKernel(const C17Kernel* program, const C17Kernel* reference)
        : program_(*program), reference_(*reference) {}

    void forward(const C17Prime* prime, int64_t* row, const void* prefetch) const override {
        program_.forward(prime, row, prefetch);
    }
    void forward_f(const C17Prime* prime, int64_t* row, int64_t* spectrum) const override {
        reference_.forward_f(prime, row, spectrum);
    }
    void inverse_fsqr(const C17Prime* prime, int64_t* row, const int64_t* spectrum,
                      const void* prefetch) const override {
        reference_.inverse_fsqr(prime, row, spectrum, prefetch);
    }
    void inverse_fmul(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum_a,
                      const int64_t* spectrum_b, const void* prefetch_a, const void* prefetch_b) const override {
        reference_.inverse_fmul(prime, scratch, row, spectrum_a, spectrum_b, prefetch_a, prefetch_b);
    }
    void fused_square(const C17Prime* prime, int64_t* row, int64_t* keep, const void* prefetch) const override {
        program_.fused_square(prime, row, keep, prefetch);
    }
    void fused_multiply(const C17Prime* prime, int64_t* row_a, const int64_t* row_b, int64_t* keep,
                        const void* prefetch) const override {
        program_.fused_multiply(prime, row_a, row_b, keep, prefetch);
    }
    void mul_rf_x(const C17Prime* prime, int64_t* scratch, int64_t* row, const int64_t* spectrum,
                  const void* prefetch) const override {
        reference_.mul_rf_x(prime, scratch, row, spectrum, prefetch);
    }

private:
    const C17Kernel& program_;
    const C17Kernel& reference_;
};

// Whether the program has a class for m * 2^k points.
inline bool c17_program_has_class(int32_t m, int32_t k) {
    for (const C17ProgramKernel& each : c17_program_kernels())
        if (each.m == m && each.k == k) return true;
    return false;
}

// The lengths of the reference classes the program has no class for, as
// "32, 64 and 128"; empty when it has them all.
inline std::string c17_lengths_without_program_class() {
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < C17KernelScope::count; ++i)
        if (!c17_program_has_class(C17KernelScope::base(i), C17KernelScope::levels(i)))
            missing.push_back(uint32_t(C17KernelScope::base(i)) << C17KernelScope::levels(i));
    std::string text;
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) text += i + 1 == missing.size() ? " and " : ", ";
        text += std::to_string(missing[i]);
    }
    return text;
}

// A hybrid in the slot of every length the program has a class of; the
// other slots keep what they held. The entries replaced come back at its
// end.
class C17HybridKernelScope {
public:
    C17HybridKernelScope() {
        for (const C17ProgramKernel& each : c17_program_kernels()) {
            const C17Kernel* reference = c17_reference_kernel_of(each.m, each.k);
            if (reference == nullptr) continue;
            installed_.push_back(
                {each.m, each.k, std::make_unique<C17HybridKernel>(each.kernel(), reference), nullptr});
            Installed& last = installed_.back();
            last.previous = c17_install_kernel(last.m, last.k, last.kernel.get());
        }
    }
    ~C17HybridKernelScope() {
        for (auto it = installed_.rbegin(); it != installed_.rend(); ++it)
            c17_install_kernel(it->m, it->k, it->previous);
    }
    C17HybridKernelScope(const C17HybridKernelScope&) = delete;
    C17HybridKernelScope& operator=(const C17HybridKernelScope&) = delete;

    uint64_t lengths() const { return installed_.size(); }

private:
    struct Installed {
        int32_t m, k;
        std::unique_ptr<C17HybridKernel> kernel;
        const C17Kernel* previous;
    };
    std::vector<Installed> installed_;
};

}  // namespace kvp::test

#endif
