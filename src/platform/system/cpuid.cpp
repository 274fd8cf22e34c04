/*
 * Routes CPUID and XCR0 reads through one atomic source pointer, falling back to the processor's
 * own instructions when none is installed. Each read looks up the pointer anew, so a swap takes
 * effect from the next call.
 */
#include "platform/system/cpuid.h"

#include <cpuid.h>

#include <atomic>

namespace kvp {

namespace {

class HardwareCpuid final : public CpuidSource {
public:
    CpuidLeaf leaf(uint32_t leaf, uint32_t subleaf) const override {
        CpuidLeaf out;
        __cpuid_count(leaf, subleaf, out.eax, out.ebx, out.ecx, out.edx);
        return out;
    }

    uint64_t xcr0() const override {
        // Plain asm rather than the intrinsic, which would need -mxsave for
        // the whole file.
        uint32_t low = 0;
        uint32_t high = 0;
        // ECX = 0 selects XCR0; the instruction returns it split over EDX (high half) and EAX (low
        // half).
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (static_cast<uint64_t>(high) << 32) | low;
    }
};

// Null means the instructions; constant-initialised, so usable during
// static initialisation.
std::atomic<const CpuidSource*> installed_source{nullptr};

const CpuidSource& current_source() {
    // Pairs with the release in set_cpuid_source, so a source filled in before its installation is
    // seen complete here.
    const CpuidSource* source = installed_source.load(std::memory_order_acquire);
    return source != nullptr ? *source : hardware_cpuid();
}

}  // namespace

const CpuidSource& hardware_cpuid() {
    static const HardwareCpuid hardware;
    return hardware;
}

const CpuidSource* set_cpuid_source(const CpuidSource* source) {
    const CpuidSource* previous = installed_source.exchange(source, std::memory_order_acq_rel);
    // Never null, so a caller can hand the result straight back to restore the earlier state.
    return previous != nullptr ? previous : &hardware_cpuid();
}

CpuidLeaf cpuid(uint32_t leaf, uint32_t subleaf) {
    return current_source().leaf(leaf, subleaf);
}

uint64_t read_xcr0() {
    return current_source().xcr0();
}

}  // namespace kvp
