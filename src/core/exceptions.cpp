/*
 * Turns exceptions into bytes and back, and supplies the operations that re-throw an exception as
 * its own class or move it to the heap. A serialize method appends its fields in a fixed order,
 * and the constructor taking a ByteCursor reads them back in that same order. The byte form has no
 * field names, so the two must change together. Registered classes get their factory, fire and
 * clone_move from one macro, while NotAvailableException and UnknownException write their own fire
 * and clone_move. A short buffer surfaces as ByteCursor::Truncated thrown out of the constructor,
 * so no half-filled exception is returned.
 */
#include "core/exceptions.h"

#include <cstring>

#include "core/text_format.h"

namespace kvp {

// ---- byte form ----------------------------------------------------------------

uint64_t ByteCursor::read_u64() {
    // The check comes before any byte is used, so a failed read leaves the cursor where it was.
    if (remaining() < 8) throw Truncated{};
    uint64_t value = 0;
    // Starts at the last byte because the lowest one is stored first: the bytes 01 02 followed by
    // six zeros give 0x0201, which is 513.
    for (int i = 7; i >= 0; i--) value = (value << 8) | m_pos[i];
    m_pos += 8;
    return value;
}

int32_t ByteCursor::read_i32() {
    if (remaining() < 4) throw Truncated{};
    // Assembled as unsigned so the shifts never touch a sign bit; the final cast restores the
    // sign, so FF FF FF FF becomes -1.
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--) value = (value << 8) | m_pos[i];
    m_pos += 4;
    return static_cast<int32_t>(value);
}

// The length is consumed before it is checked: on a length of 10 with 3 bytes left, the throw
// leaves the cursor just after the length field.
std::string ByteCursor::read_text() {
    uint64_t length = read_u64();
    // Checked before allocating: a hostile length must not become a huge
    // allocation or a read past the end.
    if (length > remaining()) throw Truncated{};
    // Passing the length keeps zero bytes inside the text; a length of 0 gives an empty string.
    std::string text(reinterpret_cast<const char*>(m_pos), static_cast<size_t>(length));
    m_pos += length;
    return text;
}

void append_u64(std::string& out, uint64_t value) {
    // The cast keeps the low 8 bits of each shifted value, so 513 is written as 01 02 and six
    // zeros whatever the byte order of the machine.
    for (int i = 0; i < 8; i++) out.push_back(static_cast<char>(value >> (8 * i)));
}

void append_i32(std::string& out, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(bits >> (8 * i)));
}

void append_text(std::string& out, const std::string& text) {
    // "ab" takes ten bytes: 02, seven zeros, then the two letters. An empty text still takes the
    // eight length bytes, which read_text expects.
    append_u64(out, text.size());
    out.append(text);
}

SerializedException::SerializedException(const SerializedException& other) : size(other.size) {
    // The size is copied even when there are no bytes: an UnknownException emptied by clone_move
    // has a nonzero size and null data, and its copy must look the same.
    if (other.data) {
        data = std::make_unique<unsigned char[]>(other.size);
        std::memcpy(data.get(), other.data.get(), other.size);
    }
}

