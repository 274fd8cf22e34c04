/*
 * Reads, trims, negates and copies numbers whose words lie in far memory, while their position,
 * length and byte offset stay in a small record. Trimming loads words through the caller's buffer
 * and then moves just the record's bounds, so dropped words remain in storage; only
 * twos_complement and swap_copy_words write far words. Positions outside the stored words read as
 * zeros, which lets read_range and compare work on numbers of different lengths. Operations that
 * need a buffer raise before any transfer when it cannot hold one word. The last functions turn a
 * natural logarithm into a decimal exponent as text.
 */
#include "numbers/swap_float.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "numbers/compute_context.h"
#include "numbers/dd_parse.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"
#include "platform/parallel/async_launcher.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

// Constructed on the first call and then shared by the scan contexts that scan_context makes, so
// callers must not treat it as their own.
AsyncLauncher& default_async_launcher() {
    static AsyncLauncher launcher;
    return launcher;
}

SwapScanContext scan_context(const SwapContext& context) {
    SwapScanContext scan;
    // A pointer, not a copy: the SwapContext must outlive the scan context made from it.
    scan.origin = &context;
    scan.buffer_bytes = context.memory_bytes;
    scan.tasks = context.task_count();
    scan.buffer = context.buffer;
    scan.parallelizer = context.parallelizer;
    scan.launcher = &default_async_launcher();
    scan.tables = context.tables;
    return scan;
}

namespace {

// The first chunk of a strip; each later one doubles, never past the buffer.
constexpr uint64_t kFirstStripWords = 512;

template <typename W>
constexpr W kFullWord = static_cast<W>(~W(0));

// The buffer's words; one word at least, or BufferTooSmallException.
template <typename W>
uint64_t strip_buffer_words(const char* function, uint64_t bytes) {
    const uint64_t m = bytes / sizeof(W);
    if (m == 0) throw_buffer_too_small(function, bytes, sizeof(W));
    return m;
}

// Walks the view's words from the top down in the strip chunks, each loaded
// into the buffer; `search(words, c)` returns how many of the chunk's words
// stay (0: all dropped). Returns the words that stay in the whole view.
template <typename W, class Search>
uint64_t walk_down(const SwapFloat<W>& x, W* buffer, uint64_t m, Search&& search) {
    // Chunks start small because the run to drop is usually short, and double when it is not. With
    // 2000 words and a buffer of 1024 or more, the loads cover words 1488 to 1999, then 464 to
    // 1487, then 0 to 463.
    uint64_t left = x.L;
    uint64_t chunk = kFirstStripWords;
    while (left > 0) {
        const uint64_t c = std::min({m, chunk, left});
        x.data->load(buffer, x.T + (left - c) * sizeof(W), c * sizeof(W));
        const uint64_t kept = search(buffer, c);
        // The kept count is relative to the chunk, so the words below the chunk are added. With
        // left = 1488, c = 1024 and kept = 10, the view keeps 474 words.
        if (kept > 0) return left - c + kept;
        left -= c;
        chunk = 2 * c;
    }
    return 0;
}

// Words of the chunk below its top words equal to v.
template <typename W>
uint64_t kept_below(const W* words, uint64_t c, W v) {
    return strip_top_words<W>(v, words, c);
}

}  // namespace

// Counts bits from position 0 to the highest set bit, at the cost of one far read. The top word
// must be non-zero for this to be exact. With 32-bit words, mag() = 5 and a top word of 1, the
// result is 4 * 32 + 1 = 129; it is negative for a number lying wholly below position 0.
template <typename W>
int64_t SwapFloat<W>::bit_length() const {
    if (L == 0) return 0;
    const W top = word(mag() - 1);
    const int64_t bits = 8 * static_cast<int64_t>(sizeof(W));
    return (mag() - 1) * bits + (bits - std::countl_zero(top));
}

template <typename W>
W SwapFloat<W>::word(int64_t p) const {
    if (p < exp || p >= mag()) return 0;
    W w = 0;
    data->load(&w, T + static_cast<uint64_t>(p - exp) * sizeof(W), sizeof(W));
    return w;
}

template <typename W>
void SwapFloat<W>::read_range(const ComputeContext& context, W* dst, int64_t a, uint64_t n) const {
    read_range(context.parallelizer, context.tasks, dst, a, n);
}

template <typename W>
void SwapFloat<W>::read_range(const SwapContext& context, W* dst, int64_t a, uint64_t n) const {
    read_range(context.parallelizer, context.tasks, dst, a, n);
}

