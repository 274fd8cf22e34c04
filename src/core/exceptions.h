// The exception family of the program. Every failure travels as one of these
// classes (rooted at kvp::Exception, deliberately not at std::exception), plus
// a few control-flow types at the end of this file.
//
// Each family member can be re-thrown as its own class through a base
// reference (fire), moved to the heap (clone_move), reported (print) and
// written out as bytes (serialize) and rebuilt from them (exception_registry.h).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace kvp {

class Exception;

// Reads the fields of a serialized exception. Every read is checked against
// the end of the buffer: a short or inconsistent buffer raises
// ByteCursor::Truncated instead of reading past the end.
class ByteCursor {
public:
    struct Truncated {};

    ByteCursor(const unsigned char* begin, const unsigned char* end) : m_pos(begin), m_end(end) {}

    uint64_t remaining() const { return static_cast<uint64_t>(m_end - m_pos); }
    const unsigned char* position() const { return m_pos; }

    uint64_t read_u64();
    int64_t read_i64() { return static_cast<int64_t>(read_u64()); }
    int32_t read_i32();
    std::string read_text();

private:
    const unsigned char* m_pos;
    const unsigned char* m_end;
};

// Appenders for the byte format: numbers little-endian, a text as its 64-bit
// length followed by its bytes.
void append_u64(std::string& out, uint64_t value);
void append_i32(std::string& out, int32_t value);
void append_text(std::string& out, const std::string& text);

// Rebuilds one registered class from the payload that follows its type tag.
class ExceptionFactory {
public:
    virtual std::unique_ptr<Exception> create(ByteCursor& cursor) const = 0;

protected:
    ~ExceptionFactory() = default;
};

template <class T>
class ExceptionFactoryOf final : public ExceptionFactory {
public:
    std::unique_ptr<Exception> create(ByteCursor& cursor) const override { return std::make_unique<T>(cursor); }
};

// An exception as bytes: the 8-byte type tag, then the class's payload.
struct SerializedException {
    uint64_t size = 0;
    std::unique_ptr<unsigned char[]> data;

    SerializedException() = default;
    SerializedException(uint64_t size, std::unique_ptr<unsigned char[]> data) : size(size), data(std::move(data)) {}
    SerializedException(const SerializedException& other);
    SerializedException& operator=(const SerializedException& other);
    SerializedException(SerializedException&&) noexcept = default;
    SerializedException& operator=(SerializedException&&) noexcept = default;

    // Raises the exception the bytes describe, as its own class. Bytes that do
    // not describe a registered class completely are raised as UnknownException.
    [[noreturn]] void rethrow() const;
};

class Exception {
public:
    virtual ~Exception() = default;
    [[noreturn]] virtual void fire() const = 0;
    virtual const char* get_typename() const = 0;
    virtual std::unique_ptr<Exception> clone_move() = 0;
    virtual void print() const = 0;
    virtual void serialize(std::string& out) const = 0;

protected:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
};

// The report print() gives, as plain text (no colours), with the blank
// lines around it dropped: for a report that names the failure inside its
// own text. Only while nothing else prints (the console is taken for it).
std::string exception_report_text(const Exception& e);

// The operations every concrete class defines for itself. `typename_text` is
// the registry key; its address is the type tag of the byte form.
#define KVP_EXCEPTION_CLASS(Class, Name)                                 \
public:                                                                  \
    static constexpr char typename_text[] = Name;                        \
    Class(const Class&) = default;                                       \
    Class(Class&&) = default;                                            \
    static const ::kvp::ExceptionFactoryOf<Class> factory;               \
    [[noreturn]] void fire() const override;                             \
    const char* get_typename() const override { return typename_text; }  \
    std::unique_ptr<::kvp::Exception> clone_move() override;

class StdException : public Exception {
    KVP_EXCEPTION_CLASS(StdException, "StdException")
public:
    std::string text;

