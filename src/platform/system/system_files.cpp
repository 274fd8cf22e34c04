/*
 * Loads kernel text files whole, after mapping their paths under a process-wide root guarded by a
 * mutex. Each read works on its own copy of the root, so the lock is not held while a file is
 * open. read_system_file_status does the opening and reading; the other readers build on it and
 * drop the reason for a failure. The id list parser works on plain text and needs no file.
 */
#include "platform/system/system_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/text_parse.h"

namespace kvp {

namespace {

// A function-local static is built on first use, so the root can be set or read even during static
// initialization of other files.
std::mutex& root_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& root_text() {
    static std::string root = "/";
    return root;
}

// Leaves `pos` on the first character that is not a digit, where parse_id_list looks for '-' or
// ','. From position 0 of "12-15" it returns 12 and leaves `pos` at 2.
uint64_t read_decimal_run(std::string_view text, size_t& pos) {
    uint64_t value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
        pos++;
    }
    return value;
}

}  // namespace

void set_system_root(std::string root) {
    std::lock_guard<std::mutex> lock(root_mutex());
    if (root.empty()) {
        root_text().assign(1, '/');
    } else {
        root_text() = std::move(root);
    }
}

std::string system_root() {
    std::lock_guard<std::mutex> lock(root_mutex());
    return root_text();
}

std::string system_path(std::string_view kernel_path) {
    std::string root = system_root();
    if (root == "/") return std::string(kernel_path);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Trailing slashes were dropped above and one is added only when the path lacks its own, so
    // "/tmp/t/" and "/proc/stat" join as "/tmp/t/proc/stat".
    if (!kernel_path.empty() && kernel_path.front() != '/') root += '/';
    root += kernel_path;
    return root;
}

SystemFileStatus read_system_file_status(std::string_view kernel_path, std::string& text) {
    text.clear();
    int fd = ::open(system_path(kernel_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemFileStatus::missing;
    char buffer[4096];
    for (;;) {
        // Files under /proc commonly report a size of 0, so the length is found only by reading
        // until read returns 0.
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // A directory opens but cannot be read.
            ::close(fd);
            return SystemFileStatus::unreadable;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return SystemFileStatus::ok;
}

std::optional<std::string> read_system_file(std::string_view kernel_path) {
    std::string text;
    if (read_system_file_status(kernel_path, text) != SystemFileStatus::ok) return std::nullopt;
    return text;
}

std::optional<std::string> read_system_first_line(std::string_view kernel_path) {
    std::optional<std::string> text = read_system_file(kernel_path);
    if (!text || text->empty()) return std::nullopt;
    size_t end = text->find('\n');
    if (end != std::string::npos) text->resize(end);
    return text;
}

std::set<uint64_t> parse_id_list(std::string_view text) {
    std::set<uint64_t> ids;
    size_t pos = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        uint64_t first = read_decimal_run(text, pos);
        ids.insert(first);
        if (pos < text.size() && text[pos] == '-') {
            // A dash without a number after it ends the parse but keeps the number before it: "4-"
            // gives {4}.
            if (pos + 1 >= text.size() || !is_digit(text[pos + 1])) break;
            pos++;
            uint64_t last = read_decimal_run(text, pos);
            // Inserting id + 1 while id < last lets the loop end even when `last` is the largest
            // uint64_t. A reversed range such as "5-3" adds only 5.
            for (uint64_t id = first; id < last; id++) ids.insert(id + 1);
        }
        if (pos >= text.size() || text[pos] != ',') break;
        pos++;
    }
    return ids;
}

std::set<uint64_t> read_id_list(std::string_view kernel_path) {
    std::optional<std::string> text = read_system_file(kernel_path);
    if (!text) return {};
    return parse_id_list(*text);
}

}  // namespace kvp
