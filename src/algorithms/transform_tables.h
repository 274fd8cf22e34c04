// The program-wide multiplication table sets of products that bring no
// context of their own, shared by every thread. Capacities grow by factors of
// 16 from 2^21; a set once returned stays valid until the process ends.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class MulAlgorithmBase;
class TransformTableSet;
struct TwiddleModule;

// A set whose limit covers products of at least length + 1024 bits.
TransformTableSet& acquire_shared_mul_tables(uint64_t length);
// The bytes of the program-wide sets built so far (each stays until the
// process ends); for the benchmarks and tests that weigh them.
uint64_t shared_mul_tables_bytes();

// A set of the caller's laid out as the shared one for `length` bits, which
// also holds `module`'s tables for that length, routed to or not.
std::unique_ptr<TransformTableSet> make_shared_mul_tables_with(const TwiddleModule& module, uint64_t length);
// The same with the tables `algorithm` asks for up to `length` bits (its
// prepare_tables), routed to or not.
std::unique_ptr<TransformTableSet> make_shared_mul_tables_with(const MulAlgorithmBase& algorithm, uint64_t length);

// While a scope lives, acquire_shared_mul_tables returns its set for every
// length that set covers, so products that fetch the shared set themselves
// (owning numbers) find it too; the scope before comes back at the end. For
// the tests and the benchmarks.
class SharedMulTablesScope {
public:
    explicit SharedMulTablesScope(TransformTableSet& set);
    ~SharedMulTablesScope();
    SharedMulTablesScope(const SharedMulTablesScope&) = delete;
    SharedMulTablesScope& operator=(const SharedMulTablesScope&) = delete;

private:
    TransformTableSet* previous_;
};

// A set of its own for one operand of `operand_words` 32-bit words: the
// FFT's tables for products of operand_words * 32 bits, no module's.
std::unique_ptr<TransformTableSet> make_private_mul_tables(uint64_t operand_words);

// The capacity that the set built for `need` bits gets when the set in use
// covers `capacity` (0: none yet): 2^17 grown by factors of 16 until it covers
// the need, all-ones (unbounded) once a capacity has any of its top four bits.
uint64_t next_shared_capacity(uint64_t capacity, uint64_t need);

}  // namespace kvp