    explicit StdException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

class StringException : public Exception {
    KVP_EXCEPTION_CLASS(StringException, "StringException")
public:
    std::string function;
    std::string message;

    StringException() = default;
    StringException(const char* function, const char* message) : function(function), message(message) {}
    StringException(const char* function, std::string message) : function(function), message(std::move(message)) {}
    explicit StringException(std::string message) : message(std::move(message)) {}
    explicit StringException(const char* message) : message(message) {}
    explicit StringException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

// A class that adds nothing to its string-exception base: same constructors,
// inherited print and serialize.
#define KVP_PLAIN_STRING_EXCEPTION(Class, Base, Name) \
    class Class : public Base {                       \
        KVP_EXCEPTION_CLASS(Class, Name)              \
    public:                                           \
        using Base::Base;                             \
        Class() = default;                            \
    };

class SystemException : public Exception {
    KVP_EXCEPTION_CLASS(SystemException, "SystemException")
public:
    std::string function;
    std::string message;
    int32_t error_code = 0;

    SystemException(const char* function, const char* message, int64_t error_code)
        : function(function), message(message), error_code(static_cast<int32_t>(error_code)) {}
    SystemException(const char* function, std::string message, int64_t error_code)
        : function(function), message(std::move(message)), error_code(static_cast<int32_t>(error_code)) {}
    explicit SystemException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

class BufferTooSmallException : public Exception {
    KVP_EXCEPTION_CLASS(BufferTooSmallException, "BufferTooSmallException")
public:
    std::string function;
    uint64_t buffer_size = 0;
    uint64_t required_size = 0;

    BufferTooSmallException(const char* function, uint64_t buffer_size, uint64_t required_size)
        : function(function), buffer_size(buffer_size), required_size(required_size) {}
    explicit BufferTooSmallException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

namespace FileIO {
class FileException : public Exception {
    KVP_EXCEPTION_CLASS(FileException, "FileException")
public:
    std::string function;
    std::string message;
    std::string path;
    int32_t error_code = 0;

    // `function` may be null (no operation name).
    FileException(const char* function, std::string path, std::string message)
        : function(function ? function : ""), message(std::move(message)), path(std::move(path)) {}
    FileException(int64_t error_code, const char* function, std::string path, std::string message)
        : function(function ? function : ""),
          message(std::move(message)),
          path(std::move(path)),
          error_code(static_cast<int32_t>(error_code)) {}
    explicit FileException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};
}  // namespace FileIO

namespace DiskRaid0 {
class Raid0Exception : public Exception {
    KVP_EXCEPTION_CLASS(Raid0Exception, "Raid0Exception")
public:
    std::string function;
    std::string message;
    std::string path;
    int32_t error_code = 0;

    Raid0Exception(const char* function, std::string message, std::string path, int64_t error_code)
        : function(function), message(std::move(message)), path(std::move(path)),
          error_code(static_cast<int32_t>(error_code)) {}
    explicit Raid0Exception(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};
}  // namespace DiskRaid0

namespace R03 {
class Raid03Exception : public Exception {
    KVP_EXCEPTION_CLASS(Raid03Exception, "Raid03Exception")
public:
    std::string function;
    std::string message;
    std::string path;
    int32_t error_code = 0;

    Raid03Exception(std::string message, std::string path, int64_t error_code)
        : message(std::move(message)), path(std::move(path)), error_code(static_cast<int32_t>(error_code)) {}
    explicit Raid03Exception(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};
}  // namespace R03

class FarMemoryOutOfBoundsException : public Exception {
    KVP_EXCEPTION_CLASS(FarMemoryOutOfBoundsException, "FarMemoryOutOfBoundsException")
public:
    std::string function;
    uint64_t object_size = 0;
    uint64_t access_offset = 0;
    uint64_t access_length = 0;

