#include "checkpoint/checkpoint_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/base_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/sha.h"
#include "platform/files/text_file.h"

namespace kvp {

namespace {

constexpr const char* checkpoint_title = "\xEF\xBB\xBF" "Kalvenor Checkpoint File - DO NOT EDIT!!!\r\n";

const std::string& item_separator() {
    static const std::string separator = "\r\n" + std::string(79, '/') + "\r\n//  ";
    return separator;
}

// Any fixed value; every build that reads another's checkpoints shares it.
constexpr unsigned char checkpoint_hash_constant[8] = {0x4B, 0x71, 0x43, 0x6B, 0x70, 0x74, 0x21, 0x07};

[[noreturn]] void end_of_item() { throw ParseException("", "Unexpected end of string."); }

// Past the next TAB of the current line.
void skip_to_value(const char*& cursor) {
    for (;;) {
        const char c = *cursor;
        if (c == '\0' || c == '\n') end_of_item();
        cursor++;
        if (c == '\t') return;
    }
}

}  // namespace

std::string write_checkpoint_header(const Checkpoint::Items& items) {
    std::string text = checkpoint_title;
    for (const auto& [key, item] : items) {
        text += item_separator();
        text += std::to_string(key);
        text += "\r\n";
        text += item;
    }
    return text;
}

void parse_checkpoint_text(const std::string& text, Checkpoint::Items& items) {
    if (!parse_checkpoint_items(text, items)) fatal_error("Duplicate Key");
}

bool parse_checkpoint_items(const std::string& text, Checkpoint::Items& items) {
    const std::string& separator = item_separator();
    size_t found = text.find(separator);
    while (found != std::string::npos) {
        const size_t key_at = found + separator.size();
        // Leading blanks and one sign, then digits up to the first other byte.
        const long long key = std::strtoll(text.c_str() + key_at, nullptr, 10);
        const int32_t item_key = static_cast<int32_t>(key);
        if (items.count(item_key) != 0) return false;
        const size_t line_end = text.find('\n', key_at);
        const size_t start = line_end == std::string::npos ? text.size() : line_end + 1;
        found = text.find(separator, start);
        const size_t end = found == std::string::npos ? text.size() : found;
        items.emplace(item_key, text.substr(start, end - start));
    }
    return true;
}

void for_each_item_line(const std::string& text, const std::function<void(const std::string& line)>& visit) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        visit(line);
        at = end + 1;
    }
}

std::vector<std::string> item_values(const std::string& text, const std::string& label) {
    const std::string tag = label + "\t";
    std::vector<std::string> values;
    for_each_item_line(text, [&](const std::string& line) {
        if (line.compare(0, tag.size(), tag) == 0) values.push_back(line.substr(tag.size()));
    });
    return values;
}

std::string checkpoint_hash(const std::string& rendered) {
    Sha256 sha;
    sha.update(checkpoint_hash_constant, sizeof(checkpoint_hash_constant));
    sha.update(rendered.data(), rendered.size());
    sha.finish();
    return digest_to_hex(sha.state);
}

void Checkpoint::write_file(const std::string& path) const {
    const std::string text = write_checkpoint_header(items);
    BaseFile file = create_file(path, true);
    const bool written = file.write(text.data(), text.size()) == text.size();
    // The file is renamed over the checkpoint next: its bytes must be on the
    // device before the name points at them.
    const bool synced = written && file.flush() && file_calls().fsync(fileno(file.stream())) == 0;
    file.close(false);
    if (!synced) fatal_error("Failed to write checkpoint file.");
}

void Checkpoint::load_file(const std::string& path) { parse_checkpoint_text(read_text(path), items); }

std::string Checkpoint::read_text(const std::string& path) {
    TextFileReader reader(path, true, false);
    reader.set_byte_limit(checkpoint_file_limit);
    const std::string text = reader.read_utf8();
    const bool too_large = reader.over_limit();
    reader.close();
    if (too_large) {
        throw FileIO::FileException("", path, "File is too large.\n\nCheckpoint files are limited to 1 GiB.");
    }
    return text;
}

const char* Checkpoint::find_item(int32_t key) const {
    auto found = items.find(key);
    return found == items.end() ? nullptr : found->second.c_str();
}

void checkpoint_skip_tab(const char*& cursor) { skip_to_value(cursor); }

void checkpoint_skip_line(const char*& cursor) {
    for (;;) {
        const char c = *cursor;
        if (c == '\0') end_of_item();
        cursor++;
        if (c == '\n') return;
    }
}

std::string checkpoint_read_string(const char*& cursor) {
    skip_to_value(cursor);
    std::string value;
    for (;;) {
        const char c = *cursor;
        if (c == '\0') end_of_item();
        cursor++;
        if (c == '\n' || c == '*') return value;
        if (c != '\r') value += c;
    }
}

int64_t checkpoint_read_int(const char*& cursor) {
    skip_to_value(cursor);
    bool negative = false;
    if (*cursor == '-') {
        negative = true;
        cursor++;
    }
    const char* digits = cursor;
    uint64_t value = 0;
    bool overflow = false;
    for (;;) {
        const char c = *cursor;
        if (c == '\0') end_of_item();
        cursor++;
        if (c == '\n') break;
        if (c == '\r') continue;
        if (c < '0' || c > '9') end_of_item();
        overflow = overflow || __builtin_mul_overflow(value, 10, &value) ||
                   __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value);
    }
    // Every value is written as a signed 64-bit number: one beyond that was
    // not written here, and folding it into 64 bits would read another value.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (overflow || value > limit) {
        std::string text(negative ? "-" : "");
        for (const char* c = digits; c < cursor; c++) {
            if (*c >= '0' && *c <= '9') text += *c;
        }
        throw ParseException("", "Number out of range: " + text);
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

double checkpoint_read_double(const char*& cursor) {
    const int64_t bits = checkpoint_read_int(cursor);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace kvp
