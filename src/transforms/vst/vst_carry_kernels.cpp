#include "transforms/vst/vst_carry_kernels.h"

namespace kvp {

namespace {

constexpr int64_t kLow24 = (int64_t(1) << 24) - 1;
constexpr int64_t kLow48 = (int64_t(1) << 48) - 1;

// Each point's raw field sums take its own columns, the previous point's
// columns that reach into it (split into 24-bit pieces where they start
// between fields) and the top column of the point two before. A point chains
// its own fields, then takes the previous point's carry once into field 0 and
// its overflow into field 1 unmasked: the points do not wait on one another,
// and a rare sequential pass settles field 1 where it left its range.
template <int N>
void carry_block(size_t length, int64_t* points, int64_t* entry) {
    constexpr int fields = N / 2;
    constexpr int last_bits = N % 2 == 0 ? 24 : 48;
    constexpr int field1_bits = fields == 2 ? last_bits : 48;
    constexpr int s = 24 * (N - 1);
    constexpr int entry_words = N / 2 + 1;

    auto add_previous = [](int64_t (&r)[fields], const int64_t (&prev)[N], int64_t top2) {
        for (int j = fields; j < N - 1; ++j) {
            const int offset = 48 * j - s;
            if (offset % 48 == 0) {
                r[offset / 48] += prev[j];
            } else {
                r[offset / 48] += (prev[j] & kLow24) * (int64_t(1) << 24);
                r[offset / 48 + 1] += prev[j] >> 24;
            }
        }
        r[0] += top2;
    };

    // The entry stands in for the columns of points -1 and -2: its low words
    // lie in point 0, its top word at bit 48*fields, in point 1.
    int64_t extra0[fields] = {}, extra1[fields] = {};
    for (int f = 0; f < fields; ++f) extra0[f] = entry[f];
    if constexpr (N % 2 == 1) {
        extra1[0] = entry[fields];
    } else {
        extra1[0] = (entry[fields] & kLow24) * (int64_t(1) << 24);
        extra1[1] = entry[fields] >> 24;
    }

    int64_t prev[N] = {};
    int64_t top2 = 0;
    int64_t carry = 0;
    int64_t out_of_range = 0;
    for (size_t t = 0; t < length; ++t) {
        int64_t y[N];
        for (int j = 0; j < N; ++j) y[j] = points[size_t(j) * length + t];
        int64_t r[fields];
        for (int f = 0; f < fields; ++f) r[f] = y[f];
        add_previous(r, prev, top2);
        if (t < 2) {
            const int64_t* extra = t == 0 ? extra0 : extra1;
            for (int f = 0; f < fields; ++f) r[f] += extra[f];
        }
        int64_t a[fields];
        a[0] = r[0];
        for (int f = 1; f < fields; ++f) a[f] = r[f] + (a[f - 1] >> 48);
        const int64_t carry_out = a[fields - 1] >> last_bits;
        const int64_t b0 = (a[0] & kLow48) + carry;
        points[t] = b0 & kLow48;
        const int64_t field1 = (a[1] & ((int64_t(1) << field1_bits) - 1)) + (b0 >> 48);
        points[length + t] = field1;
        out_of_range |= field1 >> field1_bits;
        for (int f = 2; f < fields; ++f)
            points[size_t(f) * length + t] = a[f] & ((int64_t(1) << (f == fields - 1 ? last_bits : 48)) - 1);
        carry = carry_out;
        top2 = prev[N - 1];
        for (int j = 0; j < N; ++j) prev[j] = y[j];
    }

    // Point L (no columns of its own) and point L + 1 make the new entry.
    int64_t r[fields] = {};
    add_previous(r, prev, top2);
    int64_t words[entry_words] = {};
    for (int f = 0; f < fields; ++f) words[f] = r[f];
    words[0] += carry;
    if constexpr (N % 2 == 1) {
        words[fields] += prev[N - 1];
    } else {
        words[fields - 1] += (prev[N - 1] & kLow24) * (int64_t(1) << 24);
        words[fields] += prev[N - 1] >> 24;
    }

    if (out_of_range != 0) {
        int64_t kappa = 0;
        for (size_t t = 0; t < length; ++t) {
            for (int f = 0; f < fields; ++f) {
                const int bits = f == fields - 1 ? last_bits : 48;
                const int64_t v = points[size_t(f) * length + t] + kappa;
                points[size_t(f) * length + t] = v & ((int64_t(1) << bits) - 1);
                kappa = v >> bits;
            }
        }
        words[0] += kappa;
    }
    for (int i = 0; i < entry_words; ++i) entry[i] = words[i];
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
