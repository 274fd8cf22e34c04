// A settings file is one value and nothing after it: what follows the root,
// a NUL byte inside, or more bytes than the limit (whatever size the file
// reports) is refused with the line or the limit named.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/exceptions.h"
#include "file_test_util.h"
#include "platform/files/config_file.h"

namespace kvp {
namespace {

using test::ScopedFileCalls;
using test::write_whole_file;

using TextReader = std::unique_ptr<ConfigNode> (*)(const std::string&);

const TextReader kTextReaders[] = {
    [](const std::string& path) { return parse_config_text(path); },
    [](const std::string& path) { return parse_json_text(path); },
};

struct Raised {
    std::string type;
    std::string message;
};

template <class Call>
Raised raised_by(Call call) {
    try {
        call();
    } catch (const FileIO::FileException& e) {
        return {e.get_typename(), e.message};
    } catch (const StringException& e) {
        return {e.get_typename(), e.message};
    }
    return {};
}

std::string utf16_le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(ConfigText, TextAfterTheRootNamesItsLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{ a : 1 }\r\n\r\ngarbage", "Line 3: Unexpected text after the root value."},
        {"{ a : 1 }\n{ b : 2 }\n", "Line 2: Unexpected text after the root value."},
        {"[1 2] [3]", "Line 1: Unexpected text after the root value."},
        {"{}\n// a comment\n  }", "Line 3: Unexpected text after the root value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_whole_file("after.cfg", c.text);
        const Raised r = raised_by([] { parse_config_text("after.cfg"); });
        EXPECT_EQ(r.type, "ParseException");
        EXPECT_EQ(r.message, std::string(c.message) + "\nIn the file \"after.cfg\".");
    }
    // JSON the same; there a second root needs no blank before it.
    write_whole_file("after.json", "{\"a\" : 1}\n\n[2]");
    EXPECT_EQ(raised_by([] { parse_json_text("after.json"); }).message,
              "Line 3: Unexpected text after the root value.\nIn the file \"after.json\".");
    // UTF-16 text is read as its characters.
    write_whole_file("after16.cfg", utf16_le("{}\r\n{}"));
    EXPECT_EQ(raised_by([] { parse_config_text("after16.cfg"); }).message,
              "Line 2: Unexpected text after the root value.\nIn the file \"after16.cfg\".");
}

TEST(ConfigText, BlanksAndCommentsMayFollowTheRoot) {
    for (const char* text : {"{ a : 1 }", "{ a : 1 }\r\n", "{ a : 1 }\n// end\n  \t\n", "{ a : 1 } // end"}) {
        SCOPED_TRACE(text);
        write_whole_file("tail.cfg", text);
        EXPECT_EQ(parse_config_text("tail.cfg")->expect_object("").get_uint("a"), 1u);
    }
    // A root integer ends at a blank; the end of the file may follow.
    write_whole_file("number.cfg", "42\n");
    EXPECT_EQ(parse_config_text("number.cfg")->expect_integer("").value(), 42);
    // A saved file reads back whole.
    write_whole_file("saved.cfg", config_file_text("CustomCompute", Object::create()));
    EXPECT_EQ(parse_config_text("saved.cfg")->expect_object("").get_string("Action"), "CustomCompute");
}

TEST(ConfigText, ANulByteNamesItsLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"{\n  a : \"x\0y\"\n}"s, "Line 2: Unexpected NUL byte."},
        {"{\n  a : 1\n  b\0 : 2\n}"s, "Line 3: Unexpected NUL byte."},
        {"\0{ a : 1 }"s, "Line 1: Unexpected NUL byte."},
        // After the root too: the file is damaged, not ended.
        {"{ a : 1 }\r\n\r\n\r\n\0\0"s, "Line 4: Unexpected NUL byte."},
        {"{ a : 1 // note\0\n}"s, "Line 1: Unexpected NUL byte."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_whole_file("nul.cfg", c.text);
        for (TextReader reader : kTextReaders) {
            const Raised r = raised_by([&] { reader("nul.cfg"); });
            EXPECT_EQ(r.type, "ParseException");
            EXPECT_EQ(r.message, std::string(c.message) + "\nIn the file \"nul.cfg\".");
        }
    }
    // The real end of the text is still the end of the stream.
    write_whole_file("short.cfg", "{\n  a : 1\n");
    const Raised r = raised_by([] { parse_config_text("short.cfg"); });
    EXPECT_EQ(r.type, "EndOfStreamException");
    EXPECT_EQ(r.message, "Unexpected end of stream.\n\"short.cfg\" ends at line 2 inside the object that begins at line 1: "
                         "its closing '}' is missing.");
}

// A file that reads on past the size it reports (a /proc file reports 0, a
// growing file its size when asked): fstat says `reported` bytes.
class ReportedSizeCalls final : public FileSystemCalls {
public:
    explicit ReportedSizeCalls(uint64_t reported) : m_reported(reported) {}
    int fstat(int fd, struct stat* info) override {
        const int result = FileSystemCalls::fstat(fd, info);
        if (result == 0) info->st_size = static_cast<off_t>(m_reported);
        return result;
    }

private:
    uint64_t m_reported;
};

TEST(ConfigText, ReadingStopsAtTheLimitWhateverTheFileReports) {
    constexpr uint64_t limit = uint64_t(64) << 20;
    std::string text = "{ Action : \"Big\" }";
    text.resize(limit + 4096, ' ');
    write_whole_file("growing.cfg", text);
    for (uint64_t reported : {uint64_t(0), uint64_t(100)}) {
        SCOPED_TRACE(reported);
        ReportedSizeCalls calls(reported);
        ScopedFileCalls scope(calls);
        for (TextReader reader : kTextReaders) {
            const Raised r = raised_by([&] { reader("growing.cfg"); });
            EXPECT_EQ(r.type, "FileException");
            EXPECT_EQ(r.message, "File is too large.\n\nConfiguration files are limited to 64 MiB.");
        }
    }
    // Exactly the limit is read, whatever is reported.
    text.resize(limit);
    write_whole_file("growing.cfg", text);
    ReportedSizeCalls calls(0);
    ScopedFileCalls scope(calls);
    EXPECT_EQ(parse_config_text("growing.cfg")->expect_object("").get_string("Action"), "Big");
    std::filesystem::remove("growing.cfg");
}

}  // namespace
}  // namespace kvp
