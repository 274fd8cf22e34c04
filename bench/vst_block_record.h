// A Vector Transform prime record with root tables to level 7, and a timed
// block of one block kernel, for the benchmarks that time its block kernels.
#pragma once

#include <cstdint>
#include <random>

#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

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

// One block kernel's block of random residues and a spectrum for its
// products, in the first-level cache, with the timings of its square and
// product (no destination, no hint). Each call's output (below 2.5p) is a
// valid input of the next.
struct VstTimedBlock {
    const kvp::VstBlockKernel& kernel;
    VstBlockRecord prime;
    double* block;
    double* spectrum;
    VstTimedBlock(const kvp::VstBlockKernel& k, int primes, std::mt19937_64& rng)
        : kernel(k),
          prime(primes, int(k.m)),
          block(static_cast<double*>(kvp::aligned_malloc(k.base_length * 8, 64))),
          spectrum(static_cast<double*>(kvp::aligned_malloc(k.base_length * 8, 64))) {
        const double p = prime.record->prime_scalar;
        std::uniform_int_distribution<int64_t> value(-int64_t(p) / 2, int64_t(p) / 2);
        for (uint32_t i = 0; i < k.base_length; ++i) block[i] = double(value(rng)), spectrum[i] = double(value(rng));
        kernel.forward(*prime.record, spectrum, nullptr);
    }
    ~VstTimedBlock() {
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
};

}  // namespace kvp::bench
