// Where a computation's digits go: no output, one plain text file, or
// compressed digit files; each kind with its folder and options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/value_set.h"

namespace kvp {

class BasicDigitWriter;
class ConfigNode;
class Object;

// "The output folder "<folder>" cannot be used: <problem>." (folder_problem's
// words; "./" for the current folder).
std::string output_folder_refusal(const std::string& folder, const std::string& problem);

class DigitOutput {
public:
    // Empty for the current folder, otherwise ending in "/" (or "\").
    std::string path;

    virtual ~DigitOutput() = default;

    // A separator appended when missing, then the folder must take new
    // files (ParseException output_folder_refusal, the path unchanged);
    // empty stands for the current folder and is checked as such.
    void set_path(std::string folder);

    virtual std::unique_ptr<DigitOutput> clone() const = 0;
    // "none", "txt", "kqd".
    virtual const char* name() const = 0;
    virtual const char* label() const = 0;
    // Whether the settings are complete enough to run with; every kind is.
    virtual bool is_valid() const { return true; }
    // Whether the kind writes digit files ("txt", "kqd").
    virtual bool writes_files() const { return true; }
    // The kind's entries: "Path", then its options.
    virtual std::unique_ptr<Object> settings_object() const;
    // Empty for every kind.
    virtual std::unique_ptr<Object> report_object() const;
    // Bytes on disk of d decimal and h hexadecimal digits; 0 without files.
    virtual uint64_t estimate_bytes(uint64_t d, uint64_t h) const = 0;
    // The most bytes those files take on disk while they are written (their
    // headers, whole blocks), what the free space is checked against; 0
    // without files.
    virtual uint64_t disk_bytes(uint64_t d, uint64_t h) const { return 0; }
    // The line shown after "Digit Output:", then colour 'w': the label in
    // 'T' unless the kind says otherwise.
    virtual void print_description() const;
    // The kind's rows of the digit output settings menu, numbered from
    // `first_option` (the counts give the output size); returns the next
    // free option number.
    virtual uint64_t print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const = 0;
    // The writer of one radix's digits, named `name` in the kind's folder;
    // null when the kind writes nothing.
    virtual std::unique_ptr<BasicDigitWriter> make_writer(uint8_t radix, const std::string& first_digits,
                                                          uint64_t total_digits, const std::string& name) const;
    // The final paths of the files make_writer writes for `name`; none when
    // the kind writes none or does not know them before writing.
    virtual std::vector<std::string> file_paths(const std::string& name) const;
    // Before anything is computed: the folder must take new files
    // (FileException output_folder_refusal) and no final path of these
    // names may be a folder (FileException "Unable to create file." with
    // "A folder of that name exists."). Nothing without files.
    void check_before_writing(const std::vector<std::string>& names) const;
    // At a run's start and at its resume, before it computes: what ended
    // processes left staged in the folder (where validation files go too,
    // whatever the kind) and in the folders of these names' files
    // (remove_ended_staged_files).
    void remove_ended_staged_files(const std::vector<std::string>& names) const;

protected:
    DigitOutput() = default;
    explicit DigitOutput(std::string path) : path(std::move(path)) {}
    DigitOutput(const DigitOutput&) = default;
    DigitOutput& operator=(const DigitOutput&) = default;

    // The node as an object (label "DigitOutput") with its "Path" read into
    // `path`: a separator appended when missing, and the folder must take
    // new files, as set_path checks.
    const Object& read_path(const ConfigNode& node);
    // Option `option` "Output Path:" with the folder or "<Default Path>";
    // the option form adds an empty line.
    void print_path_row(uint64_t option) const;
    void print_path_option(uint64_t option) const;
};

class NoDigitOutput final : public DigitOutput {
public:
    NoDigitOutput() = default;
    explicit NoDigitOutput(std::string path) : DigitOutput(std::move(path)) {}

