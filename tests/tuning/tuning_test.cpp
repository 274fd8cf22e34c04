/*
 * Checks the tuner from its text formats up to whole runs: results lines and tuned rows files, the
 * candidates listed for a mode, the runs that load, skip or measure them, and the timing loop
 * beneath. Most run tests use a context that returns scripted seconds or failures, so they need no
 * real transform; tests that do multiply register a reference driver. The module descriptors and
 * the working folder are shared by the whole process. Each test therefore starts and ends without
 * a results file, and a test that alters a descriptor puts it back before the next one runs.
 */
#include "tuning/tuning.h"

#include <gmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <optional>
#include <tuple>
#include <vector>

#include <filesystem>
#include <gtest/gtest.h>

#include "algorithms/mode_tables.h"

#include "core/exceptions.h"
#include "multiply/mul_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "support/console_capture.h"
#include "support/hang_guard.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/vst_module.h"
#include "transforms/vst/vst_params.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

class TuningTest : public testing::Test {
protected:
    // The tests share the process's folder.
    void SetUp() override { remove_results_file(); }
    void TearDown() override { remove_results_file(); }
    // Both calls are made on the results file because tests put files, links, FIFOs and folders
    // under that name: unlink takes all but the folder, and rmdir takes the folder when it is
    // empty. The return values are ignored, since usually there is nothing to remove.
    static void remove_results_file() {
        unlink("Modes.txt");
        rmdir("Modes.txt");
        unlink("elsewhere.txt");
        unlink("ntt32_tuned_rows.h");
    }

    static void SetUpTestSuite() {
        // Start-up builds them; build here only if this program runs without it.
        for (ModuleDescriptor* module : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
            // Empty default rows are the sign that a module has not been built, so a module built
            // at start-up is not built a second time.
            if (module->sizing.default_rows.empty()) build_module_params(*module);
        }
    }
};

// A file that can't be opened reads as an empty string, so callers that need the file must check
// for that. Binary mode keeps the bytes as they are for the exact comparisons.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. A caller may pass text made from read_file of the same path,
// because the argument is complete before the open cuts the file to nothing.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// Measures nothing: hands back fixed seconds, or fails as told.
class ScriptedContext final : public TuningContext {
public:
    // The base gets the memory limit in bytes, one thread and a benchmark time of 0 seconds. The
    // limit still matters, as the fitting of a candidate into memory is the base's own work.
    ScriptedContext(uint64_t limit, int failures_first, bool fail_always = false)
        : TuningContext(ntt32_module, limit, 1, 0), failures_left(failures_first), fail_always(fail_always) {}

    // The call is counted and its parameters are kept before a failure is thrown, so calls
    // includes failed attempts. The exception type matters: it is the one run_candidate tries
    // again.
    double measure(const ParamRecord& c, uint64_t, uint64_t) override {
        calls++;
        measured.push_back(c);
        if (fail_always || failures_left > 0) {
            failures_left--;
            throw ConvolutionFailedException("", "Coefficient is too large.", 1000, 1001);
        }
        // A quarter has an exact binary value, so it can be compared with == and prints as 0.25.
        return 0.25;
    }

    int failures_left;
    bool fail_always;
    int calls = 0;
    std::vector<ParamRecord> measured;
};

constexpr uint64_t kRoomy = 8 << 20;  // fits an N32 candidate of 65,536 bits

// The 32-bit NTT's row refusal stands aside while it lives.
struct RefusalAside {
    // The member is initialised before the constructor body runs, so the refusal is saved before
    // it is set to null. The destructor puts it back even when an ASSERT leaves the test early.
    RowRefusal saved = ntt32_module.sizing.row_refused;
    RefusalAside() { ntt32_module.sizing.row_refused = nullptr; }
    ~RefusalAside() { ntt32_module.sizing.row_refused = saved; }
    // A copy would restore the refusal when the first of the two ends, while the other is still
    // meant to hold it aside.
    RefusalAside(const RefusalAside&) = delete;
    RefusalAside& operator=(const RefusalAside&) = delete;
};

// ---------------------------------------------------------------------------
// Results lines

