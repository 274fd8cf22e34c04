// Whole-file text reading. The encoding comes from the byte-order mark:
// FF FE UTF-16 little endian, FE FF UTF-16 big endian, else UTF-8 (with or
// without EF BB BF). Every read starts at the beginning of the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/base_file.h"

namespace kvp {

class TextDecoder {
public:
    virtual ~TextDecoder() = default;
    virtual void close() = 0;
    virtual std::string encoding_name() const = 0;
    // Index in characters of the encoding's unit past the skipped mark.
    virtual bool seek(uint64_t index) = 0;
    // Empty when the file cannot be positioned.
    virtual std::string read_utf8() = 0;
    virtual std::u16string read_utf16() = 0;
    virtual std::u32string read_code_points() = 0;
    virtual std::wstring read_wide() = 0;

    // Every whole-text read stops after this many bytes of text (the mark not
    // counted), whatever size the file reports; over_limit tells whether the
    // last one stopped there with more to read.
    void set_byte_limit(uint64_t bytes) { m_limit = bytes; }
    bool over_limit() const { return m_over_limit; }
    // Whether the last whole-text read met bytes that are no unit of its
    // encoding (an odd last byte of UTF-16, a lone surrogate): the text read
    // is then not all the file holds.
    bool lossy() const { return m_lossy; }

protected:
    // Restarts the count of bytes read.
    void start_reading() {
        m_read = 0;
        m_over_limit = false;
        m_lossy = false;
    }
    void set_lossy() { m_lossy = true; }
    // As BaseFile::read within the limit: short only at the end of the file
    // or at the limit (then 0 when more follows).
    size_t read_within_limit(BaseFile& file, void* buffer, size_t bytes);

private:
    uint64_t m_limit = UINT64_MAX;
    uint64_t m_read = 0;
    bool m_over_limit = false;
    bool m_lossy = false;
};

class Utf8FileReader final : public TextDecoder {
public:
    Utf8FileReader(BaseFile file, bool skip_bom);
    void close() override;
    std::string encoding_name() const override { return "UTF-8"; }
    bool seek(uint64_t index) override;
    std::string read_utf8() override;
    std::u16string read_utf16() override;
    std::u32string read_code_points() override;
    std::wstring read_wide() override;

    bool has_bom() const { return m_has_bom; }

private:
    BaseFile m_file;
    bool m_has_bom = false;
    uint8_t m_start = 0;  // bytes
};

class Utf16FileReader final : public TextDecoder {
public:
    Utf16FileReader(BaseFile file, bool big_endian, bool skip_bom);
    void close() override;
    std::string encoding_name() const override;
    bool seek(uint64_t index) override;
    std::string read_utf8() override;
    std::u16string read_utf16() override;
    std::u32string read_code_points() override;
    std::wstring read_wide() override;

    bool has_bom() const { return m_has_bom; }

private:
    BaseFile m_file;
    bool m_big_endian;
    bool m_has_bom = false;
    uint8_t m_start = 0;  // 16-bit units
};

// Opens the file (open_file with retry as given: a regular file only) and
// picks its decoder. After close the handle owns nothing: the reads give
// empty texts, seek false and the encoding name is empty.
class TextFileReader {
public:
    TextFileReader(std::string path, bool skip_bom, bool retry);
    // Takes over a file the caller opened for reading.
    TextFileReader(BaseFile file, bool skip_bom);
    ~TextFileReader();
    TextFileReader(TextFileReader&&) noexcept;
    TextFileReader& operator=(TextFileReader&&) noexcept;

    void close();
    bool is_open() const { return m_decoder != nullptr; }
    std::string encoding_name() const { return is_open() ? m_decoder->encoding_name() : std::string(); }
    bool seek(uint64_t index) { return is_open() && m_decoder->seek(index); }
    std::string read_utf8() { return is_open() ? m_decoder->read_utf8() : std::string(); }
    std::u16string read_utf16() { return is_open() ? m_decoder->read_utf16() : std::u16string(); }
    std::u32string read_code_points() { return is_open() ? m_decoder->read_code_points() : std::u32string(); }
    std::wstring read_wide() { return is_open() ? m_decoder->read_wide() : std::wstring(); }
    void set_byte_limit(uint64_t bytes) {
        if (is_open()) m_decoder->set_byte_limit(bytes);
    }
    bool over_limit() const { return is_open() && m_decoder->over_limit(); }
    bool lossy() const { return is_open() && m_decoder->lossy(); }

private:
    std::unique_ptr<TextDecoder> m_decoder;
};

}  // namespace kvp
