// Pieces shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/console_io.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"

namespace kvp::bench {

// While alive, what the program prints is kept here instead of shown (a
// run's status lines and reports stay off a benchmark's table) and input
// has ended.
class KeptConsole final : public ConsoleIO::Backend {
public:
    std::string bytes;

    KeptConsole() : m_previous(ConsoleIO::set_backend(this)) {}
    ~KeptConsole() override { ConsoleIO::set_backend(m_previous); }
    KeptConsole(const KeptConsole&) = delete;
    KeptConsole& operator=(const KeptConsole&) = delete;

    void write(std::string_view text) override { bytes.append(text); }
    void write_wide(std::wstring_view) override {}
    bool output_is_wide() override { return false; }
    bool input_is_wide() override { return false; }
    std::string read_line() override { return {}; }
    std::wstring read_wide_line() override { return {}; }
    bool input_ended() override { return true; }

private:
    ConsoleIO::Backend* m_previous;
};

// Basecase/Karatsuba at any length: the stand-in for the transforms.
class AnyLengthKaratsuba final : public MulAlgorithm<uint64_t> {
public:
    AnyLengthKaratsuba() : MulAlgorithm<uint64_t>(uint64_t(1) << 46, "BKT", "Basecase/Karatsuba", nullptr, nullptr) {}
    uint64_t memory_sizes(uint64_t& s, uint64_t& w, uint64_t length, uint64_t tasks) const override {
        return bkt().memory_sizes(s, w, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t) const override {
        return new (buffer) BasecaseKaratsubaMultiplier<uint64_t>(length);
    }
    void sqr(const ComputeContext& c, uint64_t* o, const uint64_t* i, uint64_t n) const override {
        bkt().sqr(c, o, i, n);
    }
    void mul(const ComputeContext& c, uint64_t* o, const uint64_t* a, uint64_t na, const uint64_t* b,
             uint64_t nb) const override {
        bkt().mul(c, o, a, na, b, nb);
    }
    void sqr_truncated(const ComputeContext& c, uint64_t* o, uint64_t s, uint64_t e, const uint64_t* i,
                       uint64_t n) const override {
        bkt().sqr_truncated(c, o, s, e, i, n);
    }
    void mul_truncated(const ComputeContext& c, uint64_t* o, uint64_t s, uint64_t e, const uint64_t* a, uint64_t na,
                       const uint64_t* b, uint64_t nb) const override {
        bkt().mul_truncated(c, o, s, e, a, na, b, nb);
    }

private:
    static const BasecaseKaratsuba<uint64_t>& bkt() { return bkt_algorithm<uint64_t>(); }
};

// While it lives, every 64-bit product goes through AnyLengthKaratsuba.
class AnyLengthProducts {
public:
    AnyLengthProducts() {
        table_.add(uint64_t(1) << 40, &algorithm_);
        set_product_table<uint64_t>(&table_);
    }
    ~AnyLengthProducts() { set_product_table<uint64_t>(nullptr); }
    AnyLengthProducts(const AnyLengthProducts&) = delete;
    AnyLengthProducts& operator=(const AnyLengthProducts&) = delete;

private:
    AnyLengthKaratsuba algorithm_;
    AlgorithmTable table_{"Bench", 64};
};

// Mean seconds of f over at least 0.3 s of repeated runs, after one warm-up
// run (caches and pages).
template <class F>
double seconds_per_run(F&& f) {
    f();
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        f();
        runs++;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.3);
    return elapsed / runs;
}

// The shortest of `rounds` timed calls of f, in seconds.
template <class F>
double best_seconds(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; i++) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The shortest of `rounds` timed calls of body; setup runs untimed before
// each.
template <class Setup, class F>
double best_seconds(int rounds, Setup&& setup, F&& body) {
    double best = 1e300;
    for (int i = 0; i < rounds; i++) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// run(argc, argv), or 1 after printing the function and message of a
// failure it raised.
inline int main_reporting_failures(int argc, char** argv, int (*run)(int, char**)) {
    try {
        return run(argc, argv);
    } catch (const StringException& e) {
        std::printf("%s: %s\n", e.function.c_str(), e.message.c_str());
    }
    return 1;
}

// main_reporting_failures in a folder of the run's own, made first and
// removed at the end whatever happened (far memory lives in it).
inline int main_in_own_folder(int argc, char** argv, const char* folder, int (*run)(int, char**)) {
    std::filesystem::create_directories(folder);
    int status = 1;
    try {
        status = main_reporting_failures(argc, argv, run);
    } catch (const Exception& e) {
        e.print();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

// The counts given as arguments first .. argc - 1 ("1e7" is 10^7), else
// `defaults`.
inline std::vector<uint64_t> counts_from_arguments(int argc, char** argv, int first, std::vector<uint64_t> defaults) {
    std::vector<uint64_t> counts;
    for (int i = first; i < argc; i++) counts.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    return counts.empty() ? defaults : counts;
}

// 64-byte aligned words.
class AlignedWords {
public:
    explicit AlignedWords(uint64_t n) : storage_(n + 8) {}
    uint64_t* data() {
        const uintptr_t p = reinterpret_cast<uintptr_t>(storage_.data());
        return reinterpret_cast<uint64_t*>((p + 63) & ~uintptr_t(63));
    }

private:
    std::vector<uint64_t> storage_;
};

// The seconds of `reps` calls of body; every call's stores count.
template <typename Body>
double seconds_of_calls(Body& body, uint64_t reps) {
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t r = 0; r < reps; r++) {
        body();
        __asm__ volatile("" ::: "memory");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls per batch: doubled until a batch takes 0.1 ms.
template <typename Body>
uint64_t batch_calls(Body& body) {
    uint64_t reps = 1;
    while (seconds_of_calls(body, reps) < 1e-4) reps *= 2;
    return reps;
}

// Best nanoseconds per call of `ours` and of `gmp` over `rounds` batches of
// each, taken in turn.
struct RacePair {
    double ours, gmp;
};

template <typename Ours, typename Gmp>
RacePair race_calls(Ours& ours, Gmp& gmp, int rounds) {
    const uint64_t reps_ours = batch_calls(ours), reps_gmp = batch_calls(gmp);
    double best_ours = 1e300, best_gmp = 1e300;
    for (int r = 0; r < rounds; r++) {
        best_ours = std::min(best_ours, seconds_of_calls(ours, reps_ours) / static_cast<double>(reps_ours));
        best_gmp = std::min(best_gmp, seconds_of_calls(gmp, reps_gmp) / static_cast<double>(reps_gmp));
    }
    return RacePair{best_ours * 1e9, best_gmp * 1e9};
}

}  // namespace kvp::bench
