/*
 * Builds the kept spectra by repeated squaring. The first power is made by word multiplications in
 * a vector, copied to the front of the workspace and replaced there by its square level after
 * level, so one area serves all levels while the spectra pile up in the table. The records in
 * `uses` point into that table, which therefore has to outlive them. A residue is squared
 * alongside the words and compared once, after the last squaring. Both constructors set up the
 * plan's levels first, since make_tables works from them.
 */
#include "digits/radix/ready_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "numbers/word_digits.h"
#include "core/sizes.h"
#include <optional>
#include "numbers/residue.h"
#include "numbers/word_kernels.h"
#include "digits/radix/progress_section.h"
#include "platform/aligned_malloc.h"

namespace kvp {

namespace {

// An exact power: words, zero low words moved into the exponent, residue.
template <typename W>
struct Power {
    W* words = nullptr;
    uint64_t length = 0;
    int64_t exponent = 0;
    uint64_t residue = 0;

    // Zero top words go first, so the scan from below meets a non-zero word unless the power is
    // empty. The words slide down to `words` rather than the pointer moving up, because
    // make_tables expects each root at the very front of its workspace. The residue is that of the
    // full value and stays as it is. For example, {0, 0, 5, 0} with exponent 3 becomes {5} with
    // exponent 5.
    void trim() {
        while (length > 0 && words[length - 1] == 0) length--;
        uint64_t low = 0;
        while (low < length && words[low] == 0) low++;
        if (low > 0) {
            std::memmove(words, words + low, (length - low) * sizeof(W));
            length -= low;
            exponent += static_cast<int64_t>(low);
        }
    }
};

// The lower levels are planned for the few tasks that convert their blocks,
// but the table squares them one after another on all the build's tasks: a
// level planned for fewer gets a multiplier of its own for the build, when
// its spectrum is the planned one's and its work area fits.
template <typename W>
struct BuildMultiplier {
    MultiplierBuffer buffer;
    SizedMultiplier* multiplier = nullptr;