    FarMemoryOutOfBoundsException(const char* function, uint64_t object_size, uint64_t access_offset,
                                  uint64_t access_length)
        : function(function), object_size(object_size), access_offset(access_offset), access_length(access_length) {}
    explicit FarMemoryOutOfBoundsException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

// What rethrow raises for bytes it cannot rebuild. The kept bytes end with a
// zero byte and read as the type name.
class UnknownException : public Exception {
public:
    SerializedException bytes;

    explicit UnknownException(SerializedException bytes) : bytes(std::move(bytes)) {}
    [[noreturn]] void fire() const override;
    const char* get_typename() const override;
    std::unique_ptr<Exception> clone_move() override;
    void print() const override;
    void serialize(std::string& out) const override;
};

KVP_PLAIN_STRING_EXCEPTION(ParseException, StringException, "ParseException")
KVP_PLAIN_STRING_EXCEPTION(EndOfStreamException, ParseException, "EndOfStreamException")
KVP_PLAIN_STRING_EXCEPTION(KeyNotFoundException, ParseException, "KeyNotFoundException")
KVP_PLAIN_STRING_EXCEPTION(InvalidParametersException, StringException, "InvalidParametersException")
// A part of the program not built yet: "<subject> is not available yet."
// (throw_not_available). Whoever may let such a part go tests this type;
// the report, the type name and the byte form stay those of an
// InvalidParametersException, so every catch and every printed text is as
// before. Rebuilt from bytes it is an InvalidParametersException.
class NotAvailableException : public InvalidParametersException {
public:
    NotAvailableException(const char* function, std::string message)
        : InvalidParametersException(function, std::move(message)) {}
    [[noreturn]] void fire() const override;
    std::unique_ptr<Exception> clone_move() override;
};

KVP_PLAIN_STRING_EXCEPTION(InvalidTransformException, InvalidParametersException, "InvalidTransformException")
KVP_PLAIN_STRING_EXCEPTION(TransformTooSmallException, InvalidTransformException, "TransformTooSmallException")

class ConvolutionTooSmallException : public InvalidTransformException {
    KVP_EXCEPTION_CLASS(ConvolutionTooSmallException, "ConvolutionTooSmallException")
public:
    uint64_t convolution_size = 0;
    uint64_t requested_size = 0;

    ConvolutionTooSmallException(const char* function, uint64_t convolution_size, uint64_t requested_size)
        : InvalidTransformException(function, "Convolution length is too small."),
          convolution_size(convolution_size),
          requested_size(requested_size) {}
    ConvolutionTooSmallException(const char* function, const char* message)
        : InvalidTransformException(function, message) {}
    ConvolutionTooSmallException(const char* function, std::string message)
        : InvalidTransformException(function, std::move(message)) {}
    explicit ConvolutionTooSmallException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

KVP_PLAIN_STRING_EXCEPTION(ArithmeticException, StringException, "ArithmeticException")

class ExponentOverflowException : public ArithmeticException {
    KVP_EXCEPTION_CLASS(ExponentOverflowException, "ExponentOverflowException")
public:
    int64_t value = 0;
    int64_t limit = 0;

    ExponentOverflowException(const char* function, int64_t value, int64_t limit)
        : ArithmeticException(function, ""), value(value), limit(limit) {}
    explicit ExponentOverflowException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

class LimitExceededException : public StringException {
    KVP_EXCEPTION_CLASS(LimitExceededException, "LimitExceededException")
public:
    uint64_t limit = 0;  // 0: the bound is unknown
    uint64_t attempted = 0;

    LimitExceededException(const char* function, uint64_t limit, uint64_t attempted)
        : StringException(function, ""), limit(limit), attempted(attempted) {}
    LimitExceededException(const char* function, std::string message, uint64_t limit, uint64_t attempted)
        : StringException(function, std::move(message)), limit(limit), attempted(attempted) {}
    explicit LimitExceededException(uint64_t attempted) : attempted(attempted) {}
    explicit LimitExceededException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

KVP_PLAIN_STRING_EXCEPTION(AlgorithmFailedException, StringException, "AlgorithmFailedException")

class ConvolutionFailedException : public AlgorithmFailedException {
    KVP_EXCEPTION_CLASS(ConvolutionFailedException, "ConvolutionFailedException")
public:
    uint64_t limit = 0;
    uint64_t value = 0;

