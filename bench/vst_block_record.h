// A Vector Transform prime record with root tables to level 7, and a timed
// block of one block kernel, for the benchmarks that time its block kernels.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <random>

#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"
#include "vst_packed_fill.h"

namespace kvp::bench {

// Prime 0 of the (primes, base) spec.
struct VstBlockRecord {
    kvp::VstPrimeRecord* record = nullptr;
    void* area = nullptr;
    VstBlockRecord(int primes, int base) {
        const kvp::VstTableSpec* spec = kvp::vst_find_spec(primes, base);
        const kvp::VstLevelPair levels{7, 7};
        record = static_cast<kvp::VstPrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::VstPrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::vst_root_area_bytes(base, levels), 64);
        kvp::vst_build_prime_record(record, *spec, 0);
        kvp::vst_build_root_tables(record, area, levels);
    }
    ~VstBlockRecord() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    VstBlockRecord(const VstBlockRecord&) = delete;
    VstBlockRecord& operator=(const VstBlockRecord&) = delete;
};

// One block kernel's block of random residues, a spectrum for its products
// and two stored blocks of random residues, in the first-level cache, with
// the timings of its slots (no destination, no hint). Each product's output
// (below 2.5p) is a valid input of the next; the forwards take their own
// output again, which times the same (no branch on values). Streamed stores
// are fenced before anything reads them.
struct VstTimedBlock {
    const kvp::VstBlockKernel& kernel;
    VstBlockRecord prime;
    double* block;
    double* spectrum;
    double* scratch;
    void* stored_a;
    void* stored_b;
    void* stored_out;
    VstTimedBlock(const kvp::VstBlockKernel& k, int primes, std::mt19937_64& rng)
        : kernel(k),
          prime(primes, int(k.m)),
          block(static_cast<double*>(kvp::aligned_malloc(k.base_length * 8, 64))),
          spectrum(static_cast<double*>(kvp::aligned_malloc(k.base_length * 8, 64))),
          scratch(static_cast<double*>(kvp::aligned_malloc(k.base_length * 8, 64))),
          stored_a(kvp::aligned_malloc(k.base_length * 6, 64)),
          stored_b(kvp::aligned_malloc(k.base_length * 6, 64)),
          stored_out(kvp::aligned_malloc(k.base_length * 6, 64)) {
        const double p = prime.record->prime_scalar;
        std::uniform_int_distribution<int64_t> value(-int64_t(p) / 2, int64_t(p) / 2);
        for (uint32_t i = 0; i < k.base_length; ++i) block[i] = double(value(rng)), spectrum[i] = double(value(rng));
        kernel.forward(*prime.record, spectrum, nullptr);
        // One row of one prime: the stored block of the kernel's length.
        kvp::VstTables tables{};
        tables.primes = 1;
        tables.prime_records = prime.record;
        kvp::VstLayout layout;
        layout.kernel_length = k.base_length;
        fill_vst_packed_rows(tables, layout, stored_a, 1, rng);
        fill_vst_packed_rows(tables, layout, stored_b, 1, rng);
        _mm_sfence();
    }
    ~VstTimedBlock() {
        kvp::aligned_free(stored_out);
        kvp::aligned_free(stored_b);
        kvp::aligned_free(stored_a);
        kvp::aligned_free(scratch);
        kvp::aligned_free(spectrum);
        kvp::aligned_free(block);
    }
    VstTimedBlock(const VstTimedBlock&) = delete;
    VstTimedBlock& operator=(const VstTimedBlock&) = delete;

    Measure sqr_keep(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.sqr_keep(*prime.record, block, nullptr, nullptr); });
    }
    Measure mul_pair(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.mul_pair(*prime.record, block, spectrum, nullptr, nullptr); });
    }
    Measure forward_store(const CycleCounter& counter, double ghz) {
        const Measure m = measure(counter, ghz, [&] { kernel.forward_store(*prime.record, block, stored_out); });
        _mm_sfence();
        return m;
    }
    Measure inverse_fsqr(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.inverse_fsqr(*prime.record, block, stored_a, nullptr); });
    }
    Measure inverse_fmul(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] {
            kernel.inverse_fmul(*prime.record, scratch, block, stored_a, stored_b, nullptr, nullptr);
        });
    }
    Measure mul_stored(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.mul_stored(*prime.record, scratch, block, stored_a, nullptr); });
    }
};

}  // namespace kvp::bench
