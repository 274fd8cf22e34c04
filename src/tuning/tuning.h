// Developer tuning runs of the integer transform modules: every candidate
// parameter set of every enabled (p, m) pair is timed within a memory limit
// and recorded in "Modes.txt", which a later run loads to resume. A finished
// run also writes the module's tuned rows as the header its folder holds
// (<prefix>_tuned_rows.h), so that file can be replaced by the run's.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "multiply/instance_fit.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "tuning/tuning_benchmark.h"

namespace kvp {

class BenchmarkEnvironment;
class SizedMultiplier;
class TransformTableSet;
struct ModuleDescriptor;

// A sized multiplier as one benchmark instance: two spectra and the work
// area from the benchmark's region, tables from `tables` (may be null).
class SizedMultiplierProduct final : public TuningProduct {
public:
    SizedMultiplierProduct(SizedMultiplier& multiplier, uint64_t length_bits, TransformTableSet* tables)
        : multiplier_(multiplier), length_bits_(length_bits), tables_(tables) {}

    uint64_t length_bits() const override { return length_bits_; }
    uint64_t spectrum_bytes() const override;
    uint64_t work_bytes() const override;
    void multiply(uint64_t tasks, Parallelizer& parallelizer, void* work, void* spectrum1, void* spectrum2,
                  uint64_t* operands) const override;

private:
    SizedMultiplier& multiplier_;
    uint64_t length_bits_;
    TransformTableSet* tables_;
};

struct TuningResult {
    ParamRecord params;
    double seconds = 0;
};

// "cbitlen = " (17 columns, commas) " | tds/inst = " D "/" w " | secs = " S,
// then a line end.
void print_measure_line(uint64_t length, uint64_t tasks, uint64_t instances, double seconds);

// One results line, "\n" included.
std::string format_tuning_line(const ParamRecord& params, double seconds);
// One line without its "\n": seven numbers (commas ignored) and the seconds,
// the labels not compared, the length recomputed for the module. False for a
// line that ends before all eight values were found.
bool parse_tuning_line(const ModuleDescriptor& module, std::string_view line, TuningResult& out);

// Where a module's tuned rows came from: the header lines of its file.
struct TunedRowsSource {
    std::string run;
    std::string date;
    std::string compiler;
    std::string processor;
};

// The rows of a run's results: the fastest parameter set of every cbitlen
// (the first on a tie), in increasing cbitlen.
std::vector<ParamRow> tuned_rows_of(const std::vector<TuningResult>& results);
// The text of the module's tuned-rows file, byte for byte as its folder
// holds it: the source lines, then the table <prefix>_tuned_rows, five rows
// a line.
std::string format_tuned_rows_file(const ModuleDescriptor& module, std::span<const ParamRow> rows,
                                   const TunedRowsSource& source);

// Whether the module refuses the candidate's row; run_all passes over it.
bool candidate_refused(const ModuleDescriptor& module, const ParamRecord& c);

// The candidates of one (p, m, k), in the order a run measures them; the
// list holds the rows the module refuses too.
std::vector<ParamRecord> tuning_candidates(const ModuleDescriptor& module, int32_t p, int32_t m, int32_t k);

class TuningContext {
public:
    // Prints the Parallelizer line and allocates the region of the memory
    // limit (a failed allocation ends the program). last_save = now.
    TuningContext(const ModuleDescriptor& module, uint64_t memory_limit, uint64_t threads, double seconds);
    virtual ~TuningContext();

    TuningContext(const TuningContext&) = delete;
    TuningContext& operator=(const TuningContext&) = delete;

    const ModuleDescriptor& module;
    const uint64_t memory_limit;
    const uint64_t threads;
    const double seconds;
    std::unique_ptr<BenchmarkEnvironment> environment;  // Parallelizer and region
    std::vector<TuningResult> results;
    std::string file_name = "Modes.txt";
    uint64_t last_save = 0;    // time-stamp counter
    int64_t next_loaded = 0;   // -1 once matching has ended
    bool unsaved = false;      // results measured since the last save

    // Appends the lines of the file; a file that cannot be opened loads
    // nothing, a line without all its values is passed over.
    void load_results();
    // Writes all results to a new file beside the results file and renames
    // it over the results file, so a link planted there is replaced, never
    // followed. False (and the file unchanged) when that fails.
    bool save_results();
    // The end of a run: saves when anything is unsaved and prints a warning
    // when that fails.
    void finish();
    // Writes the rows of the results to "<prefix>_tuned_rows.h" beside the
    // results file, as save_results writes; nothing when the module names no
    // prefix or there are no results. A failure prints a warning.
    void save_tuned_rows();

    // Shows, loads or measures one candidate; false ends its (p, m) pair.
    bool run_candidate(const ParamRecord& c);
    // Builds and times the candidate with D tasks per instance and w
    // instances; prints its line and returns the seconds per product.
    virtual double measure(const ParamRecord& c, uint64_t tasks, uint64_t instances);

    // A convolution that fails this many times in a row is skipped.
    static constexpr int convolution_attempts = 3;

private:
    // Spectrum, work and operand bytes of one instance of c with D tasks.
    uint64_t instance_bytes(const ParamRecord& c, uint64_t tasks) const;
};

namespace SpecialLimitTable {
// Runs every candidate of every enabled pair of the context's module.
void run_all(TuningContext& context);
// The default parameter set of every (p, m, k) of the enabled pairs, sorted
// by length and thinned so that transform sizes never fall going down.
std::vector<ParamRecord> run_all(const ModuleDescriptor& module);
}  // namespace SpecialLimitTable

// The interactive run of a module.
void tune_module(const ModuleDescriptor& module);
// The developer entries of the 32- and 64-bit NTTs and of Code 17:
// tune_module on their modules. No menu starts them.
void tune_module_n32();
void tune_module_n64();
void tune_module_c17();

}  // namespace kvp
