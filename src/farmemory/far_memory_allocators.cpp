/*
 * Packs three I/O counters into a statistics object, reads them back, and prints the swap usage
 * warning. The keys written and the keys read must stay the same, or saved counters no longer
 * load.
 */
#include "farmemory/far_memory_allocators.h"

#include <mutex>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/console.h"
#include "core/console_printers.h"

namespace kvp {

std::unique_ptr<Object> far_memory_stats_object(uint64_t peak, uint64_t read, uint64_t written) {
    auto object = Object::create();
    // The cast to signed would turn a count above INT64_MAX negative, which the range in
    // read_far_memory_stats refuses.
    object->add_integer("bytes_peak", static_cast<int64_t>(peak));
    object->add_integer("bytes_read", static_cast<int64_t>(read));
    object->add_integer("bytes_written", static_cast<int64_t>(written));
    return object;
}

void read_far_memory_stats(const Object* stats, uint64_t& peak, uint64_t& read, uint64_t& written) {
    if (stats == nullptr) return;
    // Counters are written as signed integers: a negative one was never one.
    constexpr SettingRange counter{0, INT64_MAX};
    // Locals take the values first: if the third read raises, the caller's peak and read are still
    // untouched.
    const uint64_t saved_peak = read_setting_count(*stats, "bytes_peak", counter);
    const uint64_t saved_read = read_setting_count(*stats, "bytes_read", counter);
    const uint64_t saved_written = read_setting_count(*stats, "bytes_written", counter);
    peak = saved_peak;
    read = saved_read;
    written = saved_written;
}

void print_swap_usage_warning(uint64_t usage, uint64_t limit) {
    // Held to the end so the lines stay together; std::mutex is not recursive, so the caller must
    // not already hold it.
    std::lock_guard<std::mutex> lock(console_mutex);
    Console::print_warning("Swap usage has exceeded the estimated limit.\n", true);
    print_label_count_line("Current", usage, ' ');
    print_label_count_line("Limit  ", limit, ' ');
    Console::println_color("\nPlease report this as a bug.", ' ');
    Console::println_color("\nFurther messages for this warning will be suppressed.\n", ' ');
    Console::reset_color();
}

}  // namespace kvp
