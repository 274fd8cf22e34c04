/*
 * Runs one self-checking squaring inside a block of caller memory. The constructor carves up the
 * block, fills the operand and derives the residue its square must have; run squares the operand
 * through the multiplier, passes the product to the step hook and compares residues. The
 * multiplier, and the tables where the kind uses them, must be in place before run is called.
 */
#include "stress/transform_test_instance.h"

#include <stdexcept>

#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/residue.h"
#include "platform/parallel/parallel_framework.h"
#include "stress/transform_components.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {

namespace {

uint64_t instance_count(const TransformTestInstance& instance) {
    const uint64_t n = instance.n;
    switch (instance.kind) {
        case TestInstanceKind::hnt: return n;
        case TestInstanceKind::fft: return 64 * n;
        case TestInstanceKind::module: break;
    }
    // Reached by the module kind alone, the one whose module pointer is read here. The division
    // drops a remainder.
    return n / instance.module->stress.words_per_test;
}

// The context's table set: the "hnt" kind brings its own, every other kind a
// set of its tables alone in its module's place.
TransformTableSet* context_tables(const TransformTestInstance& instance, TransformTableSet& local) {
    // The result may point at local, so local has to outlive each use of the returned set.
    switch (instance.kind) {
        case TestInstanceKind::hnt: return instance.own_tables;
        case TestInstanceKind::fft: local.fft = instance.tables; break;
        case TestInstanceKind::module: local.tables_of(*instance.module) = instance.tables; break;
    }
    return &local;
}

}  // namespace

std::unique_ptr<TransformTestInstance> make_module_test_instance(const kvp::TransformComponent& component,
                                                                 void* block, uint64_t core) {
    if (!component.transform) throw std::logic_error("transform component without a size");
    // The instance gets a transform object of its own, because a later fit of the component
    // replaces the component's.
    auto transform = std::make_unique<NttTransform>(*component.transform);
    auto instance = std::make_unique<TransformTestInstance>(TestInstanceKind::module, component.size, block,
                                                            transform->spectrum_bytes, transform->work_bytes,
                                                            component.sizer.bytes());
    instance->module = component.module;
    instance->core = core;
    // The constructor has to run first, since it sets the tables address that the sizer fills.
    component.sizer.place(instance->tables);
    // The raw pointer is taken before the move and stays valid after it: moving a unique_ptr hands
    // over ownership and leaves the object where it is.
    instance->multiplier = transform.get();
    instance->own(std::move(transform));
    return instance;
}

TransformTestInstance::TransformTestInstance(TestInstanceKind kind, uint64_t n, void* block, uint64_t spectrum_bytes,
                                             uint64_t work_bytes, uint64_t table_bytes)
    : kind(kind), n(n) {
    // With spectra of 4096 bytes, 1024 of work, 512 of tables and n = 100, the areas start at 0,
    // 4096, 8192, 9216 and 9728, the product at 10528, and the block ends at 12128.
    unsigned char* p = static_cast<unsigned char*>(block);
    spectrum1 = p;
    spectrum2 = p + spectrum_bytes;
    work = p + 2 * spectrum_bytes;
    tables = p + 2 * spectrum_bytes + work_bytes;
    operand = reinterpret_cast<uint64_t*>(p + 2 * spectrum_bytes + work_bytes + table_bytes);
    product = operand + n;
    operand_residue = fill_random_words(operand, n, 0);
    // The residue of a square is the square of the residue, so the expected value is known without
    // a second long multiplication.
    expected_residue = operand_residue;
    residue_mul(expected_residue, operand_residue);
}

TransformTestInstance::~TransformTestInstance() = default;

void TransformTestInstance::own(std::unique_ptr<NttTransform> transform) { transform_ = std::move(transform); }

void TransformTestInstance::own(std::unique_ptr<SizedMultiplier> multiplier) {
    owned_multiplier_ = std::move(multiplier);
}

void TransformTestInstance::own(std::unique_ptr<TransformTableSet> tables) {
    owned_tables_ = std::move(tables);
    own_tables = owned_tables_.get();
}

kvp::StressResult TransformTestInstance::run() { return run_transform_test_instance(*this); }

kvp::StressResult run_transform_test_instance(TransformTestInstance& instance) {
    SequentialParallelizer parallelizer;
    TransformTableSet local;
    const TransformContext ctx{1, &parallelizer, nullptr, context_tables(instance, local)};
    const uint64_t n = instance.n;
    if (instance.kind == TestInstanceKind::hnt || instance.kind == TestInstanceKind::fft) {
        instance.multiplier->mul_rr_xx(ctx, instance.work, instance.product, 0, 2 * n, instance.spectrum1,
                                       instance.operand, n, instance.spectrum2, instance.operand, n);
    } else {
        // The same memory read as 32-bit words.
        const uint32_t* operand = reinterpret_cast<const uint32_t*>(instance.operand);
        // Lengths double with the halved word size: for n = 1000 the operand is 2000 and the
        // product 4000 words of 32 bits.
        instance.multiplier->mul_rr_xx(ctx, instance.work, reinterpret_cast<uint32_t*>(instance.product), 0, 4 * n,
                                       instance.spectrum1, operand, 2 * n, instance.spectrum2, operand, 2 * n);
    }
    // The hook comes before the check, so the residue is taken over the product as the hook leaves
    // it.
    stress_before_check(instance.core, instance.product, 2 * n * sizeof(uint64_t));
    return check_transform_test_instance(instance);
}

kvp::StressResult check_transform_test_instance(const TransformTestInstance& instance) {
    const uint64_t actual = hash_words(0, instance.product, 2 * instance.n);
    // Both sides are brought to canonical form first, as one residue can have more than one
    // representation. A mismatch is reported through passed and raises no exception.
    const bool passed = residue_canonical(actual) == residue_canonical(instance.expected_residue);
    return kvp::StressResult{passed, instance_count(instance), 0};
}

}  // namespace kvp
