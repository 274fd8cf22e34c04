// The I/O performance analysis: sequential and strided transfers through the
// configured far memory, timed on the monotonic clock (a wall clock set back
// or forward mid-run would give any bandwidth), then the overlap benchmark of
// the Vector Transform through the same far memory, its computation speed
// against its disk speed, a verdict and advice; the working memory it runs
// in, raised with a warning to the least a run takes, and what a run takes
// in all.
#pragma once

#include <cstdint>

namespace kvp {

class FileAllocator;
class IoBenchmark;
class Parallelizer;

class IoAnalysis {
public:
    explicit IoAnalysis(IoBenchmark& benchmark) : m_benchmark(benchmark) {}

    // One whole analysis, its memory fitted first (fit_io_analysis_memory);
    // a swap file its folders' disks have no room for is refused next
    // (check_disk_space), before any memory is taken. A new run state
    // replaces the old. What fails leaves with the swap file, the far-memory
    // allocator and the parallelizer released; the run state stays.
    void run();

    // Bytes per second of `passes` (at least 2) whole-buffer transfers of
    // the run state's swap file from offset 0 on, cumulative over the passes.
    double measure(bool write, uint64_t passes);
    // The same for blocks of BytesPerSeek (the whole buffer when it is
    // smaller) eight blocks apart, pass k from k blocks in; the bandwidth
    // over `sequential`.
    double measure_strided(bool write, uint64_t passes, double sequential);
    // The overlap benchmark in the working buffer over `far`: its three
    // figures, and the colour letter of its computation/disk ratio.
    char report(Parallelizer* parallelizer, FileAllocator& far);

private:
    IoBenchmark& m_benchmark;
};

// The least working memory a run takes: twice the far memory's I/O buffers,
// and what the streaming benchmark's smallest transform needs with its
// tables, which it keeps in the working memory.
uint64_t io_analysis_least_memory(const IoBenchmark& benchmark);
// The working memory raised to that least when below, with a warning that
// names it; the disk size follows (IoBenchmark::fit_memory).
void fit_io_analysis_memory(IoBenchmark& benchmark);
// What a run takes in memory: the working memory as fit_io_analysis_memory
// leaves it, the far memory's I/O buffers and the program beside them
// (`program`, as program_memory_bytes finds it now: ask before the regions
// are taken, or its heap counts them twice).
struct IoAnalysisMemory {
    uint64_t total = 0;
    uint64_t program = 0;
};
IoAnalysisMemory io_analysis_memory(const IoBenchmark& benchmark);
uint64_t io_analysis_total_memory(const IoBenchmark& benchmark);

// The figure in binary units and "/s  ", coloured by magnitude; "WTF?!?!"
// from 16 GiB/s on.
void print_bandwidth(uint64_t bytes_per_second);
// The figure coloured by its ratio to the sequential one.
void print_ratio_bandwidth(uint64_t bytes_per_second, double ratio);
// The verdict of a ratio letter ('B', 'G', 'Y', 'R'); nothing for any other.
void print_io_verdict(char letter);
void print_disk_bandwidth_advice();
// The advice blocks after the verdict: strided ratios TW and TR, sequential
// figures SW and SR.
void print_io_advice(double strided_write, double strided_read, double write, double read);

// The colour letters of a bandwidth and of a computation/disk ratio.
char bandwidth_color(uint64_t bytes_per_second);
char io_ratio_color(double ratio);

}  // namespace kvp
