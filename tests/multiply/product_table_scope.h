// A table put in place of the product table of one word size for a scope:
// the table that was in place (or none) comes back at its end.
#pragma once

#include "multiply/algorithm_table.h"

namespace kvp::test {

template <typename W>
class TableScope {
public:
    explicit TableScope(const AlgorithmTable& table) : previous_(set_product_table<W>(&table)) {}
    ~TableScope() { set_product_table<W>(previous_); }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;

private:
    const AlgorithmTable* previous_;
};

}  // namespace kvp::test
