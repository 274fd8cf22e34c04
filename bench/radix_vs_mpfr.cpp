// Decimal conversion of binary fractions by our two radix conversions,
// DirectConvertB and CBRv2, with 1 and 8 tasks on the shared push-pool
// parallelizer, beside GMP's mpn_get_str and MPFR's mpfr_get_str, in one run.
//
//   bench_radix_vs_mpfr [max_words [rounds [min_words [steps]]]]
//
// x is a random fraction of n 64-bit words, n from min_words (default
// 1,000) up to max_words (default 10,000), `steps` sizes a decade (default
// 4); 519,050 words give 10^7 digits. Ours and MPFR's give the first
// D = 19 m digits of x, m = floor(64 n / log2(10^19)) radix-10^19 words;
// ours include building their power tables. GMP's mpn_get_str converts an
// integer, not a fraction: it is timed on X = floor(x 2^(64 n)), the same n
// words read as an integer (about as many digits, other digits). Figures are
// milliseconds, best of `rounds` (default 3; GMP and MPFR one round past
// 10^6 words); "scale" is a conversion's 1-task time over its 8-task time;
// ratios are our faster conversion over GMP's and MPFR's (below 1: ours is
// faster). Checks: ours
// against MPFR's digits but for the last radix word (which may be one unit
// off), both of ours alike, and GMP's digits against MPFR's of X.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "bench_support.h"
#include "core/exceptions.h"
#include "digits/radix/cbrv2_convert.h"
#include "digits/radix/cbrv2_table.h"
#include "digits/radix/direct_convert.h"
#include "digits/text/digit_kernels.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/fft/fft_constants.h"

namespace {

using namespace kvp;
constexpr uint64_t R19 = 10000000000000000000ull;

// The radix words as ASCII digits, top word first.
std::string digits_of(const std::vector<uint64_t>& words) {
    std::string text(19 * words.size(), '\0');
    unpack_dec_words64(text.data(), words.data(), words.size());
    digits_to_ascii_dec(text.data(), text.data(), text.size());
    return text;
}

// The top m radix words of 0.x by DirectConvertB; the run builds its tables.
struct Direct {
    DirectConvertB<uint64_t> converter;
    bench::AlignedWords workspace;
    std::vector<uint64_t> out;

    Direct(uint64_t m, uint64_t tasks) : converter(m, R19, tasks), workspace(converter.total_bytes / 8 + 8), out(m) {}
    void run(const TransformContext& context, std::vector<uint64_t>& x) {
        const uint64_t n = x.size(), m = out.size();
        const BigFloat<uint64_t> number{x.data(), n, -static_cast<int64_t>(n), 1, x.data(), n};
        converter.run(nullptr, context, out.data() + m, m, number,
                      AlignedBufferC::over(workspace.data(), converter.total_bytes));
    }
};

// The same by CBRv2: its power table built, then the recursion.
struct Cbrv2 {
    ConvertPlanP<uint64_t> plan;
    std::vector<MultiplierBuffer> multipliers;
    uint64_t work_total;
    bench::AlignedWords work, spectrum, scratch, table;
    std::vector<uint64_t> out;
    bool built = false;

