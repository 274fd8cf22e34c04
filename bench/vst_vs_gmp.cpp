// Products and squares of n 64-bit words through transform modules'
// algorithm objects beside GMP's mpn_mul_n and mpn_sqr on one thread, in one
// run; every result is compared with GMP's word for word outside the timed
// region ("ok" / "MISMATCH"), and a mismatch makes the program exit with 1.
//
//   bench_vst_vs_gmp [VST] [max_words [rounds [per_decade [min_words [forms [tasks]]]]]]
//   bench_vst_vs_gmp C17 [max_words [rounds [per_decade [min_words [forms [tasks]]]]]]
//
// VST (the default): the "VST" object with 1, 2, 4 and 8 tasks. C17: Code
// 17's object with 1, 2 and 8 tasks, each line beside the "VST" object's on
// as many tasks, the same forms the same way. `tasks` is a list such as
// "1,2,4,8". `forms` is a list of "sqr" and "mul" (the algorithm object's
// square and product; the product is the multiplier's mul_rr_xx),
// "fwd+ifmul", "sqr_rx_xf" and "mul_rf_xf" (on the module's own multiplier:
// a forward of a, then inverse_fmul with b's kept spectrum, timed alone and
// as a pair; the square keeping a's spectrum; a times b's kept spectrum,
// with its time over the product's, mul_rf_xf / mul_rr_xx, when "mul" runs
// too), "both" (sqr,mul, the default), "kept" (mul and the three kept forms)
// or "all". A kept spectrum is made once, outside the timing. n from
// min_words (default 10^4) up to max_words
// (default 10^7; 1e8 on request), `per_decade` sizes a decade (default 1),
// while the run is expected to fit in the memory available now
// (MemAvailable). Times are the best of `rounds` (default 3; fewer once the
// runs of one line have taken 20 s). "ns/bit" is per bit of the product
// (128 n bits); "/GMP" is the time over GMP's, "/VST" over the VST's on as
// many tasks (below 1: faster; "<" marks a line faster than the VST), "xT1"
// the module's one-task time over this one (its speed-up).
//
// Each size first prints, for each module, the parameter row the product
// chooses (primes, base, exponent, and the row's kernel/fused/column levels,
// 0 = the base's default) and the layout it gives (kernel, fused, column,
// outer, split and direct levels, the tasks each task count gets, and
// whether the operation runs the direct body in cache or the split path).
// "GB/s" is the packed spectrum traffic of the split path over the time: a
// product writes two spectra in its input column phase, reads both and
// writes one in its row phase and reads that one in its output phase (6
// spectra), a square 4; the direct body moves no spectrum through memory
// ("-"). "cores" is the process's CPU time over the wall time of the best
// run: well below the task count, tasks wait (serial parts, uneven shares,
// other work on the machine); near it with a poor speed-up, they run but
// slowly (memory); the kept forms print no GB/s. At the end, the lines where
// Code 17 is faster than the VST.
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "module_products.h"
#include "multiply/param_record.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/system_info.h"
#include "transform_products.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/vst/vst_module.h"

