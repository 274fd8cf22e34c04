// The checkpoint text file: an item map rendered as one CR LF text, read back
// by its separators, and the field readers that walk an item's lines.
//
// Layout: EF BB BF, "Kalvenor Checkpoint File - DO NOT EDIT!!!" CR LF, then
// per item in ascending key order CR LF, 79 "/", CR LF, "//  ", the key in
// decimal, CR LF and the item text byte for byte. A field line is a label
// (for people only: readers skip to the TAB), TAB, value, CR LF; a double
// is written as its bit pattern in signed decimal.
//
// The field readers move a cursor through a NUL-terminated item text. Each
// one that meets the NUL before it is done, checkpoint_skip_tab meeting a LF
// first and checkpoint_read_int meeting anything but a digit, CR or LF raise
// ParseException ("", "Unexpected end of string.").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvp {

inline constexpr const char* checkpoint_file_name = "Kalvenor Checkpoint File.txt";
inline constexpr const char* checkpoint_new_file_name = "Kalvenor Checkpoint File (new).txt";
// The checkpoint of a computation that finished, while its objects go: a kill
// then leaves it, and the next start removes what it names.
inline constexpr const char* checkpoint_finished_file_name = "Kalvenor Checkpoint File (finished).txt";

// The item keys the session owns; the stack frames use 0 and up.
inline constexpr int32_t checkpoint_key_header = -3;
inline constexpr int32_t checkpoint_key_session_config = -2;
inline constexpr int32_t checkpoint_key_session_state = -1;
// The digit files a run published, as the system knew them then.
inline constexpr int32_t checkpoint_key_published_digits = -5;
inline constexpr int32_t checkpoint_key_event_log = 2147483647;
// The format of the checkpoint's items and of its objects' files on disk,
// one line "Format:" TAB the number. Raise it with any change a build of
// the same version could not read: the version check cannot tell them.
// A checkpoint without the item, written before checkpoints carried it, is
// of the format its objects' side files begin with (named_objects.h).
inline constexpr int32_t checkpoint_key_format = -6;
inline constexpr int64_t checkpoint_format = 2;
// The objects the first checkpoint's list names (checkpoint_manager.h).
inline constexpr int32_t checkpoint_key_first_objects = -7;
// Key -8, the plan the objects were made for, is plan_figures.h's; key -9,
// the objects kept without their figure, object_figure.h's.

class Checkpoint {
public:
    using Items = std::map<int32_t, std::string>;

    Items items;

    // Writes the rendered text to a new (or emptied) file and syncs it to
    // the device before closing; a short write or a failed sync is fatal
    // ("Failed to write checkpoint file.").
    void write_file(const std::string& path) const;
    // Adds the items of the file at `path`; text before the first separator
    // is ignored. A key met twice is fatal ("Duplicate Key"). The file must
    // be a regular file of at most checkpoint_file_limit bytes
    // (FileException "File is too large." above it).
    void load_file(const std::string& path);
    // The text load_file reads, with its checks and exceptions.
    static std::string read_text(const std::string& path);
    // The item's text, NUL-terminated, or null.
    const char* find_item(int32_t key) const;

    static constexpr uint64_t checkpoint_file_limit = uint64_t(1) << 30;
};

// The complete file text of the item map.
std::string write_checkpoint_header(const Checkpoint::Items& items);

// The item map of a text, as load_file reads it.
void parse_checkpoint_text(const std::string& text, Checkpoint::Items& items);
// The same, false at a key met twice instead of the fatal stop.
bool parse_checkpoint_items(const std::string& text, Checkpoint::Items& items);

// Each line of an item's text, without its CR LF, in order.
void for_each_item_line(const std::string& text, const std::function<void(const std::string& line)>& visit);
// The values of the lines that begin with `label` and a TAB.
std::vector<std::string> item_values(const std::string& text, const std::string& label);

// 64 lower-case hexadecimal digits: SHA-256 of the program's 8-byte
// checkpoint constant followed by the rendered text.
std::string checkpoint_hash(const std::string& rendered);

void checkpoint_skip_tab(const char*& cursor);
void checkpoint_skip_line(const char*& cursor);
// After the next TAB, up to the LF (consumed); CR dropped anywhere; a "*"
// ends the value too (consumed).
std::string checkpoint_read_string(const char*& cursor);
// After the next TAB: an optional leading "-", digits, CR ignored, up to the
// LF; an empty field is 0. A value outside the signed 64-bit range raises
// ParseException ("", "Number out of range: <value>").
int64_t checkpoint_read_int(const char*& cursor);
double checkpoint_read_double(const char*& cursor);

}  // namespace kvp
