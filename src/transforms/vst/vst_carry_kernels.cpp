#include "transforms/vst/vst_carry_kernels.h"

namespace kvp {

namespace {

constexpr int64_t kLow24 = (int64_t(1) << 24) - 1;

// Works in 24-bit units: every point starts on one (s is a multiple of 24)
// and every column starts on one, so one carry sweep per unit settles the
// digits whatever the point width. A window of units holds the columns that
// land beyond the current point; each unit takes at most one low piece and
// one high piece per column layer, so the sums stay far from 2^63.
template <int N>
void carry_block(size_t length, int64_t* points, int64_t* entry) {
    constexpr int units = N - 1;
    constexpr int fields = N / 2;
    constexpr int entry_words = N / 2 + 1;
    constexpr int window = 3 * units + 4;
    int64_t w[window] = {};
    for (int i = 0; i < entry_words; ++i) {
        w[2 * i] += entry[i] & kLow24;
        w[2 * i + 1] += entry[i] >> 24;
    }
    int64_t carry = 0;
    for (size_t t = 0; t < length; ++t) {
        for (int j = 0; j < N; ++j) {
            int64_t y = points[size_t(j) * length + t];
            w[2 * j] += y & kLow24;
            w[2 * j + 1] += y >> 24;
        }
        int64_t d[units + 1];
        for (int u = 0; u < units; ++u) {
            int64_t v = w[u] + carry;
            d[u] = v & kLow24;
            carry = v >> 24;
        }
        d[units] = 0;
        for (int f = 0; f < fields; ++f) points[size_t(f) * length + t] = d[2 * f] | (d[2 * f + 1] << 24);
        for (int k = 0; k + units < window; ++k) w[k] = w[k + units];
        for (int k = window - units; k < window; ++k) w[k] = 0;
    }
    // What is left lies at the first bit after the block; its words stay
    // unsettled (each a low and a high piece of at most a column or two).
    for (int i = 0; i < entry_words; ++i) entry[i] = w[2 * i] + w[2 * i + 1] * (int64_t(1) << 24);
    entry[0] += carry;
}

}  // namespace

void vst_c17_carry_m1(size_t length, int64_t* points, int64_t* entry) { carry_block<4>(length, points, entry); }
void vst_c17_carry_m2(size_t length, int64_t* points, int64_t* entry) { carry_block<5>(length, points, entry); }
void vst_c17_carry_m3(size_t length, int64_t* points, int64_t* entry) { carry_block<6>(length, points, entry); }
void vst_c17_carry_m4(size_t length, int64_t* points, int64_t* entry) { carry_block<7>(length, points, entry); }
void vst_c17_carry_m5(size_t length, int64_t* points, int64_t* entry) { carry_block<8>(length, points, entry); }
void vst_c17_carry_m6(size_t length, int64_t* points, int64_t* entry) { carry_block<9>(length, points, entry); }
void vst_carry_m7(size_t length, int64_t* points, int64_t* entry) { carry_block<10>(length, points, entry); }
void vst_carry_m8(size_t length, int64_t* points, int64_t* entry) { carry_block<11>(length, points, entry); }

VstCarryKernel vst_carry_kernel(uint32_t n) {
    static constexpr VstCarryKernel kernels[] = {vst_c17_carry_m1, vst_c17_carry_m2, vst_c17_carry_m3,
                                                 vst_c17_carry_m4, vst_c17_carry_m5, vst_c17_carry_m6,
                                                 vst_carry_m7,     vst_carry_m8};
    return n >= 4 && n <= 11 ? kernels[n - 4] : nullptr;
}

}  // namespace kvp
