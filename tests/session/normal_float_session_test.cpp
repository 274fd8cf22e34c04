// The size, precision and settings operations of the sessions: the size
// setters' limits, the clip of a requested size with its warnings, and the
// planning that follows every change.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "config/config_test_util.h"
#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "digits/output/output_stage.h"
#include "multiply/algorithm_table.h"
#include "session/driver_steps.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "support/console_capture.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::Failure;
using test::failure_of;

// Sessions built from this seed count as one run, which set() requires before it copies settings
// between them.
constexpr uint64_t kSessionSeed = 0x5eed;
constexpr uint64_t kLimit = constant_max_digits;

// The colour sequences are part of the expected text, so a search for it fails if the message is
// right but its colours have changed.
std::string warning(const std::string& text) {
    const std::string white(Console::color_sequence('w'));
    return white + "Warning: " + std::string(Console::color_sequence('Y')) + text + white + "\n";
}

// A session object of the in-memory session with the size entry replaced.
std::unique_ptr<Object> session_object(int64_t decimal_digits, bool hex) {
    // The entries come from a real session, so the object stays complete when a session gains new
    // ones. Only the size is made by hand, which lets a test request a size that the setters would
    // refuse.
    NormalFloatSessionB session(kSessionSeed, {}, {});
    auto object = session.to_config();
    auto size = Object::create();
    size->add_integer("DecimalDigits", decimal_digits);
    size->add_bool("EnableHexDigits", hex);
    auto result = Object::create();
    for (const ObjectEntry* entry : object->entries()) {
        // The new size is moved into place, which works for one "ComputeSize" entry only; a second
        // would receive a null pointer. Other nodes are cloned because the source object still
        // owns them.
        result->add_node(entry->key, entry->key == "ComputeSize" ? std::move(size) : entry->node->clone());
    }
    return result;
}

void expect_size(const ComputeSize& size, uint64_t words, uint64_t dec, uint64_t hex) {
    EXPECT_EQ(size.words, words);
    EXPECT_EQ(size.decimal_digits, dec);
    EXPECT_EQ(size.hex_digits, hex);
}

