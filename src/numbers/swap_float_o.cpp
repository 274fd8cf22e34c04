/*
 * Keeps the inherited view fields in step with the far array that the object owns. The view's
 * `data` is a plain pointer to the object held by `storage`, so a move copies the view, hands the
 * array over and then zeroes the source's lengths, exponent and sign so that it reads as zero.
 */
#include "numbers/swap_float_o.h"

#include <utility>

#include "farmemory/far_memory.h"

namespace kvp {

template <typename W>
SwapFloatO<W>::SwapFloatO() {
    this->sign = 0;
}

template <typename W>
SwapFloatO<W>::SwapFloatO(std::unique_ptr<PersistentMemory>& holder, uint64_t allocated, uint64_t length,
                          int64_t exponent)
    : storage(std::move(holder)) {
    // `holder` is already null at this point, so the pointer has to come from `storage`.
    this->data = storage.get();
    this->T = 0;
    this->L = length;
    this->exp = exponent;
    this->sign = 0;
    this->AL = allocated;
}

// The base copies all six fields from `s` before the body zeroes the source's. Moving the
// unique_ptr leaves the array at the same address, so the copied `data` stays valid.
template <typename W>
SwapFloatO<W>::SwapFloatO(SwapFloatO&& s) noexcept
    : SwapFloat<W>(s), name(std::move(s.name)), flag(s.flag), storage(std::move(s.storage)) {
    s.name.clear();
    s.L = 0;
    s.exp = 0;
    s.AL = 0;
    s.sign = 0;
}

template <typename W>
SwapFloatO<W>& SwapFloatO<W>::operator=(SwapFloatO&& s) noexcept {
    // Without this test a self-assignment would release the array it is about to keep.
    if (this == &s) return *this;
    release_storage();
    static_cast<SwapFloat<W>&>(*this) = static_cast<const SwapFloat<W>&>(s);
    name = std::move(s.name);
    flag = s.flag;
    storage = std::move(s.storage);
    s.name.clear();
    s.L = 0;
    s.exp = 0;
    s.AL = 0;
    s.sign = 0;
    return *this;
}

template <typename W>
SwapFloatO<W>::~SwapFloatO() {}  // PersistentMemory is complete here

template <typename W>
void SwapFloatO<W>::release_storage() {
    // `storage` is emptied first, so the member is already null while the array is being
    // destroyed.
    std::unique_ptr<PersistentMemory> old = std::move(storage);
    old.reset();
    this->L = 0;
    this->AL = 0;
}

// Member by member: the products are instantiated with their bodies
// (product_hooks.cpp).
#define KVP_SWAP_FLOAT_O_INSTANTIATE(W)                                                                        \
    template SwapFloatO<W>::SwapFloatO();                                                                    \
    template SwapFloatO<W>::SwapFloatO(std::unique_ptr<PersistentMemory>&, uint64_t, uint64_t, int64_t);     \
    template SwapFloatO<W>::SwapFloatO(SwapFloatO<W>&&) noexcept;                                            \
    template SwapFloatO<W>& SwapFloatO<W>::operator=(SwapFloatO<W>&&) noexcept;                              \
    template SwapFloatO<W>::~SwapFloatO();                                                                   \
    template void SwapFloatO<W>::release_storage();

KVP_SWAP_FLOAT_O_INSTANTIATE(uint32_t)
KVP_SWAP_FLOAT_O_INSTANTIATE(uint64_t)

#undef KVP_SWAP_FLOAT_O_INSTANTIATE

}  // namespace kvp
