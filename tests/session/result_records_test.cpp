/*
 * Pins the config objects that ComputationDiagnostics and ComputationOutput turn into: their keys
 * in order, units, and the entries that come and go with the input. Faked clocks drive a Stopwatch
 * whose totals become utilization figures, while hand-filled DigitOutputResult values stand in for
 * a finished digit run. Each test builds a record, calls to_object and reads the tree back through
 * small helpers. The last test checks residue_hash directly, the function behind the Hash entries'
 * range.
 */
#include <gtest/gtest.h>

#include "config/config_test_util.h"

#include <cstdint>
#include <string>
#include <vector>

#include "config/object.h"
#include "session/result_records.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/clock_fixture.h"
#include "platform/system/stopwatch.h"
#include "support/worker_thread_cap.h"
#include "digits/output/output_stage.h"

namespace kvp {
namespace {

using kvp::test::keys_of;

using test::FakeClocks;

int64_t integer_at(const Object& object, std::string_view key) {
    return object.get(key).expect_integer("").value();
}

// Keeps the array's order, so the entry at index d can be compared as the count of digit d.
std::vector<int64_t> integers_of(const ConfigArrayNode& array) {
    std::vector<int64_t> values;
    for (const auto& element : array.elements()) values.push_back(element->expect_integer("").value());
    return values;
}

class ResultRecordDiagnostics : public test::ClockTest {};

TEST_F(ResultRecordDiagnostics, UtilizationFromTheStopwatchTotals) {
    // 2 s of wall time, 7.5 s user and 0.25 s kernel: 375 % and 12.5 %.
    Stopwatch stopwatch;
    stopwatch.start();
    FakeClocks::advance_seconds(2.0);
    // Set between start and stop so that the stopwatch sees the ticks as spent in its interval.
    // They count hundredths of a second: 750 is 7.5 s and 25 is 0.25 s.
    FakeClocks::ticks = {750, 25};
    stopwatch.stop();

    ComputationDiagnostics record(stopwatch, 0, true);
    EXPECT_EQ(record.type_name(), "ComputationDiagnostics");
    auto object = record.to_object();
    // Comparing vectors pins the order of the keys as well as their names.
    EXPECT_EQ(keys_of(*object), (std::vector<std::string>{"Utilization", "SpotCheck", "Contiguous"}));

    const Object& utilization = object->get_object("Utilization");
    EXPECT_EQ(keys_of(utilization),
              (std::vector<std::string>{"MaxConcurrency", "UserTime%x100", "KernelTime%x100"}));
    EXPECT_EQ(integer_at(utilization, "MaxConcurrency"), static_cast<int64_t>(usable_processors()));
    // The value is the percentage times 100, which keeps two decimals in an integer: 7.5 s / 2 s =
    // 375 %, stored as 37500.
    EXPECT_EQ(integer_at(utilization, "UserTime%x100"), 37500);
    EXPECT_EQ(integer_at(utilization, "KernelTime%x100"), 1250);
    EXPECT_EQ(object->get_string("Contiguous"), "true");
    // The processors the process may run on, not the machine's.
    test::UsableProcessorsScope usable(3);
    // Built and converted while the scope holds, so the count of 3 is seen whichever of the two
    // steps reads it.
    auto narrowed = ComputationDiagnostics(stopwatch, 0, true).to_object();
    EXPECT_EQ(integer_at(narrowed->get_object("Utilization"), "MaxConcurrency"), 3);
}

// The stopwatch is never started, so its wall total is zero although the clock shows ticks. The
// ratio must come out as 0, not as the result of a division by zero.
TEST_F(ResultRecordDiagnostics, NoWallTimeGivesZeroUtilization) {
    Stopwatch stopwatch;
    FakeClocks::ticks = {100, 100};
    auto object = ComputationDiagnostics(stopwatch, 5, false).to_object();
    const Object& utilization = object->get_object("Utilization");
    EXPECT_EQ(integer_at(utilization, "UserTime%x100"), 0);
    EXPECT_EQ(integer_at(utilization, "KernelTime%x100"), 0);
    EXPECT_EQ(object->get_string("Contiguous"), "false");
}

// One signed number carries both outcome and position: zero means no check was made, a positive
// value passed through that offset, and a negative one failed, with its magnitude as the offset.
// So -1200 gives Mismatch with Offset 1200.
TEST(ResultRecordDiagnosticsSpotCheck, StatusAndOffsetBySign) {
    struct Case {
        int64_t spot_check;
        const char* status;
        // When false, the Offset key must be missing altogether, not present as zero.
        bool has_offset;
        int64_t offset;
    };
    const Case cases[] = {
        {0, "Unavailable", false, 0},
        {-1200, "Mismatch", true, 1200},
        {1200, "Passed", true, 1200},
        {1, "Passed", true, 1},
        {-1, "Mismatch", true, 1},
    };
    Stopwatch stopwatch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spot_check);
        auto object = ComputationDiagnostics(stopwatch, c.spot_check, true).to_object();
        const Object& check = object->get_object("SpotCheck");
        EXPECT_EQ(check.get_string("Status"), c.status);
        if (c.has_offset) {
            EXPECT_EQ(keys_of(check), (std::vector<std::string>{"Status", "Offset"}));
            EXPECT_EQ(integer_at(check, "Offset"), c.offset);
        } else {
            EXPECT_EQ(keys_of(check), (std::vector<std::string>{"Status"}));
        }
    }
}