TEST_F(TuningTest, ResultsLinesAreWrittenByteForByte) {
    struct Case {
        ParamRecord params;
        double seconds;
        const char* line;
    };
    // Each length is m * 2^k times a bit count that goes with the module and p: 1 * 1,024 * 64 =
    // 65,536 for the first line and 7 * 64 * 128 = 57,344 for the last. The seconds keep six
    // significant digits, so 1234567 is written as 1.23457e+06 and a saved time can lose its
    // further digits.
    const Case cases[] = {
        {make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8), 0.5,
         "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 0.5\n"},
        {make_param_record(ntt32_module, 8, 1, 27, 7, 9, 12), 123.0,
         "p = 8 | m = 1 | k = 27 | pbk = 7 | bk = 9 | ck = 12 | cbitlen = 15,032,385,536 | seconds = 123\n"},
        {make_param_record(vst_module, 9, 3, 12, 6, 8, 10), 1.23456789e-05,
         "p = 9 | m = 3 | k = 12 | pbk = 6 | bk = 8 | ck = 10 | cbitlen = 2,359,296 | seconds = 1.23457e-05\n"},
        {make_param_record(ntt64_module, 5, 7, 6, 4, 3, 6), 1234567.0,
         "p = 5 | m = 7 | k = 6 | pbk = 4 | bk = 3 | ck = 6 | cbitlen = 57,344 | seconds = 1.23457e+06\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_tuning_line(c.params, c.seconds), c.line);
}

TEST_F(TuningTest, LineParsingIgnoresLabelsAndCommasAndRecomputesTheLength) {
    TuningResult r;
    ASSERT_TRUE(parse_tuning_line(ntt32_module,
                                  "p = 8 | m = 1 | k = 22 | pbk = 7 | bk = 9 | ck = 12 | cbitlen = 1 | seconds = 2.5",
                                  r));
    EXPECT_EQ(r.params.p, 8);
    EXPECT_EQ(r.params.k, 22);
    EXPECT_EQ(r.params.ck, 12);
    // The length comes from p, m and k: 1 * 2^22 * 112 = 469,762,048.
    EXPECT_EQ(r.params.length, 469762048u);  // not the file's 1
    EXPECT_EQ(r.seconds, 2.5);

    // Numbers are taken by position, and whatever stands between them is passed over. The comma in
    // "1,0" is dropped, which makes k = 10, while the seconds keep their fraction and exponent.
    ASSERT_TRUE(parse_tuning_line(ntt32_module, "x5y1z1,0 a6 b7 c8 d65,536 e1.5e-3", r));
    EXPECT_EQ(r.params.p, 5);
    EXPECT_EQ(r.params.k, 10);
    EXPECT_EQ(r.params.pbk, 6);
    EXPECT_EQ(r.params.length, 65536u);
    EXPECT_EQ(r.seconds, 1.5e-3);

    // The long numbers would wrap to good values if they were cut to size: 4294967301 is 2^32 + 5
    // and 18446744073709551626 is 2^64 + 10. A cbitlen of 2^64 is refused as well, even though the
    // length is worked out anew and the field's value is not used.
    for (const char* bad : {"", "p = 5 | m = 1", "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536",
                            "no digits at all",
                            "p = 4294967301 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 1",
                            "p = 5 | m = 1 | k = 18446744073709551626 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 1 | seconds = 1",
                            "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 18,446,744,073,709,551,616 | seconds = 1"}) {
        EXPECT_FALSE(parse_tuning_line(ntt32_module, bad, r)) << bad;
    }
}

// A results file is as untrusted as any: a row the module would refuse
// from its own tables is not loaded either, nor one whose fields no row has.
TEST_F(TuningTest, RowsTheModuleRefusesAreNotLoaded) {
    ConsoleCapture capture;
    // The good line is taken from the module's own rows, and each refused line changes one field
    // of it, so a refusal can only be due to that field.
    const ParamRow good = vst_module.sizing.tuned_rows.front();
    ASSERT_FALSE(vst_row_refused(good));
    // The cbitlen of 1 is a filler, because parsing recomputes the length.
    const auto line = [](int p, int m, int k, int pbk, int bk, int ck) {
        return "p = " + std::to_string(p) + " | m = " + std::to_string(m) + " | k = " + std::to_string(k) +
               " | pbk = " + std::to_string(pbk) + " | bk = " + std::to_string(bk) + " | ck = " + std::to_string(ck) +
               " | cbitlen = 1 | seconds = 0.5\n";
    };
    const std::string kept = line(good.p, good.m, good.k, good.pbk, good.bk, good.ck);
    const std::string refused[] = {
        line(99, good.m, good.k, good.pbk, good.bk, good.ck),   // no such mode
        line(good.p, good.m, 60, good.pbk, good.bk, good.ck),   // longer than the roots reach
        line(good.p + 256, good.m, good.k, good.pbk, good.bk, good.ck),  // wraps to the good row in 8 bits
    };
    TuningResult r;
    // The unchanged line must parse first; otherwise the refusals below would prove nothing.
    EXPECT_TRUE(parse_tuning_line(vst_module, kept, r));
    std::string file = kept;
    for (const std::string& bad : refused) {
        EXPECT_FALSE(parse_tuning_line(vst_module, bad, r)) << bad;
        file += bad;
    }
    // A module without a refusal takes what parses.
    EXPECT_TRUE(parse_tuning_line(ntt64_module, line(9, 1, 12, 6, 4, 6), r));

    write_file("Modes.txt", file);
    TuningContext context(vst_module, 4096, 1, 0);
    context.load_results();
    // The file holds the good line followed by the three refused ones, so a load that let one
    // through would show a larger size.
    ASSERT_EQ(context.results.size(), 1u);
    EXPECT_EQ(context.results[0].params.p, good.p);
    EXPECT_EQ(context.results[0].params.k, good.k);
}

TEST_F(TuningTest, SavedResultsAreReadBackByALaterLoad) {
    ConsoleCapture capture;
    const std::vector<TuningResult> written = {
        {make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8), 0.5},
        {make_param_record(ntt32_module, 8, 1, 22, 7, 9, 12), 3.25e-07},
    };
    {
        // The writing context ends with this block, so the later one can get its results only from
        // the file.
        TuningContext context(ntt32_module, 4096, 1, 0);
        context.results = written;
        ASSERT_TRUE(context.save_results());
    }
    EXPECT_EQ(read_file("Modes.txt"),
              "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 0.5\n"
              "p = 8 | m = 1 | k = 22 | pbk = 7 | bk = 9 | ck = 12 | cbitlen = 469,762,048 | seconds = 3.25e-07\n");

    // A blank and a cut line among them are passed over.
    write_file("Modes.txt", read_file("Modes.txt") + "\np = 4 | m = 3\n");
    // The two lines just added must neither give a result nor stop the two before them from
    // loading.
    TuningContext later(ntt32_module, 4096, 1, 0);
    later.load_results();
    ASSERT_EQ(later.results.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        // The length is not taken from the file but computed again, so this also checks that both
        // ways agree.
        EXPECT_EQ(later.results[i].params.length, written[i].params.length);
        EXPECT_EQ(later.results[i].params.bk, written[i].params.bk);
        EXPECT_EQ(later.results[i].seconds, written[i].seconds);
    }
}

// ---------------------------------------------------------------------------
// Tuned rows files

// Each module's folder holds its tuned rows as the file a tuning run writes:
// the writer, given the file's own source lines and the module's rows, gives
// the file back byte for byte, so a run's output can replace it and a module
// reads the rows its file holds.
TEST_F(TuningTest, EveryModulesTunedRowsFileIsTheFileATuningRunWrites) {
    const std::pair<const ModuleDescriptor*, const char*> files[] = {
        {&ntt32_module, "ntt32/ntt32_tuned_rows.h"},
        {&ntt64_module, "ntt64/ntt64_tuned_rows.h"},
        {&vst_module, "vst/vst_tuned_rows.h"},
        {&c17_module, "c17/c17_tuned_rows.h"},
    };
    for (const auto& [module, path] : files) {
        SCOPED_TRACE(path);
        const std::string text = read_file(std::string(KALVENOR_SOURCE_DIR) + "/src/transforms/" + path);
        ASSERT_FALSE(text.empty());
        TunedRowsSource source;
        // These four values differ from run to run and cannot be computed here. They are copied
        // out of the file and given back to the writer, which leaves the rest of the text for the
        // comparison to test.
        const std::pair<const char*, std::string*> fields[] = {{"// Tuning run: ", &source.run},
                                                               {"// Date: ", &source.date},
                                                               {"// Compiler: ", &source.compiler},
                                                               {"// Processor: ", &source.processor}};
        for (const auto& [label, field] : fields) {
            const size_t at = text.find(label);
            ASSERT_NE(at, std::string::npos) << label;
            // The value runs from the end of the label to the end of its line, without the line
            // break, as the writer adds that itself.
            const size_t from = at + std::string(label).size();
            *field = text.substr(from, text.find('\n', from) - from);
        }
        EXPECT_EQ(format_tuned_rows_file(*module, module->rows.tuned, source), text);
    }
    // The counts are fixed by hand, so a new tuning run that replaces one of the files with
    // another number of rows needs its count changed here.
    EXPECT_EQ(ntt32_module.rows.tuned.size(), 103u);
    EXPECT_TRUE(ntt64_module.rows.tuned.empty());
    EXPECT_EQ(vst_module.rows.tuned.size(), 194u);
    EXPECT_EQ(c17_module.rows.tuned.size(), 152u);
}

