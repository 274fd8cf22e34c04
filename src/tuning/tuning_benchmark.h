// The timing loop of the tuning and length benchmarks: w instances of one
// product run side by side for a set time, and the result is the seconds per
// product for the whole machine.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;

// One instance's product, as the benchmark sees it. The benchmark knows
// nothing of transforms: it lays out the region and calls multiply.
class TuningProduct {
public:
    virtual ~TuningProduct() = default;

    virtual uint64_t length_bits() const = 0;     // product length
    virtual uint64_t spectrum_bytes() const = 0;  // one spectrum, a multiple of 64
    virtual uint64_t work_bytes() const = 0;      // a multiple of 64

    // 64-bit words of one operand: floor(length / 128), at least 1.
    uint64_t operand_words() const;
    // work + 2 * spectrum + 8 * floor(length / 64): one instance's share.
    uint64_t instance_bytes() const;

    // operands[0 .. n) times operands[n .. 2n) into operands[0 .. 2n), with n
    // = operand_words() and `tasks` tasks on the parallelizer. The operands
    // are turned into spectra before the product is written over them.
    virtual void multiply(uint64_t tasks, Parallelizer& parallelizer, void* work, void* spectrum1,
                          void* spectrum2, uint64_t* operands) const = 0;
};

// Region layout: w work areas, then 2w spectra, then w operand areas of
// 2 * operand_words() words. Fills every instance's operands with the test
// pattern, runs the w instances at once on the parallelizer (D tasks each),
// each repeating its product in batches of floor(1,000,000 / length) + 1
// until `seconds` have passed (at least one batch, so 0 seconds runs one),
// and returns (sum of the instances' wall times / w) / (sum of their
// product counts). The first failure of an instance is raised again after
// all have ended. The caller checks that the region holds w instance shares.
double tuning_benchmark(uint64_t instances, uint64_t tasks, const TuningProduct& product,
                        Parallelizer& parallelizer, void* region, double seconds);

}  // namespace kvp
