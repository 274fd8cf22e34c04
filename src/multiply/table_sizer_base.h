// The common base of the transforms' table sizers: each sizer counts the bytes
// its module's precomputed tables need for a product limit, without building
// anything, and later lays them out in a block the caller allocated.
#pragma once

#include <cstdint>

namespace kvp {

class Parallelizer;

class TableSizer {
public:
    // Largest product in bits the tables must serve; 0: the sizer is off and
    // needs no memory; all-ones: no limit.
    uint64_t limit = 0;
    // The module's fixed part (its table records); never changes.
    uint64_t base_bytes = 0;
    // The tables proper; recomputed whenever the limit or the marks change.
    uint64_t table_bytes = 0;

    // Resets the marks, stores the limit, marks what it needs, recounts bytes.
    virtual void set_limit(uint64_t limit) = 0;
    // 0 when the limit is 0, else base_bytes + table_bytes.
    virtual uint64_t bytes() const;
    // Lays the records and tables out at p (64-byte aligned) and returns the
    // first byte after them; with limit 0 returns p and writes nothing.
    virtual void* place(void* p) const;
    // Writes the records at base and the tables from `tables` on.
    virtual void build(void* base, void* tables) const = 0;
    // The same, free to spread the work over the parallelizer's tasks.
    virtual void build_parallel(void* base, void* tables, Parallelizer& parallelizer, uint64_t tasks) const;

    // Takes a 64-byte-aligned block of bytes() from aligned_malloc, stores it
    // in out and places the sizer's tables at its start. The caller releases
    // it with aligned_free. If placing throws, the block is released first and
    // out is left unchanged.
    static void allocate(void*& out, const TableSizer& sizer);

protected:
    explicit TableSizer(uint64_t base_bytes) : base_bytes(base_bytes) {}
    TableSizer(const TableSizer&) = default;
    TableSizer& operator=(const TableSizer&) = default;
    // Sizers are held by value, never deleted through the base.
    ~TableSizer() = default;
};

}  // namespace kvp
