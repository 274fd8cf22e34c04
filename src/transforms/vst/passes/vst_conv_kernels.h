// The convolution kernels of the smallest in-cache runs: R = 4 or 8
// consecutive packed rows squared or multiplied in one visit per prime. The
// lowest two or three levels above the block kernel are fused with decoding
// (forward) and encoding (inverse), the block kernel object does the rest.
//
// Packed block r of prime i of an operand X lies at X + (r * packed_row +
// i * packed_block) units of 32 bytes. The workspace holds R blocks (2R for
// the products) at block_stride vectors, one prime at a time. Every kernel
// runs all primes, prime 0 first, and writes packed data with streaming
// stores that the caller fences. Results are not scaled, like every inverse.
#pragma once

namespace kvp {

struct VstTables;
struct VstLayout;

// D squared in place.
void vst_conv_sqr4(const VstTables& tables, const VstLayout& layout, double* workspace, void* data);
void vst_conv_sqr8(const VstTables& tables, const VstLayout& layout, double* workspace, void* data);
// D squared in place; D's reduced forward transform kept in K (laid out like D).
void vst_conv_sqr_keep4(const VstTables& tables, const VstLayout& layout, double* workspace, void* data, void* kept);
void vst_conv_sqr_keep8(const VstTables& tables, const VstLayout& layout, double* workspace, void* data, void* kept);
// D times the kept spectrum K, in place; `scratch` holds one block's points.
void vst_conv_mul_spectrum4(const VstTables& tables, const VstLayout& layout, double* workspace, double* scratch,
                            void* data, const void* kept);
void vst_conv_mul_spectrum8(const VstTables& tables, const VstLayout& layout, double* workspace, double* scratch,
                            void* data, const void* kept);
// A times B into A; B only read.
void vst_conv_mul4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b);
void vst_conv_mul8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, const void* b);
// A times B into A; B overwritten with its own kept spectrum.
void vst_conv_mul_keep4(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, void* b);
void vst_conv_mul_keep8(const VstTables& tables, const VstLayout& layout, double* workspace, void* a, void* b);

}  // namespace kvp
