// Argon2id as new vaults use it (64 MiB, 3 iterations, 2 lanes): Botan and libargon2 side by
// side, so the library can pick the faster one.
//
//   build/bench/kdf_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Real time is measured: both libraries run the lanes on threads. `peak_rss_MiB` is the peak resident
// memory of a child process (this program run again with --peak-child=botan|libargon2) that
// ran one derivation alone, so each lane reports its own peak.
#include "kdbx/kdf.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr std::uint64_t kMemory = 64ull << 20;
constexpr std::uint64_t kIterations = 3;
constexpr std::uint32_t kLanes = 2;

const std::array<std::uint8_t, 32> kPassword{1, 2, 3};
const std::array<std::uint8_t, 32> kSalt{4, 5, 6};

bool derive(kdbx::Argon2Impl impl) {
    auto out = kdbx::argon2_raw(impl, kdbx::KdfKind::Argon2id, 0x13, kPassword, kSalt, kMemory, kIterations, kLanes);
    return out.has_value();
}

const char* impl_name(kdbx::Argon2Impl impl) { return impl == kdbx::Argon2Impl::Botan ? "botan" : "libargon2"; }

double child_peak_mib(kdbx::Argon2Impl impl) {
    std::string arg = std::string("--peak-child=") + impl_name(impl);
    char* argv[] = {const_cast<char*>("kdf_bench"), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, nullptr) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void run(benchmark::State& state, kdbx::Argon2Impl impl) {
    const double peak = child_peak_mib(impl);
    for (auto _ : state) {
        if (!derive(impl)) {
            state.SkipWithError("derivation failed");
            break;
        }
    }
    state.counters["peak_rss_MiB"] = peak;
}

void Argon2id_Botan(benchmark::State& state) { run(state, kdbx::Argon2Impl::Botan); }
void Argon2id_Libargon2(benchmark::State& state) { run(state, kdbx::Argon2Impl::Libargon2); }

}  // namespace

BENCHMARK(Argon2id_Botan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Argon2id_Libargon2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--peak-child=", 13) == 0) {
        const bool botan = std::strcmp(argv[1] + 13, "botan") == 0;
        return derive(botan ? kdbx::Argon2Impl::Botan : kdbx::Argon2Impl::Libargon2) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