TEST_F(TuningTest, TheTunedRowsOfARunAreTheFastestOfEachLengthInIncreasingLength) {
    // Two parameter sets of 73,728 bits and two of 65,536, out of order.
    const std::vector<TuningResult> results = {
        {make_param_record(ntt32_module, 4, 3, 9, 5, 6, 7), 0.75},
        {make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8), 0.5},
        {make_param_record(ntt32_module, 4, 3, 9, 6, 3, 6), 0.25},
        {make_param_record(ntt32_module, 5, 1, 10, 6, 4, 8), 0.5},
    };
    // The set order is by length and not by time: the 65,536 bit row comes first although its 0.5
    // s is slower than the 0.25 s of the longer one. For 73,728 bits the third result beats the
    // first, 0.25 s against 0.75 s.
    const std::vector<ParamRow> rows = tuned_rows_of(results);
    ASSERT_EQ(rows.size(), 2u);
    // The first of a tie stays.
    EXPECT_EQ(rows[0].p, 5);
    // Both sets of this length took 0.5 s and differ only in bk, 7 and 4, so the 7 tells which one
    // was kept.
    EXPECT_EQ(rows[0].bk, 7);
    EXPECT_EQ(rows[1].p, 4);
    EXPECT_EQ(rows[1].pbk, 6);
    EXPECT_EQ(rows[1].bk, 3);
    EXPECT_TRUE(tuned_rows_of({}).empty());
}

