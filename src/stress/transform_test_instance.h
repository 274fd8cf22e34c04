// Test instances of the transform stress components: an operand of n 64-bit
// words with known residues, squared through a transform's sized multiplier
// in the instance's own block and checked by the residue of the product.
#pragma once

#include <cstdint>
#include <memory>

#include "stress/stress_runner.h"

namespace kvp {
class TransformComponent;
}

namespace kvp {

class SizedMultiplier;
class NttTransform;
class TransformTableSet;
struct ModuleDescriptor;

// What differs between the kinds: word form, table set and reported count.
// An integer module's instance runs its NttTransform.
enum class TestInstanceKind : uint8_t { hnt, fft, module };

class TransformTestInstance final : public kvp::StressRunner {
public:
    TestInstanceKind kind;
    const ModuleDescriptor* module = nullptr;  // the "module" kind's
    uint64_t n;  // operand length in 64-bit words
    uint64_t core = 0;  // the worker's logical core, for the step hook
    // Block layout: [spectrum 1 | spectrum 2 | work | tables | n operand
    // words | 2n product words].
    void* spectrum1 = nullptr;
    void* spectrum2 = nullptr;
    void* work = nullptr;
    void* tables = nullptr;  // the placed tables of the kind's module
    uint64_t* operand = nullptr;
    uint64_t* product = nullptr;
    uint64_t operand_residue = 0;
    uint64_t expected_residue = 0;  // of the square
    SizedMultiplier* multiplier = nullptr;
    // The "hnt" kind's own set: its tables lie in the block's tables area.
    TransformTableSet* own_tables = nullptr;

    // Lays the block out, fills the operand with the test pattern and keeps
    // its residue and that of its square. The multiplier is set afterwards.
    TransformTestInstance(TestInstanceKind kind, uint64_t n, void* block, uint64_t spectrum_bytes,
                          uint64_t work_bytes, uint64_t table_bytes);
    ~TransformTestInstance() override;

    // Keeps the multiplier's owner alive with the instance.
    void own(std::unique_ptr<NttTransform> transform);
    void own(std::unique_ptr<SizedMultiplier> multiplier);
    // Keeps the set and makes it own_tables.
    void own(std::unique_ptr<TransformTableSet> tables);

    kvp::StressResult run() override;

private:
    std::unique_ptr<NttTransform> transform_;
    std::unique_ptr<SizedMultiplier> owned_multiplier_;
    std::unique_ptr<TransformTableSet> owned_tables_;
};

// The square of the operand into the product through the instance's
// multiplier, with a one-task context on this thread's stack, the product to
// the step hook, then the residue comparison: {passed, count, 0}; count n for "hnt", 64n for "fft",
// n divided by the module's words per test for "module".
kvp::StressResult run_transform_test_instance(TransformTestInstance& instance);
// The residue comparison alone, over the product as it stands.
kvp::StressResult check_transform_test_instance(const TransformTestInstance& instance);

// The component's test over a block of at least its bytes: the sizer's tables
// placed, a transform of the component's parameter set with one task, the
// worker's core kept for the step hook.
std::unique_ptr<TransformTestInstance> make_module_test_instance(const kvp::TransformComponent& component,
                                                                 void* block, uint64_t core = 0);

}  // namespace kvp
