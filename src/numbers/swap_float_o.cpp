#include "numbers/swap_float_o.h"

#include <utility>

#include "farmemory/far_memory.h"

namespace kvp {

SwapFloatO::SwapFloatO() { sign = 0; }

SwapFloatO::SwapFloatO(std::unique_ptr<PersistentMemory>& holder, uint64_t allocated_words, uint64_t length_words,
                       int64_t exponent_words)
    : allocated(allocated_words), storage(std::move(holder)) {
    far = storage.get();
    offset = 0;
    length = length_words;
    exponent = exponent_words;
    sign = 0;
}

SwapFloatO::SwapFloatO(SwapFloatO&& s) noexcept
    : SwapFloat(s), name(std::move(s.name)), flag(s.flag), allocated(s.allocated), storage(std::move(s.storage)) {
    s.name.clear();
    s.length = 0;
    s.exponent = 0;
    s.allocated = 0;
    s.sign = 0;
}

SwapFloatO& SwapFloatO::operator=(SwapFloatO&& s) noexcept {
    if (this == &s) return *this;
    release_storage();
    static_cast<SwapFloat&>(*this) = static_cast<const SwapFloat&>(s);
    name = std::move(s.name);
    flag = s.flag;
    allocated = s.allocated;
    storage = std::move(s.storage);
    s.name.clear();
    s.length = 0;
    s.exponent = 0;
    s.allocated = 0;
    s.sign = 0;
    return *this;
}

SwapFloatO::~SwapFloatO() = default;

void SwapFloatO::release_storage() {
    std::unique_ptr<PersistentMemory> old = std::move(storage);
    old.reset();
    length = 0;
    allocated = 0;
}

}  // namespace kvp
