// Numbers of settings records, each read against the range its setting can
// run with. Object integers are signed 64-bit, so a negative count is refused
// as one, never taken as a huge unsigned value, and nothing is narrowed
// before it is checked. Every refusal has one wording, "<name> must be
// between <min> and <max>." with thousands separators, raised as
// InvalidParametersException without a function name before the record
// being read changes. A value of another kind fails the kind test with the
// name as its context ("<name>: Expected Integer, got String."); a missing
// key raises the getters' key-not-found error. The refusals of a key of an
// object read from a file add the getters' line: which key of which object
// (line, file) holds what.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/object.h"
#include "core/exceptions.h"

namespace kvp {

// `read` of the node under `key`; what it refuses (a kind or a value) is
// named by Object::add_entry_line.
template <class Read>
auto read_setting_entry(const Object& object, std::string_view key, Read read) {
    const ConfigNode& node = object.get(key);
    try {
        return read(node);
    } catch (InvalidParametersException& refused) {
        object.add_entry_line(key, refused.message);
        throw;
    } catch (ParseException& refused) {
        object.add_entry_line(key, refused.message);
        throw;
    }
}

// Inclusive bounds.
struct SettingRange {
    int64_t min;
    int64_t max;

    constexpr bool contains(int64_t value) const { return value >= min && value <= max; }
};

// A range of counts from unsigned bounds, each at most 2^63 - 1.
constexpr SettingRange count_range(uint64_t min, uint64_t max) {
    return {static_cast<int64_t>(min), static_cast<int64_t>(max)};
}

// "<name> must be between <min> and <max>."
std::string setting_range_text(std::string_view name, SettingRange range);
[[noreturn]] void throw_setting_range(std::string_view name, SettingRange range);

// The Integer `node`, refused outside `range` under `name` (an array's key
// for its elements).
int64_t read_setting(const ConfigNode& node, std::string_view name, SettingRange range);
// The Integer under `key`.
int64_t read_setting(const Object& object, std::string_view key, SettingRange range);
// The same for ranges that start at 0 or above, as the unsigned count.
uint64_t read_setting_count(const Object& object, std::string_view key, SettingRange range);
// The same, refused under `name` (a setting named in words).
uint64_t read_setting_count(const Object& object, std::string_view key, std::string_view name, SettingRange range);
uint64_t read_setting_count(const ConfigNode& node, std::string_view name, SettingRange range);

// A record's requested memory under `key`: an Integer (its kind test has the
// context "RequestedMemory") from 0 to MAX_REQUESTED_MEMORY, the largest
// request the memory sizing can work with.
uint64_t read_requested_memory(const Object& object, std::string_view key);

}  // namespace kvp
