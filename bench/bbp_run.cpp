// The whole BBP run (every family of the formula, the report kept aside) at
// hexadecimal offset 10^8 by default, on one thread beside eight, for both
// formulas; the green digits of every run must agree.
//   bench_bbp_run [offset]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/console.h"
#include "bench_support.h"
#include "core/text_parse.h"
#include "stress/bbp/bbp_run.h"
#include "stress/bbp/bbp_settings.h"

namespace {

struct Timed {
    double seconds = 0;
    std::string digits;  // the requested ones, as printed
};

Timed run_once(uint64_t offset, int32_t formula, uint64_t threads) {
    kvp::BBPSession session;
    session.formula = formula;
    session.hex_offset = offset;
    session.threads = threads;
    session.pin_threads = true;
    session.update_settings();

    // What the run prints is kept aside, so that only the figures show.
    kvp::bench::KeptConsole kept;
    const bool colours = kvp::Console::color_enabled;
    kvp::Console::color_enabled = false;
    const auto start = std::chrono::steady_clock::now();
    kvp::run_bbp(session);
    const auto end = std::chrono::steady_clock::now();
    kvp::Console::color_enabled = colours;

    Timed timed;
    timed.seconds = std::chrono::duration<double>(end - start).count();
    const size_t header = kept.bytes.find("Hexadecimal Digits starting from: ");
    const size_t row = kept.bytes.find("\n  ", header);
    for (size_t i = row + 3; i < kept.bytes.size() && timed.digits.size() < session.digits; i++) {
        if (kept.bytes[i] != ' ') timed.digits += kept.bytes[i];
    }
    return timed;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t offset = 100000000;
    if (argc > 1) {
        const std::optional<uint64_t> parsed = kvp::parse_whole_digits(argv[1]);
        if (!parsed || *parsed > kvp::bbp_max_hex_offset) {
            std::fprintf(stderr, "usage: bench_bbp_run [offset up to %llu]\n",
                         static_cast<unsigned long long>(kvp::bbp_max_hex_offset));
            return 2;
        }
        offset = *parsed;
    }
    std::printf("BBP run at hexadecimal offset %llu, 32 digits, threads pinned\n\n",
                static_cast<unsigned long long>(offset));
    std::printf("%-22s %12s %12s %9s  %s\n", "formula", "1 thread", "8 threads", "speed-up", "digits");
    bool agree = true;
    std::string first;
    for (int32_t formula : {kvp::bbp_formula_4term, kvp::bbp_formula_7term}) {
        const Timed one = run_once(offset, formula, 1);
        const Timed eight = run_once(offset, formula, 8);
        if (first.empty()) first = one.digits;
        agree = agree && one.digits == first && eight.digits == first;
        std::printf("%-22s %10.3f s %10.3f s %8.2fx  %s\n", formula == 0 ? "Original 4-term BBP" : "7-term BBP",
                    one.seconds, eight.seconds, one.seconds / eight.seconds, eight.digits.c_str());
    }
    std::printf("\n%s\n", agree ? "Every run gives the same digits." : "THE RUNS DISAGREE.");
    return agree ? 0 : 1;
}
