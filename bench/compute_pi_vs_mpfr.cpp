// The whole in-memory computation of Pi beside MPFR, stage by stage, in one
// run: our series (the Chudnovsky algorithm object's run), the output
// stage's radix conversion of the binary result into words of 10^19
// (FloatWriterB::convert) and its decimal pass writing the digits into a
// text file (FloatWriterB::write_dec_digits, which closes the file with its
// fsync), beside mpfr_const_pi and mpfr_get_str.
//
//   bench_compute_pi_vs_mpfr [rounds [digits ...]]
//
// The decimal digit counts given (default 10^4 and 10^5; "1e7" is 10^7)
// with 1 and 8 tasks. Figures are seconds, the best of `rounds` (default 3)
// per stage; "ratio" columns are ours over MPFR's (below 1: faster): series
// over mpfr_const_pi, conversion and writing over mpfr_get_str, total over
// total. "digits agree" counts the digits after the point of our file that
// MPFR's string shares. MPFR's cache of Pi is emptied before every call, so
// each call computes Pi.
//
// Products run through the start-up tables: the FFT above the basecase and
// Karatsuba rows, the Vector Transform above the FFT.
#include <gmp.h>
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/module_tables.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "constants/algorithms/constant_algorithm.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"

namespace {

using namespace kvp;

constexpr uint64_t kGuardDigits = 10;
const char* const kFile = "compute_pi_vs_mpfr - Dec - Chudnovsky.txt";

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Stages {
    double series = 1e300, convert = 1e300, write = 1e300;
    void keep_best(double s, double c, double w) {
        series = std::min(series, s);
        convert = std::min(convert, c);
        write = std::min(write, w);
    }
    double total() const { return series + convert + write; }
};

// One computation: the series into `result`, then the output stage's
// conversion of its fraction into radix-10^19 words and its decimal pass
// writing the text file, as write_output_digits runs them.
class Computation {
public:
    Computation(const DigitOutput& output, uint64_t digits, uint64_t words, uint64_t tasks)
        : pi_(PiAlgorithmB::chudnovsky, false, words, tasks),
          writer_("compute_pi_vs_mpfr", "Chudnovsky", output, false, 0, digits + kGuardDigits, digits, 0, tasks),
          result_words_(pi_.result_length()),
          series_workspace_(pi_.scratch_bytes() / 8 + 8),
          output_bytes_(8 * writer_.L8 + std::max(writer_.workspace_bytes, (digits + 63) / 64 * 64 + 8192)),
          output_workspace_(output_bytes_ / 8 + 8) {}

    void run(const ComputeContext& context, Stages& stages) {
        auto start = std::chrono::steady_clock::now();
        BigFloat<uint64_t> result{};
        result.buffer = result.words = result_words_.data();
        result.capacity = pi_.result_length();
        bool fresh = true;
        pi_.run(fresh, context, nullptr, result, AlignedBufferC{series_workspace_.data(), pi_.scratch_bytes()});
        const double series = since(start);

        start = std::chrono::steady_clock::now();
        AlignedBufferC workspace{output_workspace_.data(), output_bytes_};
        uint64_t* words = workspace.spawn_words<uint64_t>(writer_.L8).words<uint64_t>();
        const TransformContext transform{context.tasks, context.parallelizer, nullptr, context.tables};
        writer_.convert(nullptr, transform, nullptr, words, result, workspace);
        const double convert = since(start);

        start = std::chrono::steady_clock::now();
        const uint64_t integer = integer_word(result);
        FloatReaderB reader(words, writer_.L, integer);
        writer_.write_dec_digits(nullptr, nullptr, reader, integer, *context.parallelizer, workspace);
        const double write = since(start);
        stages.keep_best(series, convert, write);
    }

private:
    PiAlgorithmB pi_;
    FloatWriterB writer_;
    bench::AlignedWords result_words_, series_workspace_;
    uint64_t output_bytes_;
    bench::AlignedWords output_workspace_;
};

std::string file_text() {
    std::FILE* f = std::fopen(kFile, "rb");
    if (f == nullptr) return {};
    std::string text;
    char block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0) text.append(block, n);
    std::fclose(f);
    return text;
}

int run_bench(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    build_multiplication_module_tables();
    register_multiplication_algorithms();
    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
    const TextDigitOutput text_output("", false);

    std::printf("%7s %5s | %9s %9s %9s %9s | %9s %9s %9s | %7s %9s %7s | %s\n", "digits", "tasks", "series",
                "convert", "write", "total", "const_pi", "get_str", "MPFR", "series", "conv+wr", "total",
                "digits agree");
    std::printf("%7s %5s | %39s | %29s | %25s |\n", "", "", "ours (s)", "MPFR (s)", "ratio ours/MPFR");
    for (const uint64_t digits : bench::counts_from_arguments(argc, argv, 2, {10000, 100000})) {
        const uint64_t words =
            static_cast<uint64_t>(std::ceil(static_cast<double>(digits + kGuardDigits) / 19.265919722494796)) + 1;
        ComputeContext context;
        context.parallelizer = parallelizer.get();
        context.tables = &acquire_shared_mul_tables(4 * 64 * (words + 64));

        // MPFR: the constant, then its digits ("3" and the digits after the
        // point).
        double t_pi = 1e300, t_str = 1e300;
        std::string theirs;
        mpfr_t pi;
        mpfr_init2(pi, static_cast<mpfr_prec_t>(64 * words));
        for (int r = 0; r < rounds; r++) {
            mpfr_free_cache();
            auto start = std::chrono::steady_clock::now();
            mpfr_const_pi(pi, MPFR_RNDN);
            t_pi = std::min(t_pi, since(start));
            start = std::chrono::steady_clock::now();
            mpfr_exp_t e = 0;
            char* text = mpfr_get_str(nullptr, &e, 10, digits + 1, pi, MPFR_RNDZ);
            t_str = std::min(t_str, since(start));
            theirs = text;
            mpfr_free_str(text);
        }
        mpfr_clear(pi);

        for (const uint64_t tasks : {uint64_t(1), uint64_t(8)}) {
            context.tasks = tasks;
            Computation ours(text_output, digits, words, tasks);
            Stages stages;
            for (int r = 0; r < rounds; r++) ours.run(context, stages);
            const std::string text = file_text();
            uint64_t agree = 0;
            while (agree < digits && 2 + agree < text.size() && 1 + agree < theirs.size() &&
                   text[2 + agree] == theirs[1 + agree])
                agree++;
            if (text.rfind("3.", 0) != 0 || theirs.rfind("3", 0) != 0) agree = 0;
            const double mpfr_total = t_pi + t_str;
            std::printf("%7llu %5llu | %9.5f %9.5f %9.5f %9.5f | %9.5f %9.5f %9.5f | %7.2f %9.2f %7.2f | %llu%s\n",
                        static_cast<unsigned long long>(digits), static_cast<unsigned long long>(tasks),
                        stages.series, stages.convert, stages.write, stages.total(), t_pi, t_str, mpfr_total,
                        stages.series / t_pi, (stages.convert + stages.write) / t_str,
                        stages.total() / mpfr_total, static_cast<unsigned long long>(agree),
                        agree >= digits ? "" : "  (SHORT)");
        }
        std::remove(kFile);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
