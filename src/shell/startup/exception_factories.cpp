#include "shell/startup/exception_factories.h"

#include <cstring>

namespace kvp {

void DigitStatsTask::run(void* destination, uint64_t start, uint64_t count) const {
    auto* out = static_cast<unsigned char*>(destination);
    const auto* words = static_cast<const unsigned char*>(m_words);
    // Written so that no sum can wrap, whatever start and count are.
    if (start >= m_length) {
        std::memset(out, 0, count * m_element_size);
        return;
    }
    uint64_t available = m_length - start;
    if (count <= available) {
        m_copy(out, words + (available - count) * m_element_size, count);
        return;
    }
    m_copy(out, words, available);
    std::memset(out + available * m_element_size, 0, (count - available) * m_element_size);
}

}  // namespace kvp
