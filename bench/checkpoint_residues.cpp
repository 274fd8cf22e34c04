// What binding checkpoint objects to their values costs at scale: every far
// object a swap-mode checkpoint takes over is read once more for its residue
// modulo 2^61-1, and a resume reads every object of the checkpoint before
// using it.
//
//   bench_checkpoint_residues <kalvenor> [--tasks N] [--pairs P] [--rounds R] [digits ...]
//
// Decimal digit counts of Pi (default 10^7 and 5 x 10^7; "1e7" is 10^7).
// Each size runs in a fresh folder made in the current folder (the disk
// measured is the one the benchmark is started on), removed at the end; a
// size that does not fit MemAvailable or the free space is skipped. The swap
// runs are those of bench_swap_pi: a quarter of the in-memory need, 2
// "disk-raid0" lanes with checksums and raw I/O in the run's folder.
//
// (a) The run. Swap runs of the same computation through "<kalvenor>
// config": P pairs (default 2) of runs with checkpoints off and on, the
// order swapped every pair, then one run with checkpoints and this program
// as the post-checkpoint command ("probe"). The program waits for that command
// after every checkpoint; it reads the checkpoint's bindings, and for every
// object new in it (not in an earlier checkpoint: the ones the manager bound
// for this one) times the residue read the manager made just before, on the
// same files (hard links into a folder of its own, the run's folders being
// locked), through the same far memory and a buffer of the manager's size,
// and checks the residue against the bound one. It also keeps hard links to
// the largest checkpoint's files, so that the checkpoint outlives the run
// without a copy.
//
//   off s, on s      "Total Computation Time:" of the runs without and with
//                    checkpoints, medians (each run is listed below the row);
//                    on-off the difference (every checkpoint cost, file
//                    writes and renames as well as residue reads)
//   ckpts            checkpoints the probe run wrote
//   bound, GB bound  objects bound over the run and the bytes of their values
//   bind s, GB/s     the probe's residue reads of those objects, summed
//   bind/on          bind s as a share of on s
//   residues         whether every residue the probe read was the bound one
//   digits           all runs' decimal digit files agree
//
// (b) The resume. On the largest checkpoint the probe kept: a resume's
// verification (KeyValueManager resumed from the file, verify_objects over a
// buffer of the run's working memory, as the program does before resuming),
// the same with the 1 MiB buffer the manager binds through, beside a plain
// sequential read of the same files in 64 MiB blocks. With raw I/O (the
// run's setting) both sides read past the page cache; with raw I/O off they
// go through it: "cold" after its pages were dropped (posix_fadvise
// DONTNEED, checked with mincore), "warm" right after a read. Medians of R
// rounds (default 3), the order of the two sides swapped every round.
//
//   value, files   the bytes of the objects' values (what a residue reads)
//                  and of their files (what the plain read reads)
//   verify s, GB/s the verification, GB/s on the values' bytes
//   plain s, GB/s  the plain read, one file after the other (the far memory
//                  reads its lanes side by side), GB/s on the files' bytes
//   ratio          verify s / plain s
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/object_bindings.h"
#include "core/text_format.h"
#include "core/version.h"
#include "direct_io_peer.h"
#include "farmemory/disk_raid0.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "program_runs.h"
#include "raid0_lanes.h"
#include "session/swap_driver.h"
#include "swap/swap_float_o.h"
#include "swap_sessions.h"

namespace {

namespace fs = std::filesystem;
using namespace kvp;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSeed = 1;
constexpr int kLanes = 2;
// The buffer KeyValueManager binds new objects through.
constexpr uint64_t kScanBytes = uint64_t(1) << 20;
constexpr uint64_t kPlainBlock = uint64_t(64) << 20;

// Files the probe keeps in the run's folder.
constexpr const char* kProbeLog = "bench-probe.txt";
constexpr const char* kProbeLinks = "bench-probe";
constexpr const char* kKept = "bench-kept";
constexpr const char* kKeptNote = "bench-kept.txt";

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string fixed(double x, int digits) {
    if (x < 0) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, x);
    return text;
}

