#include "transforms/ntt32/ntt32_tables.h"

#include <cstring>

#include "core/exceptions.h"
#include "core/sizes.h"

namespace kvp {

namespace {

uint32_t checked_index(int32_t n, int32_t b) {
    if (n < 3 || n > 9 || b < 1 || b > 7 || (b & 1) == 0) throw InvalidParametersException("", "Out-of-bounds.");
    return ntt32_pair_index(uint32_t(n), uint32_t(b));
}

}  // namespace

Ntt32Tables& ntt32_descriptor(void* table, int32_t n, int32_t b) {
    return static_cast<Ntt32ModuleTable*>(table)->records[checked_index(n, b)];
}

const Ntt32Tables& ntt32_descriptor(const void* table, int32_t n, int32_t b) {
    return static_cast<const Ntt32ModuleTable*>(table)->records[checked_index(n, b)];
}

void ntt32_tables_init(Ntt32Tables& tables, uint32_t n, uint32_t b) {
    std::memset(static_cast<void*>(&tables), 0, sizeof tables);
    tables.prime_count = n;
    tables.group_count = (n - 1) / 8 + 1;
    tables.base = b;
    tables.prime_count_log2 = ceil_log2(n);
    tables.base_log2 = ceil_log2(b);
}

}  // namespace kvp
