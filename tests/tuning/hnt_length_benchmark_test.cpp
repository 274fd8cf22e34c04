/*
 * Checks the two printed length benchmarks, and the table sets built for single rows, against the
 * row tables themselves. The benchmark tests feed scripted console answers to an entry through
 * run_table, turn its captured text back into numbers with printed_lines, and compare these with
 * hybrid_ntt_row_capacity and hybrid_ntt_tuning_fit. Expected values thus mostly come from the
 * same functions and tables, with a few literal lengths to pin where the tables start. The last
 * two tests print nothing: they build a row's table set, look at what it holds, and square a
 * number through it with GMP as the reference.
 */
#include "tuning/hnt_length_benchmark.h"

#include <string>
#include <vector>

#include <gmp.h>
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "stress/hnt_row_tables.h"
#include "support/console_capture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

struct Line {
    uint64_t length, tasks, instances;
};

// The "cbitlen = " lines, in order: length, tasks, instances.
std::vector<Line> printed_lines(const std::string& out) {
    // A line such as "cbitlen = 512 | tds/inst = 1/ 1 | secs = ..." gives {512, 1, 1}.
    std::vector<Line> lines;
    const std::string key = "cbitlen = ";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        uint64_t values[3] = {0, 0, 0};
        int field = 0;
        bool in_number = false;
        // Stopping at three fields keeps the digits of the seconds figure out of the result.
        for (size_t i = at + key.size(); i < out.size() && out[i] != '\n' && field < 3; i++) {
            const char ch = out[i];
            if (ch >= '0' && ch <= '9') {
                values[field] = values[field] * 10 + uint64_t(ch - '0');
                // A number ends at the first character that is neither digit nor comma, so "1,536"
                // reads as 1536. Leading blanks and label text are passed over because no number
                // has begun yet.
                in_number = true;
            } else if (ch != ',' && in_number) {
                field++;
                in_number = false;
            }
        }
        lines.push_back({values[0], values[1], values[2]});
    }
    return lines;
}

// The input holds one answer per line in the order of the prompts, beginning with the minimum
// bit-length, the memory limit and the thread count. The capture must exist before the entry runs,
// since it supplies the answers as well as collecting the text.
std::string run_table(void (*entry)(), const std::string& input) {
    build_fft_constants();
    ConsoleCapture capture(input, false);
    entry();
    return capture.output();
}

TEST(HntLengthBenchmarkTest, TablesStartWithTheKnownLengths) {
    const uint64_t primary_first[] = {512, 1536, 2560, 3072};
    const uint64_t secondary_first[] = {8192, 16384, 24576};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(hybrid_ntt_row_capacity(hybrid_ntt_primary_rows[i]), primary_first[i]);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(hybrid_ntt_row_capacity(hybrid_ntt_secondary_rows[i]), secondary_first[i]);
}

// From minimum 0 every row in table order, until the first row whose single
// instance does not fit: there the run ends without a message.
TEST(HntLengthBenchmarkTest, MinimumZeroStartsWithTheFirstRowAndEndsAtTheFirstThatDoesNotFit) {
    const std::string out = run_table(&hnt_length_benchmark_primary, "0\n64K\n1\n0\n");
    EXPECT_NE(out.find("Select a minimum convolution bit-length:\nMinimum Bit-Length: "), std::string::npos) << out;
    EXPECT_NE(out.find("This limit does not include lookup/twiddle tables.\n"), std::string::npos);
    EXPECT_NE(out.find("cbitlen =               512 | tds/inst =  1/ 1 | secs = "), std::string::npos) << out;

    const std::vector<Line> lines = printed_lines(out);
    ASSERT_GE(lines.size(), 4u);
    // A full table would mean that the limit never ended the run, and would leave no row at index
    // lines.size() for the fit below.
    ASSERT_LT(lines.size(), hybrid_ntt_primary_rows.size());
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i].length, hybrid_ntt_row_capacity(hybrid_ntt_primary_rows[i]));
    uint64_t tasks = 0, instances = 0;
    // The first row that was not printed must be the one the fit refuses under the same limit: 64K
    // is 65536 bytes, with one thread.
    EXPECT_THROW(hybrid_ntt_tuning_fit({65536, 1}, tasks, instances, hybrid_ntt_primary_rows[lines.size()]),
                 LimitExceededException);
    EXPECT_EQ(out.find("Exception"), std::string::npos) << out;
}

TEST(HntLengthBenchmarkTest, TheSecondaryEntryTimesTheSecondaryRows) {
    const std::vector<Line> lines = printed_lines(run_table(&hnt_length_benchmark_secondary, "0\n256K\n1\n0\n"));
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].length, hybrid_ntt_row_capacity(hybrid_ntt_secondary_rows[i]));
}

// Each row's tasks and instances are what the tuning fit gives for it: with
// four threads and a limit that several instances of the larger rows exceed,
// instances halve and tasks double along the table.
TEST(HntLengthBenchmarkTest, TasksAndInstancesFollowTheTuningFit) {
    const std::vector<Line> lines = printed_lines(run_table(&hnt_length_benchmark_primary, "1000\n1M\n4\n0\n"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].length, 1536u);
    bool fewer_instances = false;
    for (size_t i = 0; i < lines.size(); i++) {
        // The minimum of 1000 passes over the 512-bit row at index 0, so printed line i belongs to
        // table row i + 1.
        const HybridNttRow& row = hybrid_ntt_primary_rows[i + 1];
        SCOPED_TRACE(lines[i].length);
        uint64_t tasks = 0, instances = 0;
        hybrid_ntt_tuning_fit({1 << 20, 4}, tasks, instances, row);
        EXPECT_EQ(lines[i].length, hybrid_ntt_row_capacity(row));
        EXPECT_EQ(lines[i].tasks, tasks);
        EXPECT_EQ(lines[i].instances, instances);
        // Without a row below four instances the loop would pass even if the limit had no effect
        // on the fit.
        fewer_instances |= instances < 4;
    }
    EXPECT_TRUE(fewer_instances);
}