    std::unique_ptr<DigitOutput> clone() const override { return std::make_unique<NoDigitOutput>(*this); }
    const char* name() const override { return "none"; }
    const char* label() const override { return "No Digit Output"; }
    bool writes_files() const override { return false; }
    uint64_t estimate_bytes(uint64_t, uint64_t) const override { return 0; }
    void print_description() const override;
    uint64_t print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const override;

    static std::unique_ptr<NoDigitOutput> from_config(const ConfigNode& node);
};

class TextDigitOutput final : public DigitOutput {
public:
    bool raw_io = true;

    TextDigitOutput() = default;
    TextDigitOutput(std::string path, bool raw_io) : DigitOutput(std::move(path)), raw_io(raw_io) {}

    std::unique_ptr<DigitOutput> clone() const override { return std::make_unique<TextDigitOutput>(*this); }
    const char* name() const override { return "txt"; }
    const char* label() const override { return "Plain Text File (.txt)"; }
    std::unique_ptr<Object> settings_object() const override;
    // One character per digit.
    uint64_t estimate_bytes(uint64_t d, uint64_t h) const override { return d + h; }
    uint64_t disk_bytes(uint64_t d, uint64_t h) const override;
    uint64_t print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const override;
    std::unique_ptr<BasicDigitWriter> make_writer(uint8_t radix, const std::string& first_digits,
                                                  uint64_t total_digits, const std::string& name) const override;
    std::vector<std::string> file_paths(const std::string& name) const override;

    static std::unique_ptr<TextDigitOutput> from_config(const ConfigNode& node);
};

// Digits per file below this (other than 0) are refused.
inline constexpr uint64_t min_digits_per_file = 1000000;

class KqdDigitOutput final : public DigitOutput {
public:
    uint64_t digits_per_file = 0;  // 0: all digits in one file
    bool raw_io = true;

    KqdDigitOutput() = default;
    KqdDigitOutput(std::string path, uint64_t digits_per_file, bool raw_io)
        : DigitOutput(std::move(path)), digits_per_file(digits_per_file), raw_io(raw_io) {}

    std::unique_ptr<DigitOutput> clone() const override { return std::make_unique<KqdDigitOutput>(*this); }
    const char* name() const override { return "kqd"; }
    const char* label() const override { return "Compressed KQD (.kqd)"; }
    std::unique_ptr<Object> settings_object() const override;
    // 19 decimal digits per 8-byte word, two hexadecimal digits per byte.
    uint64_t estimate_bytes(uint64_t d, uint64_t h) const override { return 8 * (d / 19) + h / 2; }
    uint64_t disk_bytes(uint64_t d, uint64_t h) const override;
    uint64_t print_settings(uint64_t first_option, uint64_t decimal_digits, uint64_t hex_digits) const override;
    std::unique_ptr<BasicDigitWriter> make_writer(uint8_t radix, const std::string& first_digits,
                                                  uint64_t total_digits, const std::string& name) const override;
    std::vector<std::string> file_paths(const std::string& name) const override;

    // "DigitsPerFile" as checked_digits_per_file checks it, after "RawIO".
    static std::unique_ptr<KqdDigitOutput> from_config(const ConfigNode& node);
};

// The counts of digits per file a "kqd" output takes: 0 (one file) or
// 1,000,000 up to the largest digit count of any constant.
ValueSet digits_per_file_values();
bool takes_digits_per_file(int64_t digits);
// A count of digits per file as digits_per_file_values gives them. 1 to
// 999,999 raise InvalidParametersException "DigitsPerFile must be at least
// 1,000,000 digits."; a negative count or one above the largest
// "DigitsPerFile must be 0 (one file) or 1,000,000 to <largest>.".
uint64_t checked_digits_per_file(int64_t digits);

// The kind of that name (exact match) read from the node; an unknown name
// raises InvalidParametersException "Invalid Digit Output: <name>".
std::unique_ptr<DigitOutput> create_digit_output_from_config(const std::string& name, const ConfigNode& node);

}  // namespace kvp