TEST_F(TuningTest, ARunWritesItsTunedRowsBesideTheResultsFile) {
    ConsoleCapture capture;
    // The limit, the threads and the seconds differ from one another here, so the header line
    // checked below shows that each number lands in its own place.
    TuningContext context(ntt32_module, 4096, 3, 2);
    context.save_tuned_rows();
    EXPECT_EQ(access("ntt32_tuned_rows.h", F_OK), -1);  // no results, no rows
    context.results = {{make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8), 0.5},
                       {make_param_record(ntt32_module, 4, 3, 9, 5, 6, 7), 0.25}};
    context.save_tuned_rows();
    const std::string text = read_file("ntt32_tuned_rows.h");
    // A reverse search that may start only at position 0 tests for a prefix. It stops right after
    // the date label, because the date itself changes.
    EXPECT_EQ(text.rfind("// Tuned rows of module \"N32\" (32-bit NTT), in increasing cbitlen: p, m, k, pbk, bk, ck.\n"
                         "// Tuning run: tune_module_n32, memory limit 4,096 bytes, 3 threads, 2 s a candidate, "
                         "2 results\n// Date: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("// Compiler: "), std::string::npos);
    EXPECT_NE(text.find("// Processor: "), std::string::npos);
    // The template argument is the number of rows that follow. The rows stand in increasing
    // length, 65,536 before 73,728 bits, although the second was the faster.
    EXPECT_NE(text.find("inline constexpr TunedRows<2> ntt32_tuned_rows{{\n"
                        "    {5, 1, 10, 6, 7, 8}, {4, 3, 9, 5, 6, 7},\n}};\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(capture.output().find("Unable to save"), std::string::npos);

    // A folder in the way is reported and left as it is.
    unlink("ntt32_tuned_rows.h");
    ASSERT_EQ(mkdir("ntt32_tuned_rows.h", 0755), 0);
    context.save_tuned_rows();
    EXPECT_NE(capture.output().find("Unable to save the results to: ntt32_tuned_rows.h"), std::string::npos);
    // The clean-up after each test only unlinks this name, which does not remove a folder, so it
    // has to go here.
    rmdir("ntt32_tuned_rows.h");
}

TEST_F(TuningTest, MissingResultsFileLoadsNothing) {
    ConsoleCapture capture;
    TuningContext context(ntt64_module, 4096, 1, 0);
    context.load_results();
    EXPECT_TRUE(context.results.empty());
}

// A FIFO or folder named like the results file is not read, and never waited on.
TEST_F(TuningTest, ResultsFileThatIsNoRegularFileLoadsNothing) {
    ConsoleCapture capture;
    // Opening a FIFO for reading normally waits until someone opens it for writing, which nobody
    // does here. The guard turns such a wait into a failure instead of a test program that never
    // ends.
    test::HangGuard guard;
    for (int kind = 0; kind < 2; kind++) {
        SCOPED_TRACE(kind);
        // The FIFO of the first pass must be gone before a folder of the same name can be made in
        // the second.
        std::filesystem::remove_all("Modes.txt");
        ASSERT_EQ(kind == 0 ? mkfifo("Modes.txt", 0600) : mkdir("Modes.txt", 0700), 0);
        TuningContext context(ntt64_module, 4096, 1, 0);
        context.load_results();
        EXPECT_TRUE(context.results.empty());
    }
    std::filesystem::remove_all("Modes.txt");
}

// ---------------------------------------------------------------------------
// Candidates

struct Triple {
    int32_t pbk, bk, ck;
    // The vector comparison in the candidate test needs this operator.
    bool operator==(const Triple&) const = default;
};

// The order of the list is kept, so a comparison of triples fixes the order of the candidates as
// well as their choice.
std::vector<Triple> triples(const std::vector<ParamRecord>& list) {
    std::vector<Triple> out;
    for (const ParamRecord& r : list) out.push_back({r.pbk, r.bk, r.ck});
    return out;
}

TEST_F(TuningTest, CandidateListsFollowTheLevelBounds) {
    // N32 p = 5 (three halvings), m = 1 (kernels for pbk 6, 7, 8), k = 10.
    const std::vector<Triple> n32_5_1_10 = {
        {6, 3, 6}, {6, 3, 7}, {6, 3, 8}, {6, 4, 6}, {6, 4, 7}, {6, 4, 8}, {6, 5, 6}, {6, 5, 7}, {6, 5, 8},
        {6, 6, 6}, {6, 6, 7}, {6, 6, 8}, {6, 7, 7}, {6, 7, 8}, {6, 8, 8},
        {7, 3, 6}, {7, 3, 7}, {7, 4, 6}, {7, 4, 7}, {7, 5, 6}, {7, 5, 7}, {7, 6, 6}, {7, 6, 7}, {7, 7, 7},
        {8, 3, 6}, {8, 4, 6}, {8, 5, 6}, {8, 6, 6},
    };
    // In this list ck starts at ceil(log2 5) + 3 = 6 and ends at k - pbk + 1 plus the three
    // halvings: 5 + 3 = 8 for pbk 6, 4 + 3 = 7 for pbk 7 and 3 + 3 = 6 for pbk 8. For each ck, bk
    // runs from 3 up to ck.
    const std::vector<ParamRecord> got = tuning_candidates(ntt32_module, 5, 1, 10);
    EXPECT_EQ(triples(got), n32_5_1_10);
    for (const ParamRecord& r : got) {
        EXPECT_EQ(r.p, 5);
        EXPECT_EQ(r.m, 1);
        EXPECT_EQ(r.k, 10);
        EXPECT_EQ(r.length, 65536u);
    }

    // Every ck would have to start at 6 but no pbk leaves s above 5.
    EXPECT_TRUE(tuning_candidates(ntt64_module, 5, 1, 6).empty());
}

// No VST candidate names a kernel the layout lacks or fewer column levels
// than its primes need: each one lays out.
TEST_F(TuningTest, EveryVstCandidateLaysOut) {
    // Counts the layouts tried, so the test fails if the loops produce no candidate at all.
    size_t total = 0;
    for (const ModePair& mode : vst_module.enabled_modes) {
        uint32_t max_k = 0;
        // The lookup also fills in max_k, the upper end of the loop over k.
        ASSERT_TRUE(module_mode_lookup(vst_module, mode.p, mode.m, max_k));
        for (int32_t k = 8; k <= int32_t(max_k); k++) {
            for (const ParamRecord& r : tuning_candidates(vst_module, mode.p, mode.m, k)) {
                // The braces zero the record, and only the three fields that describe the mode are
                // then set by hand.
                VstTables record{};
                record.primes = mode.p;
                record.base = mode.m;
                record.log2_primes = vst_log2_primes(mode.p);
                VstLayout layout;
                layout.init(vst_table_limits(record), r.pbk, r.bk, r.ck);
                // A null kernel after init means that the candidate names a pbk the layout has no
                // kernel for. The test stops at the first one.
                ASSERT_NE(layout.kernel, nullptr);
                total++;
            }
        }
    }
    EXPECT_GT(total, 0u);
}

TEST_F(TuningTest, CandidateBoundsPerModule) {
    // (module, p, m, k) -> per pbk: count, largest bk, largest ck.
    struct PbkSummary {
        int32_t pbk;
        size_t count;
        int32_t bk_max;
        int32_t ck_max;
    };
    struct Case {
        const ModuleDescriptor& module;
        int32_t p, m, k;
        int32_t ck_min;  // ceil(log2 p) + 3
        std::vector<PbkSummary> rows;
    };
    // The counts follow from the bounds. For VST with pbk 5, ck runs from 6 to 11 and bk from 3 to
    // the smaller of ck and 10, which gives 4 + 5 + 6 + 7 + 8 + 8 = 38. With the cap of 9 for C17
    // the last two terms fall to 7, which gives 36.
    const Case cases[] = {
        // VST and C17 differ only in the bk cap (w = 10 against 11).
        {vst_module, 7, 1, 12, 6, {{5, 38, 10, 11}, {6, 29, 9, 10}, {7, 21, 8, 9}}},
        {c17_module, 7, 1, 12, 6, {{5, 36, 9, 11}, {6, 27, 8, 10}, {7, 21, 8, 9}}},
        // m = 5: kernels for pbk 4 and 5 only; large k, so the caps decide.
        {ntt64_module, 11, 5, 30, 7, {{4, 35, 8, 12}, {5, 29, 8, 11}}},
    };
    for (const Case& c : cases) {
        const std::vector<ParamRecord> got = tuning_candidates(c.module, c.p, c.m, c.k);
        size_t total = 0;
        for (const PbkSummary& s : c.rows) {
            size_t count = 0;
            // The start values lie outside the expected ranges, so a pbk without candidates fails
            // on its bounds too.
            int32_t bk_max = 0, ck_max = 0, ck_min = 99;
            for (const ParamRecord& r : got) {
                if (r.pbk != s.pbk) continue;
                count++;
                bk_max = std::max(bk_max, r.bk);
                ck_max = std::max(ck_max, r.ck);
                ck_min = std::min(ck_min, r.ck);
                EXPECT_LE(r.bk, r.ck);
                EXPECT_GE(r.bk, 3);
            }
            EXPECT_EQ(count, s.count) << c.module.tag << " pbk " << s.pbk;
            EXPECT_EQ(bk_max, s.bk_max) << c.module.tag << " pbk " << s.pbk;
            EXPECT_EQ(ck_max, s.ck_max) << c.module.tag << " pbk " << s.pbk;
            EXPECT_EQ(ck_min, c.ck_min) << c.module.tag << " pbk " << s.pbk;
            total += count;
        }
        // The sum over the listed pbk must be the whole list; a candidate with some other pbk
        // would make the list longer.
        EXPECT_EQ(got.size(), total) << c.module.tag;
    }
}

TEST_F(TuningTest, DefaultSetsAreSortedAndThinned) {
    for (const ModuleDescriptor* each : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        const std::vector<ParamRecord> sets = SpecialLimitTable::run_all(module);
        ASSERT_FALSE(sets.empty()) << module.tag;
        for (size_t i = 0; i < sets.size(); i++) {
            const ParamRecord& r = sets[i];
            // This leaves at least five levels by the measure k - pbk + 1.
            EXPECT_GE(r.k, r.pbk + 4);
            // The largest pbk with a kernel for m.
            const int32_t shift = module == ntt32_module ? 1 : 0;
            // The modes have odd m from 1 to 7, so m / 2 gives the index 0 to 3. The 32-bit
            // module's kernels reach one pbk further: for m = 1 its largest is 7 + 1 = 8.
            const int32_t pbk_by_m[] = {7, 6, 5, 5};
            EXPECT_EQ(r.pbk, pbk_by_m[r.m / 2] + shift);
            if (i == 0) continue;
            const ParamRecord& prev = sets[i - 1];
            EXPECT_LE(prev.length, r.length);
            // The multiplication binds tighter than the shift, so this compares p * m * 2^k. The
            // cast to 64 bits comes first, as the shift can leave the range of 32 bits. Equal
            // neighbours are allowed, both here and for the length.
            EXPECT_LE(uint64_t(prev.p) * prev.m << prev.k, uint64_t(r.p) * r.m << r.k) << module.tag;
        }
    }
}

// No default set asks for more levels than its pair's primes have roots for
// (a pair without rows once took its k from the module's largest product).
TEST_F(TuningTest, DefaultSetsStayWithinTheirPrimesRoots) {
    for (const ModuleDescriptor* each : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        for (const ParamRecord& r : SpecialLimitTable::run_all(module)) {
            // The bound comes from the mode table of the module and not from the sets themselves,
            // so a k that is too large can't confirm itself.
            const ModeDescriptor* mode = find_mode(*mode_table_of(module), uint32_t(r.p), uint32_t(r.m));
            ASSERT_NE(mode, nullptr) << module.tag << " (" << r.p << ", " << r.m << ")";
            EXPECT_LE(uint32_t(r.k), mode->max_k) << module.tag << " (" << r.p << ", " << r.m << ")";
        }
    }
}

TEST_F(TuningTest, AnEnabledPairMissingFromTheModeMapEndsTheRun) {
    // The descriptor is global, so the list is copied first and put back after the catch; a pair
    // left behind would end the runs of later tests.
    const std::vector<ModePair> saved = ntt64_module.enabled_modes;
    ntt64_module.enabled_modes.push_back({12, 1});
    try {
        // Given a module instead of a context, the call only lists the parameter sets and measures
        // nothing.
        SpecialLimitTable::run_all(ntt64_module);
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "SpecialLimitTable::run_all()");
        EXPECT_EQ(e.message, "Enabled mode does not exist.");
    }
    ntt64_module.enabled_modes = saved;
}

// ---------------------------------------------------------------------------
// Runs

TEST_F(TuningTest, LoadedLinesMatchOnlyTheLeadingCandidates) {
    ConsoleCapture capture;
    ScriptedContext context(kRoomy, 0);
    // Drops whatever was printed while the context was set up, so the next take holds the
    // candidate's line alone.
    capture.clear();
    // Other pbk, bk, ck than the candidates: p, m and k decide.
    context.results = {{make_param_record(ntt32_module, 5, 1, 10, 8, 3, 6), 0.5},
                       {make_param_record(ntt32_module, 5, 1, 11, 8, 3, 6), 0.75},
                       {make_param_record(ntt32_module, 5, 1, 10, 8, 3, 6), 0.125}};
    const ParamRecord at10 = make_param_record(ntt32_module, 5, 1, 10, 6, 3, 6);
    const ParamRecord at11 = make_param_record(ntt32_module, 5, 1, 11, 6, 3, 6);

    // The loaded time takes the place of a measurement: the candidate's own pbk, bk and ck are
    // printed, but the seconds are those of the first result, and measure is not called.
    EXPECT_TRUE(context.run_candidate(at10));
    EXPECT_EQ(capture.take(), "p =  5 | m =  1 | k = 10 | pbk =  6 | bk =  3 | ck =  6 | secs = 0.5 (loaded)\n");
    EXPECT_EQ(context.next_loaded, 1);

    // The next loaded line is for k = 11: this k = 10 candidate is measured
    // and matching ends, so the third line never loads.
    EXPECT_TRUE(context.run_candidate(at10));
    EXPECT_EQ(context.calls, 1);
    // From here on -1 marks that matching has ended for good. Even the third line, which would fit
    // the last candidate, is not used.
    EXPECT_EQ(context.next_loaded, -1);
    EXPECT_TRUE(context.run_candidate(at11));
    EXPECT_TRUE(context.run_candidate(at10));
    EXPECT_EQ(context.calls, 3);
    EXPECT_EQ(count_of(capture.take(), "(loaded)"), 0u);

    // Loaded lines stay in front of the new ones.
    ASSERT_EQ(context.results.size(), 6u);
    EXPECT_EQ(context.results[2].seconds, 0.125);
    EXPECT_EQ(context.results[3].seconds, 0.25);
}

TEST_F(TuningTest, TooSmallTransformsAreSkipped) {
    ConsoleCapture capture;
    ScriptedContext context(kRoomy, 0);
    capture.clear();
    // k - pbk + 1 = 3 levels.
    EXPECT_TRUE(context.run_candidate(make_param_record(ntt32_module, 4, 3, 7, 5, 3, 5)));
    EXPECT_EQ(capture.take(),
              "p =  4 | m =  3 | k =  7 | pbk =  5 | bk =  3 | ck =  5 | Skipped: Transform length is too small.\n");
    // The skip comes before any measuring and adds no result, yet the call returns true just as it
    // does after a measured candidate.
    EXPECT_EQ(context.calls, 0);
    EXPECT_TRUE(context.results.empty());
}

// With the module's row refusal the transforms too small to build are
// refused rows, passed over without a line; with the refusal aside they are
// built, shown as skipped, and do not end their pair either.
TEST_F(TuningTest, MemoryLimitReachedEndsEachPair) {
    for (const bool refusal : {true, false}) {
        SCOPED_TRACE(refusal ? "refusal in place" : "refusal aside");
        // The optional lives for one pass of the loop, so the refusal is back in place as soon as
        // that pass ends.
        std::optional<RefusalAside> aside;
        if (!refusal) aside.emplace();
        ConsoleCapture capture;
        // The 4,096 bytes are too little for any candidate large enough to be measured, so the run
        // reaches the limit without timing anything.
        TuningContext context(ntt32_module, 4096, 1, 0);
        capture.clear();
        SpecialLimitTable::run_all(context);
        const std::string out = capture.output();
        // Once per enabled pair that reaches a transform of four levels: the
        // pair's larger k are never tried.
        size_t pairs = 0;
        // The expected number is counted from the module's enabled modes, so it follows when a
        // pair is added or removed.
        for (const ModePair& pair : ntt32_module.enabled_modes) {
            uint32_t max_k = 0;
            ASSERT_TRUE(module_mode_lookup(ntt32_module, pair.p, pair.m, max_k));
            if (max_k >= 10) pairs++;
        }
        EXPECT_GT(pairs, 0u);
        EXPECT_EQ(count_of(out, "Memory Limit Reached\n"), pairs);
        // The length is printed only in the line of a candidate that is measured, so its absence
        // shows that none got that far.
        EXPECT_EQ(count_of(out, "cbitlen"), 0u);
        if (refusal)
            EXPECT_EQ(count_of(out, "Skipped: "), 0u);
        else
            EXPECT_GT(count_of(out, "Skipped: "), 0u);
        EXPECT_TRUE(context.results.empty());
    }
}

TEST_F(TuningTest, FittingHalvesInstancesAndDoublesTasks) {
    struct Case {
        uint64_t limit, threads, share;
        uint64_t instances, tasks;
    };
    // With 250 bytes and 100 for an instance, 8 and 4 instances would need 800 and 400, so the
    // halving stops at 2, which need 200. The tasks have doubled twice to 4, and 2 * 4 still keeps
    // 8 threads busy. In the last case 3 halves to 1 by integer division, and the one added back
    // fits exactly into the 200 bytes.
    const Case cases[] = {
        {1000, 8, 100, 8, 1},  // all fit
        {500, 8, 100, 4, 2},   // 8 -> 4 instances of 2 tasks
        {250, 8, 100, 2, 4},
        {100, 8, 100, 1, 8},
        {300, 6, 100, 3, 2},   // 6 -> 3
        {200, 6, 100, 2, 4},   // 3 -> 1, +1 since 1 * 4 < 6
    };
    for (const Case& c : cases) {
        uint64_t w = 0, d = 0;
        // The size function ignores its argument, so an instance needs the same memory however
        // many tasks it is split into.
        fit_instances(c.limit, c.threads, [&](uint64_t) { return c.share; }, w, d);
        EXPECT_EQ(w, c.instances) << c.limit << " " << c.threads;
        EXPECT_EQ(d, c.tasks) << c.limit << " " << c.threads;
    }
    uint64_t w = 0, d = 0;
    try {
        // Not even one instance of 100 bytes fits into 99, so there is nothing left to halve. The
        // exception names the 100 bytes that were needed.
        fit_instances(99, 4, [](uint64_t) { return uint64_t(100); }, w, d);
        ADD_FAILURE() << "no exception";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.limit, 0u);
        EXPECT_EQ(e.attempted, 100u);
    }
}

// The 32-bit NTT's own drivers are ready once its kernel classes and pass
// set are in place, so it stands here for a module that is not: a set of
// the tests' that says it is not ready, or its own drivers over an empty
// pass set. Code 17 stands for one whose kernel table holds only the
// length-only objects.
TEST_F(TuningTest, AModuleWithoutReadyDriversIsNotAvailableYet) {
    const std::string line = "p = 4 | m = 3 | k = 7 | pbk = 6 | bk = 3 | ck = 6 | cbitlen = 18,432 | seconds = 0.5\n";
    // The results file exists before the runs, so the check after the loop can show that a refused
    // run leaves it alone.
    write_file("Modes.txt", line);
    enum class Case { no_kernels, registered_not_ready, no_passes };
    for (const Case c : {Case::no_kernels, Case::registered_not_ready, Case::no_passes}) {
        SCOPED_TRACE(c == Case::no_kernels ? "no kernels" : c == Case::registered_not_ready ? "registered, not ready"
                                                                                            : "no passes");
        ModuleDescriptor& module = c == Case::no_kernels ? c17_module : ntt32_module;
        if (c == Case::no_kernels) c17_build_kernel_table();
        // Registers the tests' own drivers for this pass and then marks them as not ready. The
        // object ends with the pass, so the next case finds the module's own drivers again.
        std::optional<test::ReferenceNtt> unready;
        if (c == Case::registered_not_ready) unready.emplace(ntt32_module).is_ready = false;
        // Declared before the scope that refers to it, so it is destroyed after that scope.
        const Ntt32PassSet empty{};
        std::optional<test::Ntt32PassScope> without;
        if (c == Case::no_passes) without.emplace(empty);
        // Makes sure that the case really has taken the readiness away; otherwise the text checks
        // below would test an ordinary run.
        ASSERT_FALSE(ntt_drivers_ready(module));
        // The three input lines answer the prompts for the memory limit, the threads and the
        // benchmark time.
        ConsoleCapture capture("4K\n1\n0\n", false);
        tune_module(module);
        const std::string out = capture.output();
        EXPECT_NE(out.find(std::string(module.name) + " is not available yet."), std::string::npos) << out;
        // A run that starts prints its memory limit after this label, so its absence shows that
        // the module was turned down before that.
        EXPECT_EQ(out.find("Bytes: "), std::string::npos) << out;
        // Fills the kernel table again through the descriptor, since later tests expect this
        // module's drivers to be ready.
        if (c == Case::no_kernels) c17_module.build_kernel_table();
    }
    EXPECT_EQ(read_file("Modes.txt"), line);
    // With all of its own in place the run starts.
    ASSERT_TRUE(ntt_drivers_ready(ntt32_module));
    ConsoleCapture capture("4K\n1\n0\n", false);
    tune_module(ntt32_module);
    EXPECT_NE(capture.output().find("Bytes: "), std::string::npos) << capture.output();
}

// Code 17's drivers run every kernel of its table and every size: the run
// starts (and stops at the memory cap before any timing), and the results
// file stays as it was.
TEST_F(TuningTest, AModuleWhoseDriversRunEverySizeStartsItsRun) {
    const std::string line = "p = 6 | m = 1 | k = 9 | pbk = 5 | bk = 4 | ck = 6 | cbitlen = 61,440 | seconds = 0.5\n";
    write_file("Modes.txt", line);
    ASSERT_TRUE(ntt_drivers_ready(c17_module));
    // Being ready is not enough for this test: the drivers must also say that they run the large
    // sizes.
    ASSERT_TRUE(registered_ntt_drivers(c17_module)->runs_large());
    ConsoleCapture capture("4K\n1\n0\n", false);
    tune_module(c17_module);
    const std::string out = capture.output();
    EXPECT_EQ(out.find("Code 17 Experiment is not available yet."), std::string::npos) << out;
    EXPECT_NE(out.find("Bytes: "), std::string::npos) << out;
    // The run stops at the limit without a new measurement, so there is nothing to save and the
    // file must keep its exact bytes.
    EXPECT_EQ(read_file("Modes.txt"), line);
}

TEST_F(TuningTest, TheInteractiveRunResumesFromTheResultsFile) {
    // This line has pbk 6 and ck 6 while the first candidate has pbk 5 and ck 5. It is still taken
    // up, because p, m and k are equal.
    const std::string line = "p = 4 | m = 3 | k = 7 | pbk = 6 | bk = 3 | ck = 6 | cbitlen = 18,432 | seconds = 0.5\n";
    write_file("Modes.txt", line);
    // The resume logic over the module's first candidate, which its row
    // refusal would drop: the refusal stands aside for this run.
    const RefusalAside aside;
    ConsoleCapture capture("4K\n1\n0\n", false);
    // Drivers of the tests' own: the run stops at the memory cap before any
    // timing.
    const test::ReferenceNtt drivers(ntt32_module);
    tune_module(ntt32_module);
    const std::string out = capture.output();
    // The pieces are searched for one by one, so this checks that each is printed but not their
    // order.
    for (const char* piece : {"\n\nPlease Select a Memory Cap:\n\n", "Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)\n",
                              "Bytes: ", "Threads: ", "Benchmark time (in seconds): ", "Parallelizer: ",
                              "Allocating Memory...   ", "Found results file. Loading and resuming...\n",
                              "p =  4 | m =  3 | k =  7 | pbk =  5 | bk =  3 | ck =  5 | secs = 0.5 (loaded)\n",
                              "Memory Limit Reached\n"}) {
        EXPECT_NE(out.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(count_of(out, "(loaded)"), 1u);
    // Nothing was measured, so the file is left as it was.
    EXPECT_EQ(read_file("Modes.txt"), line);
}

// ---------------------------------------------------------------------------
// Mended faults

TEST_F(TuningTest, ResultsMeasuredSinceTheLastSaveAreWrittenAtTheEnd) {
    ConsoleCapture capture;
    ScriptedContext context(kRoomy, 0);
    // One scripted measurement gives a result that exists only in memory, which the unsaved flag
    // records.
    EXPECT_TRUE(context.run_candidate(make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8)));
    EXPECT_TRUE(context.unsaved);
    EXPECT_EQ(access("Modes.txt", F_OK), -1);  // within the first minute
    context.finish();
    EXPECT_FALSE(context.unsaved);
    EXPECT_EQ(read_file("Modes.txt"),
              "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 0.25\n");
}

TEST_F(TuningTest, AFailedSaveIsReported) {
    ConsoleCapture capture;
    // A folder under the file's name makes the save fail, whatever rights the test program runs
    // with.
    ASSERT_EQ(mkdir("Modes.txt", 0755), 0);
    ScriptedContext context(kRoomy, 0);
    EXPECT_TRUE(context.run_candidate(make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8)));
    EXPECT_FALSE(context.save_results());
    // The save just tried may have printed something as well; after the clear, the message looked
    // for must come from finish.
    capture.clear();
    context.finish();
    EXPECT_NE(capture.output().find("Unable to save the results to: Modes.txt"), std::string::npos);
    // The flag stays set after a failed save, so the results are not taken for written.
    EXPECT_TRUE(context.unsaved);
    rmdir("Modes.txt");
}

TEST_F(TuningTest, ALinkInPlaceOfTheResultsFileIsReplacedNotFollowed) {
    ConsoleCapture capture;
    write_file("elsewhere.txt", "keep me\n");
    // The link points to a file with known text, which would be overwritten if the save wrote
    // through the link.
    ASSERT_EQ(symlink("elsewhere.txt", "Modes.txt"), 0);
    ScriptedContext context(kRoomy, 0);
    context.results = {{make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8), 0.5}};
    ASSERT_TRUE(context.save_results());
    EXPECT_EQ(read_file("elsewhere.txt"), "keep me\n");
    struct stat st {};
    // lstat looks at the name itself. stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat("Modes.txt", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("Modes.txt"),
              "p = 5 | m = 1 | k = 10 | pbk = 6 | bk = 7 | ck = 8 | cbitlen = 65,536 | seconds = 0.5\n");
    // No temporary file is left beside it.
    EXPECT_EQ(access(("Modes.txt.new." + std::to_string(getpid()) + ".0").c_str(), F_OK), -1);
}

