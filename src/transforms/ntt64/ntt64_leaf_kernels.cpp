#include "transforms/ntt64/ntt64_leaf_kernels.h"

#include <cstdint>

#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"

namespace kvp {

namespace {

// The leaves' networks are the in-cache transforms' base kernels on a set of
// its own (row step 1, span A, offset 0): one network per direction, with
// all A levels of a vector column in registers. Residues are those of the
// pair-by-pair passes, since every butterfly sees the same inputs.
template <uint32_t A>
void forward_levels(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    if constexpr (A == 2)
        ntt64_transform_fwd_small(rec, layout, work, 1, 2, 0);
    else
        ntt64_transform_fwd_large(rec, layout, work, 1, 3, 0);
}

template <uint32_t A>
void inverse_levels(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    if constexpr (A == 2)
        ntt64_transform_inv_small(rec, layout, work, 1, 2, 0);
    else
        ntt64_transform_inv_large(rec, layout, work, 1, 3, 0);
}

// Row r of a dense array.
template <typename T>
T* dense_row(const Ntt64Layout& layout, T* first, uint32_t r) {
    return first + uint64_t(r) * layout.stored_row * 4;
}

// What a leaf does with each row, and which levels come before and after.
// `next` is row r + 1 of the same dense array, or null after the last row.
struct ForwardRows {
    static constexpr bool before = true, after = false;
    uint64_t* data;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool) const {
        k.forward_store(rec, row, dense_row(l, data, r));
    }
};

struct InverseFsqrRows {
    static constexpr bool before = false, after = true;
    const uint64_t* spectrum;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool last) const {
        k.inverse_fsqr(rec, row, dense_row(l, spectrum, r), last ? nullptr : dense_row(l, spectrum, r + 1));
    }
};

struct InverseFmulRows {
    static constexpr bool before = false, after = true;
    const uint64_t* data;
    const uint64_t* spectrum;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool last) const {
        k.inverse_fmul(rec, nullptr, row, dense_row(l, data, r), dense_row(l, spectrum, r),
                       last ? nullptr : dense_row(l, data, r + 1), last ? nullptr : dense_row(l, spectrum, r + 1));
    }
};

// Op 4 with a null keep.
struct SqrRows {
    static constexpr bool before = true, after = true;
    uint64_t* keep;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool) const {
        k.sqr_block(rec, row, keep != nullptr ? dense_row(l, keep, r) : nullptr, nullptr);
    }
};

struct MulStoredRows {
    static constexpr bool before = true, after = true;
    uint64_t* spare_row;
    const uint64_t* spectrum;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool) const {
        k.mul_stored_block(rec, spare_row, row, dense_row(l, spectrum, r), nullptr);
    }
};

// Op 7 with a null keep. The operand's rows lie as the work rows do.
struct MulRows {
    static constexpr bool before = true, after = true;
    const uint64_t* operand_work;
    uint64_t* keep;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout& l, uint64_t* row,
                    uint32_t r, bool) const {
        k.mul_block(rec, row, operand_work + uint64_t(r) * l.block_stride * 4,
                    keep != nullptr ? dense_row(l, keep, r) : nullptr, nullptr);
    }
};

struct ForwardInPlaceRows {
    static constexpr bool before = true, after = false;
    void operator()(const Ntt64BlockKernel& k, const Ntt64PrimeRecord& rec, const Ntt64Layout&, uint64_t* row,
                    uint32_t, bool) const {
        k.forward(rec, row, nullptr);
    }
};

// Every leaf: the levels before, the kernel on rows 0 .. 2^A - 1 in order,
// the levels after.
template <uint32_t A, typename Rows>
void leaf(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work, const Rows& rows) {
    constexpr uint32_t count = 1u << A;
    if constexpr (Rows::before) forward_levels<A>(rec, layout, work);
    const Ntt64BlockKernel& kernel = *layout.kernel;
    for (uint32_t r = 0; r < count; ++r)
        rows(kernel, rec, layout, work + uint64_t(r) * layout.block_stride * 4, r, r + 1 == count);
    if constexpr (Rows::after) inverse_levels<A>(rec, layout, work);
}

}  // namespace

void ntt64_leaf4_forward(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint64_t* work, uint64_t* data) {
    leaf<2>(rec, layout, work, ForwardRows{data});
}
void ntt64_leaf8_forward(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                         uint64_t* work, uint64_t* data) {
    leaf<3>(rec, layout, work, ForwardRows{data});
}

void ntt64_leaf4_inverse_fsqr(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* spectrum) {
    leaf<2>(rec, layout, work, InverseFsqrRows{spectrum});
}
void ntt64_leaf8_inverse_fsqr(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* spectrum) {
    leaf<3>(rec, layout, work, InverseFsqrRows{spectrum});
}

void ntt64_leaf4_inverse_fmul(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* data, const uint64_t* spectrum) {
    leaf<2>(rec, layout, work, InverseFmulRows{data, spectrum});
}
void ntt64_leaf8_inverse_fmul(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* work, const uint64_t* data, const uint64_t* spectrum) {
    leaf<3>(rec, layout, work, InverseFmulRows{data, spectrum});
}

void ntt64_leaf4_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    leaf<2>(rec, layout, work, SqrRows{nullptr});
}
void ntt64_leaf8_sqr(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    leaf<3>(rec, layout, work, SqrRows{nullptr});
}

void ntt64_leaf4_sqr_keep(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, uint64_t* keep) {
    leaf<2>(rec, layout, work, SqrRows{keep});
}
void ntt64_leaf8_sqr_keep(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, uint64_t* keep) {
    leaf<3>(rec, layout, work, SqrRows{keep});
}

void ntt64_leaf4_mul_stored_b(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum) {
    leaf<2>(rec, layout, work, MulStoredRows{spare_row, spectrum});
}
void ntt64_leaf8_mul_stored_b(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                              uint64_t* spare_row, uint64_t* work, const uint64_t* spectrum) {
    leaf<3>(rec, layout, work, MulStoredRows{spare_row, spectrum});
}

void ntt64_leaf4_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work,
                     const uint64_t* operand_work) {
    leaf<2>(rec, layout, work, MulRows{operand_work, nullptr});
}
void ntt64_leaf8_mul(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work,
                     const uint64_t* operand_work) {
    leaf<3>(rec, layout, work, MulRows{operand_work, nullptr});
}

void ntt64_leaf4_mul_keep(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, const uint64_t* operand_work, uint64_t* keep) {
    leaf<2>(rec, layout, work, MulRows{operand_work, keep});
}
void ntt64_leaf8_mul_keep(const Ntt64Tables&, const Ntt64Layout& layout, const Ntt64PrimeRecord& rec,
                          uint64_t* work, const uint64_t* operand_work, uint64_t* keep) {
    leaf<3>(rec, layout, work, MulRows{operand_work, keep});
}

void ntt64_leaf4_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    leaf<2>(rec, layout, work, ForwardInPlaceRows{});
}
void ntt64_leaf8_forward_in_place(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    leaf<3>(rec, layout, work, ForwardInPlaceRows{});
}

}  // namespace kvp
