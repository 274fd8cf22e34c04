/*
 * Converts floats and integers to decimal text inside one caller-supplied buffer. to_string_dec
 * scales a large number by a power of ten until at most one word stands before the point, turns
 * the fraction into words of 9 or 19 digits and writes them as characters behind a few spare
 * bytes. The FloatString operations then edit that text in place: cut or round, set the point, the
 * sign and the exponent, and terminate. Flags record what has been applied and refuse an operation
 * that comes too late. The size functions use the same digit and precision formulas as the
 * conversions, so both must change together.
 */
#include "functions/text/float_string.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "functions/newton/newton_layout.h"
#include "functions/roots/power.h"
#include "multiply/product_memory.h"
#include "numbers/dd_parse.h"
#include "numbers/double_double.h"
#include "numbers/word_kernels.h"
#include "transforms/transform_helper.h"

namespace kvp {

namespace {

// Digits per converted word and the conversion base.
template <typename W>
struct DecimalWords {
    // The most digits whose power of ten fits in a word: 10^19 is below 2^64 (about 1.8 * 10^19)
    // and 10^9 is below 2^32 (about 4.29 * 10^9).
    static constexpr uint64_t D = sizeof(W) == 8 ? 19 : 9;
    static constexpr W B = sizeof(W) == 8 ? W(10000000000000000000ull) : W(1000000000u);
};

[[noreturn]] void refuse(const char* name, const char* message) { throw StringException(name, message); }

constexpr double kLog10Of2 = 0.30102999566398120;

// The largest word position whose decimal exponent stays below 2^62 (so
// that -k and k - D b are safe).
template <typename W>
constexpr int64_t kDecimalMagnitudeLimit = static_cast<int64_t>(4.611686018427388e18 / (8 * sizeof(W) * kLog10Of2));

// k = rint(bits log10 2) of a number whose top word, at position top - 1,
// has `zeros` leading zero bits: a double product below 2^48 bits,
// double-double above.
template <typename W>
int64_t decimal_exponent(int64_t top, int zeros) {
    if (top > kDecimalMagnitudeLimit<W>) throw_exponent_overflow("to_string_dec()", top, kDecimalMagnitudeLimit<W>);
    constexpr uint64_t word_bits = 8 * sizeof(W);
    const uint64_t magnitude = static_cast<uint64_t>(top);
    // 2^42 words of 64 bits are 2^48 bits, a count that a double holds exactly. Two full 64-bit
    // words give 128 * 0.30103 = 38.53, so k = 39. Rounding to nearest leaves the scaled number
    // below about the square root of 10.
    if (magnitude < (uint64_t(1) << 42)) {
        return static_cast<int64_t>(std::rint(static_cast<double>(magnitude * word_bits - zeros) * kLog10Of2));
    }
    static const DoubleDouble log10_2 = parse_dd_decimal("0.30102999566398119521373889472449302676818988146211");
    const DoubleDouble bits = dd_sub(dd_mul(dd_from_u64(magnitude), DoubleDouble{0.0, double(word_bits)}),
                                     DoubleDouble{0.0, double(zeros)});
    return dd_rint(dd_mul(bits, log10_2));
}

template <typename W>
BigFloat<W> float_at(W* words, uint64_t capacity) {
    return BigFloat<W>{words, 0, 0, 1, words, capacity};
}

template <typename W>
void check_string_scratch(const ComputeContext& context, uint64_t words) {
    const uint64_t need = words * sizeof(W);
    if (context.scratch_bytes < need) throw_buffer_too_small("to_string_dec()", context.scratch_bytes, need);
}

// out[0 .. b) = the first b base-B words of the fraction f[0 .. n) (least
// significant first), most significant first; f is destroyed.
template <typename W>
void fraction_to_decimal(W* f, uint64_t n, W* out, uint64_t b) {
    // Low zero words never reach a digit.
    uint64_t low = 0;
    while (low < n && f[low] == 0) low++;
    // Multiplying the remaining fraction by B pushes the next D digits out as the carry. With
    // 32-bit words the fraction 0.5 is the word 2^31; times 10^9 it yields the carry 500000000 and
    // leaves 0. B is a multiple of 2^D, so each pass clears D more bits at the low end, and the
    // words that become zero are skipped from then on.
    for (uint64_t j = 0; j < b; j++) {
        out[j] = low < n ? mul_uW_carry_inplace<W>(f + low, n - low, DecimalWords<W>::B, W(0)) : W(0);
        while (low < n && f[low] == 0) low++;
    }
}

// One pointer for each word type; while it is null, the digit loop above does the conversion.
template <typename W>
std::atomic<const DecimalConversion<W>*> installed_conversion{nullptr};

}  // namespace

template <typename W>
void set_decimal_conversion(const DecimalConversion<W>* conversion) {
    // Only the pointer is stored, so the object has to outlive its use. Sizing and conversion both
    // read it: install it before asking for scratch sizes, since sizes taken earlier do not
    // include its block.
    installed_conversion<W> = conversion;
}

// ---- the finishing operations ----

void FloatString::apply_dot(uint64_t n) {
    const char* name = "FloatString::apply_dot()";
    if (dot_applied) refuse(name, "Dot has already been applied.");
    if (sign_applied) refuse(name, "Cannot apply dot after sign.");
    if (exponent_applied) refuse(name, "Cannot apply dot after exp.");
    if (n > count) refuse(name, "Cannot apply dot after end of string.");
    if (cursor <= base) refuse(name, "ptr <= base_ptr");
    // The first n digits move one byte down into the spare room in front, and the point fills the
    // gap behind them. The digits after the point stay where they are.
    std::memmove(cursor - 1, cursor, n);
    cursor--;
    cursor[n] = '.';
    // Digits behind the point no longer count in the exponent: "12345" with exponent 0 and n = 1
    // becomes "1.2345" with exponent 4. This uses the digit count, so it comes before the point is
    // counted.
    exponent += static_cast<int64_t>(count - n);
    count++;
    dot_applied = 1;
}

namespace {

// Cutting works on positions of plain digits; a point, sign or exponent in the text would be
// counted as digits.
void check_cut(const FloatString& s, const char* name) {
    if (s.dot_applied) refuse(name, "Cannot truncate after dot.");
    if (s.sign_applied) refuse(name, "Cannot truncate after sign.");
    if (s.exponent_applied) refuse(name, "Cannot truncate after exp.");
}

}  // namespace

void FloatString::round(int64_t q, char threshold, char top) {
    check_cut(*this, "FloatString::round()");
    // The number of leading digits with a place value of at least 10^q. For "1996" with exponent
    // -2 (19.96) and q = 0 it is 4 - 2 - 0 = 2.
    const int64_t keep = static_cast<int64_t>(count) + exponent - q;
    if (keep >= static_cast<int64_t>(count)) return;
    if (keep < 0) {
        cursor[0] = '0';
        count = 1;
        return;
    }
    const uint64_t kept = static_cast<uint64_t>(keep);
    // Only the first dropped digit decides. In 19.96 it is '9', so the value goes up; the loop
    // then walks back over kept digits equal to top, because those pass the carry on.
    const bool up = cursor[kept] >= threshold;
    uint64_t i = kept;
    while (up && i > 0 && cursor[i - 1] == top) i--;
    // A carry past the first digit needs a place in front: refuse before
    // anything changes.
    const bool grows = up && i == 0;
    // The carry leaves the front when every kept digit equals top, or when none is kept: 0.7 as
    // "7" with exponent -1 rounds at q = 0 to "1".
    if (grows && cursor <= base) refuse("FloatString::round()", "ptr <= base_ptr");
    exponent = q;
    count = kept;
    if (!up) {
        // Nothing kept and nothing carried: the value is 0, not an empty text.
        if (count == 0) {
            cursor[0] = '0';
            count = 1;
        }
        return;
    }
    // Digits the carry passed through become zeros and the one before them goes up by one: "19"
    // turns into "20".
    for (uint64_t j = i; j < kept; j++) cursor[j] = '0';
    if (!grows) {
        cursor[i - 1]++;
        return;
    }
    *--cursor = '1';
    count++;
}

void FloatString::truncate(uint64_t n) {
    check_cut(*this, "FloatString::truncate()");
    // Leading zeros are not significant and do not count towards n. "0012345" cut to 3 digits
    // becomes "00123" and the exponent rises by 2. The last digit is never taken as a leading
    // zero, so a text of zeros keeps one. Dropped digits are not rounded.
    uint64_t lead = 0;
    while (lead + 1 < count && cursor[lead] == '0') lead++;
    const uint64_t s = count - lead;
    if (s <= n) return;
    count -= s - n;
    exponent += static_cast<int64_t>(s - n);
}

void FloatString::strip_lzs() {
    const char* name = "FloatString::strip_lzs()";
    if (sign_applied) refuse(name, "Cannot strip zeros after applying sign.");
    if (exponent_applied) refuse(name, "Cannot strip zeros after applying exp.");
    // A single zero stays, and so does the zero directly before a point: "00.5" becomes "0.5".
    while (count > 1 && cursor[0] == '0' && cursor[1] != '.') {
        cursor++;
        count--;
    }
}

void FloatString::apply_sign() {
    const char* name = "FloatString::apply_sign()";
    if (sign_applied) refuse(name, "Sign has already been applied.");
    if (sign == 0) {
        if (cursor <= base) refuse(name, "ptr <= base_ptr");
        *--cursor = '-';
        count++;
        // Marks the minus as written. result() returns no text while sign is still 0, so a
        // negative number cannot lose its sign unnoticed.
        sign = 1;
    }
    sign_applied = 1;
}

void FloatString::apply_exp(const char* exponent_text) {
    // An exponent of 0 adds no suffix but still counts as applied.
    if (exponent != 0) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), exponent).ptr;
        const uint64_t text = std::strlen(exponent_text), k = static_cast<uint64_t>(end - digits);
        // The terminating NUL always follows, so it counts as part of the suffix.
        const uint64_t need = text + k + 1;
        // Bytes left behind the text, counted from the cursor because the front may have moved.
        // The check precedes the first write, so a refusal leaves the text as it was.
        const uint64_t room = size - static_cast<uint64_t>(cursor - base) - count;
        if (room < need) throw_buffer_too_small("FloatString::apply_exp()", room, need);
        std::memcpy(cursor + count, exponent_text, text);
        std::memcpy(cursor + count + text, digits, k);
        count += text + k;
    }
    exponent_applied = 1;
}

