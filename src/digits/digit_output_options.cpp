/*
 * Edits the caller's owning pointer to a digit output in place, building a new object when the
 * kind changes and copying the folder into it. A null pointer counts as "none". The order of calls
 * matters: a false flag leaves a "none" output that later counts and true flags do not turn back
 * into files, while a true flag after a count turns compressed output into text.
 */
#include "digits/digit_output_options.h"

#include <string>
#include <string_view>

#include "constants/descriptors/constant_descriptor.h"
#include "core/command_line.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/value_set.h"
#include "digits/digit_output.h"
#include "platform/files/paths.h"

namespace kvp {

bool writes_digits(const DigitOutput* output) { return output != nullptr && std::string_view(output->name()) != "none"; }

void set_output_folder(std::unique_ptr<DigitOutput>& output, CommandLine::ArgumentList& args) {
    args.take();
    if (args.current_index() >= args.size()) throw_expected_more_parameters();
    std::string folder = args.argument(args.current_index());
    // Moved on before set_path runs, so the folder argument counts as consumed even when set_path
    // throws.
    args.set_current_index(args.current_index() + 1);
    if (output) {
        output->set_path(std::move(folder));
        return;
    }
    // With no output yet, a "none" output carries the folder for later switches; it is handed over
    // after set_path succeeds, so a refusal leaves the pointer null.
    auto fresh = std::make_unique<NoDigitOutput>();
    fresh->set_path(std::move(folder));
    output = std::move(fresh);
}

std::vector<std::string> output_option_usage(bool compress) {
    std::vector<std::string> lines = {
        CommandLine::usage_line("-o <folder>", "the folder of the digits and the validation file"),
        CommandLine::usage_line("-od:<0|1>", "0: no digit file, any other number: digit files"),
    };
    if (compress) {
        const ValueSet counts{{min_digits_per_file, constant_max_digits}};
        const std::string what = "compressed files of n digits each, " + counts.text() + " (0: text, -1: one file)";
        lines.push_back(CommandLine::usage_line("-C:<n>, -compress:<n>", what));
    }
    return lines;
}

namespace OptionValue {

namespace {

// The folder "-o" gave stays whatever kind the output becomes.
std::string folder_of(const std::unique_ptr<DigitOutput>& output) { return output ? output->path : std::string(); }

}  // namespace

void parse_flag(std::unique_ptr<DigitOutput>& output, bool flag) {
    if (!flag) {
        output = std::make_unique<NoDigitOutput>(folder_of(output));
        return;
    }
    // A "kqd" output becomes text here too and loses its digits per file.
    if (writes_digits(output.get())) output = std::make_unique<TextDigitOutput>(folder_of(output), true);
}

bool parse_number(std::unique_ptr<DigitOutput>& output, int64_t n) {
    // Returns before n is looked at, so with "none" even a count of 5 is accepted.
    if (!writes_digits(output.get())) return true;
    if (n == 0) {
        output = std::make_unique<TextDigitOutput>(folder_of(output), true);
        return true;
    }
    // -1 stands for one file; any other count is one a settings file could
    // hold but 0, which is text here.
    if (n != -1 && !takes_digits_per_file(n)) return false;
    // -1 becomes 0 and 5000000 stays as it is; 500000 was turned down above.
    output = std::make_unique<KqdDigitOutput>(folder_of(output), n == -1 ? 0 : static_cast<uint64_t>(n), true);
    return true;
}

}  // namespace OptionValue

}  // namespace kvp
