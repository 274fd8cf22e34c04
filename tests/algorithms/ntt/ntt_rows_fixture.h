// N32 row lists of a test's choosing, rows of a given level count, and a
// workspace with the tables of a row's pair: what the sizing and product
// tests of the transforms' algorithm objects run over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithms/ntt/ntt_product_runs.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"

namespace kvp::test::rows {

// Replaces the N32 row lists while it lives.
class RowLists {
public:
    RowLists(std::vector<ParamRow> tuned, std::vector<ParamRow> defaults)
        : tuned_(ntt32_module.sizing.tuned_rows), defaults_(ntt32_module.sizing.default_rows) {
        ntt32_module.sizing.tuned_rows = std::move(tuned);
        ntt32_module.sizing.default_rows = std::move(defaults);
    }
    ~RowLists() {
        ntt32_module.sizing.tuned_rows = tuned_;
        ntt32_module.sizing.default_rows = defaults_;
    }

private:
    std::vector<ParamRow> tuned_, defaults_;
};

// Makes N32 refuse one row (p, m, k) while it lives.
class RefusedRow {
public:
    explicit RefusedRow(const ParamRow& row) : previous_(ntt32_module.sizing.row_refused) {
        refused_row() = row;
        ntt32_module.sizing.row_refused = [](const ParamRow& r) {
            const ParamRow& x = refused_row();
            return r.p == x.p && r.m == x.m && r.k == x.k;
        };
    }
    ~RefusedRow() { ntt32_module.sizing.row_refused = previous_; }
    RefusedRow(const RefusedRow&) = delete;
    RefusedRow& operator=(const RefusedRow&) = delete;

private:
    static ParamRow& refused_row() {
        static ParamRow row{};
        return row;
    }
    RowRefusal previous_;
};

inline ParamRecord record_of(const ParamRow& row) {
    ParamRecord r;
    load_param_row(r, row, 32);
    return r;
}

struct Figures {
    uint64_t spectrum, work;
};
inline Figures figures(const ParamRow& row) {
    const NttTransform t(ntt32_module, record_of(row), 1);
    return {t.spectrum_bytes, t.work_bytes};
}

// A row of the first default pair whose transform has exactly `levels`
// levels.
inline ParamRow row_with_levels(uint32_t levels) {
    ParamRow row = ntt32_module.sizing.default_rows.front();
    const NttTransform t(ntt32_module, record_of(row), 1);
    row.k = int8_t(int32_t(row.k) + int32_t(levels) - int32_t(t.levels));
    return row;
}

inline uint64_t words_of(const ParamRow& row) { return cbitlen(row, 32) / 32; }

// `bytes` of scratch and the tables of the row's pair.
class Workspace {
public:
    Workspace(const ParamRow& row, uint64_t bytes, uint64_t tasks) {
        void* block = nullptr;
        TwiddleSizer::allocate_for_params(block, ntt32_module, record_of(row));
        tables_.block.reset(block);
        tables_.limit = cbitlen(row, 32);
        tables_.tables_of(ntt32_module) = block;
        scratch_ = aligned_malloc(bytes, 64);
        ctx = ComputeContext{tasks, &shared_parallelizer(), nullptr, &tables_, scratch_, bytes, nullptr};
    }
    ~Workspace() { aligned_free(scratch_); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    ComputeContext ctx;

private:
    TransformTableSet tables_;
    void* scratch_;
};

using test::gmp_window;

}  // namespace kvp::test::rows
