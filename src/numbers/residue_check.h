// Verifies stored exact floats against the residues they carry, one task
// index per number.
#pragma once

#include <cstdint>

#include "platform/parallel/parallel_framework.h"

namespace kvp {

template <typename W>
class ExactFloat;

class ResidueCheckTask final : public ParallelTask {
public:
    // `slots` receives one value per record; `tasks` above 1 hashes each
    // record's words in parallel on `parallelizer`.
    ResidueCheckTask(const ExactFloat<uint64_t>* const* records, uint64_t* slots, Parallelizer* parallelizer,
                     uint64_t tasks)
        : records_(records), slots_(slots), parallelizer_(parallelizer), tasks_(tasks) {}

    // slot[i] = carried residue - residue of the words (sign and exponent
    // applied), in the residue_sub form: M or 2M when they match, never 0.
    void run(uint64_t index) override;

private:
    const ExactFloat<uint64_t>* const* records_;
    uint64_t* slots_;
    Parallelizer* parallelizer_;
    uint64_t tasks_;
};

}  // namespace kvp
