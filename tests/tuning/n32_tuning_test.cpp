// The 32-bit NTT's tuning entry: its candidates are measured on real
// products through the module's own drivers, its results lines load back
// through the module's row refusal, and a run passes over the rows the
// module refuses instead of timing them.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "multiply/param_record.h"
#include "support/console_capture.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_params.h"
#include "tuning/module_tuning_fixture.h"
#include "tuning/tuning.h"

namespace kvp::n32_tuning {
namespace {

using N32TuningTest = test::ModuleTuningTest<ntt32_module>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ParamRow row_of(const ParamRecord& c) {
    return ParamRow{int8_t(c.p), int8_t(c.m), int8_t(c.k), int8_t(c.pbk), int8_t(c.bk), int8_t(c.ck)};
}

// Two small rows of the module's own tuned table, of two bases.
const std::pair<ParamRecord, const char*> small_rows[] = {
    {make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8),
     "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = "},
    {make_param_record(ntt32_module, 4, 3, 9, 5, 6, 7),
     "p = 4 | m = 3 | k = 9 | pbk = 5 | bk = 6 | ck = 7 | cbitlen = 73,728 | seconds = "},
};

TEST_F(N32TuningTest, TwoSmallRowsAreMeasuredAndTheirLinesLoadBack) {
    ASSERT_TRUE(ntt_drivers_ready(ntt32_module));
    ASSERT_EQ(registered_ntt_drivers(ntt32_module), ntt32_module.drivers());
    test::ConsoleCapture capture;
    {
        TuningContext context(ntt32_module, 8 << 20, 2, 0);
        capture.clear();
        for (const auto& [c, line] : small_rows) {
            ASSERT_FALSE(ntt32_row_refused(row_of(c))) << line;
            EXPECT_TRUE(context.run_candidate(c)) << line;
        }
        ASSERT_EQ(context.results.size(), 2u);
        for (const TuningResult& r : context.results) {
            EXPECT_TRUE(std::isfinite(r.seconds));
            EXPECT_GT(r.seconds, 0.0);
        }
        const std::string out = capture.output();
        EXPECT_EQ(out.find("Skipped"), std::string::npos) << out;
        EXPECT_EQ(out.find("Memory Limit Reached"), std::string::npos) << out;
        EXPECT_NE(out.find("p =  5 | m =  1 | k = 10 | pbk =  6 | bk =  7 | ck =  8 | cbitlen =            65,536 "
                           "| tds/inst = "),
                  std::string::npos)
            << out;
        context.finish();
    }

    // One line per row, in the order measured.
    const std::string file = read_file("Modes.txt");
    size_t at = 0;
    for (const auto& [c, line] : small_rows) {
        EXPECT_EQ(file.compare(at, std::string(line).size(), line), 0) << file;
        at = file.find('\n', at);
        ASSERT_NE(at, std::string::npos) << file;
        at++;
    }
    EXPECT_EQ(at, file.size()) << file;

    TuningContext later(ntt32_module, 4096, 1, 0);
    later.load_results();
    ASSERT_EQ(later.results.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        const ParamRecord& want = small_rows[i].first;
        const ParamRecord& got = later.results[i].params;
        EXPECT_EQ(std::make_tuple(got.p, got.m, got.k, got.pbk, got.bk, got.ck),
                  std::make_tuple(want.p, want.m, want.k, want.pbk, want.bk, want.ck));
        EXPECT_EQ(got.length, want.length);
        EXPECT_GT(later.results[i].seconds, 0.0);
    }
}

// A line changed by hand into a row the transform cannot run is refused on
// loading, as are lines cut short; the sound lines around them load.
TEST_F(N32TuningTest, AHandBrokenLineIsRefused) {
    const std::string good_first = std::string(small_rows[0].second) + "0.5";
    const std::string good_last = std::string(small_rows[1].second) + "0.25";
    const std::string broken[] = {
        // ck 4: fewer outer levels than five primes need.
        "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 3 | ck = 4 | cbitlen = 65,536 | seconds = 0.5",
        // pbk 5 for base 1: no kernel class of 32 points.
        "p = 5 | m = 1 | k = 10 | pbk = 5 | bk = 4 | ck = 8 | cbitlen = 65,536 | seconds = 0.5",
        // k 8 with pbk 6: two levels left beside the kernel.
        "p = 5 | m = 1 | k = 8 | pbk = 6 | bk = 4 | ck = 8 | cbitlen = 16,384 | seconds = 0.5",
        // Ten primes: no such pair.
        "p = 10 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 0.5",
        // Cut before the seconds.
        "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536",
    };
    TuningResult r;
    ASSERT_TRUE(parse_tuning_line(ntt32_module, good_first, r));
    ASSERT_TRUE(parse_tuning_line(ntt32_module, good_last, r));
    std::string file = good_first + "\n";
    for (const std::string& line : broken) {
        EXPECT_FALSE(parse_tuning_line(ntt32_module, line, r)) << line;
        file += line + "\n";
    }
    file += good_last + "\n";
    write_file("Modes.txt", file);

    test::ConsoleCapture capture;
    TuningContext context(ntt32_module, 4096, 1, 0);
    context.load_results();
    ASSERT_EQ(context.results.size(), 2u);
    EXPECT_EQ(context.results[0].params.ck, 8);
    EXPECT_EQ(context.results[0].seconds, 0.5);
    EXPECT_EQ(context.results[1].params.m, 3);
    EXPECT_EQ(context.results[1].seconds, 0.25);
}

// Times nothing: records each candidate it is asked to measure.
class RecordingContext final : public TuningContext {
public:
    explicit RecordingContext(uint64_t limit) : TuningContext(ntt32_module, limit, 1, 0) {}
    double measure(const ParamRecord& c, uint64_t, uint64_t) override {
        measured.push_back(c);
        return 0.25;
    }
    std::vector<ParamRecord> measured;
};

// The candidate lists hold rows the module refuses (k too short beside the
// kernel, too few outer levels); a run measures none of them and shows none,
// and the rows the module takes after them in the same pair still run.
TEST_F(N32TuningTest, RefusedCandidatesAreSkippedNotTimed) {
    struct PairAside {
        std::vector<ModePair> saved = ntt32_module.enabled_modes;
        PairAside() { ntt32_module.enabled_modes = {{5, 1}}; }
        ~PairAside() { ntt32_module.enabled_modes = saved; }
    } aside;
    test::ConsoleCapture capture;
    RecordingContext context(1 << 20);
    capture.clear();
    SpecialLimitTable::run_all(context);
    const std::string out = capture.output();

    // Every candidate of the pair in run order, refused ones included, up to
    // the first that does not fit the limit.
    std::vector<ParamRecord> listed;
    for (int32_t k = ntt32_module.tuning.first_point_levels; k <= 30; k++)
        for (const ParamRecord& c : tuning_candidates(ntt32_module, 5, 1, k)) listed.push_back(c);
    ASSERT_FALSE(context.measured.empty()) << out;
    size_t refused_before_last = 0;
    size_t taken = 0;
    for (const ParamRecord& c : listed) {
        if (taken == context.measured.size()) break;
        if (candidate_refused(ntt32_module, c)) {
            refused_before_last++;
            continue;
        }
        const ParamRecord& m = context.measured[taken++];
        ASSERT_EQ(std::make_tuple(m.k, m.pbk, m.bk, m.ck), std::make_tuple(c.k, c.pbk, c.bk, c.ck)) << out;
    }
    EXPECT_EQ(taken, context.measured.size());
    EXPECT_GT(refused_before_last, 0u);
    for (const ParamRecord& c : context.measured) EXPECT_FALSE(ntt32_row_refused(row_of(c)));

    // One line per measured candidate and the one that ended the pair.
    size_t lines = 0;
    for (size_t at = out.find("p =  5"); at != std::string::npos; at = out.find("p =  5", at + 1)) lines++;
    EXPECT_EQ(lines, context.measured.size() + 1) << out;
    EXPECT_EQ(out.find("Skipped"), std::string::npos) << out;
    EXPECT_NE(out.find("Memory Limit Reached\n"), std::string::npos) << out;
    EXPECT_EQ(context.results.size(), context.measured.size());
}

// A module without a refusal has none of its candidates passed over.
TEST_F(N32TuningTest, OnlyAModuleWithARefusalRefusesCandidates) {
    const ParamRecord refused = make_param_record(ntt32_module, 5, 1, 8, 6, 3, 6);
    EXPECT_TRUE(candidate_refused(ntt32_module, refused));
    EXPECT_FALSE(candidate_refused(ntt32_module, small_rows[0].first));
    struct RefusalAside {
        RowRefusal saved = ntt32_module.sizing.row_refused;
        RefusalAside() { ntt32_module.sizing.row_refused = nullptr; }
        ~RefusalAside() { ntt32_module.sizing.row_refused = saved; }
    } aside;
    EXPECT_FALSE(candidate_refused(ntt32_module, refused));
}

// The interactive entry runs the 32-bit NTT's pairs: with no room for any
// candidate each of its 17 pairs ends at its first row the module takes.
TEST_F(N32TuningTest, TheEntryWalksTheModulesPairs) {
    ASSERT_TRUE(ntt_drivers_ready(ntt32_module));
    test::ConsoleCapture capture("4K\n1\n0\n", false);
    tune_module_n32();
    const std::string out = capture.output();
    EXPECT_EQ(out.find("is not available yet."), std::string::npos) << out;
    EXPECT_NE(out.find("p =  5 | m =  1 | k = 10 | pbk =  6 | bk =  3 | ck =  6 | Memory Limit Reached\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(test::occurrences(out, "Memory Limit Reached"), ntt32_module.enabled_modes.size());
    EXPECT_EQ(out.find("Skipped"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvp::n32_tuning
