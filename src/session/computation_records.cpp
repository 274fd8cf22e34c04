#include "session/computation_records.h"

#include <limits>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "digits/text/digit_count_conversions.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/raise.h"
#include "core/text_format.h"

namespace kvp {

namespace {

constexpr uint64_t default_decimal_digits = 50000000;

// The refusals of a size out of its bounds; `hex_line(least, bound)` gives
// what follows them for a hexadecimal count (nothing for a decimal one).
template <class HexLine>
void check_size_range(uint64_t limit, uint64_t digits, const HexLine& hex_line) {
    if (digits < ComputeSize::min_decimal_digits) {
        throw_invalid_parameters("", "Computation size must be at least " +
                                         to_string_commas(ComputeSize::min_decimal_digits) + " decimal digits." +
                                         hex_line(true, ComputeSize::min_decimal_digits));
    }
    if (digits > limit) {
        throw_invalid_parameters("", "Computation size cannot be larger than " + to_string_commas(limit) +
                                         " decimal digits." + hex_line(false, limit));
    }
}

void check_size_range(uint64_t limit, uint64_t digits) {
    check_size_range(limit, digits, [](bool, uint64_t) { return std::string(); });
}

// The fewest hexadecimal digits that carry `decimal` decimal digits, and the
// most that carry no more.
uint64_t least_hex_digits(uint64_t decimal) {
    uint64_t n = digits_to_bits(decimal);
    while (n > 0 && hex_digits_to_dec(n - 1) >= decimal) n--;
    while (hex_digits_to_dec(n) < decimal) n++;
    return n;
}

uint64_t most_hex_digits(uint64_t decimal) {
    // Past where the decimal count saturates every count carries no more.
    if (hex_digits_to_dec(std::numeric_limits<uint64_t>::max()) <= decimal) return std::numeric_limits<uint64_t>::max();
    uint64_t n = digits_to_bits(decimal);
    while (n > 0 && hex_digits_to_dec(n) > decimal) n--;
    while (hex_digits_to_dec(n + 1) <= decimal) n++;
    return n;
}

}  // namespace

ComputeSize ComputeSize::from_decimal(uint64_t digits, bool hex_enabled) {
    ComputeSize size;
    size.decimal_digits = digits;
    size.hex_digits = digits_to_bits(digits);
    // Cannot overflow: the hexadecimal count is below 0.84 * 2^64.
    size.words = size.hex_digits / 16 + 3;
    if (!hex_enabled) {
        size.hex_digits = 0;
    }
    return size;
}

void ComputeSize::set_decimal_digits(uint64_t limit, uint64_t digits) {
    check_size_range(limit, digits);
    // Hexadecimal output the user turned off stays off.
    *this = from_decimal(digits, hex_digits != 0);
}

void ComputeSize::set_hex_digits(uint64_t limit, uint64_t n) {
    if (n == 0) {
        hex_digits = 0;
        return;
    }
    // Both bounds count decimal digits, so they are checked on the decimal
    // digits the request carries: 84 hexadecimal digits are 101 decimal.
    const uint64_t decimal = hex_digits_to_dec(n);
    // A hexadecimal request is told its own bound: 84 is the least.
    check_size_range(limit, decimal, [&](bool least, uint64_t bound) {
        const uint64_t hex = least ? least_hex_digits(bound) : most_hex_digits(bound);
        std::string line = "\n";
        line += to_string_commas(n) + " hexadecimal digits carry " + to_string_commas(decimal) +
                " decimal digits; the " + (least ? "least" : "largest") + " hexadecimal size is " +
                to_string_commas(hex) + ".";
        return line;
    });
    hex_digits = n;
    decimal_digits = decimal;
    words = n / 16 + 3;
}

ValueSet ComputeSize::decimal_values(uint64_t limit) { return ValueSet{{min_decimal_digits, limit}}; }

ValueSet ComputeSize::hex_values(uint64_t limit) {
    return ValueSet{{0, 0, "off"}, {least_hex_digits(min_decimal_digits), most_hex_digits(limit)}};
}

ComputationSettings::ComputationSettings()
    : constant_id(constant_pi),
      constant(make_default_constant(constant_pi)),
      size(ComputeSize::from_decimal(default_decimal_digits, true)),
      output(std::make_unique<TextDigitOutput>(std::string(), true)),
      verify_output(true) {}

ComputationSettings::ComputationSettings(const ComputationSettings& other)
    : constant_id(other.constant_id),
      constant(other.constant ? other.constant->clone() : nullptr),
      size(other.size),
      output(other.output ? other.output->clone() : nullptr),
      verify_output(other.verify_output) {}

ComputationSettings& ComputationSettings::operator=(const ComputationSettings& other) {
    if (this != &other) {
        ComputationSettings copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ComputationSettings::ComputationSettings(ComputationSettings&&) noexcept = default;
ComputationSettings& ComputationSettings::operator=(ComputationSettings&&) noexcept = default;
ComputationSettings::~ComputationSettings() = default;

std::unique_ptr<Object> ComputationSettings::to_config() const {
    auto object = Object::create();
    object->add_node("Constant", write_constant_config(*this));
    object->add_node("ComputeSize", write_compute_size_config(size));
    object->add_node("Output", write_output_config(*output));
    object->add_bool("OutputVerify", verify_output);
    return object;
}

void ComputationSettings::from_config(const ConfigNode& node) {
    const Object& object = node.expect_object("Custom Compute");
    // Built aside so that a failure leaves this record untouched.
    ComputationSettings read;
    read_constant_selection(read, object.get("Constant"));
    read_compute_size_config(read.size, object.get("ComputeSize"));
    read_digit_output_config(read.output, object.get("Output"));
    read.verify_output = object.get_bool("OutputVerify");
    *this = std::move(read);
}

std::unique_ptr<Object> write_constant_config(const ComputationSettings& settings) {
    auto object = Object::create();
    object->add_string("Constant", constant_key_from_id(settings.constant_id));
    object->merge(*settings.constant->write_constant());
    return object;
}

std::unique_ptr<Object> write_compute_size_config(const ComputeSize& size) {
    auto object = Object::create();
    object->add_integer("DecimalDigits", static_cast<int64_t>(size.decimal_digits));
    object->add_bool("EnableHexDigits", size.hex_digits != 0);
    return object;
}

std::unique_ptr<Object> write_output_config(const DigitOutput& output) {
    auto object = Object::create();
    object->add_string("Framework", output.name());
    object->merge(*output.settings_object());
    return object;
}

void read_constant_selection(ComputationSettings& settings, const ConfigNode& node) {
    auto [id, constant] = read_constant_object(node);
    settings.constant_id = id;
    settings.constant = std::move(constant);
}

void read_compute_size_config(ComputeSize& size, const ConfigNode& node) {
    const Object& object = node.expect_object("Computation Size");
    // Counts below the session's minimum are raised by the session, with a
    // warning; beyond the largest count of any constant there is no run.
    const uint64_t digits = read_setting_count(object, "DecimalDigits", count_range(0, constant_max_digits));
    const bool hex_enabled = object.get_bool("EnableHexDigits");
    size = ComputeSize::from_decimal(digits, hex_enabled);
}

void read_digit_output_config(std::unique_ptr<DigitOutput>& output, const ConfigNode& node) {
    const Object& object = node.expect_object("DigitWriter");
    output = create_digit_output_from_config(object.get_string("Framework"), object);
}

}  // namespace kvp
