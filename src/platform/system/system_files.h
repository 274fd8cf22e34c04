// Readers of the kernel's text files under /proc and /sys.
//
// Every such read goes through the system root: "/" in the program, a
// fixture tree in tests. Kernel paths are always written absolute
// ("/sys/devices/system/node/") and mapped with system_path.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kvp {

// Set before the first reader runs; results cached by callers keep the
// root they were read under.
void set_system_root(std::string root);
std::string system_root();

// The kernel path under the current root.
std::string system_path(std::string_view kernel_path);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_system_file(std::string_view kernel_path);

enum class SystemFileStatus { ok, missing, unreadable };

// As read_system_file, but tells a file that cannot be opened (missing) from
// one that opens and then fails to read (unreadable). `text` holds what was
// read before the failure.
SystemFileStatus read_system_file_status(std::string_view kernel_path, std::string& text);

// The first line without its line break; nothing when the file cannot be
// read or is empty.
std::optional<std::string> read_system_first_line(std::string_view kernel_path);

// The kernel's id list format: "0-3,8-11". Stops at the first place where a
// number is expected and none starts; never fails.
std::set<uint64_t> parse_id_list(std::string_view text);

// A file that cannot be read gives the empty set.
std::set<uint64_t> read_id_list(std::string_view kernel_path);

}  // namespace kvp
