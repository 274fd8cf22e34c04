// The far-multiply record and the two streamed operand helpers of the large
// multiplication test: the test-operand generator and the residue scan.
#pragma once

#include <cstdint>

namespace kvp {

class AsyncLauncher;
class FarMemory;
class FileAllocator;
class Parallelizer;
class StatusNode;
class TransformTableSet;

// What far-memory products receive: the far-memory resources, the working
// memory (start and bytes), the tasks that run on it and the launcher that
// overlaps transfers with computation.
struct FarMultiplyRecord {
    FileAllocator* far_resources = nullptr;
    uint64_t memory_bytes = 0;
    uint64_t tasks = 1;
    void* memory = nullptr;  // 8-byte aligned; may be null (a small buffer of its own is used)
    Parallelizer* parallelizer = nullptr;  // null: the calling thread alone
    AsyncLauncher* launcher = nullptr;     // null: transfers do not overlap
    const TransformTableSet* tables = nullptr;
};

// Fills words [0, n) of the array with the test-operand sequence from index
// `start` on: word i depends only on start + i, so operands generated from
// different indices differ. Streams through the record's working memory.
// `sink` (may be null) gets a progress counter over the n words.
void swap_generate_operand(StatusNode* sink, const FarMultiplyRecord& record, FarMemory& array, uint64_t n,
                           uint64_t start);

// The residue modulo 2^61-1 of the array's first n 64-bit words, folded but
// not necessarily below 2^61-1.
uint64_t swap_scan_words_alloc(StatusNode* sink, const FarMultiplyRecord& record, FarMemory& array, uint64_t n);

}  // namespace kvp