TEST_F(TuningTest, AConvolutionThatKeepsFailingMovesOn) {
    ConsoleCapture capture;  // no input: each pause returns at once
    ScriptedContext always(kRoomy, 0, true);
    capture.clear();
    EXPECT_TRUE(always.run_candidate(make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8)));
    // The number of attempts is bounded, so a candidate that fails each time can't hold up the
    // run. It leaves no result, and the text of the exception becomes the reason in the skip line.
    EXPECT_EQ(always.calls, TuningContext::convolution_attempts);
    EXPECT_TRUE(always.results.empty());
    EXPECT_NE(capture.take().find("Skipped: Coefficient is too large.\n"), std::string::npos);

    // A failure that clears on retry is measured as usual.
    ScriptedContext once(kRoomy, 1);
    capture.clear();
    EXPECT_TRUE(once.run_candidate(make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8)));
    EXPECT_EQ(once.calls, 2);
    ASSERT_EQ(once.results.size(), 1u);
    EXPECT_EQ(once.results[0].seconds, 0.25);
    EXPECT_EQ(count_of(capture.take(), "Skipped"), 0u);
}

// ---------------------------------------------------------------------------
// Measuring

TEST_F(TuningTest, ABenchmarkTimeOfZeroMeasuresOneBatch) {
    // The candidate's products run through a driver of the tests' own.
    test::ReferenceNtt reference(ntt32_module);
    ConsoleCapture capture;
    // This is the real context, so measure is not scripted. The memory limit must leave room for
    // the tables and the operands of a 65,536 bit transform.
    TuningContext context(ntt32_module, kRoomy, 1, 0);
    capture.clear();
    const ParamRecord c = make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8);
    EXPECT_TRUE(context.run_candidate(c));
    ASSERT_EQ(context.results.size(), 1u);
    const double s = context.results[0].seconds;
    // The time depends on the machine, so it is only required to be finite and above zero, and the
    // line is compared just up to the seconds.
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GT(s, 0.0);
    const std::string out = capture.output();
    EXPECT_EQ(out.rfind("p =  5 | m =  1 | k = 10 | pbk =  6 | bk =  7 | ck =  8 | cbitlen =            65,536 "
                        "| tds/inst =  1/ 1 | secs = ",
                        0),
              0u)
        << out;
}

