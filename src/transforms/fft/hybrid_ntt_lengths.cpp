/*
 * Turns a product size into a transform shape and the memory its tasks need. The first row whose
 * capacity covers the size gives levels and root step, from which of_row derives the element,
 * stride and piece lengths; the context then adds the element product plan and the scratch per
 * task. The classes at the end use a row only for its sizes and hand the multiplication to a
 * BasecaseKaratsubaMultiplier.
 */
#include "transforms/fft/hybrid_ntt_lengths.h"

#include <algorithm>

#include "core/assertion.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "multiply/bkt_algorithm.h"

namespace kvp {

// Each row is {levels, root_step}. Rows must stay in increasing capacity, since find_row searches
// them by bisection, and the array length must match the list, or zero rows would fill the end.
const std::array<HybridNttRow, 350> hybrid_ntt_primary_rows = {{
    {4, 32}, {4, 64}, {4, 96}, {5, 32}, {4, 128}, {4, 160}, {4, 320}, {4, 384}, {4, 512}, {4, 576}, {4, 640}, {4, 768},
    {4, 896}, {4, 1024}, {4, 1152}, {4, 1216}, {5, 320}, {4, 1344}, {4, 1536}, {4, 1728}, {4, 1792}, {4, 2048},
    {4, 2176}, {4, 2304}, {4, 2432}, {4, 2560}, {4, 2880}, {4, 3040}, {4, 3072}, {4, 3456}, {4, 3648}, {4, 4096},
    {4, 4352}, {4, 4608}, {4, 4864}, {4, 5120}, {4, 5760}, {4, 6144}, {4, 6528}, {4, 6912}, {4, 7168}, {5, 1824},
    {4, 7680}, {4, 8192}, {4, 8704}, {4, 9216}, {5, 2432}, {4, 10240}, {4, 10880}, {5, 2880}, {4, 11520}, {4, 12288},
    {4, 13056}, {5, 3456}, {4, 14336}, {4, 15360}, {4, 16384}, {4, 17408}, {5, 4608}, {4, 19200}, {4, 20480},
    {4, 21760}, {4, 23040}, {4, 24576}, {4, 26112}, {6, 1728}, {4, 28672}, {4, 30720}, {4, 32768}, {4, 34816},
    {6, 2304}, {4, 38400}, {4, 40960}, {4, 43520}, {4, 46080}, {4, 49152}, {4, 52224}, {7, 864}, {5, 14336}, {4, 57344},
    {4, 61440}, {4, 65536}, {5, 17408}, {7, 1152}, {5, 19200}, {4, 76800}, {5, 20480}, {4, 81920}, {5, 21760},
    {4, 92160}, {4, 98304}, {5, 26112}, {6, 6656}, {5, 26624}, {4, 106496}, {8, 432}, {6, 7168}, {5, 28672},
    {4, 114688}, {4, 122880}, {5, 32768}, {4, 131072}, {6, 8704}, {8, 576}, {6, 9600}, {5, 38400}, {6, 10240},
    {5, 40960}, {6, 10880}, {5, 46080}, {5, 49152}, {6, 13056}, {7, 3328}, {6, 13312}, {5, 53248}, {7, 3584},
    {6, 14336}, {5, 57344}, {7, 3840}, {6, 15360}, {5, 61440}, {7, 4096}, {5, 65536}, {7, 4352}, {7, 4480}, {9, 288},
    {7, 4800}, {6, 19200}, {7, 5120}, {6, 20480}, {7, 5440}, {6, 23040}, {6, 24576}, {7, 6528}, {8, 1664}, {7, 6656},
    {6, 26624}, {8, 1792}, {7, 7168}, {6, 28672}, {8, 1920}, {7, 7680}, {6, 30720}, {8, 2048}, {7, 8192}, {6, 32768},
    {8, 2176}, {8, 2240}, {7, 8960}, {10, 144}, {7, 9600}, {8, 2560}, {7, 10240}, {8, 2720}, {7, 11520}, {7, 12288},
    {8, 3264}, {8, 3328}, {7, 13312}, {9, 896}, {8, 3584}, {7, 14336}, {8, 3840}, {7, 15360}, {8, 4096}, {7, 16384},
    {9, 1088}, {9, 1120}, {8, 4480}, {11, 72}, {8, 4800}, {9, 1280}, {8, 5120}, {9, 1360}, {8, 5760}, {8, 6144},
    {9, 1632}, {9, 1664}, {8, 6656}, {10, 448}, {9, 1792}, {8, 7168}, {9, 1920}, {8, 7680}, {10, 512}, {9, 2048},
    {8, 8192}, {10, 544}, {10, 560}, {9, 2240}, {12, 36}, {9, 2400}, {10, 640}, {9, 2560}, {10, 680}, {9, 2880},
    {11, 192}, {9, 3072}, {10, 816}, {11, 208}, {10, 832}, {9, 3328}, {11, 224}, {10, 896}, {9, 3584}, {10, 960},
    {9, 3840}, {11, 256}, {10, 1024}, {9, 4096}, {11, 272}, {11, 280}, {10, 1120}, {13, 18}, {10, 1200}, {11, 320},
    {10, 1280}, {11, 340}, {10, 1440}, {11, 384}, {10, 1536}, {11, 408}, {12, 104}, {11, 416}, {10, 1664}, {12, 112},
    {11, 448}, {10, 1792}, {11, 480}, {10, 1920}, {12, 128}, {11, 512}, {10, 2048}, {12, 136}, {12, 140}, {11, 560},
    {14, 9}, {11, 600}, {12, 160}, {11, 640}, {12, 170}, {11, 720}, {11, 768}, {12, 204}, {13, 52}, {12, 208},
    {11, 832}, {13, 56}, {12, 224}, {11, 896}, {13, 64}, {12, 256}, {11, 1024}, {13, 68}, {12, 280}, {12, 300},
    {13, 80}, {12, 320}, {13, 85}, {12, 360}, {12, 384}, {13, 102}, {14, 26}, {13, 104}, {12, 416}, {14, 28}, {13, 112},
    {12, 448}, {13, 120}, {12, 480}, {14, 32}, {13, 128}, {12, 512}, {14, 34}, {13, 140}, {13, 150}, {14, 40},
    {13, 160}, {14, 42}, {13, 168}, {13, 180}, {14, 48}, {13, 192}, {14, 51}, {14, 52}, {13, 208}, {15, 14}, {14, 56},
    {13, 224}, {14, 60}, {15, 16}, {14, 64}, {13, 256}, {15, 17}, {14, 70}, {13, 280}, {14, 75}, {15, 20}, {14, 80},
    {14, 84}, {14, 90}, {15, 24}, {14, 96}, {15, 26}, {14, 104}, {16, 7}, {14, 112}, {15, 30}, {16, 8}, {15, 32},
    {14, 128}, {14, 130}, {15, 35}, {14, 140}, {15, 36}, {15, 40}, {15, 42}, {15, 45}, {16, 12}, {15, 48}, {15, 52},
    {16, 14}, {15, 56}, {16, 15}, {15, 60}, {16, 16}, {15, 64}, {15, 65}, {15, 70}, {16, 18}, {16, 20}, {16, 21},
    {16, 24}, {16, 26}, {16, 28}, {17, 8}, {16, 32}, {16, 35}, {17, 9}, {17, 10}, {17, 12}, {17, 13}, {17, 14}, {18, 4},
    {17, 16}, {18, 5}, {18, 6}, {18, 7}, {19, 2}, {18, 8},
}};

// The same order rule holds here. set_size reaches this table only when n exceeds the whole
// primary table, but hybrid_ntt_max_element_bits walks it from its first row.
const std::array<HybridNttRow, 189> hybrid_ntt_secondary_rows = {{
    {8, 2}, {9, 1}, {8, 4}, {8, 6}, {9, 2}, {8, 8}, {8, 10}, {9, 3}, {10, 1}, {9, 4}, {9, 5}, {10, 2}, {9, 9}, {9, 10},
    {9, 11}, {9, 12}, {9, 13}, {9, 14}, {11, 1}, {9, 15}, {10, 5}, {10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10},
    {10, 11}, {11, 3}, {10, 12}, {10, 13}, {10, 14}, {10, 15}, {11, 4}, {11, 5}, {11, 6}, {11, 7}, {12, 2}, {11, 8},
    {11, 9}, {11, 10}, {11, 11}, {12, 3}, {11, 12}, {11, 13}, {11, 14}, {11, 15}, {13, 1}, {12, 4}, {12, 5}, {12, 6},
    {12, 7}, {13, 2}, {12, 8}, {12, 9}, {12, 10}, {12, 11}, {13, 3}, {12, 12}, {12, 13}, {12, 14}, {12, 15}, {14, 1},
    {13, 4}, {13, 5}, {13, 6}, {13, 7}, {14, 2}, {13, 8}, {13, 9}, {13, 10}, {13, 11}, {14, 3}, {13, 12}, {13, 13},
    {13, 14}, {13, 15}, {15, 1}, {14, 4}, {14, 5}, {14, 6}, {14, 7}, {15, 2}, {14, 8}, {14, 9}, {14, 10}, {14, 11},
    {15, 3}, {14, 12}, {14, 13}, {14, 14}, {14, 15}, {16, 1}, {15, 4}, {15, 5}, {15, 6}, {15, 7}, {16, 2}, {15, 8},
    {15, 9}, {15, 10}, {15, 11}, {16, 3}, {15, 12}, {15, 13}, {15, 14}, {15, 15}, {17, 1}, {16, 4}, {16, 5}, {16, 6},
    {16, 7}, {17, 2}, {16, 8}, {16, 9}, {16, 10}, {16, 11}, {17, 3}, {16, 12}, {16, 13}, {16, 14}, {16, 15}, {18, 1},
    {17, 4}, {17, 5}, {17, 6}, {17, 7}, {18, 2}, {17, 8}, {17, 9}, {17, 10}, {17, 11}, {18, 3}, {17, 12}, {17, 13},
    {17, 14}, {17, 15}, {19, 1}, {18, 4}, {18, 5}, {18, 6}, {18, 7}, {19, 2}, {18, 8}, {18, 9}, {18, 10}, {18, 11},
    {19, 3}, {18, 12}, {18, 13}, {18, 14}, {18, 15}, {20, 1}, {19, 4}, {19, 5}, {19, 6}, {19, 7}, {20, 2}, {19, 9},
    {19, 10}, {19, 11}, {20, 3}, {19, 12}, {19, 13}, {19, 14}, {19, 15}, {21, 1}, {20, 5}, {20, 6}, {20, 7}, {20, 9},
    {20, 10}, {20, 11}, {21, 3}, {20, 12}, {20, 13}, {20, 14}, {20, 15}, {21, 5}, {21, 6}, {21, 7}, {21, 9}, {21, 10},
    {21, 11}, {22, 3}, {21, 12}, {21, 13}, {21, 14}, {21, 15}, {22, 5},
}};

// Finds the first row with capacity of at least n; an exact fit counts. Only levels and root_step
// are set, and on false params is unchanged.
bool HybridNttParams::find_row(HybridNttParams& params, uint64_t n, std::span<const HybridNttRow> rows) {
    const auto row = std::partition_point(rows.begin(), rows.end(), [n](const HybridNttRow& r) {
        return hybrid_ntt_row_capacity(r) < n;
    });
    if (row == rows.end()) return false;
    params.levels = row->levels;
    params.root_step = row->root_step;
    return true;
}

// For {4, 96}, l = 1536: elements of 12 words, stride 13, pieces of 5 words, and a capacity of 5 *
// 32 * 16 = 2560 bits.
HybridNttParams HybridNttParams::of_row(const HybridNttRow& row) {
    HybridNttParams p;
    p.levels = row.levels;
    p.root_step = row.root_step;
    const uint64_t l = uint64_t(row.root_step) << row.levels;
    p.element_words = l / 128;
    // The extra word holds the top of a residue modulo 2^(32e) + 1, which can be 2^(32e) itself.
    p.element_stride = l / 128 + 1;
    // A piece is one word short of half an element, so a sum of piece products cannot wrap: with
    // 5-word pieces, 16 products of 320 bits need at most 324 of the 384 bits. l must be at least
    // 512, as 256 gives an empty piece and less underflows.
    p.piece_words = l / 256 - 1;
    p.capacity_bits = p.piece_words * 32 << row.levels;
    return p;
}

void HybridNttParams::set_size(HybridNttParams& params, uint64_t n) {
    // The secondary search runs only if the primary one fails. If both fail, this raises with n
    // before params is changed.
    if (!find_row(params, n, hybrid_ntt_primary_rows) && !find_row(params, n, hybrid_ntt_secondary_rows))
        throw_limit_exceeded("", "", 0, n);
    params = of_row({params.levels, params.root_step});
}

uint64_t hybrid_ntt_max_element_bits(uint64_t n) {
    uint64_t largest = 0;
    for (std::span<const HybridNttRow> rows : {std::span<const HybridNttRow>(hybrid_ntt_primary_rows),
                                               std::span<const HybridNttRow>(hybrid_ntt_secondary_rows)}) {
        for (const HybridNttRow& row : rows) {
            // The maximum is taken before the stop test so that the covering row counts too. For n
            // = 3000 the primary rows give 4, 8, 12 and 8 words and the secondary table stops at
            // 4, so the result is 12 * 32 = 384 bits. An n beyond a table just scans all of it.
            largest = std::max(largest, 32 * ((uint64_t(row.root_step) << row.levels) / 128));
            if (hybrid_ntt_row_capacity(row) >= n) break;
        }
    }
    return largest;
}

HybridNttContext HybridNttContext::init(uint64_t e, TransformTableSet* tables) {
    HybridNttContext c;
    c.element_words = e;
    c.element_stride = e + 1;
    c.plan = FloatFftPlan::init(e, tables);
    // The scratch must hold the two spare elements of a leaf, 8 * e + 8 bytes, as well as one
    // element product, so the larger need wins. Rounding to 64 keeps the slices of neighbouring
    // tasks at multiples of 64 bytes from the first.
    c.task_scratch_bytes = round_up_64(std::max(8 * e + 64, FloatFftPlan::scratch_bytes(e)));
    return c;
}

// Chooses the levels of the column transforms, at most half of a, so that one column and two
// spares fit the budget. With a = 16 and s = 8193, 5 levels take 1114248 bytes and 6 would take
// 2162952, so it returns 5.
uint32_t HybridNttContext::split_levels(const HybridNttContext& context, uint32_t a) {
    // Elements of the column transforms and two spares, in bytes.
    constexpr uint64_t cache_budget = 2097151;
    if (a < 4) invalid_function_parameters();
    if (a / 2 == 2) return 2;
    const uint64_t s = context.element_stride;
    // 40 * s is the size in bytes of the 8 elements and two spares of a 3-level column; if even
    // that is too large, 2 levels remain.
    if (40 * s > cache_budget) return 2;
    // Here a is at least 6, so a / 2 is at least 3 and the equality test is sure to end the loop.
    // Each turn tests the size for i + 1 before moving to it.
    uint32_t i = 3;
    while (i != a / 2 && ((s << (i + 1)) + 2 * s) * 4 <= cache_budget) i++;
    return i;
}

// ---------------------------------------------------------------------------
// The old names

uint64_t hybrid_ntt_row_bits(const HybridNttRow& row) { return hybrid_ntt_row_capacity(row); }

uint64_t hybrid_ntt_row_size(const HybridNttRow& row) { return (uint64_t(row.root_step) << row.levels) / 128; }

const HybridNttLengthTables& hybrid_ntt_length_tables() {
    static const HybridNttLengthTables tables{hybrid_ntt_primary_rows, hybrid_ntt_secondary_rows};
    return tables;
}

namespace {

// Rounds up to 64-bit words with a floor of 2, so 2560 bits give 40 words and 0 bits still give 2.
uint64_t product_words(uint64_t product_bits) { return std::max<uint64_t>((product_bits + 63) / 64, 2); }

}  // namespace

void HybridNttSize::init(uint64_t t, uint64_t product_bits) {
    size = t;
    bits = product_bits;
    spectrum_bytes = bkt_figures<uint64_t>(product_words(product_bits)).spectrum_bytes;
}

// The transform size is ignored; the figure depends on the product's bits alone.
uint64_t HybridNttSize::memory(uint64_t, uint64_t product_bits) {
    return bkt_figures<uint64_t>(product_words(product_bits)).work_bytes;
}

HybridNttMultiplier::HybridNttMultiplier(const HybridNttRow& row) {
    const uint64_t t = hybrid_ntt_row_size(row);
    const uint64_t bits = hybrid_ntt_row_bits(row);
    size_.init(t, bits);
    const uint64_t memory = HybridNttSize::memory(t, bits);
    // For {4, 96} the first term is 8 * 12 + 64 = 160 bytes, a lower bound for when the product's
    // own work area is smaller.
    work_bytes_ = round_up_64(std::max<uint64_t>(8 * t + 64, memory));
    split_ = row.levels;
    auto inner = std::make_unique<BasecaseKaratsubaMultiplier<uint64_t>>(product_words(bits));
    // The inner multiplier gets the enlarged figure so that both report the same work size. This
    // has to precede the move, which leaves inner empty.
    inner->work_bytes = work_bytes_;
    multiplier_ = std::move(inner);
}

HybridNttMultiplier::~HybridNttMultiplier() = default;

}  // namespace kvp
