#include "tuning/hnt_length_benchmark.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "stress/hnt_row_tables.h"
#include "support/console_capture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/hybrid_ntt_lengths.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

// The lengths of the "cbitlen = " lines, in order.
std::vector<uint64_t> printed_lengths(const std::string& out) {
    std::vector<uint64_t> lengths;
    const std::string key = "cbitlen = ";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        uint64_t value = 0;
        for (size_t i = at + key.size(); i < out.size() && out[i] != '|'; i++) {
            if (out[i] >= '0' && out[i] <= '9') value = value * 10 + uint64_t(out[i] - '0');
        }
        lengths.push_back(value);
    }
    return lengths;
}

std::string run_long_table(const std::string& input) {
    ConsoleCapture capture(input, false);
    hnt_length_benchmark_long();
    return capture.output();
}

TEST(HntLengthBenchmarkTest, TablesStartWithTheKnownLengths) {
    const HybridNttLengthTables& tables = hybrid_ntt_length_tables();
    ASSERT_EQ(tables.long_table.size(), 350u);
    ASSERT_EQ(tables.short_table.size(), 189u);
    const uint64_t long_first[] = {512, 1536, 2560, 3072};
    const uint64_t short_first[] = {8192, 16384, 24576};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(hybrid_ntt_row_bits(tables.long_table[i]), long_first[i]);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(hybrid_ntt_row_bits(tables.short_table[i]), short_first[i]);
    for (auto table : {tables.long_table, tables.short_table}) {
        for (size_t i = 1; i < table.size(); i++)
            EXPECT_LT(hybrid_ntt_row_bits(table[i - 1]), hybrid_ntt_row_bits(table[i])) << i;
    }
    // t = floor(n * 2^k / 128): (4, 32) has size 4.
    EXPECT_EQ(hybrid_ntt_row_size(tables.long_table[0]), 4u);
}

TEST(HntLengthBenchmarkTest, MinimumZeroStartsWithTheFirstRow) {
    const std::string out = run_long_table("0\n64K\n1\n0\n");
    EXPECT_NE(out.find("Select a minimum convolution bit-length:\nMinimum Bit-Length: "), std::string::npos) << out;
    EXPECT_NE(out.find("This limit does not include lookup/twiddle tables.\n"), std::string::npos);
    EXPECT_NE(out.find("cbitlen =               512 | tds/inst =  1/ 1 | secs = "), std::string::npos) << out;

    // Table order from the first row, until one instance no longer fits.
    const std::vector<uint64_t> lengths = printed_lengths(out);
    const auto table = hybrid_ntt_length_tables().long_table;
    ASSERT_GE(lengths.size(), 4u);
    ASSERT_LT(lengths.size(), table.size());
    for (size_t i = 0; i < lengths.size(); i++) EXPECT_EQ(lengths[i], hybrid_ntt_row_bits(table[i]));
    const HybridNttMultiplier next(table[lengths.size()]);
    EXPECT_GT(next.work_bytes() + 2 * next.spectrum_bytes() + 8 * (next.bits() / 64), 65536u);
}

TEST(HntLengthBenchmarkTest, MinimumSkipsShorterRows) {
    const std::vector<uint64_t> lengths = printed_lengths(run_long_table("2000\n64K\n1\n0\n"));
    ASSERT_FALSE(lengths.empty());
    EXPECT_EQ(lengths[0], 2560u);
}

TEST(HntLengthBenchmarkTest, MinimumAboveTheLongestLengthPrintsNoRows) {
    const std::string out = run_long_table("99999999999999999\n64K\n1\n0\n");
    EXPECT_TRUE(printed_lengths(out).empty());
    // Nothing follows the prompts and the allocation report.
    const size_t report = out.find("Allocating Memory...   ");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(out.find("cbitlen"), std::string::npos);
    EXPECT_EQ(out.find("secs"), std::string::npos);
}

TEST(HntLengthBenchmarkTest, WorkSizeFollowsTheSizeRule) {
    const HybridNttLengthTables& tables = hybrid_ntt_length_tables();
    for (const HybridNttRow& row : {tables.long_table[0], tables.long_table[200], tables.short_table[100]}) {
        const HybridNttMultiplier m(row);
        const uint64_t t = hybrid_ntt_row_size(row);
        const uint64_t floor_bytes = std::max<uint64_t>(8 * t + 64, HybridNttSize::memory(t, m.bits()));
        EXPECT_EQ(m.work_bytes() % 64, 0u);
        EXPECT_GE(m.work_bytes(), floor_bytes);
        EXPECT_LT(m.work_bytes(), floor_bytes + 64);
        EXPECT_EQ(m.split(), row.levels);
        EXPECT_EQ(m.bits(), hybrid_ntt_row_bits(row));
    }
}

TEST(HntLengthBenchmarkTest, RowTablesHoldOnlyTheFftTables) {
    std::unique_ptr<TransformTableSet> set = make_hnt_row_tables(4);
    EXPECT_EQ(set->limit, 128u);
    EXPECT_NE(set->fft, nullptr);
    EXPECT_EQ(set->fft, set->block.get());
    EXPECT_EQ(set->tables_of(ntt32_module), nullptr);
    EXPECT_EQ(set->tables_of(ntt64_module), nullptr);
    EXPECT_EQ(set->tables_of(vst_module), nullptr);
    EXPECT_EQ(set->tables_of(c17_module), nullptr);
    // Beyond the FFT's largest product.
    EXPECT_THROW(make_hnt_row_tables(uint64_t(1) << 40), LimitExceededException);
}

}  // namespace
}  // namespace kvp
