/*
 * Runs an interactive viewer over digit files: it opens the file given or asked for, shows a menu,
 * and views, counts, extracts or compresses a range of its digits. Prompts take 1-based positions,
 * while the code behind them works with a 0-based start and a count. The menus check a range
 * before making any output and ask again when it lies past the end, since a set of files may learn
 * its length during that check. Copies refuse destinations that are among the files being read,
 * then run through one loop that loads, counts and stores block by block.
 */
#include "digits/viewer/digit_viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "core/version.h"
#include "digits/files/digit_io.h"
#include "digits/files/kqd_set.h"
#include "digits/files/text_digit_file.h"
#include "digits/stats/digit_stats_table.h"
#include "digits/text/digit_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/files/paths.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "platform/system/system_info.h"

namespace kvp {

namespace {

// Stands for "no bound", both for a digit count and for a memory size that is not known.
constexpr uint64_t kViewerAnyCount = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kViewerPreferredBuffer = uint64_t(1) << 30;
// The most digits view_range shows in one go.
constexpr uint64_t kViewerMaxView = 100000;

using ViewerBuffer = std::unique_ptr<char, AlignedBlockRelease>;

ViewerBuffer viewer_buffer(uint64_t bytes) {
    // A request for 0 bytes is raised to 1, so a reader that needs no buffer still gets a real
    // block.
    return ViewerBuffer(static_cast<char*>(aligned_malloc(std::max<uint64_t>(bytes, 1), 4096)));
}

// An empty answer is what every read gives once the input has ended; asking
// again would never end.
void viewer_stop_if_ended(bool empty_answer) {
    // Both conditions count: a user may well press Enter on an empty line while more input can
    // follow.
    if (empty_answer && ConsoleIO::backend().input_ended()) fatal_error("Unexpected end of input.");
}

std::string viewer_line() {
    std::string line = Console::read_line('T');
    viewer_stop_if_ended(line.empty());
    return line;
}

// A path as typed_path takes it.
std::string viewer_path() {
    std::string line = Console::read_line('T');
    viewer_stop_if_ended(line.empty());
    return Console::typed_path(std::move(line));
}

// Positions and counts: a negative answer is below them, even where no
// upper bound would refuse its two's complement.
uint64_t viewer_int(std::string_view prompt, uint64_t lo, uint64_t hi) {
    const uint64_t value = Console::scan_int_range(prompt, lo, hi, 'T', ValueSet{{lo, hi}});
    // An empty answer reads as 0, but 0 is also a valid choice, such as menu option 0. It
    // therefore ends the program only when the input has ended as well.
    viewer_stop_if_ended(value == 0);
    return value;
}

uint64_t viewer_size(std::string_view prompt, uint64_t lo, uint64_t hi) {
    const uint64_t value = Console::scan_size_range(prompt, lo, hi, 'T', ValueSet{{lo, hi}});
    viewer_stop_if_ended(value == 0);
    return value;
}

// The upper bound of a position prompt: any number when the count is unknown.
uint64_t viewer_bound(uint64_t digits) { return digits == 0 ? kViewerAnyCount : digits; }

// A quarter of the available memory; no bound when it cannot be known.
uint64_t viewer_memory_limit() {
    const uint64_t available = read_meminfo();
    return available == 0 ? kViewerAnyCount : available / 4;
}

void viewer_title(const char* title) {
    Console::print(title);
    Console::println();
    Console::println();
}

void print_viewer_option(const char* number, const char* text) {
    Console::print(number);
    Console::print(text, 'G');
    Console::println();
}

void print_viewer_actions() {
    Console::print("What would you like to do?\n\n", 'w');
    print_viewer_option("  0     ", "View a small range of digits.");
    print_viewer_option("  1     ", "Compute Stats (Digit Counts + Hash).");
    print_viewer_option("  2     ", "Extract digits into a .txt file.");
    print_viewer_option("  3     ", "Compress digits 1 - N into one or more .kqd files.");
    print_viewer_option("  4     ", "Compress a subset of digits into .kqd files.");
}

void print_viewer_first_digits(BasicDigitReader& reader) {
    Console::print("First Digits:\n", 'w');
    Console::print(reader.get_first_digits() + "\n", 'Y');
    Console::print("\n", 'w');
}

// The numbers must match the lines of print_viewer_actions. The default stands for 4: the menus
// accept nothing above it, except for option 5, which compressed_file_menu handles itself.
void run_viewer_action(uint64_t choice, BasicDigitReader& reader, const std::string& source_path) {
    switch (choice) {
        case 0: view_range(reader); break;
        case 1: DigitViewer::stats_menu(reader); break;
        case 2: DigitViewer::extract_menu(reader, source_path); break;
        case 3: DigitViewer::compress_menu(reader, source_path); break;
        default: DigitViewer::compress_subset_menu(reader, source_path); break;
    }
}

// ---------------------------------------------------------------------------
// Destinations that are sources.

using ViewerFileIdentity = std::pair<dev_t, ino_t>;

// Device and inode identify a file whatever path leads to it, so a link or a differently spelled
// path still compares equal. A path that cannot be examined, such as one that does not exist yet,
// gives false and leaves identity as it was.
bool viewer_identity_of(const std::string& path, ViewerFileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// The files a copy of [start, start + count) reads: the file the reader was
// opened on, and for a set its files of the range up to the first one it
// cannot find (the copy stops there).
std::set<ViewerFileIdentity> viewer_source_identities(BasicDigitReader& reader, const std::string& source_path,
                                                      uint64_t start, uint64_t count) {
    std::set<ViewerFileIdentity> identities;
    ViewerFileIdentity identity;
    // The path is empty for a set, whose files are found through the reader below.
    if (!source_path.empty() && viewer_identity_of(source_path, identity)) identities.insert(identity);
    auto* set = dynamic_cast<BasicKqdSetReader*>(&reader);
    if (set == nullptr || count == 0) return identities;
    const uint64_t block = set->block_digits();
    // The count is cut so that the end stays within 64 bits; start + count alone could wrap to a
    // small number and leave files out.
    const uint64_t end = start + std::min(count, kViewerAnyCount - start);
    // Rounds up without first adding to end, which could overflow. With 1,000,000 digits per file,
    // the range from 1,500,000 to 3,200,000 gives last = 3 + 1, so files 1, 2 and 3 are looked at.
    const uint64_t last = end / block + (end % block != 0);
    for (uint64_t k = start / block; k < last; k++) {
        const std::string path = set->file_path(k);
        if (path.empty() || !viewer_identity_of(path, identity)) break;
        identities.insert(identity);
    }
    return identities;
}

// Refuses the copy when a destination that exists already is one of the
// files it reads.
void refuse_viewer_destinations(const char* function, const std::set<ViewerFileIdentity>& sources,
                                const std::vector<std::string>& destinations) {
    for (const std::string& path : destinations) {
        ViewerFileIdentity identity;
        // A destination that does not exist has no identity and passes. Comparing identities
        // rather than names catches a source file reached by another path.
        if (viewer_identity_of(path, identity) && sources.count(identity) != 0) {
            throw FileIO::FileException(function, path, "The destination is a file of the source.");
        }
    }
}

// The files a set writer would write over: those of [first_file, end_file)
// already in its folder. Listed rather than named one by one, since the range
// may count far more files than there can be.
std::vector<std::string> viewer_set_destinations(std::string path, const std::string& name, uint64_t first_file,
                                                 uint64_t end_file) {
    // An empty path stays empty, which makes the folder relative to the current one.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    const std::string folder = path + name + "/";
    std::vector<std::string> names;
    std::error_code error;
    // The error code forms are used so that a folder that does not exist yet is no exception: the
    // error is set, the loop does not run, and there is nothing to write over.
    std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string file = it->path().filename().string();
        // Files that get no number as members of this set, or one outside the range, are left
        // alone by the copy and so are not destinations.
        const std::optional<uint64_t> k = kqd_member_number(file, name);
        if (k && *k >= first_file && *k < end_file) names.push_back(folder + file);
    }
    return names;
}

// "Name: " and the destination folder of a compression.
void ask_viewer_set_destination(std::string& name, std::string& path) {
    Console::print("Enter a name for the digits:\n");
    Console::print("Name: ");
    name = viewer_line();
    Console::print("\nEnter the destination path (SPACE for default):\n");
    // A blank first is the default, however the line goes on.
    path = viewer_line();
    path = path.starts_with(' ') ? std::string() : Console::typed_path(std::move(path));
}

// The compressions' check that the source holds enough digits.
bool viewer_too_few_to_compress(uint64_t digits) {
    // A count of 0 means the length is unknown, not that there are no digits, so it is let through
    // and the range check decides later.
    if (digits != 0 && digits < DigitViewer::min_copy_digits) {
        Console::print("Too few digits to compress.\n");
        return true;
    }
    return false;
}

// What the prompts found of the range asked for.
enum class ViewerRange { readable, past_end, unreadable };

// Whether [start, start + count) can be read, found out before anything is
// made. A set that did not know its length learns it from its last file: a
// range past that end is no missing file, and the prompt asks again.
// Where the files of a set that does not know its length stop, when the
// range reaches past that: its first file not there (counted from file 0)
// comes before the range's end, and none of the next few files is there
// either (a hole with files after it is a missing file). 0 for any other
// reader or range.
uint64_t viewer_files_end(BasicDigitReader& reader, uint64_t start, uint64_t count) {
    auto* set = dynamic_cast<BasicKqdSetReader*>(&reader);
    // The last condition turns away a range whose end wraps past 64 bits, which would make the
    // file number below meaningless.
    if (set == nullptr || set->get_digits() != 0 || count == 0 || start + count < start) return 0;
    const uint64_t block = set->block_digits();
    // The file holding the range's last digit. With 1,000,000 digits per file, a request for the
    // first 2,500,000 gives 2. If only files 0 and 1 are there, the search stops at k = 2 and,
    // with files 3 to 18 absent too, the answer is 2,000,000.
    const uint64_t last = (start + count - 1) / block;
    uint64_t k = 0;
    while (k <= last && !set->file_path(k).empty()) k++;
    // Either every file up to the range's end is there, or not even file 0 is, and then no end can
    // be told from the files.
    if (k > last || k == 0) return 0;
    // The last file there may tell the length (a partial file): then the
    // known end answers. A file that does not load is the check's to report.
    try {
        set->load_file(k - 1);
    } catch (const Exception&) {
        return 0;
    }
    // Loading the file has made the length known, so the callers can go by get_digits() instead.
    if (set->get_digits() != 0) return 0;
    constexpr uint64_t looked_past = 16;
    for (uint64_t j = k + 1; j <= k + looked_past; j++) {
        if (!set->file_path(j).empty()) return 0;
    }
    return k * block;
}

// A range past the files of a set that does not know its length ends
// there too: asked again, not failed over the files after them.
ViewerRange viewer_check_range(BasicDigitReader& reader, uint64_t start, uint64_t count) {
    // Asked before check_range, because a file missing at the end of the set would otherwise count
    // as unreadable and the prompt would not be repeated.
    if (viewer_files_end(reader, start, count) != 0) return ViewerRange::past_end;
    if (reader.check_range(start, count)) return ViewerRange::readable;
    // Read only after the two checks above, since either may have taught the reader its length.
    const uint64_t digits = reader.get_digits();
    // The subtraction comes after start < digits and cannot wrap. With 100 digits, start 90 and
    // count 20 compare 20 with 10 and are past the end; start 90 and count 10 fit, so a failed
    // check there means the digits cannot be read.
    if (digits == 0 || (start < digits && count <= digits - start)) return ViewerRange::unreadable;
    return ViewerRange::past_end;
}

// Why [start, start + count) is past the end.
void viewer_say_end(BasicDigitReader& reader, uint64_t start, uint64_t count) {
    const uint64_t digits = reader.get_digits();
    if (digits != 0) {
        Console::print_warning("There are only " + to_string_commas(digits) + " digits after the decimal place.\n");
        return;
    }
    // With the length still unknown, the range was past the end by the files found, so the same
    // search gives the number to show.
    const uint64_t end = viewer_files_end(reader, start, count);
    Console::print_warning("The files found hold only " + to_string_commas(end) +
                           " digits after the decimal place: no file holds digit " + to_string_commas(end + 1) +
                           ".\n");
}

// A copy of digits from a later place holds no integer part.
bool viewer_digits_only(BasicDigitReader& reader) { return reader.get_first_digits().find('.') == std::string::npos; }

void viewer_start_table(DigitStatsTable& table, BasicDigitReader& reader, uint64_t start) {
    // Without a decimal point in the first digits there is no integer part to take from them.
    compute_stats(table, reader, start, viewer_digits_only(reader) ? IntegerPart::none : IntegerPart::in_first_digits);
}

void viewer_range_header(uint64_t start, uint64_t count, bool readable) {
    Console::print("Processing " + to_string_commas(count) + " digits...\n");
    // Back to 1-based places, both ends included: start 0 and count 100 print 1 and 100.
    Console::print("    From: " + to_string_commas(start + 1) + "\n");
    Console::print("    To  : " + to_string_commas(start + count) + "\n\n\n");
    // The flag only picks the message; viewer_print_stats and viewer_copy_range go on to the read
    // in either case.
    if (readable) {
        Console::print("Hash(A - B) are the digits from A - B as an integer modulo (2^61 - 1).\n\n\n");
    } else {
        Console::print("This range of digits is not accessible.");
    }
}

void viewer_print_stats(BasicDigitReader& reader, uint64_t start, uint64_t count, uint64_t super_block,
                        bool readable) {
    viewer_range_header(start, count, readable);
    const uint64_t tasks = usable_processors();
    Parallelizer& pool = DigitViewer::parallelizer();

    // One row of the table is printed per super block, so its size sets how often progress shows.
    // With a count of 2,500,000 and super blocks of 1,000,000, rows follow after 1,000,000,
    // 2,000,000 and 2,500,000 digits.
    uint64_t block = std::min(count, super_block);
    // Never below what the reader needs for one digit.
    const uint64_t bytes =
        std::max(std::min(reader.get_buffer_size(block, kViewerPreferredBuffer), viewer_memory_limit()),
                 reader.get_buffer_size(1, 0));
    ViewerBuffer buffer = viewer_buffer(bytes);
    const DigitScratch scratch{buffer.get(), bytes};

    DigitStatsTable table;
    viewer_start_table(table, reader, start);
    // The first row shows the state before any digit of the range is counted.
    table.print_row();
    uint64_t offset = start;
    uint64_t left = count;
    while (left > 0) {
        // The statistics accumulate in table.stats from call to call, so blocks must be read in
        // order, each exactly once.
        reader.load_stats(table.stats, offset, block, scratch, pool, tasks);
        offset += block;
        table.current += block;
        left -= block;
        table.print_row();
        // The last block is cut to what is left; at 0 the loop ends.
        block = std::min(left, super_block);
    }
}

void viewer_copy_range(BasicDigitReader& reader, uint64_t start, uint64_t count, BasicDigitWriter& writer,
                       uint64_t write_position, uint64_t super_block, bool readable) {
    viewer_range_header(start, count, readable);
    const uint64_t tasks = usable_processors();
    Parallelizer& pool = DigitViewer::parallelizer();

    // The copy block follows from memory, the super block from how often a row is wanted, so
    // either may be the larger.
    const DigitViewer::CopyBlock plan = DigitViewer::plan_copy_block(reader, writer, count, viewer_memory_limit());
    ViewerBuffer buffer = viewer_buffer(plan.buffer_bytes);
    const DigitScratch scratch{buffer.get(), plan.buffer_bytes};
    const std::unique_ptr<char[]> digits(new char[plan.digits]);

    DigitStatsTable table;
    viewer_start_table(table, reader, start);
    table.print_row();
    uint64_t offset = start;
    // Places in the source and in the destination advance together but may start apart: an
    // extraction from digit 501 reads from 500 and writes from 0.
    uint64_t position = write_position;
    uint64_t left = count;
    while (left > 0) {
        uint64_t part = std::min(left, super_block);
        left -= part;
        while (part > 0) {
            // A super block of 10 with copy blocks of 4 is copied as 4, 4 and 2; pieces never
            // cross a super block's end, so each row shows a full one.
            const uint64_t n = std::min(plan.digits, part);
            // Loading and counting happen in the same pass. The one scratch buffer serves the load
            // and then the store, which works because they run one after the other and the plan
            // sized it for the larger need.
            reader.load_digits(digits.get(), &table.stats, offset, n, scratch, pool, tasks);
            writer.store_digits(digits.get(), position, n, scratch, pool, tasks);
            offset += n;
            position += n;
            table.current += n;
            part -= n;
        }
        table.print_row();
    }
}

// A text file with its header, or one of digits only (an extraction from a
// later digit), whose radix is asked when its first digits do not tell it.
std::unique_ptr<BasicTextReader> viewer_open_text_file(const std::string& path) {
    auto reader = std::make_unique<BasicTextReader>(path, 0, true, TextLayout::either);
    // A header settles how the file is laid out, so there is nothing to ask.
    if (reader->header_bytes() != 0) return reader;
    Console::print("\nThe file holds digits only, without a decimal place: digit 1 is its first character.\n");
    if (reader->radix_known()) return reader;
    for (;;) {
        // The prompt's range lets 11 to 15 through; neither test below takes them, and the
        // question is asked again.
        const uint64_t radix = viewer_int("Radix of its digits (10 or 16): ", 10, 16);
        if (radix == 10) return reader;
        // The file is opened afresh with the radix stated, while an answer of 10 keeps the reader
        // already open.
        if (radix == 16) return std::make_unique<BasicTextReader>(path, 16, true, TextLayout::digits_only);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void Menu_DigitViewer(const std::optional<std::string>& given) {
    Console::print("\n\n\nKalvenor Digit Viewer v");
    Console::print(version_dotted, 'G');
    Console::println();

    std::string path;
    if (given) {
        path = *given;
        Console::print_label_value_line("File", path, 'T');
    } else {
        Console::print("Enter the path of the file (include .txt or .kqd extensions):\n", 'w');
        path = Console::read_path('T');
        viewer_stop_if_ended(path.empty());
    }

    const size_t point = path.rfind('.');
    // Without an extension there is no telling which reader to use.
    if (point == std::string::npos) throw FileIO::FileException("Menu_DigitViewer()", path, "No Extension found.");
    const std::string extension = path.substr(point);
    // Only the two known extensions are checked for a problem with the file; with another one the
    // extension itself is reported. The comparison is case-sensitive.
    if (extension == ".txt" || extension == ".kqd") {
        const std::string problem = file_problem(path);
        if (!problem.empty()) {
            throw_invalid_parameters("", "The digit file \"" + path + "\" cannot be opened: " + problem + ".");
        }
    }
    if (extension == ".txt") {
        const std::unique_ptr<BasicTextReader> reader = viewer_open_text_file(path);
        DigitViewer::text_file_menu(*reader, path);
    } else if (extension == ".kqd") {
        BasicKqdSetReader reader(path, true);
        DigitViewer::compressed_file_menu(reader);
    } else {
        throw FileIO::FileException("Menu_DigitViewer()", path, "Unrecognized Extension: " + extension);
    }
}

void run_digit_viewer(const std::optional<std::string>& path) { Menu_DigitViewer(path); }

void view_range(BasicDigitReader& reader) {
    viewer_title("\n\nView a Range of Digits");
    uint64_t start;
    uint64_t count;
    ViewerRange range;
    for (;;) {
        // Asked anew on each round, since the check of a refused range may have made the length
        // known, which then bounds the next prompts.
        const uint64_t digits = reader.get_digits();
        const uint64_t s = viewer_int("Starting Digit: ", 1, viewer_bound(digits));
        // Starting at digit 95 of 100 leaves 100 - 94 = 6 digits to view.
        const uint64_t most = digits == 0 ? kViewerMaxView : std::min(digits - (s - 1), kViewerMaxView);
        count = viewer_int("Digits to View: ", 1, most);
        Console::println();
        start = s - 1;
        range = viewer_check_range(reader, start, count);
        if (range != ViewerRange::past_end) break;
        viewer_say_end(reader, start, count);
    }
    // Not showing what was asked is a failure, not a quiet return.
    if (range != ViewerRange::readable) {
        throw InvalidParametersException("view_range()", "This range of digits is not accessible.");
    }
    if (reader.radix != 10 && reader.radix != 16) throw_invalid_parameters("view_range()", "Invalid Radix");

    const uint64_t bytes = reader.get_buffer_size(count, kViewerPreferredBuffer);
    ViewerBuffer buffer = viewer_buffer(bytes);
    const DigitScratch scratch{buffer.get(), bytes};
    std::string text(count, '-');
    SequentialParallelizer sequential;
    // One thread is enough for a range this small, and no statistics are wanted.
    reader.load_digits(text.data(), nullptr, start, count, scratch, sequential, 1);
    if (reader.radix == 10) {
        // Values become text in the same buffer, which the text kernels allow.
        digits_to_ascii_dec(text.data(), text.data(), count);
    } else {
        digits_to_ascii_hex(text.data(), text.data(), count);
    }
    // The scratch has done its work once the digits are loaded and is given back before the
    // printing.
    buffer.reset();
    print_digit_range(start, text.c_str(), count);
}

void print_digit_range(uint64_t start, const char* text, uint64_t count) {
    // The line starts at a multiple of 50 so that digits keep their columns. For start 120 the
    // position begins at 100, 20 blanks are put, and digit 121 lands in column 21; the label after
    // the full line reads 150.
    uint64_t position = start / 50 * 50;
    int tens = 0;
    int line = 0;
    // Blanks and digits both go through here, so the padding also counts towards the groups of ten
    // and the line of 50.
    auto put = [&](char c) {
        tens++;
        line++;
        position++;
        Console::print(std::string_view(&c, 1), 'Y');
        Console::set_color('w');
        if (tens == 10) {
            tens = 0;
            Console::print(" ");
        }
        if (line == 50) {
            line = 0;
            Console::print(" :  ");
            Console::print_uint_commas(position, 'G');
            Console::println();
        }
    };
    while (position < start) put(' ');
    // A zero byte ends the text early, even before count characters.
    for (uint64_t i = 0; i < count && text[i] != '\0'; i++) put(text[i]);
    Console::println();
    // Holds only when the output ended within the first line, before any position label was
    // printed.
    if (position <= 49) Console::println();
}

namespace DigitViewer {

// One pool shared by the statistics and the copies.
Parallelizer& parallelizer() { return shared_parallelizer(); }

void text_file_menu(BasicDigitReader& reader, const std::string& source_path) {
    viewer_title("\n\nText File");
    print_viewer_first_digits(reader);
    Console::print("Digits after Decimal Place: ");
    Console::print_uint_commas(reader.get_digits(), 'G');
    Console::println();
    print_viewer_actions();
    Console::print("\nEnter your choice:\n", 'w');
    // Options 0 to 4 only; there is no search directory to add for a single text file.
    const uint64_t choice = viewer_int("option: ", 0, 4);
    Console::println();
    run_viewer_action(choice, reader, source_path);
}

void compressed_file_menu(BasicDigitReader& reader) {
    // The digits per file, the search paths and the adding of a folder exist only on the set
    // reader, so any other reader is refused.
    auto* set = dynamic_cast<BasicKqdSetReader*>(&reader);
    if (set == nullptr) {
        throw_invalid_parameters("DigitViewer::compressed_file_menu()", "The reader is not a compressed digit file.");
    }
    // Only option 5 comes round again, so that the menu shows the new search path; any other
    // choice runs once and returns.
    for (;;) {
        viewer_title("\n\nCompressed Digit File");
        print_viewer_first_digits(reader);
        Console::print("Digits after Decimal Place: ");
        const uint64_t digits = reader.get_digits();
        if (digits == 0) {
            Console::print("Unknown - Extended File Format", 'G');
        } else {
            Console::print_uint_commas(digits, 'G');
        }
        Console::println();
        Console::print("Digits per File:\n", 'w');
        Console::print_uint_commas(set->block_digits(), 'Y');
        Console::println();
        Console::print("Search paths:\n", 'w');
        set->print_paths();
        Console::println();
        print_viewer_actions();
        Console::println();
        Console::print("  5     ");
        Console::print("Add search directory.", 'G');
        Console::print(" (if .kqd files are in multiple paths)\n", 'Y');
        Console::print("\nEnter your choice:\n", 'w');
        const uint64_t choice = viewer_int("option: ", 0, 5);
        Console::println();
        if (choice != 5) {
            // No source path is passed: viewer_source_identities finds the files of a set through
            // the reader.
            run_viewer_action(choice, reader, {});
            return;
        }
        Console::print("\nEnter directory:\n");
        std::string folder = viewer_path();
        // The folder is handed over with its separator; an empty answer stays empty.
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
        set->add_search_folder(std::move(folder));
    }
}

void stats_menu(BasicDigitReader& reader) {
    viewer_title("\n\nCompute Digit Statistics");
    uint64_t s;
    uint64_t e;
    ViewerRange range;
    for (;;) {
        const uint64_t digits = reader.get_digits();
        s = viewer_int("Starting Digit: ", 1, viewer_bound(digits));
        // The end may equal the start, which gives one digit. As s is at least 1, e - s + 1 cannot
        // overflow even for the largest end.
        e = viewer_int("Ending Digit:   ", s, viewer_bound(digits));
        Console::println();
        range = viewer_check_range(reader, s - 1, e - s + 1);
        if (range != ViewerRange::past_end) break;
        viewer_say_end(reader, s - 1, e - s + 1);
    }
    viewer_print_stats(reader, s - 1, e - s + 1, super_block_digits, range == ViewerRange::readable);
}

void print_stats(BasicDigitReader& reader, uint64_t start, uint64_t count, uint64_t super_block) {
    // For callers that bring their own range: it is checked once here, with no prompt to repeat.
    viewer_print_stats(reader, start, count, super_block, reader.check_range(start, count));
}

void print_range_header(BasicDigitReader& reader, uint64_t start, uint64_t count) {
    viewer_range_header(start, count, reader.check_range(start, count));
}

CopyBlock plan_copy_block(BasicDigitReader& reader, BasicDigitWriter& writer, uint64_t count, uint64_t limit) {
    // Doubled because the loop halves before it measures, so the first size tried is the full one.
    CopyBlock plan{2 * std::min(count, super_block_digits), 0};
    do {
        // Halving rounds up: 5 goes to 3, 2 and 1, and never from 1 to 0, which would leave the
        // copy loop without progress.
        plan.digits = (plan.digits + 1) / 2;
        // Load and store take turns with one buffer, so the larger of the two needs is enough.
        plan.buffer_bytes = std::max(writer.get_buffer_size(plan.digits, kViewerPreferredBuffer),
                                     reader.get_buffer_size(plan.digits, kViewerPreferredBuffer));
    } while (plan.digits > 1 && plan.digits + plan.buffer_bytes > limit);
    return plan;
}

void read_range(BasicDigitReader& reader, uint64_t start, uint64_t count, BasicDigitWriter& writer,
                uint64_t write_position, uint64_t super_block) {
    viewer_copy_range(reader, start, count, writer, write_position, super_block, reader.check_range(start, count));
}

void extract_menu(BasicDigitReader& reader, const std::string& source_path) {
    viewer_title("\n\nWrite to Text File");
    uint64_t s;
    uint64_t count;
    ViewerRange range;
    for (;;) {
        const uint64_t digits = reader.get_digits();
        // With an unknown length this is the largest 64-bit number, and the two refusals below do
        // not trigger for ordinary starts.
        const uint64_t most = viewer_bound(digits);
        // No start leaves enough: say so before asking for one.
        if (most <= min_copy_digits) {
            Console::print("Too few digits to extract: an extraction takes at least " +
                           to_string_commas(min_copy_digits + 1) + " digits, and there are only " +
                           to_string_commas(most) + " after the decimal place.\n");
            return;
        }
        s = viewer_int("Starting Digit: ", 1, most);
        // No ending digit could be accepted: say what would be, and ask again.
        if (most - s < min_copy_digits) {
            Console::print("Too few digits after the starting digit to extract: " + to_string_commas(most - s) +
                           " after it, " + to_string_commas(min_copy_digits) + " needed.\n");
            Console::print("The largest starting digit that leaves enough is " +
                           to_string_commas(most - min_copy_digits) + ".\n");
            continue;
        }
        const uint64_t e = viewer_int("Ending Digit:   ", s + min_copy_digits, most);
        count = e - s + 1;
        Console::println();
        range = viewer_check_range(reader, s - 1, count);
        if (range != ViewerRange::past_end) break;
        viewer_say_end(reader, s - 1, count);
    }

    Console::print("Enter the path of the destination file:\n");
    std::string path = viewer_path();
    Console::println();
    const size_t point = path.rfind('.');
    // Any other ending is kept and extended: "out.dat" becomes "out.dat.txt".
    if (point == std::string::npos || path.compare(point, std::string::npos, ".txt") != 0) path += ".txt";

    // This must stay ahead of the writer's construction, so that a refusal comes before anything
    // is done to the destination.
    refuse_viewer_destinations("DigitViewer::extract_menu()",
                               viewer_source_identities(reader, source_path, s - 1, count), {path});
    // Digits only from a later digit, and from a source of digits only.
    const std::string prefix = s == 1 && !viewer_digits_only(reader) ? reader.get_first_digits() : std::string();
    BasicTextWriter writer(path, prefix, reader.radix, true);
    // The new file counts from its own first digit, hence write position 0 whatever s is.
    viewer_copy_range(reader, s - 1, count, writer, 0, super_block_digits, range == ViewerRange::readable);
}

void compress_menu(BasicDigitReader& reader, const std::string& source_path) {
    viewer_title("\n\nWrite to Compressed File");
    if (viewer_too_few_to_compress(reader.get_digits())) return;
    Console::print("Starting Digit: 1\n");

    uint64_t total;
    ViewerRange range;
    for (;;) {
        // The prompt accepts numbers that are too small so that the loop can answer them with the
        // minimum.
        total = viewer_int("Ending Digit:   ", 0, viewer_bound(reader.get_digits()));
        if (total < min_copy_digits) {
            Console::print("Please select at least ", 'Y');
            Console::print_uint_commas(min_copy_digits, 'G');
            Console::print(" digits.\n", 'Y');
            continue;
        }
        range = viewer_check_range(reader, 0, total);
        if (range != ViewerRange::past_end) break;
        viewer_say_end(reader, 0, total);
        // The check may have just revealed a length below the minimum, and then no answer to the
        // prompt could be accepted.
        if (viewer_too_few_to_compress(reader.get_digits())) return;
    }
    Console::println();

    uint64_t per_file;
    for (;;) {
        per_file = viewer_size("Digits per file (0 for single file): ", 0, total);
        Console::println();
        if (per_file == 0) {
            // A single file is a set whose one file holds all the digits, so the writer needs no
            // special case.
            per_file = total;
            break;
        }
        if (per_file >= min_copy_digits) break;
        Console::print_warning("Must be at least 1000000.\n");
    }

    std::string name;
    std::string path;
    ask_viewer_set_destination(name, path);
    // The file count is rounded up for a partial last file: 2,500,000 digits at 1,000,000 per file
    // are files 0 to 2, with 3 as the end.
    refuse_viewer_destinations("DigitViewer::compress_menu()", viewer_source_identities(reader, source_path, 0, total),
                               viewer_set_destinations(path, name, 0, total / per_file + (total % per_file != 0)));
    BasicKqdSetWriter writer(path, name, reader.get_first_digits(), reader.radix, per_file, total, true);
    viewer_copy_range(reader, 0, total, writer, 0, super_block_digits, range == ViewerRange::readable);
}

void compress_subset_menu(BasicDigitReader& reader, const std::string& source_path) {
    viewer_title("\n\nWrite to Compressed File (partial)");
    uint64_t per_file;
    uint64_t a;
    uint64_t first;
    uint64_t last;
    ViewerRange range;
    for (;;) {
        const uint64_t digits = reader.get_digits();
        if (viewer_too_few_to_compress(digits)) return;
        const uint64_t total = viewer_bound(digits);

        per_file = viewer_size("Digits per file: ", min_copy_digits, total);
        Console::println();
        // (End ID + 1) x digits per file must stay within 64 bits.
        const uint64_t last_id = kViewerAnyCount / per_file - 1;
        a = viewer_int("Start ID: ", 0, last_id);
        const uint64_t z = viewer_int("End   ID: ", a, last_id);
        Console::println();

        first = a * per_file;
        if (first >= total) {
            Console::print_warning("No Digits to Recompress.");
            return;
        }
        // The last file may be partial, so the end is cut to the digits there are. With an unknown
        // length total is the largest number and cuts nothing.
        last = std::min((z + 1) * per_file, total);
        range = viewer_check_range(reader, first, last - first);
        if (range != ViewerRange::past_end) break;
        // The end just learnt clips the subset as a known one does; a
        // subset wholly past it is asked again.
        const uint64_t end = reader.get_digits();
        if (first < end) {
            last = end;
            // The shortened range has not been checked yet, and its result replaces the one for
            // the longer range.
            range = viewer_check_range(reader, first, last - first);
            break;
        }
        viewer_say_end(reader, first, last - first);
    }
    // The files carry the end when it is known, the last one its count.
    const uint64_t total = viewer_bound(reader.get_digits());

    std::string name;
    std::string path;
    ask_viewer_set_destination(name, path);
    refuse_viewer_destinations("DigitViewer::compress_subset_menu()",
                               viewer_source_identities(reader, source_path, first, last - first),
                               viewer_set_destinations(path, name, a, last / per_file + (last % per_file != 0)));
    BasicKqdSetWriter writer(path, name, reader.get_first_digits(), reader.radix, per_file, total, true);
    // Digits keep their places from the source: writing starts at first, not at 0, so file k holds
    // the digits from k * per_file on and separately made subsets fit together.
    viewer_copy_range(reader, first, last - first, writer, first, super_block_digits, range == ViewerRange::readable);
}

}  // namespace DigitViewer
}  // namespace kvp