void FloatString::terminate() {
    cursor[count] = '\0';
    formatted = 1;
}

char* FloatString::result() const {
    // Returns null for an unfinished text: a minus not written, a non-zero exponent not shown, or
    // no terminator.
    return sign == 1 && (exponent == 0 || exponent_applied) && formatted ? cursor : nullptr;
}

void FloatString::set_scientific(const char* exponent_text, uint64_t n) {
    if (formatted) refuse("FloatString::set_scientific()", "Formatting has already been set.");
    // The order is fixed by the operations themselves. Leading zeros go first so that the point
    // lands behind the first significant digit, cutting is refused once there is a point, the
    // point is refused once there is a sign, and the exponent has its final value only after the
    // cut and the point.
    strip_lzs();
    truncate(n);
    apply_dot(1);
    apply_sign();
    apply_exp(exponent_text);
    terminate();
}

void FloatString::finish_integer() {
    if (formatted) refuse("FloatString::set_integer()", "Formatting has already been set.");
    // Drops the fraction digits that the conversion produced, rounding at the units place;
    // afterwards the exponent is normally 0 and no suffix is needed.
    round(0, '5', '9');
    strip_lzs();
    apply_sign();
    terminate();
}

void FloatString::finish_float(uint64_t n) {
    if (formatted) refuse("FloatString::set_float()", "Formatting has already been set.");
    truncate(n);
    // The number of digits before the point, leading zeros included. Truncation leaves this sum
    // unchanged, as every dropped digit raises the exponent by one: "12345" with exponent -3 gives
    // 2 and becomes "12.345".
    const int64_t before_dot = exponent + static_cast<int64_t>(count);
    // A positive exponent means that digits before the point have been dropped, and a negative
    // before_dot that zeros would be needed right behind it; both are shown in scientific form.
    if (exponent > 0 || before_dot < 0) {
        set_scientific(" *10^ ", n);
        return;
    }
    if (before_dot == 0) {
        // The "0" and the point both go in front.
        if (cursor - base < 2) refuse("FloatString::set_float()", "ptr <= base_ptr");
        *--cursor = '0';
        count++;
    }
    // The sum is formed again because a "0" put in front has raised count: before_dot = 0 now
    // gives 1, which places the point behind that zero.
    apply_dot(static_cast<uint64_t>(exponent + static_cast<int64_t>(count)));
    strip_lzs();
    apply_sign();
    terminate();
}