namespace {

using namespace kvp;

using bench::failure_text;
using bench::Timed;

using Module = ModuleAlgorithm<uint64_t>;

// The forms a run can time, in the order they run: the algorithm object's
// square and product, then the kept-spectrum forms on its multiplier.
enum class Form { sqr, mul, forward_inverse_fmul, sqr_rx_xf, mul_rf_xf };
constexpr Form all_forms[] = {Form::sqr, Form::mul, Form::forward_inverse_fmul, Form::sqr_rx_xf, Form::mul_rf_xf};

bool is_square(Form form) { return form == Form::sqr || form == Form::sqr_rx_xf; }

// The lines a form prints, one Timed each.
std::vector<const char*> line_names(Form form) {
    switch (form) {
        case Form::sqr: return {"sqr"};
        case Form::mul: return {"mul"};
        case Form::forward_inverse_fmul: return {"forward", "inverse_fmul", "fwd+ifmul"};
        case Form::sqr_rx_xf: return {"sqr_rx_xf"};
        case Form::mul_rf_xf: return {"mul_rf_xf"};
    }
    return {};
}

// What one mode runs: its modules (the first is the one measured, the
// second, if any, its peer on as many tasks), task counts and forms.
struct RunSet {
    std::vector<const Module*> modules;
    std::vector<uint64_t> tasks;
    std::vector<Form> forms{Form::sqr, Form::mul};
    bool has(Form form) const { return std::find(forms.begin(), forms.end(), form) != forms.end(); }
};

// One module at one size: the transform of each task count, or why there
// is none.
struct ModuleShape {
    const Module* module;
    std::vector<NttTransform> transforms;
    std::string failure;
};

ModuleShape shape_of(const Module& module, uint64_t n, std::span<const uint64_t> tasks) {
    ModuleShape s{&module, {}, {}};
    try {
        for (const uint64_t t : tasks) s.transforms.push_back(bench::built_transform(module, n, t));
    } catch (const Exception& e) {
        s.transforms.clear();
        s.failure = failure_text(e);
    }
    return s;
}

// The row, the level split and the tasks of each task count; "direct" when
// an operation runs the in-cache body on one task, "split" when the
// column, row and output phases run through memory.
void print_row_and_levels(const ModuleShape& s, std::span<const uint64_t> tasks) {
    if (!s.failure.empty()) {
        std::printf("  %s: %s\n", s.module->tag, s.failure.c_str());
        return;
    }
    const NttTransform& t = s.transforms.front();
    const ParamRecord& p = t.params;
    std::printf("  %s row p %d, base %d, exponent %d, levels %d/%d/%d in the row\n", s.module->tag, p.p, p.m, p.k,
                p.pbk, p.bk, p.ck);
    std::printf("    kernel %u, fused %u, column %u, outer %u, split %u, direct %u; spectrum %.3f MB; tasks",
                t.plan.kernel_levels, t.plan.body_levels, t.plan.outer_levels, t.levels, t.split_levels,
                t.plan.block_levels, double(t.spectrum_bytes) / 1e6);
    for (size_t i = 0; i < tasks.size(); i++)
        std::printf(" %llu->%llu", static_cast<unsigned long long>(tasks[i]),
                    static_cast<unsigned long long>(s.transforms[i].tasks));
    std::printf("; mul %s, sqr %s\n", t.large(true) ? "split" : "direct", t.large(false) ? "split" : "direct");
}

void print_header() {
    std::printf("  %-12s %-4s %5s | %11s %10s %7s %7s %6s | %7s %5s | %s\n", "op", "who", "tasks", "ms", "ns/bit",
                "/GMP", "/VST", "xT1", "GB/s", "cores", "check");
}

// "x.xxx" of a over b, or "-" for a figure that did not come.
std::string ratio(double a, double b, const char* format = "%.3f") {
    if (!(a > 0) || !(b > 0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, a / b);
    return text;
}

double seconds_of(const Timed* t) { return t != nullptr && t->failure.empty() ? t->seconds : 0; }

// One module's line: `peer` is the VST's run on as many tasks (none for the
// VST itself), `one_task` the module's own run on one task; `shape` null
// for a form without a GB/s figure; `tail` closes the line.
void print_line(const char* op, const char* who, uint64_t tasks, const Timed& t, double gmp_seconds,
                uint64_t product_bits, const NttTransform* shape, bool square, const Timed* peer,
                const Timed* one_task, const std::string& tail) {
    if (!t.failure.empty()) {
        std::printf("  %-12s %-4s %5llu | %s\n", op, who, static_cast<unsigned long long>(tasks), t.failure.c_str());
        return;
    }
    char bandwidth[16] = "-";
    if (shape != nullptr && shape->large(!square))
        std::snprintf(bandwidth, sizeof bandwidth, "%.2f",
                      (square ? 4 : 6) * double(shape->spectrum_bytes) / t.seconds / 1e9);
    const double vst = seconds_of(peer);
    std::string over_vst = ratio(t.seconds, vst);
    if (vst > 0 && t.seconds < vst) over_vst = "<" + over_vst;
    std::printf("  %-12s %-4s %5llu | %11.3f %10.4f %7s %7s %6s | %7s %5.2f | %s%s\n", op, who,
                static_cast<unsigned long long>(tasks), 1000 * t.seconds, t.seconds * 1e9 / double(product_bits),
                ratio(t.seconds, gmp_seconds).c_str(), over_vst.c_str(),
                ratio(seconds_of(one_task), t.seconds, "%.2f").c_str(), bandwidth, t.cores, t.same ? "ok" : "MISMATCH",
                tail.c_str());
}

// The form's lines of one module on `tasks` tasks.
std::vector<Timed> time_form(bench::ModuleProducts& products, const Module& module, Form form, uint64_t tasks,
                             Parallelizer& parallelizer, int rounds) {
    switch (form) {
        case Form::sqr:
        case Form::mul: return {products.time(module, tasks, parallelizer, form == Form::sqr, rounds)};
        case Form::forward_inverse_fmul: return products.time_forward_inverse_fmul(module, tasks, parallelizer, rounds);
        case Form::sqr_rx_xf: return {products.time_sqr_rx_xf(module, tasks, parallelizer, rounds)};
        case Form::mul_rf_xf: return {products.time_mul_rf_xf(module, tasks, parallelizer, rounds)};
    }
    return {};
}

// The aim for the measured module's product with one operand's spectrum
// kept, over its whole product (in a run with a peer).
constexpr double kept_aim = 0.75;

// One size: each module's row, then per form GMP's time and each task
// count's lines. True when a result differs from GMP's; `faster` collects
// the lines where the measured module beats its peer.
bool run_size(uint64_t n, const RunSet& set, int rounds, Parallelizer& parallelizer, std::mt19937_64& rng,
              std::vector<std::string>& faster, bool& none_built) {
    const uint64_t bits = 128 * n;
    std::printf("n = %s words (%s product bits):\n", to_string_commas(n).c_str(), to_string_commas(bits).c_str());
    std::vector<ModuleShape> shapes;
    std::vector<const MulAlgorithm<uint64_t>*> runnable;
    for (const Module* m : set.modules) {
        shapes.push_back(shape_of(*m, n, set.tasks));
        print_row_and_levels(shapes.back(), set.tasks);
        if (shapes.back().failure.empty()) runnable.push_back(m);
    }
    none_built = runnable.empty();
    if (none_built) return false;
    bench::ModuleProducts products(n, runnable, set.tasks, 64, rounds, rng);
    print_header();
    bool mismatch = false;
    // The product's (mul_rr_xx) time of each module and task count, when it
    // ran, for the kept product's ratio.
    std::vector<std::vector<double>> mul_seconds(shapes.size(), std::vector<double>(set.tasks.size(), 0));
    for (const Form form : all_forms) {
        if (!set.has(form)) continue;
        const bool square = is_square(form);
        const std::vector<const char*> names = line_names(form);
        const double gmp = products.gmp_seconds(square);
        std::printf("  %-12s %-4s %5d | %11.3f %10.4f\n", square ? "sqr" : "mul", "GMP", 1, 1000 * gmp,
                    gmp * 1e9 / double(bits));
        // timed[module][task count][line]
        std::vector<std::vector<std::vector<Timed>>> timed(shapes.size());
        for (size_t i = 0; i < set.tasks.size(); i++) {
            for (size_t k = 0; k < shapes.size(); k++) {
                std::vector<Timed> lines(names.size());
                if (!shapes[k].failure.empty()) {
                    for (Timed& t : lines) t.failure = shapes[k].failure;
                } else {
                    lines = time_form(products, *shapes[k].module, form, set.tasks[i], parallelizer, rounds);
                    for (const Timed& t : lines)
                        if (t.failure.empty() && !t.same) mismatch = true;
                }
                if (form == Form::mul) mul_seconds[k][i] = seconds_of(&lines.front());
                timed[k].push_back(std::move(lines));
            }
            for (size_t j = 0; j < names.size(); j++)
                for (size_t k = 0; k < shapes.size(); k++) {
                    const Timed& t = timed[k][i][j];
                    const Timed* peer = k == 0 && shapes.size() > 1 ? &timed[1][i][j] : nullptr;
                    const bool whole = form == Form::sqr || form == Form::mul;
                    const NttTransform* shape =
                        whole && !shapes[k].transforms.empty() ? &shapes[k].transforms[i] : nullptr;
                    std::string tail;
                    if (form == Form::mul_rf_xf && seconds_of(&t) > 0) {
                        const double rr = mul_seconds[k][i];
                        tail = rr > 0 ? "  mul_rf_xf / mul_rr_xx " + ratio(t.seconds, rr) : "  (mul not timed)";
                        if (rr > 0 && peer != nullptr)
                            tail += t.seconds <= kept_aim * rr ? " (aim met)" : " (aim not met)";
                    }
                    print_line(names[j], shapes[k].module->tag, set.tasks[i], t, gmp, bits, shape, square, peer,
                               &timed[k].front()[j], tail);
                    if (peer != nullptr && seconds_of(&t) > 0 && seconds_of(peer) > 0 && t.seconds < peer->seconds)
                        faster.push_back(to_string_commas(n) + " words " + names[j] + " T = " +
                                         std::to_string(set.tasks[i]) + ": " + ratio(t.seconds, peer->seconds));
                }
        }
    }
    std::printf("\n");
    return mismatch;
}

std::vector<uint64_t> task_list(const char* text) {
    std::vector<uint64_t> tasks;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const unsigned long long t = std::strtoull(p, &end, 10);
        if (end == p) break;
        if (t > 0) tasks.push_back(t);
        p = *end == ',' ? end + 1 : end;
    }
    if (tasks.empty()) throw StringException("task_list()", "No task count in \"" + std::string(text) + "\".");
    return tasks;
}

// The words of the forms list and the forms each stands for.
struct FormWord {
    const char* word;
    std::vector<Form> forms;
};
const FormWord form_words[] = {
    {"sqr", {Form::sqr}},
    {"mul", {Form::mul}},
    {"both", {Form::sqr, Form::mul}},
    {"fwd+ifmul", {Form::forward_inverse_fmul}},
    {"sqr_rx_xf", {Form::sqr_rx_xf}},
    {"mul_rf_xf", {Form::mul_rf_xf}},
    {"kept", {Form::mul, Form::forward_inverse_fmul, Form::sqr_rx_xf, Form::mul_rf_xf}},
    {"all", {std::begin(all_forms), std::end(all_forms)}},
};

// The forms of a list such as "sqr,mul_rf_xf", each once.
std::vector<Form> form_list(const std::string& text) {
    std::vector<Form> forms;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string word = text.substr(at, end - at);
        const auto known = std::find_if(std::begin(form_words), std::end(form_words),
                                        [&](const FormWord& w) { return word == w.word; });
        if (known == std::end(form_words)) {
            std::string words;
            for (const FormWord& w : form_words) words += std::string(words.empty() ? "" : ", ") + w.word;
            throw StringException("form_list()", "Forms are " + words + ", not \"" + word + "\".");
        }
        for (const Form f : known->forms)
            if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
        at = end + 1;
    }
    return forms;
}