TEST(HntLengthBenchmarkTest, MinimumSkipsShorterRows) {
    const std::vector<Line> lines = printed_lines(run_table(&hnt_length_benchmark_primary, "2000\n64K\n1\n0\n"));
    ASSERT_FALSE(lines.empty());
    // 2000 lies between the capacities 1536 and 2560, so the first row printed is the next longer
    // one, not the nearest shorter one.
    EXPECT_EQ(lines[0].length, 2560u);
}

TEST(HntLengthBenchmarkTest, MinimumAboveTheLongestLengthPrintsNoRows) {
    const std::string out = run_table(&hnt_length_benchmark_primary, "99999999999999999\n64K\n1\n0\n");
    EXPECT_TRUE(printed_lines(out).empty());
    // Nothing follows the prompts and the allocation report.
    const size_t report = out.find("Allocating Memory...   ");
    ASSERT_NE(report, std::string::npos);
    EXPECT_EQ(out.find("cbitlen"), std::string::npos);
    EXPECT_EQ(out.find("secs"), std::string::npos);
}

// A row's set holds the FFT's block tables of its element size and nothing
// of the integer modules; its limit is the row's capacity.
TEST(HntLengthBenchmarkTest, RowTablesHoldOnlyTheFftBlockTablesOfTheRow) {
    struct Case {
        HybridNttRow row;
        bool fft_elements;  // elements above 23 words multiply by the FFT
    };
    const Case cases[] = {{hybrid_ntt_primary_rows[0], false}, {hybrid_ntt_primary_rows[200], true},
                          {hybrid_ntt_secondary_rows[100], true}};
    for (const Case& c : cases) {
        const HybridNttParams params = HybridNttParams::of_row(c.row);
        SCOPED_TRACE(testing::Message() << c.row.levels << ":" << c.row.root_step << " e " << params.element_words);
        // Confirms that the chosen table indices still fall on the intended side of the 23-word
        // limit; a changed row table shows up here first.
        EXPECT_EQ(params.element_words > 23, c.fft_elements);
        std::unique_ptr<TransformTableSet> set = make_hnt_row_tables(c.row);
        EXPECT_EQ(set->limit, params.capacity_bits);
        EXPECT_NE(set->fft, nullptr);
        // The fft pointer is an alias of the block tables held by the set itself, not a second
        // table.
        EXPECT_EQ(set->fft, set->block.get());
        EXPECT_EQ(set->tables_of(ntt32_module), nullptr);
        EXPECT_EQ(set->tables_of(ntt64_module), nullptr);
        EXPECT_EQ(set->tables_of(vst_module), nullptr);
        EXPECT_EQ(set->tables_of(c17_module), nullptr);

    }
}

// A square on the first row whose elements multiply by the FFT, through a
// row set alone, equals GMP's: the set holds what the element products read.
TEST(HntLengthBenchmarkTest, ARowSetServesTheRowsProducts) {
    build_fft_constants();
    const HybridNttRow* row = hybrid_ntt_primary_rows.data();
    while (HybridNttParams::of_row(*row).element_words <= 23) row++;
    const uint64_t bits = hybrid_ntt_row_capacity(*row);
    SCOPED_TRACE(bits);
    std::unique_ptr<TransformTableSet> set = make_hnt_row_tables(*row);
    HybridNTT m(*row, bits, 1);
    // Two operands of n words give a product of 2n words, which fills the row: a capacity of 2560
    // bits would give n = 20 and a product of 40 words, again 2560 bits.
    const uint64_t n = bits / 128;  // 64-bit words of the operand
    std::vector<uint64_t> a(n), out(2 * n), expected(2 * n);
    // The operand comes from a fixed start value and a recurrence that wraps modulo 2^64, so a
    // failure repeats with the same numbers.
    uint64_t x = 0x9e3779b97f4a7c15u;
    for (uint64_t& w : a) w = x = x * 6364136223846793005u + 1442695040888963407u;
    // One area holds two spectra and then the work space. The 64 spare bytes cover the at most 63
    // lost when base is rounded up to a multiple of 64.
    std::vector<unsigned char> area(2 * m.spectrum_bytes + m.work_bytes + 64);
    auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(area.data()) + 63) & ~uintptr_t(63));
    const TransformContext ctx{1, nullptr, nullptr, set.get()};
    // Both operands are the same words but get separate spectra, at base and one spectrum further
    // on, so this is a general product whose result happens to be a square.
    m.mul_rr_xx(ctx, base + 2 * m.spectrum_bytes, out.data(), 0, 2 * n, base, a.data(), n,
                base + m.spectrum_bytes, a.data(), n);
    // GMP writes 2n limbs, and its destination must not overlap the source. The casts rely on
    // limbs of 64 bits.
    mpn_sqr(reinterpret_cast<mp_limb_t*>(expected.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
            mp_size_t(n));
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace kvp
