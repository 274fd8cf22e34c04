// The "Basecase + Karatsuba" stress component: squares a generated operand
// with the 64-bit Karatsuba kernel and checks the product by its residue.
#pragma once

#include <cstdint>
#include <memory>

#include "stress/stress_runner.h"
#include "stress/stress_settings.h"

namespace kvp {

// Bytes of one instance for an n-word operand: operand (8n), product (16n)
// and, from the Karatsuba multiply threshold on, its scratch (16n + 8 times
// the level sum).
uint64_t bkt_stress_bytes(uint64_t n);

class BktStressComponent final : public StressComponent {
public:
    // Ends sized for a budget of 0: size 1, 24 bytes.
    explicit BktStressComponent(bool enabled);

    // Largest operand length up to the algorithm's limit (512 words) whose
    // bytes fit the budget; never below 1.
    void fit(uint64_t budget) override;
    // A BktStressRunner of `size` words over the block.
    std::unique_ptr<StressRunner> make_runner(void* block, uint64_t core) const override;
};

class BktStressRunner final : public StressRunner {
public:
    uint64_t n = 0;
    uint64_t core = 0;             // the worker's logical core, for the step hook
    uint64_t* operand = nullptr;   // block
    uint64_t* product = nullptr;   // block + n words
    uint64_t* scratch = nullptr;   // block + 3n words
    uint64_t operand_residue = 0;
    uint64_t expected_residue = 0;  // of the square

    // Fills the operand and keeps the residues; the block holds
    // bkt_stress_bytes(n) bytes, 8-byte aligned.
    BktStressRunner(uint64_t n, void* block, uint64_t core = 0);

    // Squares the operand into the product, hands the product to the step
    // hook and compares residues: {passed, n, 0}.
    StressResult run() override;
    // The comparison alone, over the product as it stands.
    StressResult check() const;
};

}  // namespace kvp