// The mode's command line after its keyword: max_words, rounds, per_decade,
// min_words, and for C17 the forms and task counts.
int run_modules(int argc, char** argv, RunSet set) {
    const uint64_t max_words = argc > 1 ? uint64_t(std::strtod(argv[1], nullptr)) : 10000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int per_decade = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const double min_words = argc > 4 ? std::max(1.0, std::strtod(argv[4], nullptr)) : 1e4;
    if (argc > 5) set.forms = form_list(argv[5]);
    if (argc > 6) set.tasks = task_list(argv[6]);
    // The command line is read above; the run takes the shared set-up only.
    bench::ProductBench run(1, argv, max_words);

    std::printf("%s", set.modules.front()->tag);
    for (size_t k = 1; k < set.modules.size(); k++) std::printf(" beside %s", set.modules[k]->tag);
    std::printf(" and GMP %s (one thread); of n 64-bit words:", gmp_version);
    for (const Form form : all_forms)
        if (set.has(form))
            for (const char* name : line_names(form)) std::printf(" %s", name);
    std::printf("; on");
    for (const uint64_t t : set.tasks) std::printf(" %llu", static_cast<unsigned long long>(t));
    std::printf(" tasks, best of %d\n\n", rounds);

    bool mismatch = false;
    std::vector<std::string> faster;
    for (int step = 0;; step++) {
        const uint64_t n = uint64_t(std::llround(min_words * std::pow(10.0, double(step) / per_decade)));
        if (n > max_words) break;
        uint64_t scratch = 0;
        for (const Module* m : set.modules)
            for (const uint64_t t : set.tasks) {
                try {
                    scratch = std::max(scratch, m->scratch_bytes(2 * n, t));
                } catch (const Exception&) {
                    // The size's row says why.
                }
            }
        // Operands, GMP's two results and ours, the tables (well under a
        // spectrum), and then either GMP's own temporary room (about 58
        // bytes a word, freed when it returns) or our scratch: GMP runs
        // first.
        if (!bench::fits_in_memory(n, 8 * 8 * n + 16 * n + std::max(8 * 8 * n, scratch))) break;
        bool none_built = false;
        if (run_size(n, set, rounds, *run.parallelizer, run.rng, faster, none_built)) mismatch = true;
        if (none_built) break;
    }
    if (set.modules.size() > 1) {
        std::printf("%s faster than %s:", set.modules[0]->tag, set.modules[1]->tag);
        if (faster.empty()) std::printf(" nowhere\n");
        else std::printf("\n");
        for (const std::string& line : faster) std::printf("  %s\n", line.c_str());
    }
    if (mismatch) std::printf("MISMATCH: a result differs from GMP's\n");
    return mismatch ? 1 : 0;
}

int run_bench(int argc, char** argv) {
    const Module& vst = module_algorithm<uint64_t>(vst_module);
    const Module& c17 = module_algorithm<uint64_t>(c17_module);
    if (argc > 1 && std::strcmp(argv[1], "C17") == 0) return run_modules(argc - 1, argv + 1, {{&c17, &vst}, {1, 2, 8}});
    if (argc > 1 && std::strcmp(argv[1], "VST") == 0) return run_modules(argc - 1, argv + 1, {{&vst}, {1, 2, 4, 8}});
    return run_modules(argc, argv, {{&vst}, {1, 2, 4, 8}});
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