// ---- digits ----

template <typename W>
uint64_t to_string_dec_scratch_bytes(uint64_t a, uint64_t b, uint64_t tds) {
    using U = LayoutUnits<W>;
    PowerPairLayout<W> power;
    plan_newton_memory_pair<W>(power, a, tds);
    const uint64_t pw = U::round_words(power.result_words);
    // Two phases that follow each other: the power of ten with its workspace and scratch, then the
    // product, which needs only the scale kept beneath its own scratch. The larger one counts.
    const uint64_t scale = std::max(U::word_bytes * (pw + power.temp_words) + power.scratch_bytes,
                                    U::word_bytes * pw + product_memory_bytes<W>(2 * a + 6, tds));
    // At most a + b + 2 fraction words (smaller numbers give zeros), the
    // digit words above them and a copy of the fraction above those.
    const uint64_t convert = U::word_bytes * (U::round_words(2 * b + a + 4) + a + b + 2);
    const DecimalConversion<W>* conversion = installed_conversion<W>;
    if (conversion == nullptr) return round_up_64(std::max(scale, convert));
    // The conversion's block on a line boundary above the copy.
    const uint64_t block = U::word_bytes * (U::round_words(2 * b + a + 4) + U::round_words(a + b + 2)) + 64 +
                           conversion->block_bytes(b, tds);
    return round_up_64(std::max({scale, block, conversion->scratch_bytes(a, b, tds)}));
}

