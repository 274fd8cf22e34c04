// The benchmark validator: reads a validation file and tells whether it is
// the text the program sealed, byte for byte. Format 1.3 is what this program
// writes (a swap run's far-memory error-detection line included), and one
// release labelled the same format 1.4, read alike; 1.2 (a UTF-16 body with one value that also carries two times) is
// only read. docs/validation_format.md says how the values are derived.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvp {

// The text after the first "Validation Version:", blanks skipped, up to the
// first character below 32; empty without the label.
std::string read_validation_version(std::string_view text);

// After the last `tag`, blanks skipped: the longest run of "0"-"9" and
// "a"-"f" (lower case only; may be empty). Empty without the tag.
std::string find_tagged_value(std::string_view text, std::string_view tag);
std::u16string find_tagged_value_utf16(std::u16string_view text, std::u16string_view tag);

// The path the dialogue opens: a path that names an existing file (not a
// folder) as given; otherwise ".txt" appended unless the path is longer than
// four characters and already ends in it.
std::string validation_file_path(std::string path);

// A 1.3 text (or one labelled 1.4) as read: the whole text, the body (up to and including the last
// line feed followed by "----") and the two stored values.
struct ValidationText {
    std::string text;
    std::string body;
    std::string value0;
    std::string value1;
};
// False when the text holds no line feed followed by "----". A text that does
// not begin with the mark EF BB BF gets it in front, body and whole text.
bool parse_validation_text(ValidationText& file, std::string text);
// True only when the text is exactly the body sealed again: both values
// match and nothing stands after the trailer. Prints the failure or
// "Validation Passed!".
bool check_integrity(const ValidationText& file);
// The check of 1.3 (and of 1.4, the same) with its messages, naming the version.
bool validate_benchmark_file(std::string text, std::string_view version);

// A 1.2 text in UTF-16 units, the mark U+FEFF first (put in front when the
// text does not begin with it).
class LegacyValidationFile {
public:
    bool parse(std::u16string text);
    // Prints the failure, or "Validation Passed!" with the two times.
    bool check_integrity() const;

    const std::u16string& body() const { return m_body; }
    const std::string& value() const { return m_value; }

private:
    std::u16string m_text;
    std::u16string m_body;
    std::string m_value;
};
bool parse_legacy_validation_text(LegacyValidationFile& file, std::string_view text);
bool validate_benchmark_file_v12(std::string_view text);

// The 1.2 value of a body with its two times (seconds); what a 1.2 file
// carries after "Checksum:   ".
std::string legacy_validation_value(std::u16string_view body, double computation_seconds, double total_seconds);

// The whole dialogue: takes the given path or asks for one (typed_path; the
// end of input there ends the program with "Unexpected end of input."),
// opens it (asking again while a typed one cannot be opened), reads the text
// and checks it by its version; a UTF-8 text holding a zero byte (UTF-16
// without its mark) is refused as no UTF-8 text before any version is looked
// for. A text without "Validation Version:" is no validation file, a
// version above those read is too new. True only after "Validation Passed!".
// A file that cannot be opened, once nobody can answer or at once for a given
// path: InvalidParametersException "The validation file "<path>" cannot be
// opened: <reason>." (file_problem's words: "it is not a regular file" for a
// device or a FIFO); a folder (with no "<folder>.txt" beside it) at once:
// "... cannot be opened: it is a folder." and what a validation file is.
bool run_benchmark_validator(const std::optional<std::string>& path = std::nullopt);

}  // namespace kvp