    BuildMultiplier(const RadixPowerLevel& level, uint64_t tasks, const SizedMultiplier& planned,
                    const SizedMultiplier& user, uint64_t room) {
        if (tasks <= static_cast<uint64_t>(level.tasks)) return;
        multiplier = AlgorithmTable::build_multiplier<W>(&buffer, static_cast<uint64_t>(level.multiplier_words), tasks);
        // The records hand the spectrum to `user`, which has to read what this multiplier writes.
        // On a mismatch the object ends here, and the null pointer sends make_tables back to
        // `planned`.
        if (multiplier->spectrum_bytes == planned.spectrum_bytes && multiplier->same_parameters(user) &&
            round_up_64(multiplier->work_bytes) <= room)
            return;
        multiplier->~SizedMultiplier();
        multiplier = nullptr;
    }
    ~BuildMultiplier() {
        if (multiplier != nullptr) multiplier->~SizedMultiplier();
    }
    // A copy would end the same multiplier twice.
    BuildMultiplier(const BuildMultiplier&) = delete;
    BuildMultiplier& operator=(const BuildMultiplier&) = delete;
};

}  // namespace

template <typename W>
ReadyTableB<W>::ReadyTableB(StatusNode* sink, const TransformContext& context, const ConvertPlan<W>& stored,
                            AlignedBufferC table, AlignedBufferC scratch) {
    init_from(stored);
    make_tables(sink, context, table, scratch);
}

template <typename W>
ReadyTableB<W>::ReadyTableB(StatusNode* sink, const TransformContext& context, const ConvertPlan<W>& stored) {
    init_from(stored);
    const uint64_t table_bytes = round_up_64(this->held);
    const uint64_t scratch_bytes = round_up_64(this->peak);
    // A size of zero still allocates 64 bytes, while the views below keep the real sizes.
    owned_table_ = aligned_malloc(std::max<uint64_t>(table_bytes, 64), 64);
    void* scratch = aligned_malloc(std::max<uint64_t>(scratch_bytes, 64), 64);
    // The destructor does not run for a constructor that throws, so both blocks are released here
    // before the exception goes on.
    try {
        make_tables(sink, context, AlignedBufferC::over(owned_table_, table_bytes), AlignedBufferC::over(scratch, scratch_bytes));
    } catch (...) {
        aligned_free(scratch);
        aligned_free(owned_table_);
        owned_table_ = nullptr;
        throw;
    }
    aligned_free(scratch);
}

template <typename W>
ReadyTableB<W>::~ReadyTableB() {
    // The records point into the table block, so they go before it does.
    this->uses.clear();
    if (owned_table_ != nullptr) aligned_free_or_exit(owned_table_);
}

template <typename W>
void ReadyTableB<W>::init_from(const ConvertPlan<W>& stored) {
    this->init(stored.radix, stored.w0, stored.level_count, stored.top_tasks());
}

template <typename W>
void ReadyTableB<W>::make_tables(StatusNode* sink, const TransformContext& context, AlignedBufferC table,
                                 AlignedBufferC workspace) {
    this->uses.clear();
    const uint32_t levels = static_cast<uint32_t>(this->levels.size());
    if (levels == 0) return;
    const ProgressSection squaring(sink, {ColorString{'w', "Squaring...    "}});

    // P0 = radix^w0 with its residue taken from the radix alone.
    std::vector<W> first(this->w0 + 1, 0);
    uint64_t n = 1;
    first[0] = this->radix;
    uint64_t residue = residue_fold(static_cast<uint64_t>(this->radix));
    const uint64_t radix_residue = residue;
    // Runs w0 - 1 times. Each step adds at most one word, so n stays within w0 and the vector is
    // long enough. With radix 10^9, w0 = 8 and 32-bit words the power ends in 72 zero bits, and
    // trim then moves two words into the exponent.
    for (uint64_t i = 1; i < this->w0; i++) {
        const W carry = mul_uW_carry_inplace<W>(first.data(), n, this->radix, 0);
        if (carry != 0) first[n++] = carry;
        residue_mul(residue, radix_residue);
    }
    Power<W> P{first.data(), n, 0, residue};
    P.trim();
    {
        AlignedBufferC front = workspace;
        AlignedBufferC room = front.template spawn_words<W>(round_up_lines<W>(P.length));
        std::memcpy(room.data, P.words, P.length * sizeof(W));
        P.words = room.template words<W>();
    }

    for (uint32_t i = 0; i < levels; i++) {
        const bool last = i + 1 == levels;
        const ProgressSection item(sink, {to_string_paren('Y', digits_in_words<W>(static_cast<int64_t>(P.length)))}, true);
        SizedMultiplier& planned = this->table_multiplier(i);
        SizedMultiplier& user = this->conversion_multiplier(i);
        if (!planned.same_parameters(user) && &planned != &user)
            throw_invalid_parameters("PowerTransform::replace()", "Transforms are incompatible.");
        // The square overwrites its root at the front of the workspace: the
        // root is transformed before any product word is written.
        AlignedBufferC carve = workspace;
        // The last level squares nothing and reserves just the root's own words, which keeps the
        // areas carved after it off the root.
        AlignedBufferC square =
            carve.template spawn_words<W>(last ? round_up_lines<W>(P.length) : round_up_lines<W>(2 * P.length));
        AlignedBufferC spectrum = carve.spawn(round_up_64(planned.spectrum_bytes));
        const BuildMultiplier<W> wide(this->powers->level(i), context.tasks, planned, user, carve.bytes);
        SizedMultiplier& maker = wide.multiplier != nullptr ? *wide.multiplier : planned;
        AlignedBufferC work = carve.spawn(round_up_64(maker.work_bytes));
        // Both possible makers have the same spectrum size, so the table's layout does not depend
        // on the build's task count.
        AlignedBufferC kept = table.spawn(round_up_64(maker.spectrum_bytes));
        ConvertLevelTransform record{&user, kept.data, P.length, P.exponent};
        if (last) {
            if (P.length > 0) maker.forward(context, work.data, kept.data, P.words, P.length);
            this->uses.push_back(record);
            break;
        }
        W* out = square.template words<W>();
        maker.sqr_rx_xf(context, work.data, out, 0, 2 * P.length, spectrum.data, P.words, P.length,
                        kept.data);
        this->uses.push_back(record);
        // Squaring a B^e, with B the word base, gives a^2 B^(2e): the exponent doubles, and the
        // residue is multiplied by itself below.
        Power<W> next{out, 2 * P.length, 2 * P.exponent, P.residue};
        residue_mul(next.residue, P.residue);
        next.trim();
        P = next;
        // With 4 levels the squarings happen at i = 0, 1 and 2, and the check at i = 2. A single
        // level has neither.
        if (i + 2 == levels) {
            // The last square: its words against the residue it carries.
            uint64_t h = hash_words_parallel(0, P.words, P.length, context.parallelizer, context.tasks);
            // The hash covers the stored words alone; this factor puts back the zero words that
            // trim took off.
            residue_mul(h, word_shift_factor<W>(P.exponent));
            if (residue_canonical(h) != residue_canonical(P.residue))
                throw AlgorithmFailedException("ReadyTableB::make_tables()", "Checksum Mismatch");
        }
    }
}

template class ReadyTableB<uint32_t>;
template class ReadyTableB<uint64_t>;

}  // namespace kvp
