/*
 * Finds the fastest parameter rows of a transform module by timing real products, and writes them
 * out as a header of tuned rows. tune_module asks for the limits, loads an earlier results file
 * and hands a TuningContext to SpecialLimitTable::run_all, which walks the mode pairs, their k and
 * the candidates of each in a fixed order. run_candidate replays a loaded result or measures a new
 * one, and saves the list about once a minute. When the walk ends, the results are saved and
 * tuned_rows_of keeps the fastest row of each length. Resuming relies on the walk's order matching
 * that of the results file.
 */
#include "tuning/tuning.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <utility>

#include "algorithms/mode_tables.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "multiply/mul_algorithm.h"
#include "platform/files/base_file.h"
#include "platform/files/paths.h"
#include "platform/memory/benchmark_environment.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/processor.h"
#include "platform/system/stopwatch.h"
#include "transforms/module_descriptor.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/size_table.h"

namespace kvp {

// ---------------------------------------------------------------------------
// Benchmark instance

uint64_t SizedMultiplierProduct::spectrum_bytes() const { return multiplier_.spectrum_bytes; }
uint64_t SizedMultiplierProduct::work_bytes() const { return multiplier_.work_bytes; }

void SizedMultiplierProduct::multiply(uint64_t tasks, Parallelizer& parallelizer, void* work, void* spectrum1,
                                      void* spectrum2, uint64_t* operands) const {
    // The buffer holds both operands back to back, n words each. Both are transformed before the
    // inverse runs, because the product takes all 2n words and overwrites them.
    const TransformContext ctx{tasks, &parallelizer, nullptr, tables_};
    const uint64_t n = operand_words();
    multiplier_.forward(ctx, work, spectrum1, operands, n);
    multiplier_.forward(ctx, work, spectrum2, operands + n, n);
    multiplier_.inverse_fmul(ctx, work, spectrum1, spectrum2, operands, 0, 2 * n);
}

// ---------------------------------------------------------------------------
// Results lines

namespace {

std::string commas(int64_t value) { return to_string_commas(static_cast<uint64_t>(value)); }

}  // namespace

void print_measure_line(uint64_t length, uint64_t tasks, uint64_t instances, double seconds) {
    Console::print("cbitlen = ");
    Console::print_right_commas(17, int64_t(length), ' ');
    Console::print(" | tds/inst = ");
    Console::print_right(2, int64_t(tasks), ' ');
    Console::print("/");
    Console::print_right(2, int64_t(instances), ' ');
    Console::print(" | secs = ");
    Console::print(to_string_double(6, seconds));
    Console::println();
}

// parse_tuning_line reads this line back by the order of its numbers and ignores the labels.
// Fields must keep their order, and a label must not contain a digit.
std::string format_tuning_line(const ParamRecord& c, double seconds) {
    std::string line;
    line += "p = " + commas(c.p);
    line += " | m = " + commas(c.m);
    line += " | k = " + commas(c.k);
    line += " | pbk = " + commas(c.pbk);
    line += " | bk = " + commas(c.bk);
    line += " | ck = " + commas(c.ck);
    line += " | cbitlen = " + to_string_commas(c.length);
    line += " | seconds = " + to_string_double(6, seconds);
    line += '\n';
    return line;
}

// Takes seven whole numbers and then the seconds, skipping whatever is not a digit between them;
// commas inside a number are dropped, so "1,024" reads as 1024. A line that runs out early gives
// false. `out` is written only after all checks have passed.
bool parse_tuning_line(const ModuleDescriptor& module, std::string_view line, TuningResult& out) {
    size_t i = 0;
    while (i < line.size() && !is_digit(line[i])) i++;
    uint64_t values[7];
    for (int field = 0; field < 7; field++) {
        uint64_t& value = values[field];
        // The six parameters are 32-bit figures, the length a 64-bit one: a
        // longer field is a damaged line, never a wrapped value.
        const uint64_t limit = field < 6 ? uint64_t(INT32_MAX) : UINT64_MAX;
        if (i >= line.size()) return false;
        value = 0;
        while (i < line.size() && (is_digit(line[i]) || line[i] == ',')) {
            if (line[i] != ',') {
                const auto digit = uint64_t(line[i] - '0');
                // Tests before multiplying, so nothing wraps. With the limit 2147483647 and value
                // 214748364, a digit 7 passes, since (limit - 7) / 10 is 214748364, while a digit
                // 8 gives 214748363 and the line is refused.
                if (value > (limit - digit) / 10) return false;
                value = value * 10 + digit;
            }
            i++;
        }
        if (i < line.size()) i++;  // the character that ended the number
        while (i < line.size() && !is_digit(line[i])) i++;
    }
    if (i >= line.size()) return false;
    double seconds = 0;
    const auto parsed = std::from_chars(line.data() + i, line.data() + line.size(), seconds);
    if (parsed.ec != std::errc()) return false;
    // A row the module cannot run is not taken from the file either; one
    // beyond a row's fields is none of its rows.
    if (module.sizing.row_refused != nullptr) {
        for (int field = 0; field < 6; field++)
            if (values[field] > uint64_t(INT8_MAX)) return false;
        const ParamRow row{int8_t(values[0]), int8_t(values[1]), int8_t(values[2]),
                           int8_t(values[3]), int8_t(values[4]), int8_t(values[5])};
        if (module.sizing.row_refused(row)) return false;
    }
    // The record is built anew from the six parameters. The length read from the line serves only
    // to check the line's form.
    out.params = make_param_record(module, int32_t(values[0]), int32_t(values[1]), int32_t(values[2]),
                                   int32_t(values[3]), int32_t(values[4]), int32_t(values[5]));
    out.seconds = seconds;
    return true;
}

// The map is keyed by length, which gives the rows in increasing length. On equal times the
// earlier result stays, as the comparison is strict. The map points into `results`, which must not
// change meanwhile.
std::vector<ParamRow> tuned_rows_of(const std::vector<TuningResult>& results) {
    std::map<uint64_t, const TuningResult*> fastest;
    for (const TuningResult& r : results) {
        const TuningResult*& best = fastest[r.params.length];
        if (best == nullptr || r.seconds < best->seconds) best = &r;
    }
    std::vector<ParamRow> rows;
    for (const auto& [length, r] : fastest) {
        const ParamRecord& c = r->params;
        // Narrowed without a check: the fields must fit 8 bits here.
        rows.push_back({int8_t(c.p), int8_t(c.m), int8_t(c.k), int8_t(c.pbk), int8_t(c.bk), int8_t(c.ck)});
    }
    return rows;
}

std::string format_tuned_rows_file(const ModuleDescriptor& module, std::span<const ParamRow> rows,
                                   const TunedRowsSource& source) {
    const std::string prefix = module.tuning.rows_prefix != nullptr ? module.tuning.rows_prefix : "";
    std::string text;
    text += "// Tuned rows of module \"" + std::string(module.tag) + "\" (" + module.name +
            "), in increasing cbitlen: p, m, k, pbk, bk, ck.\n";
    text += "// Tuning run: " + source.run + "\n";
    text += "// Date: " + source.date + "\n";
    text += "// Compiler: " + source.compiler + "\n";
    text += "// Processor: " + source.processor + "\n";
    text += "// The module's tuning run (tune_module_*) writes this file in this form; its output replaces it.\n";
    text += "#pragma once\n\n#include \"transforms/ntt/ntt_tuned_rows.h\"\n\nnamespace kvp {\n\n";
    text += "inline constexpr TunedRows<" + std::to_string(rows.size()) + "> " + prefix + "_tuned_rows{{\n";
    for (size_t i = 0; i < rows.size(); i++) {
        const ParamRow& r = rows[i];
        // Five rows to a line: rows 0, 5, 10 and so on start one with the indent. With 12 rows the
        // breaks come after the 5th, the 10th and the last.
        text += i % 5 == 0 ? "    " : " ";
        const int8_t fields[] = {r.p, r.m, r.k, r.pbk, r.bk, r.ck};
        for (size_t f = 0; f < 6; f++) {
            text += f == 0 ? "{" : ", ";
            // to_string has no 8-bit form, so the field is promoted to int and printed as a number
            // rather than a character.
            text += std::to_string(fields[f]);
        }
        text += "},";
        if (i % 5 == 4 || i + 1 == rows.size()) text += "\n";
    }
    text += "}};\n\n}  // namespace kvp\n";
    return text;
}

// ---------------------------------------------------------------------------
// Enumeration

namespace {

// The pbk of the candidates: the six from the module's first.
int32_t last_kernel_levels(const ModuleDescriptor& module) { return module.tuning.first_kernel_levels + 5; }

// The largest pbk with a kernel for m.
int32_t largest_kernel_pbk(const ModuleDescriptor& module, int32_t m) {
    // Walks down from the highest level. The module's first level is the floor and is returned
    // without asking for its kernel.
    int32_t pbk = last_kernel_levels(module);
    while (pbk > module.tuning.first_kernel_levels && !module.tuning.has_kernel(m, pbk)) pbk--;
    return pbk;
}

// The halvings, rounded up, that bring p to 1: 5 goes to 3, 2, 1 and gives 3, while 4 gives 2. A p
// of 1 or less gives 0.
int32_t halving_levels(int32_t p) {
    int32_t levels = 0;
    while (p > 1) {
        p = (p + 1) / 2;
        levels++;
    }
    return levels;
}

// The least t for which x * 2^t is above the bound. An x equal to the bound still needs one
// doubling: 65536 against 524288 gives 4, not 3. x must not be 0, which doubling never raises.
int32_t doublings_above(uint64_t x, uint64_t bound) {
    int32_t t = 0;
    while (x <= bound) {
        x *= 2;
        t++;
    }
    return t;
}

constexpr uint64_t level_bound = 524288;

// The walks of the module's default levels (TwiddleSizer::default_levels).
int32_t ck_extra(const ModuleDescriptor& module, int32_t m, int32_t pbk) {
    const int32_t shift = int32_t(module.sizing.levels.ck_shift);
    // The 4096 is added before the doubling and so is doubled along with the rest: a shifted m of
    // 61440 starts the walk at 65536 and gives 4 extra levels.
    return doublings_above((uint64_t(m) << (pbk + shift)) + 4096, level_bound);
}

int32_t bk_extra(const ModuleDescriptor& module, int32_t p, int32_t m, int32_t pbk) {
    const int32_t shift = int32_t(module.sizing.levels.bk_shift);
    // The product is formed first and then shifted, as * binds tighter than <<. A larger p
    // therefore starts higher and gets fewer extra levels.
    return doublings_above(uint64_t(p) * uint64_t(m) << (pbk + shift), level_bound);
}

// The pair's largest k: its rows', or for a pair no row uses the module's
// largest product's, never past the roots its prime set has (a longer row
// could not run).
uint32_t largest_k(const ModuleDescriptor& module, const ModePair& pair) {
    uint32_t max_k = 0;
    const ModeMap* modes = mode_table_of(module);
    const ModeDescriptor* mode = modes != nullptr ? find_mode(*modes, pair.p, pair.m) : nullptr;
    // The lookup fills max_k. A module without a mode table is judged by the lookup alone; one
    // with a table must also list the pair there.
    if (!module_mode_lookup(module, pair.p, pair.m, max_k) || (modes != nullptr && mode == nullptr))
        throw InvalidParametersException("SpecialLimitTable::run_all()", "Enabled mode does not exist.");
    return mode != nullptr ? std::min<uint32_t>(max_k, mode->max_k) : max_k;
}

}  // namespace

bool candidate_refused(const ModuleDescriptor& module, const ParamRecord& c) {
    if (module.sizing.row_refused == nullptr) return false;
    // Checked before the narrowing below: a field of 300 would turn into 44, and the module would
    // be asked about a different row.
    for (const int32_t field : {c.p, c.m, c.k, c.pbk, c.bk, c.ck})
        if (field < INT8_MIN || field > INT8_MAX) return true;
    const ParamRow row{int8_t(c.p), int8_t(c.m), int8_t(c.k), int8_t(c.pbk), int8_t(c.bk), int8_t(c.ck)};
    return module.sizing.row_refused(row);
}

// Lists the rows to time for one p, m and k: each pbk with a kernel, combined with each bk and ck
// in range where bk <= ck. Take p = 3, k = 10, pbk = 6: levels is 2 and s is 7, which is below
// both caps. bk then runs from 3 to 7 and ck from max(bk, 5) to 7, giving 3 + 3 + 3 + 2 + 1 = 12
// candidates.
std::vector<ParamRecord> tuning_candidates(const ModuleDescriptor& module, int32_t p, int32_t m, int32_t k) {
    std::vector<ParamRecord> out;
    const int32_t levels = halving_levels(p);
    for (int32_t pbk = module.tuning.first_kernel_levels; pbk <= last_kernel_levels(module); pbk++) {
        if (!module.tuning.has_kernel(m, pbk)) continue;
        const int32_t s = levels + k + 1 - pbk;
        const int32_t ck_cap = 9 + ck_extra(module, m, pbk);
        const int32_t bk_cap = 8 + bk_extra(module, p, m, pbk);
        const int32_t ck_high = std::min({ck_cap, s, 16});
        const int32_t bk_high = std::min(bk_cap, ck_high);
        // A small k can push s to 2 or below, even below zero; such a pbk gives no candidates.
        if (bk_high <= 2) continue;
        for (int32_t bk = 3; bk <= bk_high; bk++) {
            for (int32_t ck = std::max(bk, levels + 3); ck <= ck_high; ck++)
                out.push_back(make_param_record(module, p, m, k, pbk, bk, ck));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// TuningContext

TuningContext::TuningContext(const ModuleDescriptor& module, uint64_t memory_limit, uint64_t threads,
                             double seconds)
    : module(module), memory_limit(memory_limit), threads(threads == 0 ? 1 : threads), seconds(seconds) {
    // The parameter hides the member of the same name; this->threads is the one already raised
    // from 0 to 1.
    environment = std::make_unique<BenchmarkEnvironment>(memory_limit, this->threads, seconds);
    // Starting the clock here puts the first periodic save a minute into the run.
    last_save = read_tsc();
}

// Results and the file name go first, then the region, then the Parallelizer.
TuningContext::~TuningContext() {
    results.clear();
    results.shrink_to_fit();
    file_name.clear();
    file_name.shrink_to_fit();
    environment.reset();
}

void TuningContext::load_results() {
    // Only a regular file: a FIFO or device of that name is not waited on.
    BaseFile file;
    // Without a file that can be opened the results stay as they are, and the run starts from
    // nothing.
    if (!file.open_read(file_name)) return;
    std::string text;
    char buffer[65536];
    for (size_t got; (got = file.read(buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    file.close(false);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line counts even when it lacks its newline.
        if (end == std::string::npos) end = text.size();
        TuningResult r;
        // Lines that do not parse are passed over, and the next save drops them, since it writes
        // the file from `results`.
        if (parse_tuning_line(module, std::string_view(text).substr(start, end - start), r)) results.push_back(r);
        start = end + 1;
    }
}

namespace {

// A new file of our own (never an existing one, never through a link), then
// renamed over `name`: rename replaces a link in place. False (and `name`
// unchanged) when that fails.
bool replace_file(const std::string& name, const std::string& text) {
    static uint64_t counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        // The temporary name extends the target's, so both lie in the same directory and rename
        // never has to cross file systems. The process id and counter keep attempts apart.
        temp = name + ".new." + std::to_string(getpid()) + "." + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error would come back.
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may take less than it was given, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += written;
        left -= size_t(written);
    }
    // close can report a write error that came late, so its result decides too. Only a fully
    // written file is renamed; until then the old one stays in place, and after a failure the
    // temporary is removed.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

std::string compiler_text() {
#if defined(__clang__)
    // Tested before GCC because Clang defines __GNUC__ as well.
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return __VERSION__;
#endif
}

}  // namespace

bool TuningContext::save_results() {
    std::string text;
    for (const TuningResult& r : results) text += format_tuning_line(r.params, r.seconds);
    return replace_file(file_name, text);
}

// Does nothing when no result was added since the last good save, so a run that only replayed
// loaded results leaves the file untouched.
void TuningContext::finish() {
    if (!unsaved) return;
    if (save_results()) {
        unsaved = false;
        return;
    }
    Console::print_warning("Unable to save the results to: " + file_name);
}

void TuningContext::save_tuned_rows() {
    if (module.tuning.rows_prefix == nullptr || results.empty()) return;
    std::string entry = "tune_module_";
    // Lowers the tag's ASCII capitals so that the text names the entry function: a tag "N32" would
    // give tune_module_n32.
    for (const char* c = module.tag; *c != 0; c++) entry += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    TunedRowsSource source;
    source.run = entry + ", memory limit " + to_string_commas(memory_limit) + " bytes, " +
                 to_string_commas(threads) + " threads, " + to_string_double(6, seconds) + " s a candidate, " +
                 to_string_commas(results.size()) + " results";
    source.date = local_date_string();
    source.compiler = compiler_text();
    source.processor = processor_brand();
    if (source.processor.empty()) source.processor = "unknown";
    const std::string name = std::string(module.tuning.rows_prefix) + "_tuned_rows.h";
    if (!replace_file(name, format_tuned_rows_file(module, tuned_rows_of(results), source)))
        Console::print_warning("Unable to save the results to: " + name);
}

uint64_t TuningContext::instance_bytes(const ParamRecord& c, uint64_t tasks) const {
    const NttTransform transform(module, c, tasks);
    // Two spectra, the work space and the operand buffer, where length is in bits: 6400 bits are
    // 100 words, or 800 bytes. The twiddle tables are not included. measure forms the same sum, so
    // the two must change together.
    return 2 * transform.spectrum_bytes + transform.work_bytes + 8 * (c.length / 64);
}

// Returns false only when memory runs out, which tells run_all to leave the pair. A measured,
// replayed or skipped candidate gives true and the walk goes on.
bool TuningContext::run_candidate(const ParamRecord& c) {
    const std::pair<const char*, int64_t> fields[] = {{"p = ", c.p},         {" | m = ", c.m},   {" | k = ", c.k},
                                                      {" | pbk = ", c.pbk}, {" | bk = ", c.bk}, {" | ck = ", c.ck}};
    for (const auto& [label, value] : fields) {
        Console::print(label);
        Console::print_right(2, value, ' ');
    }
    Console::print(" | ");

    if (next_loaded >= 0 && uint64_t(next_loaded) < results.size()) {
        const TuningResult& loaded = results[size_t(next_loaded)];
        if (loaded.params.p == c.p && loaded.params.m == c.m && loaded.params.k == c.k) {
            Console::print("secs = ");
            Console::print(to_string_double(6, loaded.seconds));
            Console::print(" (loaded)");
            Console::println();
            next_loaded++;
            return true;
        }
    }

    int failures = 0;
    for (;;) {
        try {
            uint64_t instances = 1;
            uint64_t tasks = 1;
            // The callback prices one instance at a given task count, from which the split of
            // threads into instances and tasks is chosen.
            fit_instances(
                memory_limit, threads, [&](uint64_t d) { return instance_bytes(c, d); }, instances, tasks);
            const double s = measure(c, tasks, instances);
            results.push_back(TuningResult{c, s});
            // A measurement ends the replay. Without this, after 5 loaded results the index would
            // stand at 5, where the result just added now sits, and the next candidate of the same
            // p, m and k would be shown as loaded.
            next_loaded = -1;
            unsaved = true;

            const uint64_t now = read_tsc();
            const double elapsed = double(now - last_save) / double(tsc_frequency());
            if (elapsed > 60) {
                if (save_results())
                    unsaved = false;
                else
                    Console::print_warning("Unable to save the results to: " + file_name);
                // Moved on even after a failed save, so the next try and its warning wait another
                // minute; `unsaved` stays set for finish.
                last_save = now;
            }
            return true;
        } catch (const LimitExceededException&) {
            Console::print("Memory Limit Reached");
            Console::println();
            return false;
        } catch (const InvalidTransformException& e) {
            Console::print("Skipped");
            Console::print(": ");
            Console::print(e.message);
            Console::println();
            return true;
        } catch (const ConvolutionFailedException& e) {
            e.print();
            // Retrying the same failing convolution forever would never end
            // the run; after a few attempts the candidate is passed over.
            if (++failures >= convolution_attempts) {
                Console::print("Skipped");
                Console::print(": ");
                Console::print(e.message);
                Console::println();
                return true;
            }
            Console::pause_by_level(' ');
        }
    }
}

double TuningContext::measure(const ParamRecord& c, uint64_t tasks, uint64_t instances) {
    NttTransform transform(module, c, tasks);
    void* block = nullptr;
    TwiddleSizer::allocate_for_params(block, module, c);
    // Takes the tables over at once, so they are released on the normal way out and when a later
    // step throws.
    std::unique_ptr<void, AlignedBlockRelease> tables(block);

    const uint64_t bytes = transform.work_bytes + 2 * transform.spectrum_bytes + 8 * (c.length / 64);
    // The benchmark works inside the region set up for memory_limit, so the need of all instances
    // together is checked before any of it is used.
    if (instances * bytes > memory_limit) throw_limit_exceeded_need(instances * bytes);

    TransformTableSet set;
    set.limit = c.length;
    // The set only points at the block, which `tables` must keep alive until the benchmark
    // returns.
    set.tables_of(module) = block;
    const SizedMultiplierProduct product(transform, c.length, &set);
    const double s =
        tuning_benchmark(instances, tasks, product, *environment->parallelizer, environment->region->pointer, seconds);

    print_measure_line(c.length, tasks, instances, s);
    return s;
}

// ---------------------------------------------------------------------------
// Runs

namespace SpecialLimitTable {

void run_all(TuningContext& context) {
    const ModuleDescriptor& module = context.module;
    const int32_t k_first = module.tuning.first_point_levels;
    for (const ModePair& pair : module.enabled_modes) {
        const int32_t k_last = int32_t(largest_k(module, pair));
        bool pair_done = false;
        for (int32_t k = k_first; k <= k_last && !pair_done; k++) {
            for (const ParamRecord& c : tuning_candidates(module, pair.p, pair.m, k)) {
                // A row the module refuses is none of its rows: neither timed
                // nor shown as a failure, and its pair goes on.
                if (candidate_refused(module, c)) continue;
                if (!context.run_candidate(c)) {
                    // k only grows from here, so running out of memory ends the pair, not just
                    // this k; the next pair starts again from the smallest.
                    pair_done = true;
                    break;
                }
            }
        }
    }
}

// Builds its rows without timing anything: one for each k of a pair, all with the same pbk, bk and
// ck. With pbk = 10 and a largest k of 16 it makes k = 14, 15 and 16; a largest k below pbk + 4
// makes none.
std::vector<ParamRecord> run_all(const ModuleDescriptor& module) {
    std::vector<ParamRecord> sets;
    for (const ModePair& pair : module.enabled_modes) {
        const int32_t k_last = int32_t(largest_k(module, pair));
        const int32_t p = pair.p;
        const int32_t m = pair.m;
        const int32_t pbk = largest_kernel_pbk(module, m);
        const int32_t ck = 7 + ck_extra(module, m, pbk);
        const int32_t bk = 4 + bk_extra(module, p, m, pbk);
        for (int32_t k = pbk + 4; k <= k_last; k++) sets.push_back(make_param_record(module, p, m, k, pbk, bk, ck));
    }
    SizeTable::finalize(sets, module);
    return sets;
}

}  // namespace SpecialLimitTable

void tune_module(const ModuleDescriptor& module) {
    // A module without kernels has nothing to time; one whose drivers run
    // no passes would stop at its first row past one pass, with most of its
    // rows untimed.
    const NttDrivers* drivers = registered_ntt_drivers(module);
    // The order matters: `drivers` is followed only once the module is known to be ready.
    if (!ntt_drivers_ready(module) || !drivers->runs_large()) {
        Console::print_warning(not_available_text(module.name));
        return;
    }
    Console::println_color("\n\nPlease Select a Memory Cap:\n", ' ');
    Console::println_color("Enter a memory limit: (e.g. 768MB, 2.5GB, etc...)", ' ');
    const uint64_t limit = Console::prompt_size("Bytes: ", 'T');
    Console::println();
    const auto threads = uint64_t(
        Console::scan_int_range_signed("Threads: ", 1, std::numeric_limits<int64_t>::max(), 'T'));
    Console::println();
    const auto seconds = double(
        Console::scan_int_range_signed("Benchmark time (in seconds): ", 0, std::numeric_limits<int64_t>::max(), 'T'));
    Console::println();

    TuningContext context(module, limit, threads, seconds);
    if (file_exists(context.file_name)) {
        Console::println_color("Found results file. Loading and resuming...", ' ');
        context.load_results();
    }
    try {
        SpecialLimitTable::run_all(context);
    } catch (...) {
        // Whatever stops the run, the results measured so far are saved before the exception goes
        // on.
        context.finish();
        throw;
    }
    context.finish();
    // Reached only after a complete walk, so a stopped run leaves the tuned rows file as it was.
    context.save_tuned_rows();
}

void tune_module_n32() { tune_module(ntt32_module); }
void tune_module_n64() { tune_module(ntt64_module); }
void tune_module_c17() { tune_module(c17_module); }

}  // namespace kvp
