/*
 * Writes two byte strings as one run of hexadecimal pairs, broken into indented lines.
 */
#include "digits/text/hex_dump.h"

namespace kvp {

std::string hex_dump_text(const HexDumpSource& source, uint64_t indent) {
    static const char hex[] = "0123456789abcdef";
    const uint64_t bytes = source.first.size() + source.second.size();
    std::string text;
    // Room for every line start and the final break: 64 bytes with indent 4 reserve 192 + 2 * 6 +
    // 2 = 206, of which 200 are used.
    text.reserve(3 * bytes + (bytes / 64 + 1) * (2 + indent) + 2);
    for (uint64_t i = 0; i < bytes; i++) {
        if (i % 64 == 0) {
            text += "\r\n";
            text.append(indent, ' ');
        }
        const auto byte = static_cast<unsigned char>(
            i < source.first.size() ? source.first[i] : source.second[i - source.first.size()]);
        text += hex[byte >> 4];
        text += hex[byte & 15];
        text += ' ';
    }
    text += "\r\n";
    return text;
}

}  // namespace kvp
