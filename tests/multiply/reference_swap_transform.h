// A far-memory transform for tests whose "spectrum" is the operand itself:
// a 64-byte header (kind, word count) and the words, in far memory; the
// pointwise steps multiply the operands with GMP and leave the product in
// the target's spectrum, reduced modulo 2^conv_bits - 1 or + 1 for the
// wrap-around kinds. It checks what a real transform checks (lengths,
// windows, kinds that do not match) and counts its calls, so tests of the
// code above the transforms run without one.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "multiply/swap_transform.h"
#include "numbers/numbers_fixture.h"

namespace kvp::test {

// Carries a product through far memory in three steps: a forward call per operand stores its
// words, fsqr or fmul replaces them with the product, and the inverse of the same family reads it
// out. The header written by one step tells the next which family the spectrum belongs to and how
// many words follow, so the object itself keeps only its sizes, its id and the call logs. Lengths
// and word ranges count 32-bit words, while offsets count bytes. A length beyond the limit throws;
// a misused spectrum is reported as a test failure without an exception.
class ReferenceSwapTransform : public SwapTransform {
public:
    // Starts at 1, so a zeroed header fails the range check in get().
    enum Kind : uint64_t { linear = 1, cyclic = 2, negacyclic = 3 };
    static constexpr uint64_t header_bytes = 64;

    // A transform for products of up to `length_bits` bits; wrap length
    // `wrap_bits` (a multiple of 32; 0: the same).
    explicit ReferenceSwapTransform(uint64_t length_bits, uint64_t wrap_bits = 0, uint64_t id = 0) : id_(id) {
        bits = length_bits;
        conv_bits = wrap_bits == 0 ? length_bits : wrap_bits;
        // The spare words leave room for a wrap-around residue, which takes one word more than
        // conv_bits / 32. For 1024 bits: 34 words, 136 bytes rounded up to 192, plus the header
        // makes 256.
        const uint64_t words = std::max(bits, conv_bits) / 32 + 2;
        spectrum_bytes = header_bytes + ((4 * words + 63) & ~uint64_t(63));
        // Nominal: no method here reads the scan context.
        scratch_bytes = 4096;
    }

    // Mutable because the transform calls that log here are const.
    mutable std::vector<std::string> calls;
    // When set, every call is noted there too (it outlives the transform).
    std::vector<std::string>* journal = nullptr;

    const char* tag() const override { return "REF"; }
    uint32_t pass_count() const override { return 3; }

    void forward(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset, uint64_t length,
                 FarMemory& source, uint64_t source_offset) const override {
        note("forward " + std::to_string(length));
        check_length("forward", length, bits);
        put(spectrum, spectrum_offset, linear, read(source, source_offset, length));
    }
    void fsqr(StatusNode*, const SwapScanContext&, FarMemory& target, uint64_t target_offset, FarMemory& source,
              uint64_t source_offset) const override {
        note("fsqr");
        uint64_t kind = 0;
        std::vector<uint32_t> a = get(source, source_offset, kind);
        // The source was loaded whole before this store, so target and source may be the same
        // spectrum.
        multiply_into(target, target_offset, kind, a, a);
    }
    void fmul(StatusNode*, const SwapScanContext&, FarMemory& target, uint64_t target_offset, FarMemory& other,
              uint64_t other_offset) const override {
        note("fmul");
        uint64_t ka = 0, kb = 0;
        std::vector<uint32_t> a = get(target, target_offset, ka);
        std::vector<uint32_t> b = get(other, other_offset, kb);
        // The failure does not stop the call: the product is still formed, under the target's
        // kind.
        if (ka != kb) ADD_FAILURE() << "spectra of different kinds multiplied";
        multiply_into(target, target_offset, ka, a, b);
    }
    void inverse(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset, uint64_t s,
                 FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        note("inverse " + std::to_string(s) + " " + std::to_string(end));
        check_length("inverse", std::max(s, end), bits);
        uint64_t kind = 0;
        std::vector<uint32_t> p = get(spectrum, spectrum_offset, kind);
        if (kind != linear) ADD_FAILURE() << "a wrap-around spectrum read as a plain product";
        // Pads with zeros when the range runs past the stored words, and never shortens them. With
        // 4 words stored and a range of 2 to 6, words 2 and 3 are followed by two zeros.
        p.resize(std::max<uint64_t>(p.size(), end), 0);
        if (end > s) destination.store(p.data() + s, destination_offset, 4 * (end - s));
    }
    bool same_parameters(const SwapTransform& other) const override {
        const auto* o = dynamic_cast<const ReferenceSwapTransform*>(&other);
        // The id sets apart transforms of equal sizes that a test wants treated as incompatible.
        return o != nullptr && o->bits == bits && o->conv_bits == conv_bits && o->id_ == id_;
    }
    void forward_cyclic(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset,
                        uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        note("forward_cyclic " + std::to_string(length));
        check_length("forward_cyclic", length, conv_bits);
        // The operand is stored unreduced; the modulus is applied only in multiply_into().
        put(spectrum, spectrum_offset, cyclic, read(source, source_offset, length));
    }
    uint32_t inverse_cyclic(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset,
                            FarMemory& destination, uint64_t destination_offset) const override {
        note("inverse_cyclic");
        return wrap_out(spectrum, spectrum_offset, cyclic, destination, destination_offset);
    }
    void forward_negacyclic(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset,
                            uint64_t length, FarMemory& source, uint64_t source_offset) const override {
        note("forward_negacyclic " + std::to_string(length));
        check_length("forward_negacyclic", length, conv_bits);
        put(spectrum, spectrum_offset, negacyclic, read(source, source_offset, length));
    }
    uint32_t inverse_negacyclic(StatusNode*, const SwapScanContext&, FarMemory& spectrum, uint64_t spectrum_offset,
                                FarMemory& destination, uint64_t destination_offset) const override {
        note("inverse_negacyclic");
        return wrap_out(spectrum, spectrum_offset, negacyclic, destination, destination_offset);
    }

private:
    void note(std::string call) const {
        // The journal takes its copy first, since the move below empties the string. Callers note
        // before they check, so a call that throws is logged too.
        if (journal != nullptr) journal->push_back(call);
        calls.push_back(std::move(call));
    }