std::string signed_fixed(double x, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", digits, x);
    return text;
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The checkpoint file in the current folder: its bindings, one per object,
// and the computation's seed (the first field of the session state), which
// keys the far memory's checksums.
struct CheckpointObjects {
    std::vector<ObjectBinding> bindings;
    uint64_t seed = 0;
};

CheckpointObjects checkpoint_objects() {
    Checkpoint::Items items;
    parse_checkpoint_text(Checkpoint::read_text(checkpoint_file_name), items);
    auto item = items.find(checkpoint_key_object_bindings);
    auto state = items.find(checkpoint_key_session_state);
    if (item == items.end() || state == items.end()) {
        throw StringException("checkpoint_objects()", "The checkpoint binds no objects or holds no session.");
    }
    CheckpointObjects found;
    const char* cursor = state->second.c_str();
    found.seed = static_cast<uint64_t>(checkpoint_read_int(cursor));
    std::set<std::string> names;
    for (ObjectBinding& binding : read_bindings(item->second.c_str())) {
        if (names.insert(binding.block.name).second) found.bindings.push_back(std::move(binding));
    }
    return found;
}

uint64_t value_bytes(const ObjectBinding& binding) {
    return static_cast<uint64_t>(binding.block.length) * binding.word_bytes;
}
uint64_t file_bytes(const ObjectBinding& binding) {
    return static_cast<uint64_t>(binding.block.allocated) * binding.word_bytes;
}

// Hard links under `to` (its lane folders "kqs-<l>") to the files of the
// named objects in the lane folders under `from`; `to` is made anew.
void link_objects(const fs::path& from, const fs::path& to, int lanes, const std::set<std::string>& objects) {
    fs::remove_all(to);
    for (int l = 0; l < lanes; l++) {
        const fs::path source = DiskRaid0::lane_folder(from.string(), static_cast<size_t>(l));
        const fs::path target = DiskRaid0::lane_folder(to.string(), static_cast<size_t>(l));
        fs::create_directories(target);
        for (const std::string& name : checkpoint_object_files(source.string())) {
            const std::string object = name.ends_with(".checksums") ? name.substr(0, name.size() - 10) : name;
            if (objects.count(object) != 0) fs::create_hard_link(source / name, target / name);
        }
    }
}

// The run's far memory with its lanes under `folder`.
DiskRaid0::Parameters lanes_in(const fs::path& folder, int lanes, uint64_t seed, bool raw_io) {
    DiskRaid0::Parameters parameters = bench::raid0_lanes(folder.c_str(), lanes, true, true);
    parameters.seed = seed;
    parameters.raw_io = raw_io;
    return parameters;
}

std::unique_ptr<Checkpointable> make_object(uint32_t word_bytes) {
    if (word_bytes == sizeof(uint64_t)) return std::make_unique<SwapFloatO<uint64_t>>();
    if (word_bytes == sizeof(uint32_t)) return std::make_unique<SwapFloatO<uint32_t>>();
    return nullptr;
}

// ---------------------------------------------------------------------------
// The probe: the post-checkpoint command, in the run's folder.

int after_checkpoint(int lanes) {
    const fs::path here = fs::current_path();
    const CheckpointObjects checkpoint_file = checkpoint_objects();
    const std::vector<ObjectBinding>& bindings = checkpoint_file.bindings;

    // Objects of earlier checkpoints, and the checkpoint's number.
    std::set<std::string> seen;
    int checkpoint = 1;
    {
        std::ifstream log(kProbeLog);
        std::string line;
        while (std::getline(log, line)) {
            if (line.starts_with("seen ")) seen.insert(line.substr(5));
            if (line.starts_with("checkpoint ")) checkpoint++;
        }
    }
    std::vector<const ObjectBinding*> fresh;
    std::set<std::string> fresh_names, all_names;
    uint64_t checkpoint_bytes = 0;
    for (const ObjectBinding& binding : bindings) {
        all_names.insert(binding.block.name);
        checkpoint_bytes += file_bytes(binding);
        if (seen.count(binding.block.name) == 0) {
            fresh.push_back(&binding);
            fresh_names.insert(binding.block.name);
        }
    }

    // The residue reads the manager made for the new objects, again.
    double seconds = 0;
    uint64_t bytes = 0;
    int mismatches = 0;
    if (!fresh.empty()) {
        link_objects(here, here / kProbeLinks, lanes, fresh_names);
        {
            AllocationContext context;
            DiskRaid0::Allocator allocator(lanes_in(here / kProbeLinks, lanes, checkpoint_file.seed, true), context, 0,
                                           nullptr, nullptr);
            const auto scan = std::make_unique<uint64_t[]>(kScanBytes / sizeof(uint64_t));
            for (const ObjectBinding* binding : fresh) {
                std::unique_ptr<Checkpointable> object = make_object(binding->word_bytes);
                if (!object) throw StringException("after_checkpoint()", "Unknown word size.");
                object->owns_storage = false;
                std::string block;
                binding->block.describe(block);
                object->load_checkpoint(block.c_str(), allocator);
                const Clock::time_point start = Clock::now();
                const uint64_t residue = object->value_residue(scan.get(), kScanBytes);
                seconds += since(start);
                bytes += value_bytes(*binding);
                if (residue != binding->residue) mismatches++;
            }
        }
        fs::remove_all(here / kProbeLinks);
    }

    // The largest checkpoint so far (the later of equals) outlives the run.
    uint64_t kept_bytes = 0;
    {
        std::ifstream note(here / kKeptNote);
        int number = 0;
        if (!(note >> number >> kept_bytes)) kept_bytes = 0;
    }
    if (checkpoint_bytes >= kept_bytes) {
        link_objects(here, here / kKept, lanes, all_names);
        fs::copy_file(checkpoint_file_name, here / kKept / checkpoint_file_name);
        std::ofstream(here / kKeptNote) << checkpoint << " " << checkpoint_bytes << "\n";
    }

    std::ofstream log(kProbeLog, std::ios::app);
    for (const std::string& name : fresh_names) log << "seen " << name << "\n";
    log << "checkpoint " << checkpoint << " " << bindings.size() << " " << checkpoint_bytes << " " << fresh.size()
        << " " << bytes << " " << seconds << " " << mismatches << "\n";
    if (mismatches != 0) {
        std::fprintf(stderr, "checkpoint %d: %d objects read back another residue than the bound one\n", checkpoint,
                     mismatches);
        return 1;
    }
    return 0;
}

// What the probe logged over a run.
struct ProbeTotals {
    int checkpoints = 0;
    uint64_t objects = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    int mismatches = 0;
    int kept_checkpoint = 0;
};

ProbeTotals probe_totals(const fs::path& folder) {
    ProbeTotals totals;
    std::ifstream log(folder / kProbeLog);
    std::string word;
    while (log >> word) {
        if (word == "seen") {
            log >> word;
            continue;
        }
        uint64_t objects = 0, checkpoint_bytes = 0, fresh = 0, bytes = 0;
        double seconds = 0;
        int number = 0, mismatches = 0;
        log >> number >> objects >> checkpoint_bytes >> fresh >> bytes >> seconds >> mismatches;
        totals.checkpoints++;
        totals.objects += fresh;
        totals.bytes += bytes;
        totals.seconds += seconds;
        totals.mismatches += mismatches;
    }
    std::ifstream note(folder / kKeptNote);
    note >> totals.kept_checkpoint;
    return totals;
}

// ---------------------------------------------------------------------------
// The resume's verification beside a plain read, on the kept checkpoint.

// While alive, the process works in `folder`.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_back(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(m_back); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_back;
};

