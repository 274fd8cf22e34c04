/*
 * Holds the settings for storing computed digits: no output, text files or kqd file sets.
 * create_digit_output_from_config picks the kind by name, its from_config reads the folder through
 * read_path and then its own entries, and settings_object writes the same entries back. Before a
 * run, check_before_writing and remove_ended_staged_files work on the paths that file_paths
 * predicts, so file_paths has to agree with the names make_writer uses. The print_ methods show
 * the settings as numbered menu rows.
 */
#include "digits/digit_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>
#include <map>
#include <set>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/files/digit_io.h"
#include "digits/files/kqd_set.h"
#include "digits/files/text_digit_file.h"
#include "platform/files/paths.h"
#include "platform/files/staged_files.h"

namespace kvp {

std::string output_folder_refusal(const std::string& folder, const std::string& problem) {
    // An empty folder stands for the current one and is shown as "./" so that the message does not
    // quote an empty name.
    const std::string shown = folder.empty() ? std::string("./") : folder;
    return "The output folder \"" + shown + "\" cannot be used: " + problem + ".";
}

// The derived kinds call this first and add their own entries, so "Path" is present for each of
// them.
std::unique_ptr<Object> DigitOutput::settings_object() const {
    auto object = Object::create();
    object->add_string("Path", path);
    return object;
}

std::unique_ptr<Object> DigitOutput::report_object() const { return Object::create(); }

// Returns the object it checked, so that a derived from_config can go on to read its own entries
// from it.
const Object& DigitOutput::read_path(const ConfigNode& node) {
    const Object& object = node.expect_object("DigitOutput");
    set_path(object.get_string("Path"));
    return object;
}

void DigitOutput::set_path(std::string folder) {
    // The path is kept either empty or ending in a separator, because file names are made by plain
    // appending: "out" becomes "out/", and "out/" + "pi" + ".txt" is the file. An empty folder
    // must stay empty, as a "/" added to it would mean the root folder.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    // The folder is named: it may come from a file or a long command line.
    const std::string problem = folder_problem(folder);
    if (!problem.empty()) throw ParseException("", output_folder_refusal(folder, problem));
    // Assigned only after the check, so a refused folder leaves the earlier path in place.
    path = std::move(folder);
}

// The default for a kind without a writer is a null pointer, which callers have to expect.
std::unique_ptr<BasicDigitWriter> DigitOutput::make_writer(uint8_t, const std::string&, uint64_t,
                                                           const std::string&) const {
    return nullptr;
}

std::vector<std::string> DigitOutput::file_paths(const std::string&) const { return {}; }

void DigitOutput::check_before_writing(const std::vector<std::string>& names) const {
    if (!writes_files()) return;
    // The folder was already tested in set_path, but it can have vanished or changed since then,
    // so it is tested again before the work starts.
    const std::string problem = folder_problem(path);
    if (!problem.empty()) {
        throw FileIO::FileException(nullptr, path.empty() ? "./" : path, output_folder_refusal(path, problem));
    }
    for (const std::string& name : names) {
        for (const std::string& file : file_paths(name)) {
            struct stat status {};
            // A file's own folder below the output path is made when writing.
            const size_t slash = file.find_last_of('/');
            // True only for a file in a folder below the output path. With path "out/" (4
            // characters), "out/pi.txt" has its slash at 3 and 4 > 4 fails; "out/pi/pi - 0.kqd"
            // has it at 6 and "out/pi" is tested.
            if (slash != std::string::npos && slash + 1 > path.size()) {
                const std::string folder = file.substr(0, slash);
                // stat follows links, so a link to a folder is accepted here. A folder that does
                // not exist yet makes stat fail and is no obstacle.
                if (::stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
                    throw FileIO::FileException(ENOTDIR, nullptr, folder,
                                                "Unable to create folder.\n\nA file of that name exists.");
                }
            }
            // lstat looks at the entry itself: a real folder in the file's place is refused, a
            // link to one is not. An existing ordinary file passes.
            if (::lstat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                throw FileIO::FileException(EISDIR, nullptr, file,
                                            "Unable to create file.\n\nA folder of that name exists.");
            }
        }
    }
}

void DigitOutput::remove_ended_staged_files(const std::vector<std::string>& names) const {
    // A set, so that a folder shared by several files is handled once. The output path is in it
    // even when names is empty.
    std::set<std::string> folders{path};
    for (const std::string& name : names) {
        for (const std::string& file : file_paths(name)) {
            const size_t slash = file.find_last_of('/');
            // The slash is kept, so a file directly in the output folder yields the same text as
            // path and adds no second entry; without a slash the result is empty, like an empty
            // path.
            folders.insert(slash == std::string::npos ? std::string() : file.substr(0, slash + 1));
        }
    }
    // The kvp:: is needed: the member function of the same name hides the free function that takes
    // a folder.
    for (const std::string& folder : folders) kvp::remove_ended_staged_files(folder);
}

std::unique_ptr<NoDigitOutput> NoDigitOutput::from_config(const ConfigNode& node) {
    auto output = std::make_unique<NoDigitOutput>();
    // The path is read and checked for this kind too, so an unusable folder is refused even when
    // digit output is disabled.
    output->read_path(node);
    return output;
}

std::unique_ptr<Object> TextDigitOutput::settings_object() const {
    auto object = DigitOutput::settings_object();
    object->add_bool("RawIO", raw_io);
    return object;
}

std::unique_ptr<BasicDigitWriter> TextDigitOutput::make_writer(uint8_t radix, const std::string& first_digits,
                                                               uint64_t, const std::string& name) const {
    // The total digit count is not needed for a text file, which holds all digits of one radix.
    // The name has to match file_paths.
    return std::make_unique<BasicTextWriter>(path + name + ".txt", first_digits, radix, raw_io);
}

uint64_t TextDigitOutput::disk_bytes(uint64_t d, uint64_t h) const {
    uint64_t bytes = 0;
    for (const uint64_t digits : {d, h}) {
        // A count of 0 means that radix is not written and adds nothing. The saturating sum keeps
        // a huge estimate from wrapping round to a small one.
        if (digits != 0) bytes = saturating_add(bytes, text_file_disk_bytes(digits));
    }
    return bytes;
}

std::vector<std::string> TextDigitOutput::file_paths(const std::string& name) const { return {path + name + ".txt"}; }

std::unique_ptr<TextDigitOutput> TextDigitOutput::from_config(const ConfigNode& node) {
    auto output = std::make_unique<TextDigitOutput>();
    const Object& object = output->read_path(node);
    output->raw_io = object.get_bool("RawIO");
    return output;
}

std::unique_ptr<Object> KqdDigitOutput::settings_object() const {
    auto object = DigitOutput::settings_object();
    object->add_integer("DigitsPerFile", static_cast<int64_t>(digits_per_file));
    object->add_bool("RawIO", raw_io);
    return object;
}

std::unique_ptr<BasicDigitWriter> KqdDigitOutput::make_writer(uint8_t radix, const std::string& first_digits,
                                                              uint64_t total_digits, const std::string& name) const {
    // A setting of 0 means one file for everything; the writer expects kqd_single_file for that.
    // disk_bytes makes the same replacement, so that the estimate fits the files written.
    const uint64_t per_file = digits_per_file == 0 ? kqd_single_file : digits_per_file;
    return std::make_unique<BasicKqdSetWriter>(path, name, first_digits, radix, per_file, total_digits, raw_io);
}

uint64_t KqdDigitOutput::disk_bytes(uint64_t d, uint64_t h) const {
    const uint64_t per_file = digits_per_file == 0 ? kqd_single_file : digits_per_file;
    uint64_t bytes = 0;
    if (d != 0) bytes = kqd_set_disk_bytes(10, per_file, d);
    if (h != 0) bytes = saturating_add(bytes, kqd_set_disk_bytes(16, per_file, h));
    return bytes;
}

std::vector<std::string> KqdDigitOutput::file_paths(const std::string& name) const {
    // A set's files lie in a folder of the output's name; its first file
    // stands for them all, its folder is checked on the way.
    if (digits_per_file == 0) return {path + name + " - 0.kqd"};
    // For the name "pi" below "out/" this is "out/pi/pi - 0.kqd", whose folder part
    // check_before_writing then tests.
    return {path + name + "/" + name + " - 0.kqd"};
}

std::unique_ptr<KqdDigitOutput> KqdDigitOutput::from_config(const ConfigNode& node) {
    auto output = std::make_unique<KqdDigitOutput>();
    const Object& object = output->read_path(node);
    // The order decides which error is reported when several entries are wrong: first a
    // DigitsPerFile that is no integer, then a bad RawIO, and last a DigitsPerFile out of range.
    const int64_t digits_per_file = read_setting_entry(
        object, "DigitsPerFile", [](const ConfigNode& node) { return node.expect_integer("DigitsPerFile").value(); });
    output->raw_io = object.get_bool("RawIO");
    // Its kind is tested before "RawIO", what it counts after.
    output->digits_per_file = read_setting_entry(object, "DigitsPerFile", [&](const ConfigNode&) {
        // Checks the number read above; the entry itself is not evaluated a second time.
        return checked_digits_per_file(digits_per_file);
    });
    return output;
}

// The one definition of the valid counts, used both for the test and for the wording of the
// refusal. Counts from 1 to min_digits_per_file - 1 lie in the gap between the two spans.
ValueSet digits_per_file_values() {
    // No file holds more digits than a computation can make.
    return ValueSet{{0, 0, "one file"}, {min_digits_per_file, constant_max_digits}};
}

bool takes_digits_per_file(int64_t digits) {
    // The sign is tested before the cast, which would turn -1 into 2^64 - 1.
    return digits >= 0 && digits_per_file_values().contains(static_cast<uint64_t>(digits));
}

uint64_t checked_digits_per_file(int64_t digits) {
    // Outside the overall range the message states all valid values. What remains for the second
    // test is a positive count below the minimum, and there the message names just that minimum.
    if (digits < 0 || static_cast<uint64_t>(digits) > constant_max_digits) {
        throw_invalid_parameters("", "DigitsPerFile must be " + digits_per_file_values().text() + ".");
    }
    if (!takes_digits_per_file(digits)) {
        throw_invalid_parameters(
            "", "DigitsPerFile must be at least " + to_string_commas(min_digits_per_file) + " digits.");
    }
    return static_cast<uint64_t>(digits);
}

std::unique_ptr<DigitOutput> create_digit_output_from_config(const std::string& name, const ConfigNode& node) {
    using Reader = std::unique_ptr<DigitOutput> (*)(const ConfigNode&);
    // Built once, on the first call. The lambdas are needed because each from_config returns a
    // pointer to its own class, and a function pointer with another return type would not convert
    // to Reader. Names are matched exactly, so "TXT" is not found.
    static const std::map<std::string, Reader, std::less<>> kinds = {
        {"none", [](const ConfigNode& n) -> std::unique_ptr<DigitOutput> { return NoDigitOutput::from_config(n); }},
        {"txt", [](const ConfigNode& n) -> std::unique_ptr<DigitOutput> { return TextDigitOutput::from_config(n); }},
        {"kqd", [](const ConfigNode& n) -> std::unique_ptr<DigitOutput> { return KqdDigitOutput::from_config(n); }},
    };
    const auto found = kinds.find(name);
    if (found == kinds.end()) {
        throw_invalid_parameters("", "Invalid Digit Output: " + name);
    }
    return found->second(node);
}

// ---------------------------------------------------------------------------
// Menu rows

namespace {

void print_raw_io_option(uint64_t option, bool raw_io) {
    Console::print_right(4, static_cast<int64_t>(option), 'w');
    Console::print_labeled_line(24, "    Raw I/O:", raw_io ? "Enabled" : "Disabled", raw_io ? 'G' : 'R');
}

}  // namespace

// Ends without a blank line, unlike print_path_option, so that KqdDigitOutput can place its split
// row directly below.
void DigitOutput::print_path_row(uint64_t option) const {
    Console::print_right(4, static_cast<int64_t>(option), 'w');
    Console::print_labeled_line(20, "    Output Path:", path.empty() ? "<Default Path>" : path, 'T');
}

void DigitOutput::print_path_option(uint64_t option) const {
    print_path_row(option);
    Console::println();
}

void NoDigitOutput::print_description() const {
    Console::println_color("Digit Output Disabled", 't');
    Console::set_color('w');
}

uint64_t NoDigitOutput::print_settings(uint64_t first_option, uint64_t, uint64_t) const {
    print_path_option(first_option);
    // Each print_settings returns the number after its last option, so that further rows can
    // continue the numbering. The digit counts are unused here, as no size is shown.
    return first_option + 1;
}

uint64_t TextDigitOutput::print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const {
    print_path_option(first_option);
    Console::print_labeled_line(28, "        Total Output Size:", to_string_bytes(estimate_bytes(decimal_digits, hex_digits), 2),
                                'Y');
    Console::println();
    // The size line above carries no number, so Raw I/O directly follows the path in the
    // numbering.
    print_raw_io_option(first_option + 1, raw_io);
    Console::println();
    return first_option + 2;
}

void DigitOutput::print_description() const {
    Console::println_color(label(), 'T');
    Console::set_color('w');
}

uint64_t KqdDigitOutput::print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const {
    print_path_row(first_option);
    Console::print_right(4, static_cast<int64_t>(first_option + 1), 'w');
    // Shows 0 as the single-file choice, in agreement with make_writer; "Split into 0 digits"
    // would mislead.
    if (digits_per_file != 0) {
        Console::print_padded(20, "    Split Output:", 'w');
        Console::print("Split into ", 'T');
        Console::print_uint_commas(digits_per_file, 'Y');
        Console::print(" digits per file.", 'T');
        Console::println();
    } else {
        Console::print_labeled_line(20, "    Split Output:", "Do not split. Write all digits to a single file.", 'T');
    }
    Console::println();
    Console::print_labeled_line(28, "        Total Output Size:", to_string_bytes(estimate_bytes(decimal_digits, hex_digits), 2),
                                'Y');
    Console::println();
    print_raw_io_option(first_option + 2, raw_io);
    Console::println_white();
    // Path, split and raw I/O take three numbers; a row added here has to raise this as well.
    return first_option + 3;
}

}  // namespace kvp
