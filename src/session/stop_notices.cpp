#include "session/stop_notices.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpointable.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_framework.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The folder absolute, as the user's shell would name it from anywhere;
// empty: the working folder.
std::string absolute_folder(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
    if (error) return folder.empty() ? "." : folder;
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::vector<std::string> absolute_swap_folders(const NormalFloatSessionS& session) {
    std::vector<std::string> folders;
    if (!session.far_memory().framework) return folders;
    for (const std::string& folder : session.far_memory().framework->swap_folders()) {
        folders.push_back(absolute_folder(folder));
    }
    return folders;
}

// "a", "a and b", "a, b and c".
std::string listed_in_words(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); i++) {
        if (i != 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

std::string computation_title(const NormalFloatSession& session) {
    return session.name_long + " (" + to_string_commas(session.settings().size.decimal_digits) + " digits)";
}

StopWords ram_stop_words(const NormalFloatSession& session) {
    return {": the in-memory computation of " + computation_title(session) + " ended; nothing was kept.", {}, {}};
}

StopWords swap_stop_words(const NormalFloatSessionS& session) {
    StopWords words;
    const std::string title = computation_title(session);
    if (!session.checkpointing.enabled && !session.resumed()) {
        words.lost = ": the swap-mode computation of " + title + " ended; it writes no checkpoint, nothing was kept.";
        return words;
    }
    words.lost = ": the swap-mode computation of " + title + " ended before its first checkpoint; nothing was kept.";
    const std::string here = absolute_folder("");
    words.witness = here + "/" + checkpoint_file_name;
    words.kept = ". The checkpoint of " + title + " is kept in " + here +
                 ": run kalvenor there to resume it, or remove \"" + checkpoint_file_name + "\" there";
    const std::vector<std::string> folders = absolute_swap_folders(session);
    if (!folders.empty()) {
        words.kept += std::string(" and the ") + checkpoint_object_prefix + "* files in " + listed_in_words(folders);
    }
    words.kept += " to discard it.";
    return words;
}

StopWords finished_stop_words(const NormalFloatSession& session) {
    return {": the computation of " + computation_title(session) + " had finished; its digits are written.", {}, {}};
}

void print_resumed_computation(const NormalFloatSessionS& session) {
    Console::print_labeled_line(22, "Constant:", session.name_long, session.color);
    Console::print_labeled_line_commas(22, "Decimal Digits:",
                                       static_cast<int64_t>(session.settings().size.decimal_digits), 'G');
    Console::print_labeled_line(22, "Checkpoint Folder:", absolute_folder(""), 'Y');
    const std::vector<std::string> folders = absolute_swap_folders(session);
    for (size_t i = 0; i < folders.size(); i++) {
        Console::print_labeled_line(22, i == 0 ? "Swap Folders:" : "", folders[i], 'Y');
    }
    if (session.settings().output) {
        Console::print_labeled_line(22, "Output Folder:", absolute_folder(session.settings().output->path), 'Y');
    }
    Console::set_color('w');
}

}  // namespace kvp