struct KeptFiles {
    std::vector<std::string> files;
    uint64_t file_bytes = 0;
    uint64_t value_bytes = 0;
    size_t objects = 0;
    uint64_t seed = 0;
};

KeptFiles kept_files(const fs::path& kept, int lanes) {
    KeptFiles found;
    for (int l = 0; l < lanes; l++) {
        const std::string folder = DiskRaid0::lane_folder(kept.string(), static_cast<size_t>(l));
        for (const std::string& name : checkpoint_object_files(folder)) {
            const fs::path path = fs::path(folder) / name;
            found.files.push_back(path.string());
            found.file_bytes += fs::file_size(path);
        }
    }
    InFolder in(kept);
    const CheckpointObjects checkpoint = checkpoint_objects();
    found.seed = checkpoint.seed;
    for (const ObjectBinding& binding : checkpoint.bindings) {
        found.value_bytes += value_bytes(binding);
        found.objects++;
    }
    return found;
}

// Seconds of a resume's verify_objects over the kept checkpoint.
double time_verify(const fs::path& kept, const KeptFiles& files, bool raw_io, void* buffer, uint64_t bytes) {
    InFolder in(kept);
    KeyValueManager manager(KeyValueManager::Resume{}, std::string(version_build_full));
    AllocationContext context;
    DiskRaid0::Allocator allocator(lanes_in(kept, kLanes, files.seed, raw_io), context, 0, nullptr, nullptr);
    const Clock::time_point start = Clock::now();
    manager.verify_objects(allocator, make_object, buffer, bytes);
    return since(start);
}

