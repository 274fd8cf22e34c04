#include "transforms/c17/tables/c17_tables.h"

#include "core/exceptions.h"

namespace kvp {

void C17Tables::init_descriptor(C17Tables&, const C17PrimeSet&, C17TableLevels) {}
void C17Tables::setup(C17Tables&, const C17PrimeSet&, C17TableLevels) {}
C17TableBytes C17Tables::bytes_needed(const C17PrimeSet&, C17TableLevels) { return {}; }

C17Tables& c17_descriptor_at(void* base, int32_t count, int32_t odd) {
    if (count < 4 || count > 9 || odd < 1 || odd > 7 || (odd & 1) == 0)
        throw InvalidParametersException("", "Out-of-bounds.");
    return static_cast<C17Tables*>(base)[c17_descriptor_index(uint32_t(count), uint32_t(odd))];
}
const C17Tables& c17_descriptor_at(const void* base, int32_t count, int32_t odd) {
    return c17_descriptor_at(const_cast<void*>(base), count, odd);
}

void c17_setup_records(void*, const TwiddleSizer&) {}

namespace {
uint64_t c17_sizer_bytes(const TwiddleSizer&) { return 0; }
void c17_build_tables(const TwiddleSizer& sizer, void* base, void*) { c17_setup_records(base, sizer); }
TableRecord c17_record_view(const TwiddleModule&, const void*, uint32_t, uint32_t) { return {}; }
}  // namespace

const ModuleRecordForm c17_record_form{{c17_sizer_bytes, c17_build_tables}, c17_setup_records, c17_record_view};

}  // namespace kvp