SerializedException& SerializedException::operator=(const SerializedException& other) {
    if (this != &other) {
        // The copy is made before the target is touched, so a failed allocation leaves the old
        // bytes and size in place.
        SerializedException copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// ---- fire, clone_move and the factories -----------------------------------------

// clone_move leaves the source with empty texts and lists but its numbers
// unchanged. A moved-from std::string is only "valid but unspecified", so the
// texts are cleared explicitly.
template <class T>
void clear_moved_members(T& e) {
    // Each test is settled at compile time, and a member the class lacks generates no code. A new
    // text or list member under another name needs its own line here to be cleared by clone_move.
    if constexpr (requires { e.function; }) e.function.clear();
    if constexpr (requires { e.message; }) e.message.clear();
    if constexpr (requires { e.text; }) e.text.clear();
    if constexpr (requires { e.path; }) e.path.clear();
    if constexpr (requires { e.allocation_type; }) e.allocation_type.clear();
    if constexpr (requires { e.hashes; }) e.hashes.clear();
}

// fire and clone_move name the class itself, so a call through an Exception reference throws or
// allocates the full class instead of a sliced base. A subclass that does not define its own pair
// would be thrown and moved as its base. Names are written from ::kvp because the macro is also
// expanded outside that namespace.
#define KVP_DEFINE_EXCEPTION_OPS(Class)                                     \
    const ::kvp::ExceptionFactoryOf<Class> Class::factory{};                \
    void Class::fire() const { throw Class(*this); }                        \
    std::unique_ptr<::kvp::Exception> Class::clone_move() {                 \
        std::unique_ptr<::kvp::Exception> moved(new Class(std::move(*this))); \
        ::kvp::clear_moved_members(*this);                                  \
        return moved;                                                       \
    }

KVP_DEFINE_EXCEPTION_OPS(StdException)
KVP_DEFINE_EXCEPTION_OPS(StringException)
KVP_DEFINE_EXCEPTION_OPS(SystemException)
KVP_DEFINE_EXCEPTION_OPS(BufferTooSmallException)
KVP_DEFINE_EXCEPTION_OPS(FileIO::FileException)
KVP_DEFINE_EXCEPTION_OPS(DiskRaid0::Raid0Exception)
KVP_DEFINE_EXCEPTION_OPS(R03::Raid03Exception)
KVP_DEFINE_EXCEPTION_OPS(FarMemoryOutOfBoundsException)
KVP_DEFINE_EXCEPTION_OPS(ParseException)
KVP_DEFINE_EXCEPTION_OPS(EndOfStreamException)
KVP_DEFINE_EXCEPTION_OPS(KeyNotFoundException)
KVP_DEFINE_EXCEPTION_OPS(InvalidParametersException)
KVP_DEFINE_EXCEPTION_OPS(InvalidTransformException)
KVP_DEFINE_EXCEPTION_OPS(TransformTooSmallException)
KVP_DEFINE_EXCEPTION_OPS(ConvolutionTooSmallException)
KVP_DEFINE_EXCEPTION_OPS(ArithmeticException)
KVP_DEFINE_EXCEPTION_OPS(ExponentOverflowException)
KVP_DEFINE_EXCEPTION_OPS(LimitExceededException)
KVP_DEFINE_EXCEPTION_OPS(AlgorithmFailedException)
KVP_DEFINE_EXCEPTION_OPS(ConvolutionFailedException)
KVP_DEFINE_EXCEPTION_OPS(BSRModularCheckFailedException)
KVP_DEFINE_EXCEPTION_OPS(ResourceAcquisitionFailedException)
KVP_DEFINE_EXCEPTION_OPS(MemoryAllocationFailedException)
KVP_DEFINE_EXCEPTION_OPS(FarMemoryException)
KVP_DEFINE_EXCEPTION_OPS(UnsupportedValueException)
KVP_DEFINE_EXCEPTION_OPS(UnsupportedZeroException)
KVP_DEFINE_EXCEPTION_OPS(UnsupportedNegativeException)
KVP_DEFINE_EXCEPTION_OPS(LengthMismatchException)

}  // namespace kvp

namespace VererAvavuz2 {
// Expanded here because a member must be defined in a namespace that encloses its class, and kvp
// does not enclose this one.
KVP_DEFINE_EXCEPTION_OPS(InconsistentMetaData)
}  // namespace VererAvavuz2

namespace kvp::StressTest {
KVP_DEFINE_EXCEPTION_OPS(StressTestFailedException)
}  // namespace kvp::StressTest

#undef KVP_DEFINE_EXCEPTION_OPS

namespace kvp {

// Not a registered class: the type name and factory are its base's.
void NotAvailableException::fire() const { throw NotAvailableException(*this); }

// Without this override the inherited version would build a plain InvalidParametersException, and
// code testing for NotAvailableException would no longer recognise the moved object.
std::unique_ptr<Exception> NotAvailableException::clone_move() {
    std::unique_ptr<Exception> moved(new NotAvailableException(std::move(*this)));
    clear_moved_members(*this);
    return moved;
}

// ---- constructors from bytes and serialize ---------------------------------------

StdException::StdException(ByteCursor& cursor) : text(cursor.read_text()) {}
void StdException::serialize(std::string& out) const { append_text(out, text); }

StringException::StringException(ByteCursor& cursor) {
    // Separate statements fix the order of the reads, which must be function first and then
    // message, as serialize writes them.
    function = cursor.read_text();
    message = cursor.read_text();
}
void StringException::serialize(std::string& out) const {
    append_text(out, function);
    append_text(out, message);
}

SystemException::SystemException(ByteCursor& cursor) {
    function = cursor.read_text();
    message = cursor.read_text();
    error_code = cursor.read_i32();
}
void SystemException::serialize(std::string& out) const {
    append_text(out, function);
    append_text(out, message);
    append_i32(out, error_code);
}

// The byte form carries no function name.
BufferTooSmallException::BufferTooSmallException(ByteCursor& cursor) {
    buffer_size = cursor.read_u64();
    required_size = cursor.read_u64();
}
void BufferTooSmallException::serialize(std::string& out) const {
    append_u64(out, buffer_size);
    append_u64(out, required_size);
}

namespace {
// The three file exception classes share field names but no common base that holds them, so a
// template serves them all. The byte order is function, message, path, code, which differs from
// the argument order of the FileException constructors.
template <class T>
void read_file_fields(T& e, ByteCursor& cursor) {
    e.function = cursor.read_text();
    e.message = cursor.read_text();
    e.path = cursor.read_text();
    e.error_code = cursor.read_i32();
}
template <class T>
void write_file_fields(const T& e, std::string& out) {
    append_text(out, e.function);
    append_text(out, e.message);
    append_text(out, e.path);
    append_i32(out, e.error_code);
}
}  // namespace

// InconsistentMetaData inherits this constructor and the serialize below, which is why its payload
// has the same layout.
FileIO::FileException::FileException(ByteCursor& cursor) { read_file_fields(*this, cursor); }
void FileIO::FileException::serialize(std::string& out) const { write_file_fields(*this, out); }
DiskRaid0::Raid0Exception::Raid0Exception(ByteCursor& cursor) { read_file_fields(*this, cursor); }
void DiskRaid0::Raid0Exception::serialize(std::string& out) const { write_file_fields(*this, out); }
// The ordinary constructor of this class sets no function, so that field normally travels as an
// empty text and must still be read.
R03::Raid03Exception::Raid03Exception(ByteCursor& cursor) { read_file_fields(*this, cursor); }
void R03::Raid03Exception::serialize(std::string& out) const { write_file_fields(*this, out); }

FarMemoryOutOfBoundsException::FarMemoryOutOfBoundsException(ByteCursor& cursor) {
    function = cursor.read_text();
    object_size = cursor.read_u64();
    access_offset = cursor.read_u64();
    access_length = cursor.read_u64();
}
void FarMemoryOutOfBoundsException::serialize(std::string& out) const {
    append_text(out, function);
    append_u64(out, object_size);
    append_u64(out, access_offset);
    append_u64(out, access_length);
}

// The base constructor runs first and consumes function and message, leaving the cursor at the two
// sizes.
ConvolutionTooSmallException::ConvolutionTooSmallException(ByteCursor& cursor) : InvalidTransformException(cursor) {
    convolution_size = cursor.read_u64();
    requested_size = cursor.read_u64();
}
void ConvolutionTooSmallException::serialize(std::string& out) const {
    // The qualified name calls the base version directly; an unqualified call would re-enter this
    // method without end. The classes in between add no fields, so a field added to one of them
    // would have to be written here too.
    StringException::serialize(out);
    append_u64(out, convolution_size);
    append_u64(out, requested_size);
}

ExponentOverflowException::ExponentOverflowException(ByteCursor& cursor) : ArithmeticException(cursor) {
    value = cursor.read_i64();
    limit = cursor.read_i64();
}
void ExponentOverflowException::serialize(std::string& out) const {
    StringException::serialize(out);
    // The cast keeps the bit pattern and read_i64 reverses it: -1 travels as eight FF bytes.
    append_u64(out, static_cast<uint64_t>(value));
    append_u64(out, static_cast<uint64_t>(limit));
}

LimitExceededException::LimitExceededException(ByteCursor& cursor) : StringException(cursor) {
    limit = cursor.read_u64();
    attempted = cursor.read_u64();
}
void LimitExceededException::serialize(std::string& out) const {
    StringException::serialize(out);
    append_u64(out, limit);
    append_u64(out, attempted);
}

ConvolutionFailedException::ConvolutionFailedException(ByteCursor& cursor) : AlgorithmFailedException(cursor) {
    // The limit comes before the value here, the reverse of ExponentOverflowException.
    limit = cursor.read_u64();
    value = cursor.read_u64();
}
void ConvolutionFailedException::serialize(std::string& out) const {
    StringException::serialize(out);
    append_u64(out, limit);
    append_u64(out, value);
}

BSRModularCheckFailedException::BSRModularCheckFailedException(ByteCursor& cursor)
    : AlgorithmFailedException(cursor) {
    a = cursor.read_u64();
    b = cursor.read_u64();
    // The test below divides instead of multiplying, since a count of 2^61 times 8 would wrap to 0
    // and pass. With 20 bytes left at most 20 / 8 = 2 hashes are accepted, and once it passes the
    // loop cannot run out of bytes.
    uint64_t count = cursor.read_u64();
    // Checked before reserving, so a hostile count cannot ask for a huge list.
    if (count > cursor.remaining() / 8) throw ByteCursor::Truncated{};
    hashes.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; i++) hashes.push_back(cursor.read_u64());
}
void BSRModularCheckFailedException::serialize(std::string& out) const {
    StringException::serialize(out);
    append_u64(out, a);
    append_u64(out, b);
    append_u64(out, hashes.size());
    for (uint64_t r : hashes) append_u64(out, r);
}

// Inside the initialisers allocation_type means the parameter, not the member, which is not yet
// constructed when the base message is built. It must not be null, because it is appended to a
// string.
MemoryAllocationFailedException::MemoryAllocationFailedException(const char* function, const char* allocation_type,
                                                                 uint64_t allocation_size)
    : ResourceAcquisitionFailedException(function,
                                         std::string("Allocation Type:  ") + allocation_type +
                                             "\nAllocation Size:  " + to_string_bytes(allocation_size, 3)),
      allocation_type(allocation_type),
      allocation_size(allocation_size) {}

// The message is taken from the bytes and not composed again, so the rebuilt exception carries the
// text it was first given.
MemoryAllocationFailedException::MemoryAllocationFailedException(ByteCursor& cursor)
    : ResourceAcquisitionFailedException(cursor) {
    allocation_type = cursor.read_text();
    allocation_size = cursor.read_u64();
}
void MemoryAllocationFailedException::serialize(std::string& out) const {
    StringException::serialize(out);
    append_text(out, allocation_type);
    append_u64(out, allocation_size);
}

// ---- UnknownException ---------------------------------------------------------------

void UnknownException::fire() const { throw UnknownException(*this); }

const char* UnknownException::get_typename() const {
    // After clone_move the size stays but the bytes are gone.
    if (!bytes.data || bytes.size == 0) return "";
    // The result points into this object's own bytes, unlike the static names of the registered
    // classes, so it is valid only while those bytes are held. Reading stops at the first zero
    // byte.
    return reinterpret_cast<const char*>(bytes.data.get());
}

std::unique_ptr<Exception> UnknownException::clone_move() {
    // The buffer changes owner without being copied. The size stays behind in the source, so other
    // methods test the data pointer and not the size alone.
    auto moved = std::make_unique<UnknownException>(SerializedException(bytes.size, std::move(bytes.data)));
    bytes.data.reset();
    return moved;
}

void UnknownException::serialize(std::string& out) const {
    // The kept bytes go out unchanged, with no length in front; after clone_move nothing is
    // appended.
    if (bytes.data) out.append(reinterpret_cast<const char*>(bytes.data.get()), static_cast<size_t>(bytes.size));
}

}  // namespace kvp
