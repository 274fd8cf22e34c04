#include "menus/compute/compute_dialogs.h"

#include <limits>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "menus/digit_count_prompt.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {


namespace {

using SizeSetter = void (*)(ComputeSize& size, uint64_t limit, uint64_t digits);
using SizeValues = ValueSet (*)(uint64_t limit);

void set_decimal(ComputeSize& size, uint64_t limit, uint64_t digits) { size.set_decimal_digits(limit, digits); }

// At the end of input every answer reads as 0, which the decimal setter
// refuses for ever and the hexadecimal one takes as "disable": neither was
// typed, so both stop. A count the setter refuses is told why and then what
// it takes, the words the prompt tells a negative count or one past 64 bits.
void ask_digit_count(const char* heading, ComputeSize& size, uint64_t limit, SizeSetter setter, SizeValues values) {
    Console::println_color(heading, ' ');
    const ValueSet taken = values(limit);
    for (;;) {
        Console::println();
        const uint64_t digits = Menu::enter_digits("Digits: ", 0, std::numeric_limits<uint64_t>::max(), taken);
        if (digits == 0) Console::stop_if_input_ended();
        try {
            setter(size, limit, digits);
            return;
        } catch (const Exception& e) {
            e.print();
            Console::refuse_out_of_range(taken.text(), 'T');
            Console::stop_if_input_ended();
        }
    }
}

}  // namespace

void enter_decimal_digits(ComputeSize& size, uint64_t limit) {
    ask_digit_count("Select the # of decimal digits to compute:", size, limit, set_decimal,
                    ComputeSize::decimal_values);
}

void enter_hex_digits(ComputeSize& size, uint64_t limit) {
    ask_digit_count("Select the # of hexadecimal digits to compute: (0 to disable)", size, limit,
                    NormalFloatSession::change_hex_digits, ComputeSize::hex_values);
}

}  // namespace kvp
