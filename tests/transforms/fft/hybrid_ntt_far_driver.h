// A small out-of-core Hybrid NTT for tests: spectra in far memory, one
// block at a time in memory through the engine. The transform of k levels
// is 2^a rows of C = 2^(k − a) columns (element i·C + col at far position
// i·C + col): the forward's column blocks from the operand's pieces, the rows
// (forward, element products, inverse) some rows at a time, the inverse's
// column blocks in increasing order with one tail buffer per row, then each
// row's last tail added where the next row starts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "farmemory/far_memory.h"
#include "transforms/fft/hybrid_ntt_lengths.h"
#include "transforms/fft/hybrid_ntt_swap.h"

namespace kvp::test {

// 64-byte aligned 32-bit words, zeroed.
class AlignedWords {
public:
    explicit AlignedWords(uint64_t words) : store_(words + 16, 0) {
        auto p = reinterpret_cast<uintptr_t>(store_.data());
        data_ = reinterpret_cast<uint32_t*>((p + 63) & ~uintptr_t(63));
    }
    uint32_t* data() { return data_; }

private:
    std::vector<uint32_t> store_;
    uint32_t* data_;
};

class HntFarDriver {
public:
    // a column levels, blocks of n columns (n divides 2^(k − a)), the rows
    // r at a time; the engine splits over 2^depth tasks of `par` (in order
    // without one) and multiplies elements through `tables`' FFT blocks (none
    // for elements of up to 23 words).
    HntFarDriver(const HybridNttParams& params, uint32_t a, uint64_t n, uint64_t r, uint32_t depth,
                 Parallelizer* par, TransformTableSet* tables = nullptr)
        : p_(params), a_(a), n_(n), r_(r), par_(par) {
        engine_.context = HybridNttContext::init(p_.element_words, tables);
        engine_.piece_words = p_.piece_words;
        engine_.depth = depth;
        columns_ = uint64_t(1) << (p_.levels - a_);
        scratch_words_ = (engine_.context.task_scratch_bytes << depth) / 4;
    }

    uint64_t element_bytes() const { return 4 * p_.element_stride; }
    uint64_t spectrum_bytes() const { return element_bytes() << p_.levels; }

    // The column transforms of the operand's `length` words (at byte 0 of
    // `source`) into `spectrum`.
    void forward(FarMemory& spectrum, FarMemory& source, uint64_t length) {
        const uint64_t M = p_.piece_words, rows = uint64_t(1) << a_;
        AlignedWords words(M * n_ * rows), data(p_.element_stride * n_ * rows), scratch(scratch_words_);
        for (uint64_t d = 0; d < columns_; d += n_) {
            for (uint64_t i = 0; i < rows; i++) {
                // The n pieces of row i: words from (i·C + d)·M, cut at length.
                const uint64_t from = (i * columns_ + d) * M;
                uint32_t* place = words.data() + i * n_ * M;
                const uint64_t have = from >= length ? 0 : std::min(n_ * M, length - from);
                std::fill_n(place, n_ * M, 0u);
                if (have != 0) source.load(place, 4 * from, 4 * have);
            }
            engine_.forward_columns_input(a_, n_, words.data(), data.data(), p_.levels, d, scratch.data(), par_);
            move_block(spectrum, data.data(), d, true);
        }
    }

    // The rows of `spectrum` squared in place.
    void square_rows(FarMemory& spectrum) { rows_pass(spectrum, nullptr); }
    // The rows of p multiplied by those of q into p.
    void multiply_rows(FarMemory& p, FarMemory& q) { rows_pass(p, &q); }

    // The inverse column blocks into product words [0, end) of `out` (which
    // the driver clears); returns the coefficient flag.
    uint32_t inverse(FarMemory& spectrum, uint32_t* out, uint64_t end) {
        const uint64_t M = p_.piece_words, rows = uint64_t(1) << a_, T = p_.element_words - M;
        AlignedWords block(M * n_ * rows), data(p_.element_stride * n_ * rows), scratch(scratch_words_);
        std::vector<std::vector<uint32_t>> tails(rows, std::vector<uint32_t>(p_.element_stride, 0));
        std::vector<uint32_t*> tail_ptrs;
        for (auto& t : tails) tail_ptrs.push_back(t.data());
        HybridNttSwapOutput output;
        output.start = 0;
        output.end = end;
        output.piece_words = M;
        output.levels = p_.levels;
        output.element_words = p_.element_words;
        output.element_stride = p_.element_stride;
        output.tails = tail_ptrs.data();
        std::fill_n(out, end, 0u);
        uint32_t flag = 0;
        for (uint64_t d = 0; d < columns_; d += n_) {
            move_block(spectrum, data.data(), d, false);
            flag |= engine_.inverse_columns_output(a_, n_, block.data(), data.data(), p_.levels, d, scratch.data(),
                                                   par_, output);
            for (uint64_t i = 0; i < rows; i++) {
                const uint64_t from = (i * columns_ + d) * M;
                if (from >= end) continue;
                std::copy_n(block.data() + i * n_ * M, std::min(n_ * M, end - from), out + from);
            }
        }
        for (uint64_t i = 0; i < rows; i++) add_at(out, end, (i + 1) * columns_ * M, tails[i].data(), T);
        return flag;
    }

private:
    // Block d's rows between far memory and `data` (row-major, n per row).
    void move_block(FarMemory& spectrum, uint32_t* data, uint64_t d, bool store) {
        const uint64_t eb = element_bytes();
        for (uint64_t i = 0; i < (uint64_t(1) << a_); i++) {
            uint32_t* place = data + i * n_ * p_.element_stride;
            const uint64_t at = (i * columns_ + d) * eb;
            if (store) {
                spectrum.store(place, at, n_ * eb);
            } else {
                spectrum.load(place, at, n_ * eb);
            }
        }
    }

    void rows_pass(FarMemory& p, FarMemory* q) {
        const uint64_t rows = uint64_t(1) << a_, bytes = r_ * columns_ * element_bytes();
        AlignedWords P(bytes / 4), Q(bytes / 4), scratch(scratch_words_);
        const uint32_t levels = p_.levels - a_;
        for (uint64_t i = 0; i < rows; i += r_) {
            const uint64_t at = i * columns_ * element_bytes();
            p.load(P.data(), at, bytes);
            if (q == nullptr) {
                engine_.square(levels, r_, P.data(), par_, scratch.data());
            } else {
                q->load(Q.data(), at, bytes);
                engine_.multiply(levels, r_, P.data(), Q.data(), par_, scratch.data());
            }
            p.store(P.data(), at, bytes);
        }
    }

    // out[at ..) += the T words of tail, the carry rippling up to end.
    static void add_at(uint32_t* out, uint64_t end, uint64_t at, const uint32_t* tail, uint64_t T) {
        uint64_t carry = 0;
        for (uint64_t i = 0; at + i < end && (i < T || carry != 0); i++) {
            const uint64_t s = uint64_t(out[at + i]) + (i < T ? tail[i] : 0) + carry;
            out[at + i] = uint32_t(s);
            carry = s >> 32;
        }
    }

    HybridNttParams p_;
    uint32_t a_;
    uint64_t n_, r_;
    Parallelizer* par_;
    HybridNttSwapEngine engine_;
    uint64_t columns_ = 0;
    uint64_t scratch_words_ = 0;
};

}  // namespace kvp::test