TEST_F(TuningTest, TheInstanceProductIsExact) {
    const ParamRecord c = make_param_record(ntt32_module, 5, 1, 10, 6, 7, 8);
    NttTransform transform(ntt32_module, c, 1);
    test::ReferenceNtt reference(ntt32_module);
    void* tables = nullptr;
    TwiddleSizer::allocate_for_params(tables, ntt32_module, c);
    TransformTableSet set;
    // The set takes over the block and frees it at the end. The pointer entered for the module on
    // the next line refers to the same memory and must not be released separately.
    set.block.reset(tables);
    set.tables_of(ntt32_module) = tables;
    const SizedMultiplierProduct product(transform, c.length, &set);
    const uint64_t n = product.operand_words();
    // The transform holds the full product of 2n words, so 65,536 / 64 = 1,024 words leave 512 for
    // each operand.
    ASSERT_EQ(n, 512u);

    std::mt19937_64 rng(5);
    // Both operands lie one after the other in a single array of 2n words, which is also where the
    // product is written.
    std::vector<uint64_t> operands = test::random_words<uint64_t>(rng, 2 * n, 3);
    test::Mpz a, b, expected, got;
    test::mpz_from_words(a, operands.data(), n);
    test::mpz_from_words(b, operands.data() + n, n);
    // The expected value has to be computed before the multiplication, because that overwrites the
    // operands.
    mpz_mul(expected, a, b);

    // One block holds the first spectrum, the second spectrum and then the work area, in that
    // order.
    void* area = aligned_malloc(product.work_bytes() + 2 * product.spectrum_bytes(), 64);
    auto* bytes = static_cast<unsigned char*>(area);
    SequentialParallelizer sequential;
    product.multiply(1, sequential, bytes + 2 * product.spectrum_bytes(), bytes, bytes + product.spectrum_bytes(),
                     operands.data());
    aligned_free(area);
    // The product fills all 2n words, so the whole array is read and not just one half. It lies
    // outside the block freed above.
    test::mpz_from_words(got, operands.data(), 2 * n);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
}

