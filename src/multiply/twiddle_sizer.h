// The table sizer of the integer transform modules: one class for all of
// them, reading what differs between them from the module's TwiddleModule
// record. The modules fill that record (with the walks over their records)
// and register it at start-up; this layer knows no module by name. The index a
// module gets when it registers is its slot in every MulSizer and
// TransformTableSet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "multiply/param_row.h"
#include "multiply/table_sizer_base.h"

namespace kvp {

struct ParamRecord;
class TwiddleSizer;

// Where a module's table records lie: one record of record_bytes per (p, b),
// p from min_mode to max_mode and b in 1, 3, 5, 7, base_bytes in all.
struct ModuleLayout {
    uint64_t base_bytes;
    uint64_t record_bytes;
    uint32_t min_mode;
    uint32_t max_mode;
};

// The constants of a module's default levels for (p, b): the exponent e by
// b / 2, and the shifts of the ck and bk walks (TwiddleSizer::default_levels).
struct DefaultLevelRule {
    uint32_t exponents[4];
    uint32_t ck_shift;
    uint32_t bk_shift;
};

// How a module counts and builds the tables of its records.
struct TwiddleTables {
    // The table bytes of the sizer's used pairs (TwiddleSizer::update_bytes).
    uint64_t (*bytes)(const TwiddleSizer& sizer);
    // The module's records at base from the sizer's levels, and their tables
    // from `tables` on (TwiddleSizer::build).
    void (*build)(const TwiddleSizer& sizer, void* base, void* tables);
    // The same bytes as build, its independent parts spread over the tasks;
    // null: build runs on the calling thread.
    void (*build_parallel)(const TwiddleSizer& sizer, void* base, void* tables, Parallelizer& parallelizer,
                           uint64_t tasks) = nullptr;
};

inline constexpr uint32_t unregistered_module = ~uint32_t(0);

// What a TwiddleSizer, a MulSizer and a TransformTableSet read of a module.
struct TwiddleModule {
    ModuleLayout layout;
    uint64_t unit_bits;  // U of cbitlen = (p - 1) * m * U * 2^(k - 1)
    DefaultLevelRule levels;
    // Rows of the tables the module cannot run; null when it runs them all.
    RowRefusal row_refused = nullptr;
    const TwiddleTables* tables = nullptr;
    // Built at start-up. Searched first: rows with tuned block parameters.
    std::vector<ParamRow> tuned_rows{};
    // Takes over above the tuned rows and reaches the module's largest size.
    std::vector<ParamRow> default_rows{};
    // The module's slot in every MulSizer and TransformTableSet, given when
    // it is registered.
    uint32_t index = unregistered_module;
};

// At most this many modules register.
inline constexpr uint32_t twiddle_module_slots = 8;

// Gives the module the next index and adds it to twiddle_modules(); a module
// registered before keeps its index. More than twiddle_module_slots modules
// stop the program.
void register_twiddle_module(TwiddleModule& module);
// The registered modules, by index.
std::span<TwiddleModule* const> twiddle_modules();

// What the parameter sets marked for one (p, b) pair need.
struct TwiddleLevels {
    uint32_t bk_levels = 0;  // largest pbk + bk
    uint32_t ck_levels = 0;  // largest ck
    bool used = false;
};

// Sizer of one integer module's records and tables. A transform runs in mode
// p (number of primes) on b * 2^k points, b in {1, 3, 5, 7}; the level table
// holds one entry per (p, b), p from 0 to 11.
class TwiddleSizer final : public TableSizer {
public:
    static constexpr uint32_t mode_slots = 12;
    static constexpr uint32_t b_slots = 4;

    const TwiddleModule* module;
    TwiddleLevels levels[mode_slots][b_slots] = {};

    // The module's base bytes, a clear level table, then set_limit(limit).
    explicit TwiddleSizer(const TwiddleModule& module, uint64_t limit = 0);

    // Clears the level table, stores the limit, marks the rows of the module's
    // tuned and then default parameter table (mark_table_levels), and
    // recounts the bytes.
    void set_limit(uint64_t limit) override;
    // Writes the module's records at base and builds the tables of every
    // record with levels from `tables` on.
    void build(void* base, void* tables) const override;
    void build_parallel(void* base, void* tables, Parallelizer& parallelizer, uint64_t tasks) const override;

    // Marks one parameter set and recounts the bytes. bk_levels or ck_levels
    // 0 takes the module's defaults for (p, b). Marks never lower a level.
    // b outside {1, 3, 5, 7} raises the silent-abort signal (a plain int 0);
    // p above 11 raises InvalidParametersException "Out-of-bounds.".
    void mark(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels);
    // As mark, without recounting: for walks over many rows that recount once.
    void mark_levels(uint32_t p, uint32_t b, uint32_t bk_levels, uint32_t ck_levels);
    // table_bytes = sum over the used pairs of the module's mode map, in
    // ascending (p, b) order, of the pair's table bytes for its levels.
    void update_bytes();

    // The entry of (p, b); p below 12, b in {1, 3, 5, 7}.
    const TwiddleLevels& entry(uint32_t p, uint32_t b) const { return levels[p][b / 2]; }

    // The module's default (bk levels, ck levels) for (p, b).
    static void default_levels(const TwiddleModule& module, uint32_t p, uint32_t b, uint32_t& bk_levels,
                               uint32_t& ck_levels);

    // A sizer of the module with limit 1, marked with (p, m, pbk + bk, ck),
    // its tables allocated and placed at `out`; the caller releases the block
    // (AlignedBlockRelease).
    static void allocate_for_params(void*& out, const TwiddleModule& module, const ParamRecord& params);
};

// Calls f(row) for each row of `rows` the module does not refuse, in order,
// up to and including the first whose length reaches `bits`: every row the
// choice by size can take from `rows` for a size up to `bits`. A refused row
// never ends the walk, since the choice passes over it to a later one.
template <typename F>
void for_each_row_taken(const TwiddleModule& module, const std::vector<ParamRow>& rows, uint64_t bits, F&& f) {
    for (const ParamRow& row : rows) {
        if (module.row_refused != nullptr && module.row_refused(row)) continue;
        f(row);
        if (cbitlen(row, module.unit_bits) >= bits) return;
    }
}

// Calls f(row) for each row select_param_row can choose for a size up to
// `bits`: the tuned rows for_each_row_taken visits, then, for the sizes above
// the longest tuned row the module accepts, the default rows past that
// length up to and including the first reaching `bits`. A default row no
// longer than an accepted tuned row is never chosen, so a memory plan that
// walked it would reserve what no product uses.
template <typename F>
void for_each_row_chosen(const TwiddleModule& module, uint64_t bits, F&& f) {
    const auto refused = [&module](const ParamRow& row) {
        return module.row_refused != nullptr && module.row_refused(row);
    };
    for_each_row_taken(module, module.tuned_rows, bits, f);
    uint64_t reach = 0;
    for (const ParamRow& row : module.tuned_rows)
        if (!refused(row)) reach = std::max(reach, cbitlen(row, module.unit_bits));
    if (bits <= reach) return;
    for (const ParamRow& row : module.default_rows) {
        if (refused(row)) continue;
        const uint64_t length = cbitlen(row, module.unit_bits);
        if (length <= reach) continue;
        f(row);
        if (length >= bits) return;
    }
}

// Marks the sizer for each row in order (pbk + bk and ck, or the defaults
// when any of the three is 0), over the rows for_each_row_taken visits for
// the sizer's limit.
void mark_table_levels(TwiddleSizer& sizer, const std::vector<ParamRow>& rows);

}  // namespace kvp