    ConvolutionFailedException(const char* function, const char* message, uint64_t limit, uint64_t value)
        : AlgorithmFailedException(function, message), limit(limit), value(value) {}
    explicit ConvolutionFailedException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

class BSRModularCheckFailedException : public AlgorithmFailedException {
    KVP_EXCEPTION_CLASS(BSRModularCheckFailedException, "BSRModularCheckFailedException")
public:
    uint64_t a = 0;
    uint64_t b = 0;
    std::vector<uint64_t> hashes;

    BSRModularCheckFailedException(const char* function, const char* message, uint64_t a, uint64_t b,
                                   std::vector<uint64_t> hashes)
        : AlgorithmFailedException(function, message), a(a), b(b), hashes(std::move(hashes)) {}
    explicit BSRModularCheckFailedException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

KVP_PLAIN_STRING_EXCEPTION(ResourceAcquisitionFailedException, StringException, "ResourceAcquisitionFailedException")

class MemoryAllocationFailedException : public ResourceAcquisitionFailedException {
    KVP_EXCEPTION_CLASS(MemoryAllocationFailedException, "MemoryAllocationFailedException")
public:
    std::string allocation_type;
    uint64_t allocation_size = 0;

    // The message is composed from the type and the size.
    MemoryAllocationFailedException(const char* function, const char* allocation_type, uint64_t allocation_size);
    explicit MemoryAllocationFailedException(ByteCursor& cursor);
    void print() const override;
    void serialize(std::string& out) const override;
};

KVP_PLAIN_STRING_EXCEPTION(FarMemoryException, StringException, "FarMemoryException")
KVP_PLAIN_STRING_EXCEPTION(UnsupportedValueException, StringException, "UnsupportedValueException")
KVP_PLAIN_STRING_EXCEPTION(UnsupportedZeroException, UnsupportedValueException, "UnsupportedZeroException")
KVP_PLAIN_STRING_EXCEPTION(UnsupportedNegativeException, UnsupportedValueException, "UnsupportedNegativeException")
// Two word arrays that must be equally long are not: an internal error.
KVP_PLAIN_STRING_EXCEPTION(LengthMismatchException, StringException, "LengthMismatchException")

namespace CommandLine {
// Not a family member: the top-level guard reports it as a standard exception.
class CommandLineException : public std::exception {
public:
    explicit CommandLineException(const char* text) noexcept : m_text(text) {}
    const char* what() const noexcept override { return m_text; }

private:
    const char* m_text;  // static text, not owned
};
}  // namespace CommandLine

// The quiet abort of a parameter set that cannot be served (a transform
// multiplier other than 1, 3, 5, 7): whoever tried that set catches it and
// gives up without a report. Outside the family, so no failure handler
// takes it for a failure.
struct AbortSignal {};

}  // namespace kvp

namespace VererAvavuz2 {
// Same report and byte form as a file exception, but its own type.
class InconsistentMetaData : public kvp::FileIO::FileException {
    KVP_EXCEPTION_CLASS(InconsistentMetaData, "InconsistentMetaData")
public:
    using kvp::FileIO::FileException::FileException;
};
}  // namespace VererAvavuz2

namespace kvp {
namespace StressTest {
using kvp::StringException;
KVP_PLAIN_STRING_EXCEPTION(StressTestFailedException, StringException, "StressTestFailedException")
}  // namespace StressTest

// Control flow between the compute menus; never reported.
struct ModeChangeException {
    bool unsupported = false;
};

struct ModeNotSupportedException {};

namespace Formulas {
struct ModeNotSupportedException {};
}  // namespace Formulas

}  // namespace kvp
