// Recorded CPUID answers of three machines, fed to the feature detection in
// place of the instructions. Leaves missing from a table read as zeros.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/system/cpuid.h"

namespace kvp::test {

class RecordedCpuid final : public CpuidSource {
public:
    RecordedCpuid() = default;

    // Sub-leaves only matter for leaf 7; other leaves are stored under 0.
    void set(uint32_t leaf, uint32_t subleaf, CpuidLeaf value);
    CpuidLeaf& at(uint32_t leaf, uint32_t subleaf = 0);
    void set_xcr0(uint64_t value) { xcr0_ = value; }

    CpuidLeaf leaf(uint32_t leaf, uint32_t subleaf) const override;
    uint64_t xcr0() const override;

    // How often XCR0 was asked for: the instruction faults without OSXSAVE.
    int xcr0_reads() const { return xcr0_reads_; }

private:
    std::map<std::pair<uint32_t, uint32_t>, CpuidLeaf> leaves_;
    uint64_t xcr0_ = 0;
    mutable int xcr0_reads_ = 0;
};

// A server part with AVX-512 up to FP16 and BF16.
RecordedCpuid intel_table();
// A desktop part with AVX-512 and BF16, SSE4a, no XOP or FMA4.
RecordedCpuid amd_table();
// An older part with AVX, FMA3, FMA4 and XOP but no AVX2, BMI2 or ADX.
RecordedCpuid no_avx2_table();

// Installs a table for the lifetime of the object.
class CpuidScope {
public:
    explicit CpuidScope(const CpuidSource& source) : previous_(set_cpuid_source(&source)) {}
    ~CpuidScope() { set_cpuid_source(previous_); }
    CpuidScope(const CpuidScope&) = delete;
    CpuidScope& operator=(const CpuidScope&) = delete;

private:
    const CpuidSource* previous_;
};

}  // namespace kvp::test