double time_plain(const std::vector<std::string>& files, bench::AlignedBytes& block, bool direct) {
    const Clock::time_point start = Clock::now();
    for (const std::string& file : files) {
        if (bench::read_whole_file(file, block.data, block.size, direct) < 0) {
            throw StringException("time_plain()", "Cannot read " + file);
        }
    }
    return since(start);
}

void drop_pages(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd == -1) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The share of the files' pages in the page cache.
double resident_share(const std::vector<std::string>& files) {
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    uint64_t pages = 0, resident = 0;
    std::vector<unsigned char> map;
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd == -1) continue;
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<uint64_t>(info.st_size);
        if (size != 0) {
            void* at = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) {
                map.assign((size + page - 1) / page, 0);
                if (::mincore(at, size, map.data()) == 0) {
                    pages += map.size();
                    for (unsigned char c : map) resident += c & 1;
                }
                ::munmap(at, size);
            }
        }
        ::close(fd);
    }
    return pages == 0 ? 0 : double(resident) / double(pages);
}

struct Row {
    const char* label;
    std::vector<double> residue, plain;
};

void print_row(const Row& row, const KeptFiles& kept) {
    const double r = median(row.residue), p = median(row.plain);
    std::printf("      %-42s | %8s %8s | %8s %8s | %6s\n", row.label, fixed(r, 3).c_str(),
                fixed(r > 0 ? double(kept.value_bytes) / r / 1e9 : -1, 2).c_str(), fixed(p, 3).c_str(),
                fixed(p > 0 ? double(kept.file_bytes) / p / 1e9 : -1, 2).c_str(),
                fixed(r > 0 && p > 0 ? r / p : -1, 2).c_str());
}

