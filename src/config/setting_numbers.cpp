/*
 * Reads integers from configuration nodes and refuses those outside a given range. The readers
 * that take an object go through read_setting_entry, which finds the node and adds the entry's
 * line to a refusal; the tests on the node itself check the kind first and the range second.
 */
#include "config/setting_numbers.h"

#include "core/options.h"
#include "core/raise.h"
#include "core/text_format.h"

namespace kvp {

std::string setting_range_text(std::string_view name, SettingRange range) {
    std::string text(name);
    text += " must be between ";
    text += to_string_int(range.min, 1);
    text += " and ";
    text += to_string_int(range.max, 1);
    text += ".";
    return text;
}

void throw_setting_range(std::string_view name, SettingRange range) {
    throw_invalid_parameters("", setting_range_text(name, range));
}

int64_t read_setting(const ConfigNode& node, std::string_view name, SettingRange range) {
    const int64_t value = node.expect_integer(std::string(name)).value();
    if (!range.contains(value)) throw_setting_range(name, range);
    return value;
}

int64_t read_setting(const Object& object, std::string_view key, SettingRange range) {
    return read_setting_entry(object, key, [&](const ConfigNode& node) { return read_setting(node, key, range); });
}

uint64_t read_setting_count(const Object& object, std::string_view key, SettingRange range) {
    return static_cast<uint64_t>(read_setting(object, key, range));
}

uint64_t read_setting_count(const Object& object, std::string_view key, std::string_view name, SettingRange range) {
    return read_setting_entry(object, key,
                              [&](const ConfigNode& node) { return read_setting_count(node, name, range); });
}

uint64_t read_setting_count(const ConfigNode& node, std::string_view name, SettingRange range) {
    // With a range that starts at 0 or above no negative value reaches this cast, which would turn
    // -1 into 2^64 - 1.
    return static_cast<uint64_t>(read_setting(node, name, range));
}

uint64_t read_requested_memory(const Object& object, std::string_view key) {
    return read_setting_entry(object, key, [&](const ConfigNode& node) {
        // The kind test names RequestedMemory while a range refusal names the key; read_setting
        // uses one name for both, so it does not fit here.
        const int64_t value = node.expect_integer("RequestedMemory").value();
        constexpr SettingRange range = count_range(0, MAX_REQUESTED_MEMORY);
        if (!range.contains(value)) throw_setting_range(key, range);
        return static_cast<uint64_t>(value);
    });
}

}  // namespace kvp
