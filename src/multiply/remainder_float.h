// RemainderFloatB: an in-memory float anchored at its top. Its words are the
// `length` words just below `top` (word positions [-length, 0) when top is
// the binary point); `capacity` words below top belong to it. The levels of
// the radix conversion receive the fraction words of a product this way:
// the multiplier finishes the product straight into the words below top.
//
// The same three fields also hold a prepared operand spectrum (set_forward):
// the spectrum, g and m.
#pragma once

#include <cstdint>

namespace kvp {

struct TransformContext;
class SizedMultiplier;

// The transform use of one radix-conversion level: the multiplier built for
// the level's products, the kept spectrum of the level's operand, that
// operand's length and its exponent in words.
struct ConvertLevelTransform {
    SizedMultiplier* multiplier = nullptr;
    void* spectrum = nullptr;
    uint64_t length = 0;   // n_T
    int64_t exponent = 0;  // e_T
};

template <typename W>
class RemainderFloatB {
public:
    RemainderFloatB() = default;
    RemainderFloatB(W* top, int64_t length, uint64_t capacity) : top_(top), length_(length), capacity_(capacity) {}
    RemainderFloatB(W* top, uint64_t capacity) : top_(top), length_(0), capacity_(capacity) {}
    // Over a word buffer [start, start + capacity): top is its end.
    static RemainderFloatB from_buffer(W* start, uint64_t capacity, int64_t length) {
        return RemainderFloatB(start + capacity, length, capacity);
    }
    static RemainderFloatB from_buffer(W* start, uint64_t capacity) {
        return RemainderFloatB(start + capacity, static_cast<int64_t>(capacity), capacity);
    }

    W* top() const { return top_; }
    int64_t length() const { return length_; }
    uint64_t capacity() const { return capacity_; }
    // length = min(length, n), compared unsigned: never lengthens.
    void truncate(uint64_t n) {
        if (static_cast<uint64_t>(length_) > n) length_ = static_cast<int64_t>(n);
    }

    // As a prepared spectrum: the spectrum (null once consumed), g and m.
    void* spectrum() const { return reinterpret_cast<void*>(top_); }
    int64_t spectrum_g() const { return length_; }
    int64_t spectrum_m() const { return static_cast<int64_t>(capacity_); }

    // Prepares the spectrum of X's words at positions [m, g) below X's top,
    // m = max(-len(X), c), g = min(s, 0): this record becomes
    // {spectrum, g, m}. Nothing is transformed when g <= m.
    void set_forward(const RemainderFloatB& X, const TransformContext& ctx, SizedMultiplier& multiplier, void* work,
                     void* spectrum, int64_t s, int64_t c);
    // The L words just below top = the top L words below the point of the
    // product of S's operand and T's operand; S's spectrum is consumed.
    // InvalidParametersException "Truncated Range" when the multiplier is
    // too short for L or for the product range; AlgorithmFailedException
    // "Unexpected: tmag < 0" when the product lies wholly below the window.
    void set_inverse_fmul(const TransformContext& ctx, void* work, RemainderFloatB& S,
                          const ConvertLevelTransform& T, uint64_t L);
    // The same with X's words at [m, g) transformed into `spectrum` here.
    void set_inverse_fmul(const TransformContext& ctx, void* work, const RemainderFloatB& X,
                          const ConvertLevelTransform& T, int64_t s, int64_t c, uint64_t L, void* spectrum);

private:
    W* top_ = nullptr;
    int64_t length_ = 0;
    uint64_t capacity_ = 0;
};

extern template class RemainderFloatB<uint32_t>;
extern template class RemainderFloatB<uint64_t>;

}  // namespace kvp
