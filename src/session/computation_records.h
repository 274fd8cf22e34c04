// What a computation computes and where its digits go: the constant, the
// size, the digit output and the verify flag, with their object forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "constants/descriptors/constant_descriptor.h"
#include "core/value_set.h"
#include "digits/digit_output.h"

namespace kvp {

class ConfigNode;
class Object;

class ComputeSize {
public:
    uint64_t words = 0;           // working precision in 64-bit words
    uint64_t decimal_digits = 0;
    uint64_t hex_digits = 0;      // 0: no hexadecimal digits are produced

    // Hexadecimal digits matching the decimal count (digits_to_bits), words
    // = that count / 16 + 3. Without hexadecimal output the hexadecimal count
    // is 0 but the words stay the same. Exact for every 64-bit count.
    static ComputeSize from_decimal(uint64_t digits, bool hex_enabled);

    // The smallest size a computation can have: 100 decimal digits.
    static constexpr uint64_t min_decimal_digits = 100;

    // `digits` decimal digits with their hexadecimal digits and words; without
    // hexadecimal output (0 hexadecimal digits, a fresh size too) it stays
    // without. Below 100 or above `limit`: InvalidParametersException
    // "Computation size must be at least 100 decimal digits." / "Computation
    // size cannot be larger than <limit> decimal digits.", the size unchanged.
    void set_decimal_digits(uint64_t limit, uint64_t digits);
    // n hexadecimal digits with the decimal digits they carry. 0 only turns
    // hexadecimal output off; otherwise those decimal digits are checked as
    // a decimal count is.
    void set_hex_digits(uint64_t limit, uint64_t n);

    // What the setters take with `limit`, as a prompt's refusal states it:
    // 100 to `limit` decimal digits; 0 (output off) or the hexadecimal
    // counts that carry those.
    static ValueSet decimal_values(uint64_t limit);
    static ValueSet hex_values(uint64_t limit);
};

class ComputationSettings {
public:
    ConstantId constant_id = constant_pi;
    std::unique_ptr<ConstantDescriptor> constant;
    ComputeSize size;
    std::unique_ptr<DigitOutput> output;
    bool verify_output = true;

    // The settings of a session made without an object: "pi" with its
    // default algorithm, 50,000,000 decimal digits with hexadecimal output,
    // a "txt" output in the current folder with raw I/O, verify on.
    ComputationSettings();
    // Deep copies (the custom constant shares its formula, see clone()).
    ComputationSettings(const ComputationSettings& other);
    ComputationSettings& operator=(const ComputationSettings& other);
    ComputationSettings(ComputationSettings&&) noexcept;
    ComputationSettings& operator=(ComputationSettings&&) noexcept;
    ~ComputationSettings();

    // "Constant", "ComputeSize", "Output", "OutputVerify".
    std::unique_ptr<Object> to_config() const;

    // Reads a computation settings object (label "Custom Compute"); all four
    // keys are required. On failure the exception passes on and this record
    // is left as it was.
    void from_config(const ConfigNode& node);
};

// {"Constant": key, then the constant's own entries}.
std::unique_ptr<Object> write_constant_config(const ComputationSettings& settings);
// {"DecimalDigits", "EnableHexDigits"}.
std::unique_ptr<Object> write_compute_size_config(const ComputeSize& size);
// {"Framework": name, then the kind's entries}.
std::unique_ptr<Object> write_output_config(const DigitOutput& output);

// "Constant" (label "Constant"): "Invalid Constant: <key>" for a key not in
// the table; replaces the id and the constant only on success.
void read_constant_selection(ComputationSettings& settings, const ConfigNode& node);
// "ComputeSize" (label "Computation Size"): "DecimalDigits" and
// "EnableHexDigits"; words and hexadecimal digits are derived. A count
// outside 0 to the largest digit count of any constant raises the settings
// readers' range error, leaving `size` as it was.
void read_compute_size_config(ComputeSize& size, const ConfigNode& node);
// "Output" (label "DigitWriter"): the kind named by "Framework" reads the
// same object; the new output replaces `output` only on success.
void read_digit_output_config(std::unique_ptr<DigitOutput>& output, const ConfigNode& node);

}  // namespace kvp