    static uint64_t words(uint64_t bytes) { return bytes / 8 + 8; }
    Cbrv2(uint64_t m, uint64_t tasks)
        : plan(planned(m, tasks)),
          multipliers(std::max<uint32_t>(plan.levels, 1)),
          work_total(std::max<uint64_t>(plan.work_bytes / 8, m + 2)),
          work(work_total),
          spectrum(words(plan.spectrum_peak)),
          scratch(words(plan.scratch_peak)),
          table(words(plan.spectrum_offset[plan.levels])),
          out(m + 1) {
        plan.multipliers = multipliers.data();
    }
    ~Cbrv2() { release(); }
    static ConvertPlanP<uint64_t> planned(uint64_t m, uint64_t tasks) {
        ConvertPlanP<uint64_t> p;
        ConvertPlanP<uint64_t>::make(p, R19, m, &shared_parallelizer(), tasks);
        return p;
    }
    void release() {
        if (built) release_level_multipliers(plan);
        built = false;
    }
    void run(const TransformContext& context, const std::vector<uint64_t>& x) {
        release();
        const uint64_t m = out.size() - 1;
        auto* table_bytes = reinterpret_cast<unsigned char*>(table.data());
        kvp_CBRv2_ci_btrf_build_table<uint64_t>(context.tables, nullptr, plan, table_bytes, nullptr, work.data(),
                                                scratch.data(), context.parallelizer);
        built = true;
        uint64_t* F = work.data() + work_total;
        std::memset(work.data(), 0, 8 * work_total);
        const uint64_t k = std::min<uint64_t>(x.size(), work_total);
        std::copy(x.end() - static_cast<int64_t>(k), x.end(), F - k);
        uint64_t overlap = 0;
        CBRv2::convert_T<uint64_t>(nullptr, context, plan, table_bytes, out.data() + m, m, &overlap, F, plan.levels,
                                   reinterpret_cast<unsigned char*>(spectrum.data()),
                                   reinterpret_cast<unsigned char*>(scratch.data()));
    }
    std::vector<uint64_t> result() const { return {out.begin(), out.end() - 1}; }
};

// D significant digits of a number MPFR holds, truncated; *exponent (when
// asked) the power of ten of the first digit's place, as 0.d1d2... 10^e.
std::string mpfr_digits(mpfr_srcptr v, uint64_t D, mpfr_exp_t* exponent = nullptr) {
    mpfr_exp_t e = 0;
    char* s = mpfr_get_str(nullptr, &e, 10, D, v, MPFR_RNDZ);
    std::string text(s);
    mpfr_free_str(s);
    if (exponent != nullptr) *exponent = e;
    return text;
}

// The first D digits after the point of a fraction in [0, 1): MPFR drops
// the zeros right after the point, which are put back.
std::string mpfr_fraction_digits(mpfr_srcptr v, uint64_t D) {
    mpfr_exp_t e = 0;
    mpfr_digits(v, 2, &e);
    const uint64_t zeros = mpfr_zero_p(v) ? D : std::min<uint64_t>(D, static_cast<uint64_t>(-e));
    if (zeros == D) return std::string(D, '0');
    return std::string(zeros, '0') + mpfr_digits(v, D - zeros);
}

// A time, or "n/a" where products past the FFT's range are not available yet.
std::string ms_text(double seconds) {
    char b[32];
    if (seconds < 0) return "n/a";
    std::snprintf(b, sizeof b, "%.3f", 1e3 * seconds);
    return b;
}

std::string ratio_text(double a, double b) {
    char t[32];
    if (a < 0 || b <= 0) return "-";
    std::snprintf(t, sizeof t, "%.2f", a / b);
    return t;
}

// Best of `rounds` runs of f, or -1 when a product was not available yet.
template <class F>
double timed(int rounds, F&& f) {
    try {
        return bench::best_seconds(rounds, f);
    } catch (const NotAvailableException&) {
        return -1;
    }
}

int run_bench(int argc, char** argv) {
    const uint64_t max_words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const uint64_t min_words = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
    const double steps = argc > 4 ? std::atof(argv[4]) : 4;

    build_fft_constants();
    register_multiplication_algorithms();
    TransformTableSet* tables = &acquire_shared_mul_tables(2 * 2 * 64 * (max_words + 16));
    const uint64_t task_counts[2] = {1, 8};

    std::mt19937_64 rng(2026);
    std::printf("%7s %9s | %9s %9s %9s %9s | %6s %6s | %9s %9s | %6s %6s %6s %6s | %s\n", "words", "digits",
                "direct1", "cbrv2-1", "direct8", "cbrv2-8", "scale", "scale", "GMP", "MPFR", "1/GMP", "8/GMP", "1/MPFR",
                "8/MPFR", "check");
    for (double w = static_cast<double>(min_words); w <= static_cast<double>(max_words) * 1.001;
         w *= std::pow(10.0, 1 / steps)) {
        const uint64_t n = static_cast<uint64_t>(std::llround(w));
        const uint64_t m = static_cast<uint64_t>(std::floor(64.0 * static_cast<double>(n) / (19 * std::log2(10.0))));
        const uint64_t D = 19 * m;
        const int peer_rounds = n > 1000000 ? 1 : rounds;
        std::vector<uint64_t> x(n);
        for (uint64_t& word : x) word = rng();

        // Ours: [tasks][0 direct, 1 CBRv2].
        double ours[2][2];
        std::string ours_digits[2][2];
        for (int t = 0; t < 2; t++) {
            const TransformContext context{task_counts[t], &shared_parallelizer(), nullptr, tables};
            Direct direct(m, task_counts[t]);
            ours[t][0] = timed(rounds, [&] { direct.run(context, x); });
            if (ours[t][0] >= 0) ours_digits[t][0] = digits_of(direct.out);
            Cbrv2 cbrv2(m, task_counts[t]);
            ours[t][1] = timed(rounds, [&] { cbrv2.run(context, x); });
            if (ours[t][1] >= 0) ours_digits[t][1] = digits_of(cbrv2.result());
        }

        // MPFR: the same fraction, exact at 64 n bits.
        mpz_t X;
        mpz_init(X);
        mpz_import(X, n, -1, 8, 0, 0, x.data());
        mpfr_t fraction, integer;
        mpfr_init2(fraction, static_cast<mpfr_prec_t>(64 * n));
        mpfr_init2(integer, static_cast<mpfr_prec_t>(64 * n));
        mpfr_set_z(integer, X, MPFR_RNDN);
        mpfr_div_2ui(fraction, integer, 64 * n, MPFR_RNDN);
        std::string mpfr_text;
        const double mpfr_s = bench::best_seconds(peer_rounds, [&] { mpfr_text = mpfr_fraction_digits(fraction, D); });

        // GMP: the integer X of the same words.
        std::vector<mp_limb_t> limbs(n);
        std::vector<unsigned char> raw(static_cast<size_t>(20 * n + 2));
        size_t gmp_len = 0;
        const double gmp_s = bench::best_seconds(peer_rounds, [&] {
            std::memcpy(limbs.data(), x.data(), 8 * n);
            gmp_len = mpn_get_str(raw.data(), 10, limbs.data(), static_cast<mp_size_t>(n));
        });
        std::string gmp_text(gmp_len, '0');
        for (size_t i = 0; i < gmp_len; i++) gmp_text[i] = static_cast<char>('0' + raw[i]);

        // Checks.
        std::string check = "ok";
        const size_t sure = 19 * (m - 1);
        for (int t = 0; t < 2; t++)
            for (int k = 0; k < 2; k++) {
                if (ours_digits[t][k].empty()) continue;
                if (ours_digits[t][k].compare(0, sure, mpfr_text, 0, sure) != 0) check = "OURS DIFFER FROM MPFR";
                if (!ours_digits[0][0].empty() && ours_digits[t][k] != ours_digits[0][0]) check = "OURS DIFFER";
            }
        if (gmp_text != mpfr_digits(integer, gmp_len)) check = "GMP DIFFERS FROM MPFR";
        mpfr_clear(fraction);
        mpfr_clear(integer);
        mpz_clear(X);

        double best[2];
        for (int t = 0; t < 2; t++) {
            const double a = ours[t][0], b = ours[t][1];
            best[t] = a < 0 ? b : b < 0 ? a : std::min(a, b);
        }
        std::printf("%7llu %9llu | %9s %9s %9s %9s | %6s %6s | %9s %9s | %6s %6s %6s %6s | %s\n",
                    static_cast<unsigned long long>(n), static_cast<unsigned long long>(D), ms_text(ours[0][0]).c_str(),
                    ms_text(ours[0][1]).c_str(), ms_text(ours[1][0]).c_str(), ms_text(ours[1][1]).c_str(),
                    ratio_text(ours[0][0], ours[1][0]).c_str(), ratio_text(ours[0][1], ours[1][1]).c_str(),
                    ms_text(gmp_s).c_str(), ms_text(mpfr_s).c_str(), ratio_text(best[0], gmp_s).c_str(),
                    ratio_text(best[1], gmp_s).c_str(), ratio_text(best[0], mpfr_s).c_str(),
                    ratio_text(best[1], mpfr_s).c_str(), check.c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
