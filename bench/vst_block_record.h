// A Vector Transform prime record with root tables to level 7, for the
// benchmarks that time its block kernels.
#pragma once

#include "platform/aligned_malloc.h"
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

}  // namespace kvp::bench