    // Padded to header_bytes, because the words are stored and loaded at that fixed distance from
    // the spectrum's offset.
    struct Header {
        uint64_t kind;
        uint64_t words;
        uint64_t unused[6];
    };
    static_assert(sizeof(Header) == header_bytes);

    void check_length(const char* what, uint64_t words, uint64_t limit_bits) const {
        if (32 * words > limit_bits) throw ConvolutionTooSmallException(tag(), limit_bits, 32 * words);
        (void)what;
    }
    static std::vector<uint32_t> read(FarMemory& source, uint64_t offset, uint64_t words) {
        std::vector<uint32_t> w(words);
        if (words != 0) source.load(w.data(), offset, 4 * words);
        return w;
    }
    void put(FarMemory& spectrum, uint64_t offset, uint64_t kind, const std::vector<uint32_t>& words) const {
        // An oversized result leaves the spectrum's earlier contents in place. A linear product
        // has as many words as both operands together, so two operands that each pass the length
        // check can still end here.
        if (header_bytes + 4 * words.size() > spectrum_bytes) {
            ADD_FAILURE() << "a spectrum longer than the transform holds";
            return;
        }
        Header h{kind, words.size(), {}};
        spectrum.store(&h, offset, sizeof(h));
        if (!words.empty()) spectrum.store(words.data(), offset + header_bytes, 4 * words.size());
    }
    static std::vector<uint32_t> get(FarMemory& spectrum, uint64_t offset, uint64_t& kind) {
        Header h{};
        spectrum.load(&h, offset, sizeof(h));
        kind = h.kind;
        if (kind < linear || kind > negacyclic) ADD_FAILURE() << "not a spectrum at offset " << offset;
        return read(spectrum, offset + header_bytes, h.words);
    }
    void multiply_into(FarMemory& target, uint64_t offset, uint64_t kind, const std::vector<uint32_t>& a,
                       const std::vector<uint32_t>& b) const {
        Mpz x, y;
        mpz_from_words(x, a.data(), a.size());
        mpz_from_words(y, b.data(), b.size());
        mpz_mul(x, x, y);
        const uint64_t n = conv_bits / 32;
        uint64_t words = a.size() + b.size();
        if (kind != linear) {
            Mpz m;
            mpz_ui_pow_ui(m, 2, conv_bits);
            if (kind == cyclic) mpz_sub_ui(m, m, 1);
            else mpz_add_ui(m, m, 1);
            mpz_mod(x, x, m);
            // A residue modulo 2^conv_bits + 1 can equal 2^conv_bits, which needs word n. With
            // conv_bits 64, squaring 2^32 gives 2^64: negacyclic keeps it as words 0, 0, 1, while
            // cyclic reduces it to 1.
            words = n + 1;
        }
        put(target, offset, kind, words_from_mpz<uint32_t>(x, words));
    }
    uint32_t wrap_out(FarMemory& spectrum, uint64_t offset, uint64_t want, FarMemory& destination,
                      uint64_t destination_offset) const {
        uint64_t kind = 0;
        std::vector<uint32_t> p = get(spectrum, offset, kind);
        if (kind != want) ADD_FAILURE() << "spectrum of kind " << kind << " read back as " << want;
        const uint64_t n = conv_bits / 32;
        // An operand read back without a pointwise step may hold fewer words, so it is padded
        // before the fixed-size store.
        p.resize(n + 1, 0);
        destination.store(p.data(), destination_offset, 4 * n);
        // The word above the n stored ones goes back to the caller: 1 when a negacyclic residue is
        // exactly 2^conv_bits, 0 for smaller residues and for reduced cyclic ones.
        return p[n];
    }

    uint64_t id_;
};

}  // namespace kvp::test