template <typename W>
void to_string_dec(FloatString& out, const ComputeContext& context, char* buffer, const BigFloat<W>& x, uint64_t a,
                   uint64_t b) {
    using U = LayoutUnits<W>;
    constexpr uint64_t D = DecimalWords<W>::D;
    W* const scratch = static_cast<W*>(context.scratch);
    check_float_range("to_string_dec()", x);
    BigFloat<W> xs = x;
    int64_t k = 0;
    // Numbers with at most one word before the point skip the scaling and keep k = 0; their
    // integer part is printed directly from that word.
    if (x.length != 0 && x.magnitude() > 1) {
        k = decimal_exponent<W>(x.magnitude(), std::countl_zero(x.words[x.length - 1]));
        const Power_uW_sL_BigFloatR<W> power(a, context.tasks);
        const uint64_t pw = U::round_words(power.layout.result_words);
        check_string_scratch<W>(context, pw + power.layout.temp_words);
        BigFloat<W> scale = float_at(scratch, pw);
        W* workspace = scratch + pw;
        ComputeContext inner = context;
        // Scratch is cut from the bottom into the scale, the power's workspace and the power's own
        // scratch.
        inner.scratch = workspace + power.layout.temp_words;
        inner.scratch_bytes = context.scratch_bytes - U::word_bytes * (pw + power.layout.temp_words);
        power.run(inner, nullptr, scale, 10, -k, a, workspace, workspace + power.layout.temp_words);
        // The power's workspace is finished with, so the product gets everything above the scale.
        inner.scratch = scratch + pw;
        inner.scratch_bytes = context.scratch_bytes - U::word_bytes * pw;
        // The product is written over the scale at the bottom of scratch; scale must not be read
        // after this point.
        xs = float_at(scratch, a + 2);
        TransformHelper<W>::mul_BigFloat(inner, xs, a, x, scale);
        // The choice of k leaves a scaled value of only a few units, so a second word before the
        // point means the scaling went wrong.
        if (xs.magnitude() > 1) {
            assertion_failure("Impossible Functional Result:   ", "to_string_dec()", "Magnitude Normalization Failed");
        }
    }
    // The top a + 2 words; o is the position of the lowest one used.
    const uint64_t used = std::min<uint64_t>(xs.length, a + 2);
    const int64_t top = xs.magnitude();
    const int64_t o = xs.length == 0 ? 0 : top - static_cast<int64_t>(used);
    const W u = top == 1 && o <= 0 ? xs.word_at(0) : W(0);

    // Digit words start above the words xs may occupy at the bottom of scratch. With o = -5 and
    // top = 1, six words are used and the digits begin at word 7.
    const uint64_t at = static_cast<uint64_t>(2 - std::min<int64_t>(o, 0));
    W* digits = scratch + at;
    // No digit work is needed when there is no fraction, or when the number lies wholly below the
    // last digit asked for. The second case also bounds the copy below: its length is used - top,
    // at most a + 2 + b words.
    const bool zeros = xs.length == 0 || o >= 0 || top < -static_cast<int64_t>(b);
    if (zeros) {
        check_string_scratch<W>(context, at + b);
        std::fill(digits, digits + b, W(0));
    } else {
        const uint64_t f = static_cast<uint64_t>(-o);
        W* copy = scratch + U::round_words(at + b);
        check_string_scratch<W>(context, U::round_words(at + b) + f);
        // Positions o to -1 are copied, so the integer word u stays out. The copy is needed
        // because the digit loop destroys its input, and xs may still be the caller's own words.
        for (uint64_t i = 0; i < f; i++) copy[i] = xs.word_at(o + static_cast<int64_t>(i));
        if (const DecimalConversion<W>* conversion = installed_conversion<W>) {
            const uint64_t block_words = U::round_words(at + b) + U::round_words(f);
            const uint64_t block_bytes = conversion->block_bytes(b, context.tasks);
            // The extra 64 bytes allow for moving the block up to the next line boundary.
            check_string_scratch<W>(context, block_words + (64 + block_bytes) / sizeof(W));
            void* block = reinterpret_cast<void*>(
                round_up_64(reinterpret_cast<uintptr_t>(scratch + block_words)));
            conversion->run(context, digits, b, copy + f, f, block);
            // The digit words are written out most significant first, the order the built-in loop
            // delivers; the installed conversion's output is turned round to match.
            std::reverse(digits, digits + b);
        } else {
            fraction_to_decimal<W>(copy, f, digits, b);
        }
    }

    out = FloatString{};
    out.base = buffer;
    // Three bytes stay free in front, enough for the largest set the finishing steps add there: a
    // "0", the room for the point and the minus.
    out.cursor = buffer + 3;
    out.size = D * b + 31;
    // The power of ten of the last digit: b words give D * b digits after the point, all scaled by
    // 10^k. With D = 19, b = 2 and k = 39 it is 39 - 38 = 1.
    out.exponent = k - static_cast<int64_t>(D * b);
    out.sign = x.length == 0 ? 1 : x.sign;
    if (top == 1) {
        // The integer word is printed without padding; it may be a plain "0", which strip_lzs can
        // remove later.
        out.count = static_cast<uint64_t>(std::to_chars(out.cursor, out.cursor + 24, static_cast<uint64_t>(u)).ptr -
                                          out.cursor);
    }
    char* p = out.cursor + out.count;
    for (uint64_t j = 0; j < b; j++, p += D) {
        W v = digits[j];
        // Filled from the right so that each word gives exactly D characters with its leading
        // zeros: 42 with D = 9 becomes "000000042".
        for (uint64_t d = D; d > 0; d--) {
            p[d - 1] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    }
    out.count += D * b;
    if (out.count == 0) {
        out.cursor[0] = '0';
        out.count = 1;
    }
}

// ---- finished texts ----

namespace {

template <typename W>
uint64_t integer_digit_words(uint64_t length) {
    // Decimal digits per word divided by D: 64 log10(2) / 19 or 32 log10(2) / 9. The 2 covers
    // rounding down and leaves spare digits. For 100 words of 64 bits this gives 103 digit words,
    // or 1957 digits, where the integer has at most 1927.
    const double per = sizeof(W) == 8 ? 1.0139957748681472 : 1.0703288734719332;
    return static_cast<uint64_t>(std::floor(static_cast<double>(length) * per + 2));
}

// One word more than the integer: 10^-k and the scaled x are good to about
// their precision in words, and the digits at 10^0 must be off by less
// than a half.
uint64_t integer_precision(uint64_t length) { return length + 1; }

template <typename W>
uint64_t float_words(uint64_t n) {
    // Words per decimal digit, the inverse of the digits a word holds, with up to two words of
    // margin: 100 digits with 64-bit words give 5.19 + 2, so 7 words.
    const double per = sizeof(W) == 8 ? 0.051905126482615034 : 0.10381025296523007;
    return static_cast<uint64_t>(std::floor(static_cast<double>(n) * per + 2));
}

template <typename W>
uint64_t float_digit_words(uint64_t n) {
    // The division rounds down and 2 is added: n = 100 with D = 19 gives 7 digit words, or 133
    // digits, so some remain to be cut off.
    return n / DecimalWords<W>::D + 2;
}

}  // namespace

template <typename W>
void FloatString::integer_sizes(uint64_t length, uint64_t tds, uint64_t& buffer_bytes, uint64_t& scratch_bytes) {
    const uint64_t b = integer_digit_words<W>(length);
    buffer_bytes = DecimalWords<W>::D * b + 31;
    scratch_bytes = to_string_dec_scratch_bytes<W>(integer_precision(length), b, tds);
}

template <typename W>
void FloatString::float_sizes(uint64_t n, uint64_t tds, uint64_t& buffer_bytes, uint64_t& scratch_bytes) {
    const uint64_t b = float_digit_words<W>(n);
    buffer_bytes = DecimalWords<W>::D * b + 31;
    scratch_bytes = to_string_dec_scratch_bytes<W>(float_words<W>(n), b, tds);
}

template <typename W>
char* FloatString::set_integer(const ComputeContext& context, char* buffer, const BigInt<W>& x) {
    // Zero is answered without the conversion. The text then starts at buffer itself, while other
    // results start a few bytes in, so callers must use the returned pointer.
    if (x.length == 0) {
        std::memcpy(buffer, "0", 2);
        return buffer;
    }
    // A view of the integer's own words with exponent 0; nothing is copied.
    const BigFloat<W> xf{x.words, x.length, 0, x.sign, x.buffer, x.capacity};
    FloatString s;
    to_string_dec<W>(s, context, buffer, xf, integer_precision(x.length), integer_digit_words<W>(x.length));
    // A positive exponent would mean that the digits end above the units place, so the integer
    // could not be written out in full.
    if (s.exponent > 0) return nullptr;
    s.finish_integer();
    return s.result();
}

template <typename W>
char* FloatString::set_float(const ComputeContext& context, char* buffer, const BigFloat<W>& x, uint64_t n) {
    if (x.length == 0) {
        // Three bytes: the two characters and the terminator.
        std::memcpy(buffer, "0.", 3);
        return buffer;
    }
    FloatString s;
    to_string_dec<W>(s, context, buffer, x, float_words<W>(n), float_digit_words<W>(n));
    s.finish_float(n);
    return s.result();
}

template <typename W>
int float_string_integer(const ComputeContext& context, char** result, char* buffer, const BigInt<W>& x) {
    *result = FloatString::set_integer<W>(context, buffer, x);
    return 0;
}

template <typename W>
int float_string_float(const ComputeContext& context, char** result, char* buffer, const BigFloat<W>& x, uint64_t n) {
    *result = FloatString::set_float<W>(context, buffer, x, n);
    return 0;
}

#define KVP_FLOAT_STRING_INSTANTIATE(W)                                                                            \
    template char* FloatString::set_integer<W>(const ComputeContext&, char*, const BigInt<W>&);                   \
    template char* FloatString::set_float<W>(const ComputeContext&, char*, const BigFloat<W>&, uint64_t);         \
    template void FloatString::integer_sizes<W>(uint64_t, uint64_t, uint64_t&, uint64_t&);                        \
    template void FloatString::float_sizes<W>(uint64_t, uint64_t, uint64_t&, uint64_t&);                          \
    template void to_string_dec<W>(FloatString&, const ComputeContext&, char*, const BigFloat<W>&, uint64_t,      \
                                   uint64_t);                                                                     \
    template uint64_t to_string_dec_scratch_bytes<W>(uint64_t, uint64_t, uint64_t);                               \
    template void set_decimal_conversion<W>(const DecimalConversion<W>*);                                         \
    template int float_string_integer<W>(const ComputeContext&, char**, char*, const BigInt<W>&);                 \
    template int float_string_float<W>(const ComputeContext&, char**, char*, const BigFloat<W>&, uint64_t);

KVP_FLOAT_STRING_INSTANTIATE(uint32_t)
KVP_FLOAT_STRING_INSTANTIATE(uint64_t)

#undef KVP_FLOAT_STRING_INSTANTIATE

}  // namespace kvp
