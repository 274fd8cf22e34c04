/*
 * Times w copies of one product side by side and reduces the results to seconds per product for
 * the whole machine. tuning_benchmark starts one InstanceTask index per copy; each index takes its
 * own slices of the shared region, fills its operands and writes its time and count into its own
 * record. The records are read after run_range has returned, so they need no lock.
 */
#include "tuning/tuning_benchmark.h"

#include <vector>

#include "platform/parallel/parallel_framework.h"
#include "tuning/kernel_bench_task.h"

namespace kvp {

uint64_t TuningProduct::operand_words() const {
    const uint64_t n = length_bits() / 128;
    return n == 0 ? 1 : n;
}

uint64_t TuningProduct::instance_bytes() const {
    return work_bytes() + 2 * spectrum_bytes() + 8 * (length_bits() / 64);
}

namespace {

// Full-width words with carries and borrows in every position: the products
// exercise the whole transform, not a sparse corner of it.
void fill_pattern(uint64_t* words, uint64_t count, uint64_t seed) {
    // The stream is fixed by the seed, so a rerun multiplies the same operands; run passes the
    // instance index, which gives the instances different ones.
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 0x632be59bd9b4e019ull;
    for (uint64_t i = 0; i < count; i++) {
        x += 0x9e3779b97f4a7c15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        words[i] = z ^ (z >> 31);
    }
}

struct InstanceRecord {
    double seconds = 0;
    uint64_t products = 0;
};

class InstanceTask final : public ParallelTask {
public:
    InstanceTask(const TuningProduct& product, Parallelizer& parallelizer, uint64_t tasks, unsigned char* region,
                 uint64_t instances, double seconds, std::vector<InstanceRecord>& records)
        : product_(product),
          parallelizer_(parallelizer),
          tasks_(tasks),
          region_(region),
          instances_(instances),
          seconds_(seconds),
          records_(records) {}

    void run(uint64_t i) override {
        const uint64_t work = product_.work_bytes();
        const uint64_t spectrum = product_.spectrum_bytes();
        const uint64_t n = product_.operand_words();
        unsigned char* work_area = region_ + i * work;
        unsigned char* spectra = region_ + instances_ * work + 2 * i * spectrum;
        // The three groups lie back to back: with 2 instances, 128 work bytes and 64 spectrum
        // bytes, work starts at 0 and 128, spectra at 256 and 384, operands at 512.
        auto* operands = reinterpret_cast<uint64_t*>(region_ + instances_ * (work + 2 * spectrum)) + i * 2 * n;
        fill_pattern(operands, 2 * n, i);

        // Filling stays outside the timed part. Each call writes its product over the operands, so
        // the next call multiplies the words of that product.
        const TimedBatches timed = run_timed_batches(timed_batch_calls(product_.length_bits()), seconds_, [&] {
            product_.multiply(tasks_, parallelizer_, work_area, spectra, spectra + spectrum, operands);
        });
        records_[i].seconds = timed.seconds;
        records_[i].products = timed.calls;
    }

private:
    const TuningProduct& product_;
    Parallelizer& parallelizer_;
    uint64_t tasks_;
    unsigned char* region_;
    uint64_t instances_;
    double seconds_;
    std::vector<InstanceRecord>& records_;
};

}  // namespace

double tuning_benchmark(uint64_t instances, uint64_t tasks, const TuningProduct& product,
                        Parallelizer& parallelizer, void* region, double seconds) {
    if (instances == 0) instances = 1;
    std::vector<InstanceRecord> records(instances);
    InstanceTask task(product, parallelizer, tasks == 0 ? 1 : tasks, static_cast<unsigned char*>(region),
                      instances, seconds, records);
    parallelizer.run_range(task, 0, instances);

    double wall = 0;
    uint64_t products = 0;
    for (const InstanceRecord& r : records) {
        wall += r.seconds;
        products += r.products;
    }
    // Mean wall time over total products: 4 instances of 2 s with 10 products each give 8 / 4 / 40
    // = 0.05 s.
    return wall / double(instances) / double(products);
}

}  // namespace kvp