// Fills dst with the words at positions a to a + n - 1. With exp = 3, mag() = 8, a = 1 and n = 10,
// dst[0, 2) and dst[7, 10) become zeros and five words are loaded at dst + 2. A null Parallelizer
// means one task on the calling thread.
template <typename W>
void SwapFloat<W>::read_range(Parallelizer* tasks_on, uint64_t task_count, W* dst, int64_t a, uint64_t n) const {
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = tasks_on != nullptr ? *tasks_on : sequential;
    const uint64_t tasks = tasks_on != nullptr ? std::max<uint64_t>(task_count, 1) : 1;
    const int64_t e = a + static_cast<int64_t>(n);
    // Ranges that miss the stored words must leave here. Further down, the fill lengths assume an
    // overlap: with a = 1, n = 2 and exp = 10, the lower fill would write 9 words into a room of
    // 2.
    if (L == 0 || e <= exp || a >= mag()) {
        par_fill_words<W>(dst, n, 0, parallelizer, tasks);
        return;
    }
    const int64_t lo = std::max(a, exp);
    const int64_t hi = std::min(e, mag());
    if (a < exp) par_fill_words<W>(dst, static_cast<uint64_t>(exp - a), 0, parallelizer, tasks);
    if (e > mag()) par_fill_words<W>(dst + (mag() - a), static_cast<uint64_t>(e - mag()), 0, parallelizer, tasks);
    data->load(dst + (lo - a), T + static_cast<uint64_t>(lo - exp) * sizeof(W),
               static_cast<uint64_t>(hi - lo) * sizeof(W));
}

