// The CPUID and XGETBV instructions behind a replaceable source, so that the
// feature detection can be fed recorded tables of other processors.
#pragma once

#include <cstdint>

namespace kvp {

struct CpuidLeaf {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    virtual CpuidLeaf leaf(uint32_t leaf, uint32_t subleaf) const = 0;
    // Extended control register 0. Only asked for after leaf 1 has reported
    // OSXSAVE: the instruction faults without it.
    virtual uint64_t xcr0() const = 0;
};

// The instructions themselves.
const CpuidSource& hardware_cpuid();

// Installs `source` (null restores the instructions) and returns the previous
// one. The source must outlive its installation.
const CpuidSource* set_cpuid_source(const CpuidSource* source);

// Through the installed source.
CpuidLeaf cpuid(uint32_t leaf, uint32_t subleaf = 0);
uint64_t read_xcr0();

}  // namespace kvp
