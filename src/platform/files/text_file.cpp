#include "platform/files/text_file.h"

#include "core/unicode.h"

namespace kvp {

namespace {

// The first `count` bytes at offset 0 are exactly `mark`.
bool file_starts_with(BaseFile& file, const unsigned char* mark, size_t count) {
    unsigned char head[4] = {};
    if (!file.seek(0)) return false;
    if (file.read(head, count) != count) return false;
    for (size_t i = 0; i < count; i++) {
        if (head[i] != mark[i]) return false;
    }
    return true;
}

constexpr unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kLittleEndianMark[] = {0xFF, 0xFE};
constexpr unsigned char kBigEndianMark[] = {0xFE, 0xFF};

}  // namespace

// ---------------------------------------------------------------------------

size_t TextDecoder::read_within_limit(BaseFile& file, void* buffer, size_t bytes) {
    const uint64_t room = m_limit - m_read;
    if (bytes <= room) {
        const size_t got = file.read(buffer, bytes);
        m_read += got;
        return got;
    }
    const size_t got = file.read(buffer, static_cast<size_t>(room));
    m_read += got;
    if (got < room) return got;
    // At the limit: one byte more tells a file of exactly the limit from a
    // longer one.
    char probe;
    if (file.read(&probe, 1) == 0) return got;
    m_over_limit = true;
    return 0;
}

// ---------------------------------------------------------------------------

Utf8FileReader::Utf8FileReader(BaseFile file, bool skip_bom) : m_file(std::move(file)) {
    m_has_bom = file_starts_with(m_file, kUtf8Mark, 3);
    m_start = (m_has_bom && skip_bom) ? 3 : 0;
    m_file.seek(m_start);
}

void Utf8FileReader::close() { m_file.close(false); }

bool Utf8FileReader::seek(uint64_t index) { return m_file.seek(index + m_start); }

std::string Utf8FileReader::read_utf8() {
    std::string text;
    start_reading();
    if (!seek(0)) return text;
    char piece[256];
    for (;;) {
        const size_t got = read_within_limit(m_file, piece, sizeof piece);
        text.append(piece, got);
        if (got < sizeof piece) return text;
    }
}

std::u16string Utf8FileReader::read_utf16() { return utf8_to_utf16(read_utf8()); }
std::u32string Utf8FileReader::read_code_points() { return utf8_to_utf32(read_utf8()); }
std::wstring Utf8FileReader::read_wide() { return utf8_to_wstring(read_utf8()); }

// ---------------------------------------------------------------------------

namespace {

// A unit of a surrogate pair without its other half: the conversions put
// U+FFFD there, so the text read differs from the file.
bool has_lone_surrogate(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); i++) {
        const char16_t u = text[i];
        if (u < 0xD800 || u > 0xDFFF) continue;
        if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            i++;
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

Utf16FileReader::Utf16FileReader(BaseFile file, bool big_endian, bool skip_bom)
    : m_file(std::move(file)), m_big_endian(big_endian) {
    m_has_bom = file_starts_with(m_file, big_endian ? kBigEndianMark : kLittleEndianMark, 2);
    m_start = (m_has_bom && skip_bom) ? 1 : 0;
    m_file.seek(uint64_t(m_start) * 2);
}

void Utf16FileReader::close() { m_file.close(false); }

std::string Utf16FileReader::encoding_name() const {
    return m_big_endian ? "UTF-16 (Big Endian)" : "UTF-16 (Little Endian)";
}

bool Utf16FileReader::seek(uint64_t index) { return m_file.seek((index + m_start) * 2); }

std::u16string Utf16FileReader::read_utf16() {
    std::u16string text;
    start_reading();
    if (!seek(0)) return text;
    unsigned char piece[512];
    for (;;) {
        const size_t got = read_within_limit(m_file, piece, sizeof piece);
        // An odd last byte is half a unit: dropped, and the read is lossy.
        if (got % 2 != 0) set_lossy();
        for (size_t i = 0; i + 1 < got; i += 2) {
            const unsigned first = piece[i];
            const unsigned second = piece[i + 1];
            text.push_back(static_cast<char16_t>(m_big_endian ? (first << 8) | second : (second << 8) | first));
        }
        if (got < sizeof piece) break;
    }
    if (has_lone_surrogate(text)) set_lossy();
    return text;
}

std::string Utf16FileReader::read_utf8() { return utf16_to_utf8(read_utf16()); }
std::u32string Utf16FileReader::read_code_points() { return utf16_to_utf32(read_utf16()); }

std::wstring Utf16FileReader::read_wide() {
    const std::u32string points = utf16_to_utf32(read_utf16());
    return std::wstring(points.begin(), points.end());
}

// ---------------------------------------------------------------------------

TextFileReader::TextFileReader(std::string path, bool skip_bom, bool retry)
    : TextFileReader(open_file(std::move(path), retry), skip_bom) {}

TextFileReader::TextFileReader(BaseFile file, bool skip_bom) {
    if (file_starts_with(file, kLittleEndianMark, 2)) {
        m_decoder = std::make_unique<Utf16FileReader>(std::move(file), false, skip_bom);
    } else if (file_starts_with(file, kBigEndianMark, 2)) {
        m_decoder = std::make_unique<Utf16FileReader>(std::move(file), true, skip_bom);
    } else {
        m_decoder = std::make_unique<Utf8FileReader>(std::move(file), skip_bom);
    }
}

TextFileReader::~TextFileReader() = default;
TextFileReader::TextFileReader(TextFileReader&&) noexcept = default;
TextFileReader& TextFileReader::operator=(TextFileReader&&) noexcept = default;

void TextFileReader::close() {
    if (m_decoder == nullptr) return;
    m_decoder->close();
    m_decoder.reset();
}

}  // namespace kvp