std::unique_ptr<DigitOutputResult> decimal_stats(bool hidden) {
    auto stats = std::make_unique<DigitOutputResult>(10);
    stats->last.first = 999950;
    stats->last.radix = 10;
    stats->last.digits = "58151179498313901256";
    // Each digit gets a different count, 1 for digit 0 up to 10 for digit 9, so a shifted or
    // reordered Counts array would show.
    for (int d = 0; d < 10; d++) stats->stats.counts.counts[d] = d + 1;
    stats->stats.hash = 12345;
    // A null extra is what leaves HiddenDecDigits out of the object.
    if (hidden) stats->extra = std::make_unique<HashedDigits>(1000000, 20, "ab12");
    return stats;
}

std::unique_ptr<DigitOutputResult> hex_stats() {
    auto stats = std::make_unique<DigitOutputResult>(16);
    stats->last.first = 830000;
    stats->last.radix = 16;
    stats->last.digits = "a3f0";
    for (int d = 0; d < 16; d++) stats->stats.counts.counts[d] = 7;
    // Congruent to 0: shown as 0.
    stats->stats.hash = (uint64_t(1) << 61) - 1;
    return stats;
}

TEST(ResultRecordOutput, DatesAndTimes) {
    ComputationOutput record;
    EXPECT_EQ(record.type_name(), "ComputationOutput");
    record.start_date = "Thu Jan  1 00:00:00 1970";
    record.end_date = "Thu Jan  1 00:00:02 1970";
    // Chosen to tell truncation from rounding: 1234.9 ms must be written as 1234, where rounding
    // would give 1235.
    record.compute_seconds = 1.2349;
    record.wall_seconds = 1.5;

    auto object = record.to_object();
    EXPECT_EQ(keys_of(*object), (std::vector<std::string>{"Dates", "Times", "DigitStats"}));
    const Object& dates = object->get_object("Dates");
    EXPECT_EQ(keys_of(dates), (std::vector<std::string>{"Start", "End"}));
    EXPECT_EQ(dates.get_string("Start"), record.start_date);
    EXPECT_EQ(dates.get_string("End"), record.end_date);
    const Object& times = object->get_object("Times");
    EXPECT_EQ(keys_of(times), (std::vector<std::string>{"ComputeTimeMillis", "WallTimeMillis"}));
    EXPECT_EQ(integer_at(times, "ComputeTimeMillis"), 1234);
    EXPECT_EQ(integer_at(times, "WallTimeMillis"), 1500);
    // No digits written: the statistics object is there and empty.
    EXPECT_TRUE(object->get_object("DigitStats").empty());
}

