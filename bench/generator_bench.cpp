// Throughput of the password and passphrase generator.
#include "core/generator.h"
#include "core/strength.h"

#include <benchmark/benchmark.h>

namespace {

// The argument is the password's length, and the byte rate counts one byte for each character of
// it.
void BM_Password(benchmark::State& state) {
    core::PasswordOptions options;
    options.length = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto password = core::generate_password(options);
        // The result is dereferenced without a check, so the options must be ones that the
        // generator accepts.
        benchmark::DoNotOptimize(password->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Password)->Arg(20)->Arg(256);

// Counts whole phrases, so the rate for 20 words is not one per word.
void BM_Passphrase(benchmark::State& state) {
    core::PassphraseOptions options;
    options.words = static_cast<std::uint32_t>(state.range(0));
    options.include_number = true;
    for (auto _ : state) {
        auto phrase = core::generate_passphrase(options);
        benchmark::DoNotOptimize(phrase->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Passphrase)->Arg(5)->Arg(20);

// Times the estimate of one fixed password; other lengths and patterns may cost more or less.
void BM_StrengthEstimate(benchmark::State& state) {
    const std::string password = "correct-Horse-battery-9-staple!";
    for (auto _ : state) benchmark::DoNotOptimize(core::strength_estimate(password).bits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrengthEstimate);

}  // namespace

BENCHMARK_MAIN();