// Orders by magnitude and ignores the sign. Comparing mag() first is valid only when both top
// words are non-zero. A result of 0 means that mag() and the top four words agree; words below
// those are not read.
template <typename W>
int SwapFloat<W>::compare(const SwapFloat& other) const {
    if (L == 0) return other.L == 0 ? 0 : -1;
    if (other.L == 0) return 1;
    if (mag() != other.mag()) return mag() > other.mag() ? 1 : -1;
    W a[4];
    W b[4];
    read_range(nullptr, 0, a, mag() - 4, 4);
    other.read_range(nullptr, 0, b, mag() - 4, 4);
    for (int i = 3; i >= 0; i--) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

template <typename W>
void SwapFloat<W>::check_normalization() const {
    if (L == 0) return;
    if (word(mag() - 1) == 0)
        throw_invalid_parameters("SwapFloat<wtype>::check_normalization()", "Top word is zero.");
}

// Lowers the length alone; exp and the byte offset belong to the bottom word and stay. A number of
// nothing but zeros becomes the empty one, with exp reset to 0.
template <typename W>
void SwapFloat<W>::strip_top_zeros(void* buffer, uint64_t bytes) {
    if (L == 0) return;
    const uint64_t m = strip_buffer_words<W>("SwapFloat::strip_top_zeros()", bytes);
    L = walk_down(*this, static_cast<W*>(buffer), m, [](const W* w, uint64_t c) { return kept_below<W>(w, c, 0); });
    if (L == 0) exp = 0;
}

template <typename W>
void SwapFloat<W>::strip_low_zeros(void* buffer, uint64_t bytes) {
    if (L == 0) return;
    const uint64_t m = strip_buffer_words<W>("SwapFloat::strip_low_zeros()", bytes);
    W* words = static_cast<W*>(buffer);
    uint64_t chunk = kFirstStripWords;
    while (L > 0) {
        const uint64_t c = std::min({m, chunk, L});
        data->load(words, T, c * sizeof(W));
        uint64_t i = 0;
        while (i < c && words[i] == 0) i++;
        // Length, exp and byte offset move together, so each remaining word keeps its position and
        // mag() does not change.
        L -= i;
        exp += static_cast<int64_t>(i);
        T += i * sizeof(W);
        if (i < c) return;
        chunk = 2 * c;
    }
}

// Keeps the top p + 2 words by moving the bounds, without touching far memory. With p = 4 and L =
// 10, the lowest 4 words go and exp rises by 4.
template <typename W>
void SwapFloat<W>::truncate(uint64_t p) {
    const uint64_t keep = p + 2;
    if (L <= keep) return;
    const uint64_t d = L - keep;
    exp += static_cast<int64_t>(d);
    T += d * sizeof(W);
    L = keep;
}

// Drops the words at positions limit and above. With exp = 2, L = 8 and limit = 6, four words
// stay. The cut can expose zeros at the new top, hence the strip after it; when limit is at or
// above mag(), nothing changes and the buffer is not used.
template <typename W>
void SwapFloat<W>::clip_top(void* buffer, uint64_t bytes, int64_t limit) {
    if (L == 0) return;
    if (exp >= limit) {
        L = 0;
        exp = 0;
        return;
    }
    if (limit < mag()) {
        L = static_cast<uint64_t>(limit - exp);
        strip_top_zeros(buffer, bytes);
    }
}

// Strips zeros from the bottom, then full words from the top, then zeros from the top. The order
// matters: from the bottom up, the words 0, 5, 0, full, full shrink to the single word 5, because
// removing the full words uncovers the zero beneath them.
template <typename W>
void SwapFloat<W>::normalize(void* buffer, uint64_t bytes) {
    if (L == 0) return;
    strip_low_zeros(buffer, bytes);
    const uint64_t m = strip_buffer_words<W>("SwapFloat::normalize()", bytes);
    const uint64_t kept =
        walk_down(*this, static_cast<W*>(buffer), m, [](const W* w, uint64_t c) { return kept_below<W>(w, c, kFullWord<W>); });
    // A number made only of full words keeps its lowest one instead of vanishing.
    L = kept == 0 ? 1 : kept;
    strip_top_zeros(buffer, bytes);
}

// Negates the stored words in place, modulo the word base to the power L; exp, L and sign are
// untouched. Low zeros stay, the first non-zero word is negated and the words above are inverted:
// the 32-bit words 0, 5, 1 become 0, 0xFFFFFFFB, 0xFFFFFFFE. A failed transfer leaves lower chunks
// already negated.
template <typename W>
void SwapFloat<W>::twos_complement(StatusNode* status, void* buffer, uint64_t bytes) {
    if (L == 0) return;
    const uint64_t c = strip_buffer_words<W>("SwapFloat::twos_complement()", bytes);
    const uint64_t chunks = (L + c - 1) / c;
    W* words = static_cast<W*>(buffer);
    // Lives outside the loop because the run of low zeros can span several chunks, so chunks must
    // be taken from the bottom up.
    bool negating = true;  // until the first non-zero word from the bottom
    for (uint64_t k = 0; k < chunks; k++) {
        StatusScope scope(status);
        std::string label = "(";
        label += std::to_string(k);
        label += " / ";
        label += std::to_string(chunks);
        label += ")";
        scope.push_text(ColorString{'G', std::move(label)});
        const uint64_t at = k * c;
        const uint64_t d = std::min(c, L - at);
        const uint64_t offset = T + at * sizeof(W);
        data->load(words, offset, d * sizeof(W));
        uint64_t i = 0;
        if (negating) {
            while (i < d && words[i] == 0) i++;
            if (i < d) {
                words[i] = static_cast<W>(W(0) - words[i]);
                i++;
                negating = false;
            }
        }
        if (!negating) not_words<W>(words + i, words + i, d - i);
        data->store(words, offset, d * sizeof(W));
    }
}

// Copies upward, loading each chunk before storing it. Within one far memory, an overlapping
// destination must therefore lie below the source, unless the whole copy fits one chunk; otherwise
// words not yet read would be overwritten.
template <typename W>
void swap_copy_words(StatusIteration* iteration, const SwapScanContext& context, FarLocation destination,
                     FarLocation source, uint64_t n) {
    if (n == 0) return;
    const uint64_t m = context.buffer == nullptr ? 0 : context.buffer_bytes / sizeof(W);
    if (m == 0) throw_buffer_too_small("", 0, 1);
    for (uint64_t done = 0; done < n;) {
        const uint64_t c = std::min(m, n - done);
        source.data->load(context.buffer, source.offset, c * sizeof(W));
        destination.data->store(context.buffer, destination.offset, c * sizeof(W));
        advance_iteration(iteration, c);
        source.offset += c * sizeof(W);
        destination.offset += c * sizeof(W);
        done += c;
    }
}

template <typename W>
double swap_top_to_double(const SwapFloat<W>& view, int64_t& magnitude) {
    magnitude = view.mag();
    if (view.L == 0) {
        magnitude = 0;
        return 0.0;
    }
    W top[6];
    const uint64_t kept = std::min<uint64_t>(view.L, 6);
    view.data->load(top, view.T + (view.L - kept) * sizeof(W), kept * sizeof(W));
    BigFloat<W> x{};
    x.words = x.buffer = top;
    x.capacity = 6;
    x.length = kept;
    // The lowest kept word must retain its position. With mag() = 7 and L = 10, six words are kept
    // and the exponent is 1.
    x.exponent = view.mag() - static_cast<int64_t>(kept);
    x.sign = view.sign;
    return x.to_double(magnitude);
}

namespace {

constexpr double kTwo63 = 0x1p63;

// The integer of a rounded double in [-2^63, 2^63], modulo 2^64.
uint64_t wrapped_integer(double r) {
    // Converting 2^63 to a signed integer is undefined, as is converting a negative double to an
    // unsigned one, so each range takes its own route. A value of -1 becomes 2^64 - 1.
    if (r >= kTwo63) return static_cast<uint64_t>(r);
    return static_cast<uint64_t>(static_cast<int64_t>(r));
}

std::string log10_text(int64_t value) { return to_string_commas_signed(value); }

}  // namespace

void format_digits_from_log(std::string& text, const DoubleDouble& log_e) {
    static const DoubleDouble log10_e = parse_dd_decimal("0.43429448190325182765112891891660508229439700580367");
    const DoubleDouble y = dd_mul(log_e, log10_e);
    const double f = y.hi;
    const double e = y.lo;
    // Both halves decide at the limits: a high half of exactly 2^63 still fits when the low half
    // is -1 or less, since the sum is then at most 2^63 - 1.
    if (f < -kTwo63 || (f == -kTwo63 && e < 0)) {
        text = "< -2^63";
        return;
    }
    if (f > kTwo63 || (f == kTwo63 && e > -1)) {
        text = ">= 2^63";
        return;
    }
    // The high half alone may not fit a signed word, so the sum is taken modulo 2^64. With halves
    // 2^63 and -3, it wraps to 2^63 - 3, which the cast then reads correctly.
    const uint64_t sum = wrapped_integer(std::rint(f)) + wrapped_integer(std::rint(e));
    text = log10_text(static_cast<int64_t>(sum));
}

void format_digits_from_log_double(std::string& text, double log_e) {
    const double x = log_e * 0.4342944819032518;
    if (x < -kTwo63) {
        text = "< -2^63";
    } else if (x >= kTwo63) {
        // Doubles just below 2^63 are already integers, so rounding a value that passes this test
        // cannot push it out of range.
        text = ">= 2^63";
    } else {
        text = log10_text(static_cast<int64_t>(std::rint(x)));
    }
}

// The template bodies are in this source file, so a new member or word type must be added here to
// be linkable from elsewhere.
#define KVP_SWAP_FLOAT_INSTANTIATE(W)                                                                           \
    template int64_t SwapFloat<W>::bit_length() const;                                                        \
    template W SwapFloat<W>::word(int64_t) const;                                                             \
    template void SwapFloat<W>::read_range(const ComputeContext&, W*, int64_t, uint64_t) const;               \
    template void SwapFloat<W>::read_range(const SwapContext&, W*, int64_t, uint64_t) const;                  \
    template void SwapFloat<W>::read_range(Parallelizer*, uint64_t, W*, int64_t, uint64_t) const;             \
    template int SwapFloat<W>::compare(const SwapFloat<W>&) const;                                            \
    template void SwapFloat<W>::check_normalization() const;                                                  \
    template void SwapFloat<W>::strip_top_zeros(void*, uint64_t);                                             \
    template void SwapFloat<W>::strip_low_zeros(void*, uint64_t);                                             \
    template void SwapFloat<W>::truncate(uint64_t);                                                           \
    template void SwapFloat<W>::clip_top(void*, uint64_t, int64_t);                                           \
    template void SwapFloat<W>::normalize(void*, uint64_t);                                                   \
    template void SwapFloat<W>::twos_complement(StatusNode*, void*, uint64_t);                                \
    template void swap_copy_words<W>(StatusIteration*, const SwapScanContext&, FarLocation, FarLocation,     \
                                     uint64_t);                                                               \
    template double swap_top_to_double<W>(const SwapFloat<W>&, int64_t&);

KVP_SWAP_FLOAT_INSTANTIATE(uint32_t)
KVP_SWAP_FLOAT_INSTANTIATE(uint64_t)

#undef KVP_SWAP_FLOAT_INSTANTIATE

}  // namespace kvp
