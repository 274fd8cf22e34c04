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
template <uint32_t A, bool Inverse>
void row_levels(const Ntt64PrimeRecord& rec, const Ntt64Layout& layout, uint64_t* work) {
    using Network = void (*)(const Ntt64PrimeRecord&, const Ntt64Layout&, uint64_t*, uint64_t, uint32_t, uint64_t);
    constexpr Network network = A == 2 ? (Inverse ? ntt64_transform_inv_small : ntt64_transform_fwd_small)
                                       : (Inverse ? ntt64_transform_inv_large : ntt64_transform_fwd_large);
    network(rec, layout, work, 1, A, 0);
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
    if constexpr (Rows::before) row_levels<A, false>(rec, layout, work);
    const Ntt64BlockKernel& kernel = *layout.kernel;
    for (uint32_t r = 0; r < count; ++r)
        rows(kernel, rec, layout, work + uint64_t(r) * layout.block_stride * 4, r, r + 1 == count);
    if constexpr (Rows::after) row_levels<A, true>(rec, layout, work);
}

// Short names for the leaves' signatures below.
using Tables = Ntt64Tables;
using Layout = Ntt64Layout;
using Record = Ntt64PrimeRecord;
using Words = uint64_t*;
using Stored = const uint64_t*;

}  // namespace

// Each leaf is the one template with its rows' operation.
void ntt64_leaf4_forward(const Tables&, const Layout& l, const Record& r, Words w, Words data) {
    leaf<2>(r, l, w, ForwardRows{data});
}
void ntt64_leaf8_forward(const Tables&, const Layout& l, const Record& r, Words w, Words data) {
    leaf<3>(r, l, w, ForwardRows{data});
}

void ntt64_leaf4_inverse_fsqr(const Tables&, const Layout& l, const Record& r, Words w, Stored spectrum) {
    leaf<2>(r, l, w, InverseFsqrRows{spectrum});
}
void ntt64_leaf8_inverse_fsqr(const Tables&, const Layout& l, const Record& r, Words w, Stored spectrum) {
    leaf<3>(r, l, w, InverseFsqrRows{spectrum});
}

void ntt64_leaf4_inverse_fmul(const Tables&, const Layout& l, const Record& r, Words w, Stored data, Stored spectrum) {
    leaf<2>(r, l, w, InverseFmulRows{data, spectrum});
}
void ntt64_leaf8_inverse_fmul(const Tables&, const Layout& l, const Record& r, Words w, Stored data, Stored spectrum) {
    leaf<3>(r, l, w, InverseFmulRows{data, spectrum});
}

void ntt64_leaf4_sqr(const Record& r, const Layout& l, Words w) { leaf<2>(r, l, w, SqrRows{nullptr}); }
void ntt64_leaf8_sqr(const Record& r, const Layout& l, Words w) { leaf<3>(r, l, w, SqrRows{nullptr}); }

void ntt64_leaf4_sqr_keep(const Tables&, const Layout& l, const Record& r, Words w, Words keep) {
    leaf<2>(r, l, w, SqrRows{keep});
}
void ntt64_leaf8_sqr_keep(const Tables&, const Layout& l, const Record& r, Words w, Words keep) {
    leaf<3>(r, l, w, SqrRows{keep});
}

void ntt64_leaf4_mul_stored_b(const Tables&, const Layout& l, const Record& r, Words spare_row, Words w, Stored s) {
    leaf<2>(r, l, w, MulStoredRows{spare_row, s});
}
void ntt64_leaf8_mul_stored_b(const Tables&, const Layout& l, const Record& r, Words spare_row, Words w, Stored s) {
    leaf<3>(r, l, w, MulStoredRows{spare_row, s});
}

void ntt64_leaf4_mul(const Record& r, const Layout& l, Words w, Stored operand) {
    leaf<2>(r, l, w, MulRows{operand, nullptr});
}
void ntt64_leaf8_mul(const Record& r, const Layout& l, Words w, Stored operand) {
    leaf<3>(r, l, w, MulRows{operand, nullptr});
}

void ntt64_leaf4_mul_keep(const Tables&, const Layout& l, const Record& r, Words w, Stored operand, Words keep) {
    leaf<2>(r, l, w, MulRows{operand, keep});
}
void ntt64_leaf8_mul_keep(const Tables&, const Layout& l, const Record& r, Words w, Stored operand, Words keep) {
    leaf<3>(r, l, w, MulRows{operand, keep});
}

void ntt64_leaf4_forward_in_place(const Record& r, const Layout& l, Words w) { leaf<2>(r, l, w, ForwardInPlaceRows{}); }
void ntt64_leaf8_forward_in_place(const Record& r, const Layout& l, Words w) { leaf<3>(r, l, w, ForwardInPlaceRows{}); }

}  // namespace kvp