TEST_F(TuningTest, TablesForACandidateAreAllocated) {
    for (const ModuleDescriptor* each : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        void* block = nullptr;
        TwiddleSizer::allocate_for_params(block, module, make_param_record(module, 9, 3, 12, 5, 4, 6));
        EXPECT_NE(block, nullptr) << module.tag;
        // The deleter is called by hand, as the block is held here by a plain pointer.
        AlignedBlockRelease{}(block);
    }
    void* block = nullptr;
    EXPECT_THROW(TwiddleSizer::allocate_for_params(block, ntt32_module,
                                                   make_param_record(ntt32_module, 12, 1, 12, 5, 4, 6)),
                 InvalidParametersException);
    // The failed call leaves the pointer null, so there is nothing to free after the exception.
    EXPECT_EQ(block, nullptr);
}

// ---------------------------------------------------------------------------
// The timing loop

class CountingProduct final : public TuningProduct {
public:
    uint64_t length_bits() const override { return 250000; }  // batches of 5
    uint64_t spectrum_bytes() const override { return 128; }
    uint64_t work_bytes() const override { return 192; }
    void multiply(uint64_t tasks, Parallelizer&, void* work, void* s1, void* s2,
                  uint64_t* operands) const override {
        // The arguments are noted before a failure is thrown. The list has no lock, so the
        // products must be run through the sequential parallelizer.
        seen.push_back({tasks, work, s1, s2, operands});
        if (fail) throw LimitExceededException("", "", 0, 7);
    }
    struct Call {
        uint64_t tasks;
        void* work;
        void* s1;
        void* s2;
        uint64_t* operands;
    };
    // Mutable because multiply is const in the interface but has to add to this list.
    mutable std::vector<Call> seen;
    bool fail = false;
};

