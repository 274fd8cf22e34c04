// The registry of the transform modules: each registered module has its
// index, the slot that every table holding one entry per module gives it,
// and every generic walk reaches it. A module of the tests' own is
// registered in a child process only, so the other tests see the program's.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/test_module.h"

namespace kvp {
namespace {

TEST(ModuleRegistry, IndexesFollowTheRegistrationAndRegisteringAgainChangesNothing) {
    const auto modules = transform_modules();
    ASSERT_FALSE(modules.empty());
    ASSERT_EQ(twiddle_modules().size(), modules.size());
    for (uint32_t i = 0; i < modules.size(); i++) {
        EXPECT_EQ(modules[i]->index(), i) << modules[i]->tag;
        EXPECT_EQ(twiddle_modules()[i], &modules[i]->sizing) << modules[i]->tag;
        EXPECT_EQ(modules[i]->sizing.tables, modules[i]->record_form) << modules[i]->tag;
    }
    register_transform_module(*modules[0]);
    EXPECT_EQ(transform_modules().size(), modules.size());
    EXPECT_EQ(modules[0]->index(), 0u);
}

// A MulSizer has one sizer per registered module, and placing its tables
// puts each module's at the set's slot of that module.
TEST(ModuleRegistry, EveryRegisteredModuleHasItsSizerAndItsPlaceInATableSet) {
    MulSizer sizer;
    ASSERT_EQ(sizer.modules.size(), transform_modules().size());
    for (const ModuleDescriptor* module : transform_modules()) {
        EXPECT_EQ(sizer.twiddle(*module).module, &module->sizing) << module->tag;
        EXPECT_EQ(sizer.twiddle(*module).limit, 0u) << module->tag;
        sizer.twiddle(*module).set_limit(uint64_t(1) << 22);
    }
    sizer.limit = uint64_t(1) << 22;
    TransformTableSet set;
    set.block.reset(aligned_malloc(sizer.bytes(), 64));
    unsigned char* cursor = static_cast<unsigned char*>(set.block.get());
    EXPECT_EQ(MulSizer::place_tables(set, cursor, sizer), cursor + sizer.bytes());
    for (const ModuleDescriptor* module : transform_modules()) {
        EXPECT_EQ(set.tables_of(*module), cursor) << module->tag;
        cursor += sizer.twiddle(*module).bytes();
    }
}

// Registered after the program's modules, the tests' module takes the next
// index and is found by the sizers, the table sets, the transforms and the
// algorithm objects.
TEST(ModuleRegistry, AModuleRegisteredLaterIsFoundByEveryGenericTable) {
    const uint64_t before = transform_modules().size();
    const test::ChildResult r = test::run_in_child([] {
        test::register_test_module();
        test::register_test_module();  // a second time changes nothing
        ModuleDescriptor& module = test::test_module;
        std::ostringstream out;
        out << "index " << module.index() << "\n";
        out << "modules " << transform_modules().size() << " " << twiddle_modules().size() << "\n";
        out << "last " << (transform_modules().back() == &module) << "\n";
        out << "rows " << module.sizing.default_rows.size() << " modes " << module.enabled_modes.size() << "\n";

        MulSizer sizer;
        sizer.twiddle(module).set_limit(uint64_t(1) << 20);
        sizer.limit = uint64_t(1) << 20;
        out << "sizers " << sizer.modules.size() << " own " << (sizer.twiddle(module).module == &module.sizing)
            << "\n";
        TransformTableSet set;
        set.block.reset(aligned_malloc(sizer.bytes(), 64));
        MulSizer::place_tables(set, set.block.get(), sizer);
        out << "placed " << (set.tables_of(module) == set.block.get()) << "\n";
        const TableRecord record = module_record_view(module, set.tables_of(module), 5, 1);
        out << "record " << record.p << " " << record.b << " " << record.has_levels << "\n";

        const NttTransform t = NttTransform::from_length(module, 200000, 1);
        out << "transform " << t.tag() << " " << t.params.p << " " << t.params.m << "\n";
        out << "drivers " << (registered_ntt_drivers(module) == nullptr) << "\n";

        const AlgorithmSlots slots = module_algorithm_slots(module);
        out << "algorithms " << slots.basic32->tag << " " << slots.basic64->tag << " " << (slots.swap32 != nullptr)
            << " " << (slots.swap64 != nullptr) << "\n";
        const NttSwapTransform far(module, t.params, uint64_t(1) << 30, 4096, 1);
        out << "far " << (far.module == &module) << "\n";
        std::fputs(out.str().c_str(), stdout);
        std::fflush(stdout);
    });
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::ostringstream want;
    want << "index " << before << "\n"
         << "modules " << before + 1 << " " << before + 1 << "\n"
         << "last 1\n"
         << "rows 10 modes 1\n"
         << "sizers " << before + 1 << " own 1\n"
         << "placed 1\n"
         << "record 5 1 1\n"
         << "transform T64 5 1\n"
         << "drivers 1\n"
         << "algorithms T64 T64 1 1\n"
         << "far 1\n";
    EXPECT_EQ(r.output, want.str());
}

}  // namespace
}  // namespace kvp