TEST(ResultRecordOutput, DigitStatisticsEntriesByWhatWasWritten) {
    struct Case {
        bool dec;
        bool hidden;
        bool hex;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {true, false, false, {"LastDecDigits", "DecStats"}},
        {true, true, false, {"LastDecDigits", "HiddenDecDigits", "DecStats"}},
        {false, false, true, {"LastHexDigits", "HexStats"}},
        {true, true, true, {"LastDecDigits", "LastHexDigits", "HiddenDecDigits", "DecStats", "HexStats"}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no dec or hex result carries over from the one before.
        ComputationOutput record;
        if (c.dec) record.digits->dec = decimal_stats(c.hidden);
        if (c.hex) record.digits->hex = hex_stats();
        auto object = record.to_object();
        // The order is fixed whatever is present: last digits, then hidden digits, then
        // statistics, with decimal ahead of hex within each group.
        EXPECT_EQ(keys_of(object->get_object("DigitStats")), c.keys);
    }

    ComputationOutput record;
    record.digits->dec = decimal_stats(true);
    record.digits->hex = hex_stats();
    auto object = record.to_object();
    const Object& stats = object->get_object("DigitStats");

    const Object& last_dec = stats.get_object("LastDecDigits");
    EXPECT_EQ(keys_of(last_dec), (std::vector<std::string>{"Offset", "Digits"}));
    EXPECT_EQ(integer_at(last_dec, "Offset"), 999950);
    EXPECT_EQ(last_dec.get_string("Digits"), "58151179498313901256");

    const Object& hidden = stats.get_object("HiddenDecDigits");
    EXPECT_EQ(keys_of(hidden), (std::vector<std::string>{"Offset", "Digits", "SHA256"}));
    EXPECT_EQ(integer_at(hidden, "Offset"), 1000000);
    // Here Digits is the number of hidden digits, whereas under LastDecDigits the same key holds
    // the digits themselves as a string.
    EXPECT_EQ(integer_at(hidden, "Digits"), 20);
    EXPECT_EQ(hidden.get_string("SHA256"), "ab12");

    const Object& dec = stats.get_object("DecStats");
    EXPECT_EQ(keys_of(dec), (std::vector<std::string>{"Hash", "Counts"}));
    EXPECT_EQ(integer_at(dec, "Hash"), 12345);
    EXPECT_EQ(integers_of(dec.get_array("Counts")), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    const Object& hex_entry = stats.get_object("HexStats");
    EXPECT_EQ(integer_at(hex_entry, "Hash"), 0);  // a residue of 2^61-1 is 0
    EXPECT_EQ(hex_entry.get_array("Counts").size(), 16u);
}

// Works modulo m = 2^61 - 1, where 2^61 counts as 1, so the bits from 61 up can be added to the
// low 61 bits without changing the residue.
TEST(ResultRecordHash, FoldsTheTopBitsAndWritesTheModulusAsZero) {
    const uint64_t m = (uint64_t(1) << 61) - 1;
    EXPECT_EQ(residue_hash(0), 0u);
    EXPECT_EQ(residue_hash(12345), 12345u);
    EXPECT_EQ(residue_hash(m - 1), m - 1);
    EXPECT_EQ(residue_hash(m), 0u);
    // Above the modulus the two halves are added: 2^61 folds to 1.
    EXPECT_EQ(residue_hash(uint64_t(1) << 61), 1u);
    // All 64 bits set: the low 61 bits are m and the top three are 7, so one fold gives m + 7.
    EXPECT_EQ(residue_hash(~uint64_t(0)), m + 7);
}

}  // namespace
}  // namespace kvp
