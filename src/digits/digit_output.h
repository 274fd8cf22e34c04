// Where a computation's digits go: no output, one plain text file, or
// compressed digit files; each kind with its folder and options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvp {

class ConfigNode;
class Object;

class DigitOutput {
public:
    // Empty for the current folder, otherwise ending in "/" (or "\").
    std::string path;

    virtual ~DigitOutput() = default;

    virtual std::unique_ptr<DigitOutput> clone() const = 0;
    // "none", "txt", "kqd".
    virtual const char* name() const = 0;
    virtual const char* label() const = 0;
    // The kind's entries: "Path", then its options.
    virtual std::unique_ptr<Object> settings_object() const;
    // Empty for every kind.
    virtual std::unique_ptr<Object> report_object() const;

protected:
    DigitOutput() = default;
    explicit DigitOutput(std::string path) : path(std::move(path)) {}
    DigitOutput(const DigitOutput&) = default;
    DigitOutput& operator=(const DigitOutput&) = default;

    // The node as an object (label "DigitOutput") with its "Path" read into
    // `path`: a separator appended when missing, and the folder must be
    // writable (ParseException "Path is not writable.").
    const Object& read_path(const ConfigNode& node);
};

class NoDigitOutput final : public DigitOutput {
public:
    NoDigitOutput() = default;
    explicit NoDigitOutput(std::string path) : DigitOutput(std::move(path)) {}

    std::unique_ptr<DigitOutput> clone() const override { return std::make_unique<NoDigitOutput>(*this); }
    const char* name() const override { return "none"; }
    const char* label() const override { return "No Digit Output"; }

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

    // A negative "DigitsPerFile" is taken as the largest count; 1 to 999,999
    // raise InvalidParametersException "DigitsPerFile must be at least
    // 1,000,000 digits.".
    static std::unique_ptr<KqdDigitOutput> from_config(const ConfigNode& node);
};

// The kind of that name (exact match) read from the node; an unknown name
// raises InvalidParametersException "Invalid Digit Output: <name>".
std::unique_ptr<DigitOutput> create_digit_output_from_config(const std::string& name, const ConfigNode& node);

}  // namespace kvp