// Below the minimum a size is raised with a warning; beyond the largest digit
// count of any constant a settings file is refused before any session exists.
TEST(SessionSize, RequestedSizesOutsideTheLimitsAreClippedOrRefused) {
    struct Case {
        int64_t requested;
        bool hex;
        const char* warning;  // null: none
        ComputeSize size;
    };
    const Case cases[] = {
        {50, true, "Precision below minimum. Adjusting to minimum.", {8, 100, 84}},
        // A clip turns hexadecimal digits on again.
        {50, false, "Precision below minimum. Adjusting to minimum.", {8, 100, 84}},
        {100, false, nullptr, {8, 100, 0}},
        {static_cast<int64_t>(kLimit), false, nullptr, ComputeSize::from_decimal(kLimit, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // The object is built before the capture starts, so output from the helper's own session
        // cannot get into the text searched below.
        auto object = session_object(c.requested, c.hex);
        ConsoleCapture capture({}, true);
        NormalFloatSessionB session(*object, kSessionSeed, {}, {});
        expect_size(session.settings().size, c.size.words, c.size.decimal_digits, c.size.hex_digits);
        // The working precision: 100 guard digits more, never limited.
        const ComputeSize precision = ComputeSize::from_decimal(c.size.decimal_digits + 100, true);
        expect_size(session.precision, precision.words, precision.decimal_digits, precision.hex_digits);
        EXPECT_EQ(session.settings().constant->precision_words, precision.words);
        const std::string output = capture.output();
        // Both directions are checked: a clipped size must give its exact warning, and an accepted
        // size must give no warning at all.
        if (c.warning != nullptr) {
            EXPECT_NE(output.find(warning(c.warning)), std::string::npos) << output;
        } else {
            EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
        }
    }
    // Traced through: 50 requested digits are raised to the minimum of 100, and the 100 guard
    // digits make 200.
    NormalFloatSessionB fifty(*session_object(50, true), kSessionSeed, {}, {});
    EXPECT_EQ(fifty.precision.decimal_digits, 200u);

    // One digit past the limit throws while the session is being built from the object. It isn't
    // clipped the way a small size is, so no warning may appear either.
    auto above = session_object(static_cast<int64_t>(kLimit) + 1, true);
    ConsoleCapture capture({}, true);
    const test::Failure failure = test::failure_of([&] { NormalFloatSessionB session(*above, kSessionSeed, {}, {}); });
    EXPECT_EQ(failure.message, "DecimalDigits must be between 0 and 1,000,000,000,000,050.");
    EXPECT_EQ(capture.output().find("Warning"), std::string::npos);
}

TEST(SessionSize, SettersCheckTheRangeAndLeaveTheSizeOnFailure) {
    NormalFloatSessionB session(kSessionSeed, {}, {});
    // A hexadecimal digit carries about 1.20412 decimal ones, so 1000 decimal digits need 1000 /
    // 1.20412 = 830.48, rounded up to 831.
    session.set_decimal_digits(1000);
    expect_size(session.settings().size, 54, 1000, 831);
    EXPECT_EQ(session.precision.decimal_digits, 1100u);
    ASSERT_NE(session.prepared, nullptr);
    // The pointer refers to the algorithm the session itself owns, so it is valid only as long as
    // that algorithm is.
    EXPECT_EQ(session.prepared, session.algorithm.get());
    ASSERT_NE(session.output_stage, nullptr);
    // The stage holds both counts: the 1000 digits to be written and the 1100 computed, guard
    // digits included.
    EXPECT_EQ(session.output_stage->dec_digits, 1000u);
    EXPECT_EQ(session.output_stage->compute_digits, 1100u);

    struct Case {
        // A pointer to member lets one table drive both setters; the loop calls it on the session
        // with (session.*c.set)(c.n).
        void (NormalFloatSession::*set)(uint64_t);
        uint64_t n;
        const char* message;
    };
    const Case cases[] = {
        {&NormalFloatSession::set_decimal_digits, 99, "Computation size must be at least 100 decimal digits."},
        {&NormalFloatSession::set_decimal_digits, kLimit + 1,
         "Computation size cannot be larger than 1,000,000,000,000,050 decimal digits."},
        // 83 hexadecimal digits carry 99 decimal ones; the bounds count those,
        // and a hexadecimal request is told the hexadecimal bound: 84 carry
        // 101 decimal digits, 830,482,023,721,882 carry 1,000,000,000,000,049
        // and one more 1,000,000,000,000,051.
        {&NormalFloatSession::set_hex_digits, 83,
         "Computation size must be at least 100 decimal digits.\n"
         "83 hexadecimal digits carry 99 decimal digits; the least hexadecimal size is 84."},
        {&NormalFloatSession::set_hex_digits, kLimit,
         "Computation size cannot be larger than 1,000,000,000,000,050 decimal digits.\n"
         "1,000,000,000,000,050 hexadecimal digits carry 1,204,119,982,655,984 decimal digits; the largest "
         "hexadecimal size is 830,482,023,721,882."},
        {&NormalFloatSession::set_hex_digits, 830482023721883,
         "Computation size cannot be larger than 1,000,000,000,000,050 decimal digits.\n"
         "830,482,023,721,883 hexadecimal digits carry 1,000,000,000,000,051 decimal digits; the largest "
         "hexadecimal size is 830,482,023,721,882."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const Failure failure = failure_of([&] { (session.*c.set)(c.n); });
        EXPECT_EQ(failure.type, "InvalidParametersException");
        EXPECT_EQ(failure.message, c.message);
        // The size is still the one set at the top of the test, so a setter has to check its
        // argument before it stores anything. This also keeps the cases independent of their
        // order.
        expect_size(session.settings().size, 54, 1000, 831);
    }

    // 0 hexadecimal digits only turn them off.
    session.set_hex_digits(0);
    expect_size(session.settings().size, 54, 1000, 0);
    EXPECT_EQ(session.output_stage->hex_digits, 0u);
    // Hexadecimal digits bring the decimal digits they carry.
    session.set_hex_digits(1600);
    // 1600 hexadecimal digits carry 1600 * 1.20412 = 1926.6 decimal ones, rounded down to 1926.
    // Carried digits round down while needed digits round up, so neither direction promises too
    // much.
    expect_size(session.settings().size, 103, 1926, 1600);
    // The fewest hexadecimal digits that carry 100 decimal ones.
    session.set_hex_digits(84);
    expect_size(session.settings().size, 8, 101, 84);
}

TEST(SessionSettings, SetCopiesFromASessionOfTheSameRunOnly) {
    NormalFloatSessionB first(kSessionSeed, {}, {});
    first.set_decimal_digits(2000);
    // Setting a session from itself must leave its size in place, which a version that cleared the
    // target before copying would not.
    first.set(first);
    EXPECT_EQ(first.settings().size.decimal_digits, 2000u);

    NormalFloatSessionB second(kSessionSeed, {}, {});
    second.set(first);
    EXPECT_EQ(second.settings().size.decimal_digits, 2000u);
    // The copy is followed by planning: precision and output stage match the new size without a
    // further call on the second session.
    EXPECT_EQ(second.precision.decimal_digits, 2100u);
    ASSERT_NE(second.output_stage, nullptr);
    EXPECT_EQ(second.output_stage->dec_digits, 2000u);

    NormalFloatSessionB other(kSessionSeed + 1, {}, {});
    // Any difference in the seed is enough, here by 1. The failure also names the function that
    // threw it.
    const Failure failure = failure_of([&] { other.set(first); });
    EXPECT_EQ(failure.function, "NormalFloatSession::set()");
    EXPECT_EQ(failure.message, "Cannot set to different seed.");
}

TEST(SessionSettings, NamesAndColourComeFromTheConstant) {
    NormalFloatSessionB session(kSessionSeed, {}, {});
    EXPECT_EQ(session.name_short, "Pi");
    EXPECT_EQ(session.name_long, "Pi");
    EXPECT_EQ(session.color, 'G');
    // Writing to settings() directly changes neither the names nor the plan. The session keeps its
    // own copies, and refresh() brings them into line with the new constant.
    session.settings().constant_id = constant_zeta3;
    session.settings().constant = make_default_constant(constant_zeta3);
    session.refresh();
    EXPECT_EQ(session.name_short, "Zeta(3)");
    EXPECT_EQ(session.name_long, "Zeta(3) - Apery's Constant");
    EXPECT_EQ(session.prepared, nullptr);
}

TEST(SessionPlanning, MemoryFiguresOfTheAlgorithmAndTheOutputStage) {
    NormalFloatSessionB session(kSessionSeed, {}, {});
    session.set_decimal_digits(10000);
    ASSERT_NE(session.algorithm, nullptr);
    uint64_t largest = 0;
    // The items are compared, not added up: the working region has to hold the largest of them,
    // and the output stage is weighed against it in the same way.
    for (const MemoryItemB& item : session.algorithm->items) largest = std::max(largest, item.bytes);
    EXPECT_EQ(session.output_memory, session.output_stage->memory_bytes(session.algorithm->result_length()));
    EXPECT_EQ(session.working_memory, std::max(largest, session.output_memory));
    // The run's whole figure: the working region with its slack, the tables
    // and the program itself.
    EXPECT_GT(session.program_memory, 4u << 20);
    EXPECT_EQ(session.required_memory(),
              session.working_memory + working_slack_bytes + session.table_memory + session.program_memory);
}

TEST(SessionPlanning, SizesPastTheFftPlanAndRunOnTheVectorTransform) {
    // The default size needs products past the FFT.
    NormalFloatSessionB session(kSessionSeed, {}, {});
    // An algorithm must exist straight after construction, as the constructor already plans the
    // default size.
    ASSERT_NE(session.algorithm, nullptr);
    EXPECT_GT(session.working_memory, 0u);
    EXPECT_GT(session.table_memory, 0u);
    // So do a million digits, which run in a fraction of the default's time.
    session.set_decimal_digits(1000000);
    ASSERT_NE(session.algorithm, nullptr);
    EXPECT_GT(session.table_memory, 0u);
    // failure_of() hands back what the call threw, and an empty type means that it threw nothing.
    // The message is printed if the run did fail.
    const Failure failure = failure_of([&] { session.run_computation(nullptr); });
    EXPECT_EQ(failure.type, "") << failure.message;
    // Comparing addresses shows that the table's entry for this precision is the vector
    // transform's own algorithm object and not merely one that behaves alike.
    EXPECT_EQ(&mul_table_basic64().get_basic64(session.precision.words), &module_algorithm<uint64_t>(vst_module));
}

}  // namespace
}  // namespace kvp