void measure_resume(const fs::path& kept, int rounds, uint64_t workspace_bytes, const std::string& label,
                    int kept_checkpoint, int checkpoints) {
    const KeptFiles files = kept_files(kept, kLanes);
    bench::AlignedBytes workspace(workspace_bytes);
    const auto scan = std::make_unique<uint64_t[]>(kScanBytes / sizeof(uint64_t));
    bench::AlignedBytes block(kPlainBlock);

    Row raw{"raw I/O, run's working memory (resume)", {}, {}};
    Row raw_scan{"raw I/O, 1 MiB buffer (as bound)", {}, {}};
    Row cold{"page cache, cold (dropped)", {}, {}};
    Row warm{"page cache, warm", {}, {}};
    double cold_resident = 0, warm_resident = 1;
    for (int round = 0; round < rounds; round++) {
        const bool residue_first = round % 2 == 0;
        auto pair = [&](Row& row, auto residue, auto plain) {
            if (residue_first) row.residue.push_back(residue());
            row.plain.push_back(plain());
            if (!residue_first) row.residue.push_back(residue());
        };
        pair(
            raw, [&] { return time_verify(kept, files, true, workspace.data, workspace.size); },
            [&] { return time_plain(files.files, block, true); });
        raw_scan.residue.push_back(time_verify(kept, files, true, scan.get(), kScanBytes));
        pair(
            cold,
            [&] {
                drop_pages(files.files);
                cold_resident = std::max(cold_resident, resident_share(files.files));
                return time_verify(kept, files, false, workspace.data, workspace.size);
            },
            [&] {
                drop_pages(files.files);
                cold_resident = std::max(cold_resident, resident_share(files.files));
                return time_plain(files.files, block, false);
            });
        time_plain(files.files, block, false);
        warm_resident = std::min(warm_resident, resident_share(files.files));
        pair(
            warm, [&] { return time_verify(kept, files, false, workspace.data, workspace.size); },
            [&] { return time_plain(files.files, block, false); });
    }
    raw_scan.plain = raw.plain;
    drop_pages(files.files);

    std::printf("  %13s | checkpoint %d of %d: %zu objects, value %.3f GB, files %.3f GB (%zu files); "
                "working memory %s\n",
                label.c_str(), kept_checkpoint, checkpoints, files.objects, double(files.value_bytes) / 1e9,
                double(files.file_bytes) / 1e9, files.files.size(), to_string_bytes(workspace_bytes, 2).c_str());
    std::printf("      %-42s | %8s %8s | %8s %8s | %6s\n", "read", "verify s", "GB/s", "plain s", "GB/s", "ratio");
    print_row(raw, files);
    print_row(raw_scan, files);
    print_row(cold, files);
    print_row(warm, files);
    std::printf("      pages in the cache: at most %.0f%% after a drop, at least %.0f%% after a read\n",
                100 * cold_resident, 100 * warm_resident);
}

// ---------------------------------------------------------------------------

