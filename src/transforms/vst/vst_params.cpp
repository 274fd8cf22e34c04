/*
 * Fills, orders and clears the parameter record, taking its capacity from the module's sizing
 * data.
 */
#include "transforms/vst/vst_params.h"

#include <cstring>
#include <tuple>

#include "transforms/ntt/ntt_module_parts.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {

void VstParams::from_row(const int8_t* row) {
    ParamRow r;
    // Copied rather than cast, so `row` needs no alignment, but it must hold sizeof(ParamRow)
    // bytes.
    std::memcpy(&r, row, sizeof r);
    from_row(r);
}

void VstParams::update_length() {
    // Primes, base and exponent are narrowed to int8_t, so larger values would give a wrong
    // length.
    length = cbitlen(ParamRow{int8_t(p), int8_t(m), int8_t(k), 0, 0, 0}, vst_module.sizing.unit_bits);
}

void VstParams::set(int32_t primes, int32_t base, int32_t exponent, int32_t kernel_levels, int32_t fused_levels,
                    int32_t column_levels) {
    p = primes;
    m = base;
    k = exponent;
    pbk = kernel_levels;
    bk = fused_levels;
    ck = column_levels;
    update_length();
}

bool VstParams::find_in_rows(uint64_t size, const std::vector<ParamRow>& rows) {
    const ParamRow* row = first_row_covering(rows, vst_module.sizing.unit_bits, size);
    if (row == nullptr) return false;
    from_row(*row);
    return true;
}

bool VstParams::less(const VstParams& other) const {
    auto key = [](const VstParams& r) {
        // Because of the unsigned casts a negative count sorts after the others.
        return std::make_tuple(r.length, uint32_t(r.p), uint32_t(r.pbk), uint32_t(r.bk), uint32_t(r.ck));
    };
    return key(*this) < key(other);
}

void VstParams::clear() {
    length = 0;
    pbk = 0;
    bk = 0;
    ck = 0;
}

bool vst_row_refused(const ParamRow& row) { return ntt_row_past_primes<vst_find_spec, &VstTableSpec::root_log2>(row); }

}  // namespace kvp
