#include "transforms/fft/hybrid_ntt_leaves.h"

#include <algorithm>

#include "transforms/fft/hybrid_ntt_ring.h"

namespace kvp {

namespace {

// 2^a elements `stride` elements apart, and the two spares. No ring kernel
// shifts in place, so a twiddled result goes to a spare and back.
struct LeafView {
    uint32_t* data;
    uint64_t step;  // words from one position to the next
    uint64_t e;
    uint32_t levels;
    uint32_t* spare0;
    uint32_t* spare1;

    LeafView(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* d, uint64_t stride)
        : data(d),
          step(stride * ctx.element_stride),
          e(ctx.element_words),
          levels(a),
          spare0(static_cast<uint32_t*>(scratch)),
          spare1(static_cast<uint32_t*>(scratch) + ctx.element_stride) {}

    uint32_t count() const { return 1u << levels; }
    uint32_t* at(uint64_t p) const { return data + p * step; }
    void keep(const uint32_t* from, uint32_t* to) const { std::copy(from, from + e + 1, to); }
    // rev(2m), the output index the pair (2m, 2m + 1) starts with.
    uint64_t pair_index(uint64_t m) const {
        uint64_t p = 2 * m, r = 0;
        for (uint32_t i = 0; i < levels; i++) r |= ((p >> i) & 1) << (levels - 1 - i);
        return r;
    }
};

// The pieces a forward leaf fetches into position p: j0 + p·stride.
struct LeafInput {
    const HybridNttInput* input;
    uint64_t j0;
    uint64_t stride;
};

// Decimation in frequency down to pairs of adjacent positions: the pair
// (g + n, g + n + h) takes (x + y, (x − y)·ω_2h^n), ω_2h^n a rotation by
// n·e/h words. Pieces are fetched just before their first butterfly.
void forward_stages(const LeafView& v, const LeafInput* in) {
    const uint32_t K = v.count();
    for (uint32_t h = K / 2; h >= 2; h /= 2) {
        for (uint32_t g = 0; g < K; g += 2 * h) {
            for (uint32_t n = 0; n < h; n++) {
                uint32_t* x = v.at(g + n);
                uint32_t* y = v.at(g + n + h);
                if (in && h == K / 2) {
                    in->input->fetch(x, in->j0 + (g + n) * in->stride);
                    in->input->fetch(y, in->j0 + (g + n + h) * in->stride);
                }
                const uint64_t w = n * v.e / h;
                if (w == 0) {
                    ring_butterfly(x, y, v.e);
                } else {
                    ring_dif_words(x, y, v.spare0, w, v.e);
                    v.keep(v.spare0, y);
                }
            }
        }
    }
}

// The pairs (2m, 2m + 1) of a leaf's twisted stage, j = rev(2m) and
// j + K/2, through `twisted` with θ^j and θ^(j + K/2): the forward's last
// stage (twisted after the butterfly) or the inverse's first (untwisted by
// the negative powers, then summed and differenced).
template <auto twisted>
void twisted_pairs(const LeafView& v, uint64_t b) {
    const uint32_t K = v.count();
    const uint64_t turn = 128 * v.e;
    for (uint32_t m = 0; m < K / 2; m++) {
        uint32_t* x = v.at(2 * m);
        uint32_t* y = v.at(2 * m + 1);
        const uint64_t j = v.pair_index(m);
        const uint64_t bx = j * b % turn, by = (j + K / 2) * b % turn;
        if (bx == 0 && by == 0) {
            ring_butterfly(x, y, v.e);
        } else {
            twisted(x, y, bx, by, v.spare0, v.spare1, v.e);
            v.keep(v.spare0, x);
            v.keep(v.spare1, y);
        }
    }
}

void forward_last(const LeafView& v, uint64_t b) { twisted_pairs<&ring_twisted_dif>(v, b); }
void inverse_first(const LeafView& v, uint64_t b) { twisted_pairs<&ring_twisted_dit>(v, b); }

// Decimation in time from pairs up: (x + y·ω_2h^(−n), x − y·ω_2h^(−n)).
void inverse_stages(const LeafView& v) {
    const uint32_t K = v.count();
    for (uint32_t h = 2; h < K; h *= 2) {
        for (uint32_t g = 0; g < K; g += 2 * h) {
            for (uint32_t n = 0; n < h; n++) {
                uint32_t* x = v.at(g + n);
                uint32_t* y = v.at(g + n + h);
                const uint64_t w = n * v.e / h;
                if (w == 0) {
                    ring_butterfly(x, y, v.e);
                } else {
                    ring_dit_words(x, y, v.spare0, w, v.e);
                    v.keep(v.spare0, y);
                }
            }
        }
    }
}

uint32_t put_all(const LeafView& v, const HybridNttOutput& output, uint64_t j0, uint64_t stride, bool has_prev,
                 bool first_starts_run) {
    uint32_t flag = 0;
    for (uint32_t p = 0; p < v.count(); p++)
        flag |= output.put(v.at(p), j0 + p * stride, has_prev && !(first_starts_run && p == 0), v.spare0);
    return flag;
}

}  // namespace

void hnt_leaf_forward(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data) {
    const LeafView v(ctx, a, scratch, data, 1);
    forward_stages(v, nullptr);
    forward_last(v, 0);
}

void hnt_leaf_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data) {
    const LeafView v(ctx, a, scratch, data, 1);
    inverse_first(v, 0);
    inverse_stages(v);
}

void hnt_leaf_forward_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                              uint64_t stride, uint64_t b) {
    const LeafView v(ctx, a, scratch, data, stride);
    forward_stages(v, nullptr);
    forward_last(v, b);
}

void hnt_leaf_inverse_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                              uint64_t stride, uint64_t b) {
    const LeafView v(ctx, a, scratch, data, stride);
    inverse_first(v, b);
    inverse_stages(v);
}

void hnt_leaf_forward_input(const HybridNttContext& ctx, const HybridNttInput& input, uint32_t a, void* scratch,
                            uint32_t* data) {
    const LeafView v(ctx, a, scratch, data, 1);
    const LeafInput in{&input, 0, 1};
    forward_stages(v, &in);
    forward_last(v, 0);
}

void hnt_leaf_forward_input_twisted(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0,
                                    uint32_t a, void* scratch, uint32_t* data, uint64_t stride, uint64_t b) {
    const LeafView v(ctx, a, scratch, data, stride);
    const LeafInput in{&input, j0, stride};
    forward_stages(v, &in);
    forward_last(v, b);
}

uint32_t hnt_leaf_inverse_output(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t a,
                                 void* scratch, uint32_t* data) {
    const LeafView v(ctx, a, scratch, data, 1);
    inverse_first(v, 0);
    inverse_stages(v);
    return put_all(v, output, 0, 1, true, true);
}

uint32_t hnt_leaf_inverse_output_twisted(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0,
                                         bool has_prev, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                                         uint64_t b) {
    const LeafView v(ctx, a, scratch, data, stride);
    inverse_first(v, b);
    inverse_stages(v);
    return put_all(v, output, j0, stride, has_prev, false);
}

}  // namespace kvp