int run_bench(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--after-checkpoint") return after_checkpoint(std::atoi(argv[2]));
    const char* usage =
        "usage: bench_checkpoint_residues <kalvenor> [--tasks N] [--pairs P] [--rounds R] [digits ...]\n";
    if (argc < 2) {
        std::printf("%s", usage);
        return 2;
    }
    const std::string executable = fs::absolute(argv[1]).string();
    const std::string self = fs::canonical("/proc/self/exe").string();
    SharedSlot<ParallelConfig> parallelism;
    int rounds = 3, pairs = 2;
    std::vector<uint64_t> sizes;
    for (int i = 2; i < argc; i++) {
        const std::string argument = argv[i];
        if ((argument == "--tasks" || argument == "--rounds" || argument == "--pairs") && i + 1 < argc) {
            const auto n = static_cast<uint64_t>(std::strtoull(argv[++i], nullptr, 10));
            if (n == 0) {
                std::printf("%s", usage);
                return 2;
            }
            if (argument == "--rounds") {
                rounds = static_cast<int>(n);
            } else if (argument == "--pairs") {
                pairs = static_cast<int>(n);
            } else {
                parallelism = std::make_shared<std::unique_ptr<ParallelConfig>>(std::make_unique<ParallelConfig>());
                set_task_decomposition(**parallelism, n);
            }
            continue;
        }
        const auto digits = static_cast<uint64_t>(std::strtod(argv[i], nullptr));
        if (digits < 1000) {
            std::printf("%s", usage);
            return 2;
        }
        sizes.push_back(digits);
    }
    if (sizes.empty()) sizes = {10000000, 50000000};

    std::printf("Residue reads of checkpoint objects: Pi in swap mode through \"%s config\"\n", executable.c_str());
    std::printf("swap: total memory a quarter of the in-memory need; \"disk-raid0\", %d lanes with checksums and raw "
                "I/O under %s\n\n",
                kLanes, fs::current_path().c_str());
    std::printf("(a) the run: checkpoints off, on, and on with the probe after every checkpoint\n");
    std::printf("  %13s | %8s %8s %8s %8s | %5s %6s %8s %8s %8s %8s | %8s %s\n", "digits", "off s", "on s", "on-off",
                "(on-off)", "ckpts", "bound", "GB bound", "bind s", "GB/s", "bind/on", "residues", "digits");
    std::printf("  %13s | %8s %8s %8s %8s | %5s %6s %8s %8s %8s %8s | %8s %s\n", "", "", "", "s", "/on", "", "", "",
                "", "", "", "", "");

    struct Kept {
        fs::path folder;
        std::string label;
        uint64_t workspace = 0;
        int checkpoint = 0, checkpoints = 0;
    };
    std::vector<Kept> kept;
    // The runs' folders go however the benchmark ends.
    struct Folders {
        std::vector<fs::path> list;
        ~Folders() {
            std::error_code ignored;
            for (const fs::path& folder : list) fs::remove_all(folder, ignored);
        }
    } folders;
    bool all_ok = true;
    for (const uint64_t digits : sizes) {
        const std::unique_ptr<NormalFloatSessionB> ram = bench::ram_session(kSeed, digits, parallelism);
        const uint64_t need = ram->required_memory();
        const uint64_t memory = std::max<uint64_t>(need / 4, 1);
        const std::string label = to_string_commas(digits);
        if (double(need) > 0.9 * double(read_meminfo())) {
            std::printf("  %13s | skipped: the in-memory run needs %.2f GB, %.2f GB available\n", label.c_str(),
                        double(need) / 1e9, double(read_meminfo()) / 1e9);
            continue;
        }
        // The far memory of a run, the kept checkpoint and the digit files.
        std::error_code space_error;
        const uint64_t free_bytes = fs::space(fs::current_path(), space_error).available;
        const double disk_need = 32.0 * double(digits) + 4.0 * double(digits);
        if (space_error || disk_need > 0.8 * double(free_bytes)) {
            std::printf("  %13s | skipped: needs about %.2f GB of disk here, %.2f GB free\n", label.c_str(),
                        disk_need / 1e9, space_error ? 0.0 : double(free_bytes) / 1e9);
            continue;
        }

        std::string folder_name = (fs::current_path() / "bench-checkpoint-residues-XXXXXX").string();
        if (mkdtemp(folder_name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const fs::path folder = folder_name;
        folders.list.push_back(folder);
        CheckpointSettings off, on, probe;
        off.enabled = false;
        probe.post_checkpoint_command = "'" + self + "' --after-checkpoint " + std::to_string(kLanes);
        for (const auto& [name, checkpointing] :
             {std::pair{"off", &off}, std::pair{"on", &on}, std::pair{"probe", &probe}}) {
            bench::write_session(folder / (std::string(name) + ".cfg"),
                                 bench::swap_config(kSeed, *ram, folder, kLanes, memory, parallelism, *checkpointing));
        }

        // Off and on alternate (off first, then on first, ...) so that a
        // drifting disk weighs on both; the probe run comes last.
        std::vector<std::string> order;
        for (int pair = 0; pair < pairs; pair++) {
            order.push_back(pair % 2 == 0 ? "off" : "on");
            order.push_back(pair % 2 == 0 ? "on" : "off");
        }
        order.push_back("probe");
        std::string check = "ok";
        std::map<std::string, std::vector<double>> seconds;
        std::string working_text;
        bool have_digits = false;
        for (const std::string& config : order) {
            const bench::ConfigRun run = bench::run_config(executable, folder, config + ".cfg");
            const fs::path digits_file = bench::decimal_digit_file(folder);
            if (run.code != 0 || run.computation_seconds < 0) {
                check = config + " run failed (exit " + std::to_string(run.code) + ")";
                std::fprintf(stderr, "%s\n",
                             run.text.substr(run.text.size() > 2000 ? run.text.size() - 2000 : 0).c_str());
                break;
            }
            seconds[config].push_back(run.computation_seconds);
            if (config == "on") working_text = run.text;
            if (digits_file.empty()) {
                check = "no digit file";
                break;
            }
            if (!have_digits) {
                fs::rename(digits_file, folder / "first-digits.dec");
                have_digits = true;
            } else {
                if (!bench::same_files(folder / "first-digits.dec", digits_file)) check = "MISMATCH";
                fs::remove(digits_file);
            }
        }
        if (check != "ok") all_ok = false;
        const ProbeTotals totals = probe_totals(folder);
        if (totals.mismatches != 0) all_ok = false;

        const double off_s = median(seconds["off"]);
        const double on_s = median(seconds["on"]);
        const bool probed = !seconds["probe"].empty() && totals.checkpoints > 0;
        std::printf("  %13s | %8s %8s %8s %7s%% | %5d %6llu %8s %8s %8s %7s%% | %8s %s\n", label.c_str(),
                    fixed(off_s, 2).c_str(), fixed(on_s, 2).c_str(),
                    on_s >= 0 && off_s >= 0 ? signed_fixed(on_s - off_s, 2).c_str() : "n/a",
                    on_s > 0 && off_s >= 0 ? signed_fixed(100 * (on_s - off_s) / on_s, 1).c_str() : "n/a",
                    totals.checkpoints, static_cast<unsigned long long>(totals.objects),
                    fixed(double(totals.bytes) / 1e9, 3).c_str(), probed ? fixed(totals.seconds, 3).c_str() : "n/a",
                    probed && totals.seconds > 0 ? fixed(double(totals.bytes) / totals.seconds / 1e9, 2).c_str()
                                                 : "n/a",
                    probed && on_s > 0 ? fixed(100 * totals.seconds / on_s, 2).c_str() : "n/a",
                    !probed ? "n/a" : totals.mismatches == 0 ? "ok" : "MISMATCH", check.c_str());
        std::string list;
        for (const char* config : {"off", "on", "probe"}) {
            list += std::string(list.empty() ? "" : " | ") + config;
            for (const double t : seconds[config]) list += " " + fixed(t, 2);
        }
        std::printf("  %13s   runs (s): %s\n", "", list.c_str());
        std::fflush(stdout);
        if (probed && fs::exists(folder / kKept / checkpoint_file_name)) {
            const double working = bench::size_after(working_text, "Working Memory...");
            Kept k;
            k.folder = folder / kKept;
            k.label = label;
            k.workspace = working > 0 ? static_cast<uint64_t>(working) : memory / 2;
            k.checkpoint = totals.kept_checkpoint;
            k.checkpoints = totals.checkpoints;
            kept.push_back(k);
        }
    }

    std::printf("\n(b) the resume: verification of the largest checkpoint beside a plain read of its files "
                "(medians of %d rounds)\n",
                rounds);
    for (const Kept& k : kept) {
        measure_resume(k.folder, rounds, k.workspace, k.label, k.checkpoint, k.checkpoints);
        std::fflush(stdout);
    }
    std::printf(
        "\nverify s: KeyValueManager resumed from the kept file, then verify_objects (every object's residue)\n"
        "plain s: every file of the objects read whole in 64 MiB blocks, O_DIRECT for raw I/O, else buffered;\n"
        "GB/s of verify on the values' bytes, of plain on the files' bytes; ratio = verify s / plain s\n"
        "with raw I/O the page cache holds none of the files, so those rows are cold as far as the page cache goes\n");
    return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run_bench); }