TEST_F(TuningTest, TimingLoopLaysOutTheRegionAndRunsWholeBatches) {
    CountingProduct product;
    const uint64_t w = 3;
    // An instance needs its work area, two spectra and 2n words of operands: 192 + 2 * 128 + 16 *
    // n bytes.
    std::vector<unsigned char> region(w * product.instance_bytes());
    SequentialParallelizer sequential;
    const double s = tuning_benchmark(w, 2, product, sequential, region.data(), 0);
    EXPECT_GE(s, 0.0);
    // The calls are indexed below, so a wrong number has to stop the test. With a benchmark time
    // of 0, each of the 3 instances runs one batch of 5, which gives 15 calls.
    ASSERT_EQ(product.seen.size(), w * 5);  // one batch each
    unsigned char* base = region.data();
    const uint64_t n = product.operand_words();
    for (uint64_t i = 0; i < w; i++) {
        // Run in sequence, an instance makes its five calls before the next one starts, so entry i
        // * 5 is the first call of instance i.
        const CountingProduct::Call& call = product.seen[i * 5];
        EXPECT_EQ(call.tasks, 2u);
        EXPECT_EQ(call.work, base + i * 192);
        // All work areas come first, then the spectra in pairs. For the last instance, i = 2, the
        // first spectrum starts at 3 * 192 + 2 * 2 * 128 = 1,088 and the second at 1,216.
        EXPECT_EQ(call.s1, base + w * 192 + 2 * i * 128);
        EXPECT_EQ(call.s2, base + w * 192 + 2 * i * 128 + 128);
        // The operands start after all work areas and spectra, at 3 * 448 = 1,344 bytes, and each
        // instance takes 16 * n bytes of them.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(call.operands), base + w * (192 + 256) + i * 16 * n);
        // The vector starts out zeroed, so a nonzero bit in the first or last word must have been
        // written by the loop.
        EXPECT_NE(call.operands[0] | call.operands[2 * n - 1], 0u);  // the pattern was written
    }
    // The last instance's operands end exactly at the end of the region, so the loop's layout and
    // instance_bytes agree with nothing left over.
    EXPECT_EQ(base + w * (192 + 256) + w * 16 * n, base + region.size());

    CountingProduct failing;
    failing.fail = true;
    std::vector<unsigned char> small(failing.instance_bytes());
    // An exception from a product must come out of the benchmark to its caller, since
    // run_candidate decides there what to do with it.
    EXPECT_THROW(tuning_benchmark(1, 1, failing, sequential, small.data(), 0), LimitExceededException);
}

}  // namespace
}  // namespace kvp
