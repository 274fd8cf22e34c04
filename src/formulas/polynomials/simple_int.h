// SimpleInt: the exact signed integer of the load-time polynomial analysis.
// Sign and magnitude, a few words long; up to three words live inline, more
// on an aligned heap block that grows by doubling. Division runs on
// double-precision quotient estimates, so remainders may be negative (the
// sign of a remainder is not tied to the dividend's). A value is also thrown
// as an exception object: a sign-change count throws its probe point when it
// is an exact zero, and only the zero-isolation drivers catch it.
// A plain value: one thread at a time, nothing shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "numbers/double_double.h"

namespace kvp::Polynomials {

using stype = int64_t;

class SimpleInt {
public:
    // x * 2^exponent approximates the value (exponent a multiple of 64).
    struct TopDouble {
        double x;
        int64_t exponent;
    };

    SimpleInt() noexcept : words_(inline_) {}
    explicit SimpleInt(stype w) : SimpleInt() { set_sW(w); }
    SimpleInt(const SimpleInt& other);
    SimpleInt(SimpleInt&& other) noexcept;
    SimpleInt& operator=(const SimpleInt& other);
    SimpleInt& operator=(SimpleInt&& other) noexcept;
    ~SimpleInt();

    // Constructor forms.
    static SimpleInt sum(const SimpleInt& a, const SimpleInt& b);
    static SimpleInt difference(const SimpleInt& a, const SimpleInt& b);
    static SimpleInt product(const SimpleInt& a, const SimpleInt& b);
    static SimpleInt product_uW(const SimpleInt& a, stype w);

    void reserve(uint64_t n);
    void set_sW(stype w);
    void set_zero() { length_ = 0; sign_ = 1; }

    // Throws ArithmeticException when the value is not a signed 64-bit word.
    explicit operator stype() const;
    TopDouble top_double() const;
    DoubleDouble to_double_double() const;
    double to_double() const;
    std::string to_string() const;
    // An optional "-" then decimal digits, up to the first non-digit.
    void from_string(std::string_view text);
    // A null pointer raises InvalidParametersException.
    void from_string(const char* text);

    // The separate destination of the two-operand forms must not be an
    // operand; the in-place forms may take the value itself.
    void add(const SimpleInt& a, const SimpleInt& b);
    void add(const SimpleInt& b);
    void sub(const SimpleInt& a, const SimpleInt& b);
    void sub(const SimpleInt& b);
    void mul(const SimpleInt& a, const SimpleInt& b);
    void mul(const SimpleInt& b);
    void mul_uW(const SimpleInt& a, stype w);
    void add_sW(stype w);
    void sub_sW(stype w);
    void mul_sW(stype w);
    void shl(uint64_t k);
    void shr(uint64_t k);
    void add_shifted_sW(stype w, uint64_t k);
    // |a| + |b| and |a| - |b| with sign flag s; sub_magnitudes needs a to have
    // at least as many words as b and flips s when the difference is negative.
    void add_magnitudes(const SimpleInt& a, const SimpleInt& b, uint8_t s);
    void sub_magnitudes(const SimpleInt& a, const SimpleInt& b, uint8_t s);

    // Q = quotient, R replaced by the remainder: R_in = Q * D + R_out,
    // |R_out| < |D|. D zero raises ArithmeticException and changes nothing.
    static void divmod(SimpleInt& Q, SimpleInt& R, const SimpleInt& D);
    // Q = A / D for a D known to divide A exactly (Q is then the quotient
    // divmod gives; otherwise it is meaningless). Works from the low words
    // and forms only the quotient. D zero raises ArithmeticException. Q must
    // not be A or D.
    static void divide_exact(SimpleInt& Q, const SimpleInt& A, const SimpleInt& D);
    // -1, 0 or +1 as the sign of a - b.
    static int compare(const SimpleInt& a, const SimpleInt& b);

    SimpleInt& operator+=(const SimpleInt& b) { add(b); return *this; }
    SimpleInt& operator-=(const SimpleInt& b) { sub(b); return *this; }
    SimpleInt& operator*=(const SimpleInt& b) { mul(b); return *this; }
    SimpleInt& operator/=(const SimpleInt& b);
    SimpleInt& operator%=(const SimpleInt& b);
    SimpleInt operator-() const;
    void negate() { sign_ ^= 1; }

    // -1, 0 or +1; zero whatever the sign flag.
    int sign() const { return length_ == 0 ? 0 : (sign_ ? 1 : -1); }
    bool is_zero() const { return length_ == 0; }
    bool is_negative() const { return length_ != 0 && sign_ == 0; }
    uint8_t sign_flag() const { return sign_; }
    uint64_t length() const { return length_; }
    uint64_t capacity() const { return capacity_; }
    const uint64_t* words() const { return words_; }
    uint64_t word(uint64_t i) const { return words_[i]; }
    bool is_inline() const { return words_ == inline_; }

private:
    void trim();
    void release_heap() noexcept;
    // Moves other's value here, this holding no heap block; other becomes 0.
    void take(SimpleInt& other) noexcept;
    uint64_t room() const { return heap_ ? capacity_ : 3; }
    // The value becomes the n words w (trimmed) with sign flag s; the
    // storage grows only to what the result needs, and a refused growth
    // leaves the value as it was.
    void assign_words(const uint64_t* w, uint64_t n, uint8_t s);
    // this += (+/-) m * 2^k in place, m of mlen >= 1 words, negative when
    // msign is 0.
    void add_shifted_words(const uint64_t* m, uint64_t mlen, uint8_t msign, uint64_t k);
    // this += (+/-) (d * w) * 2^(64 q) in place, d of dl >= 1 words.
    void add_mul_words(const uint64_t* d, uint64_t dl, uint64_t w, uint8_t msign, uint64_t q);

    friend SimpleInt gcd_magnitude(SimpleInt a, SimpleInt b);

    uint8_t sign_ = 1;
    uint64_t length_ = 0;
    uint64_t* words_;
    uint64_t inline_[3] = {0, 0, 0};
    uint64_t* heap_ = nullptr;
    uint64_t capacity_ = 0;
};

inline SimpleInt operator+(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::sum(a, b); }
inline SimpleInt operator-(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::difference(a, b); }
inline SimpleInt operator*(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::product(a, b); }
// Quotient and remainder of a copy of a (a unchanged).
SimpleInt operator/(const SimpleInt& a, const SimpleInt& b);
SimpleInt operator%(const SimpleInt& a, const SimpleInt& b);

inline bool operator==(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::compare(a, b) == 0; }
inline bool operator<(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::compare(a, b) < 0; }
inline bool operator>(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::compare(a, b) > 0; }
inline bool operator<=(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::compare(a, b) <= 0; }
inline bool operator>=(const SimpleInt& a, const SimpleInt& b) { return SimpleInt::compare(a, b) >= 0; }

// Euclid over divmod; consumes both arguments. The sign of the result is not
// normalised (remainders may be negative): callers take the sign they need.
SimpleInt gcd(SimpleInt a, SimpleInt b);
// The non-negative gcd of |a| and |b|; consumes both arguments. Lehmer's
// method: many quotients from the leading bits per pass over the words.
SimpleInt gcd_magnitude(SimpleInt a, SimpleInt b);

}  // namespace kvp::Polynomials
