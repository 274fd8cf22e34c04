#include "functions/text/integer_string.h"

#include <vector>

#include "core/console.h"

namespace kvp {

namespace {

constexpr uint32_t kChunk = 1000000000;
constexpr uint64_t kWarnAbove = 10000;

}  // namespace

template <typename W>
std::string to_string(const BasicIntO<W>& x) {
    if (x.length > kWarnAbove) {
        Console::print_warning("BasicIntO::to_string(): Performance Warning\n    Converting a " +
                               std::to_string(x.length) + "-word number using the O(n^2) algorithm.\n");
    }
    BasicIntO<W> work;
    work.assign(x);
    std::vector<uint32_t> chunks;  // least significant first
    while (work.length > 0) chunks.push_back(work.div(kChunk));

    std::string text = chunks.empty() ? std::string() : std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
        const std::string digits = std::to_string(chunks[i]);
        text.append(9 - digits.size(), '0');
        text += digits;
    }
    return text;
}

template <typename W>
std::string words_to_string(const W* words, uint64_t length, int64_t exponent) {
    std::string text = to_string(BasicIntO<W>(words, length));
    if (exponent != 0) {
        text += " * (2^" + std::to_string(sizeof(W) * 8) + ")^ " + std::to_string(exponent);
    }
    return text;
}

template std::string to_string<uint32_t>(const BasicIntO<uint32_t>&);
template std::string to_string<uint64_t>(const BasicIntO<uint64_t>&);
template std::string words_to_string<uint32_t>(const uint32_t*, uint64_t, int64_t);
template std::string words_to_string<uint64_t>(const uint64_t*, uint64_t, int64_t);

}  // namespace kvp
