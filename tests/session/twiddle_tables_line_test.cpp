// The twiddle tables a session plans hold the tables of the modules the
// product tables route its products to and nothing of any other module: a
// module no table routes to adds no byte to the "Twiddle Tables" line of a
// run or to a swap plan, however large its own tables are.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "multiply/algorithm_table.h"
#include "multiply/table_sizers.h"
#include "multiply/twiddle_sizer.h"
#include "platform/memory/memory_allocator.h"
#include "session/normal_float_session.h"
#include "support/console_capture.h"
#include "swap_session_fixture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt/module_algorithm.h"

namespace kvp {
namespace {

// Tables of a module's own that would be hard to miss: 48 MiB once a sizer
// has a limit, and a build that is noted.
constexpr uint64_t kLoudTableBytes = uint64_t(48) << 20;
bool loud_tables_built = false;

const TwiddleTables kLoudTables{
    [](const TwiddleSizer& sizer) -> uint64_t { return sizer.limit == 0 ? 0 : kLoudTableBytes; },
    [](const TwiddleSizer&, void*, void*) { loud_tables_built = true; },
};

// Code 17 with the loud tables until the scope ends.
class LoudC17Tables {
public:
    LoudC17Tables() : previous_(c17_module.sizing.tables) {
        c17_module.sizing.tables = &kLoudTables;
        loud_tables_built = false;
    }
    ~LoudC17Tables() { c17_module.sizing.tables = previous_; }
    LoudC17Tables(const LoudC17Tables&) = delete;
    LoudC17Tables& operator=(const LoudC17Tables&) = delete;

private:
    const TwiddleTables* previous_;
};

// The "Twiddle Tables...  " line of an in-memory Pi run to `digits`, without
// its end of line.
std::string twiddle_tables_line(uint64_t digits) {
    auto session = std::make_unique<NormalFloatSessionB>(test::swap_seed, SharedSlot<ParallelConfig>{},
                                                         SharedSlot<MemoryAllocator>{});
    ComputationSettings& settings = session->settings();
    settings.constant_id = constant_pi;
    settings.constant = make_default_constant(constant_pi);
    settings.output = std::make_unique<NoDigitOutput>();
    settings.size = ComputeSize::from_decimal(digits, false);
    session->refresh();
    session->plan_constant_memory();
    // The heap's regions are as large as asked: the line shows the bytes.
    session->allocator_slot() = std::make_unique<MallocAllocator>();
    test::ConsoleCapture capture({}, false);
    try {
        session->run_computation(nullptr);
    } catch (const StringException& e) {
        ADD_FAILURE() << e.get_typename() << ": " << e.message;
    }
    const std::string console = capture.output();
    const std::string head = "Twiddle Tables...  ";
    const size_t at = console.find(head);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no line in: " << console;
        return {};
    }
    return console.substr(at, console.find('\n', at) - at);
}

struct LineCase {
    uint64_t digits;
    const char* line;
};

// Taken while Code 17's records were headers alone: the FFT's tables only,
// then the Vector Transform's beside them, each in its guarded region.
const LineCase kLines[] = {
    {10000, "Twiddle Tables...   214 KiB  (spread: ?)"},
    {300000, "Twiddle Tables...  13.3 MiB  (spread: ?)"},
};

// The region of the tables of a swap plan of Pi to a million digits, the
// in-memory and the far-memory tables in one layout, taken at the same time.
constexpr uint64_t kSwapPlanDigits = 1000000;
constexpr uint64_t kSwapPlanTableBytes = 14173512;

TEST(TwiddleTablesLine, ARunShowsTheTablesOfTheRoutedModules) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(twiddle_tables_line(c.digits), c.line);
    }
    EXPECT_EQ(test::pi_swap_session(kSwapPlanDigits, "digits")->table_memory, kSwapPlanTableBytes);
}

// The same figures with Code 17's tables grown loud: no product table routes
// to it, so neither the run's line nor the swap plan moves, and the run
// builds none of its tables. The loud tables do count once a sizer is raised
// for the module, as its own algorithm object raises it.
TEST(TwiddleTablesLine, AModuleNoTableRoutesToAddsNothing) {
    register_multiplication_algorithms();
    const LoudC17Tables loud;
    MulSizer raised;
    module_algorithm_slots(c17_module).basic64->prepare_tables(raised, uint64_t(1) << 24);
    EXPECT_GE(raised.bytes(), kLoudTableBytes);

    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(twiddle_tables_line(c.digits), c.line);
    }
    EXPECT_FALSE(loud_tables_built);
    EXPECT_EQ(test::pi_swap_session(kSwapPlanDigits, "digits")->table_memory, kSwapPlanTableBytes);
    EXPECT_EQ(acquire_shared_mul_tables(uint64_t(1) << 24).tables_of(c17_module), nullptr);
}

}  // namespace
}  // namespace kvp
