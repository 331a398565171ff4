// Base64 of the document's values, ours against Botan's in one run: a UUID's 16 bytes, a
// protected value's 32 and a 64 KiB attachment, each encoded and decoded. Ours stays only while
// it is the faster (kdbx/base64.h).
#include "kdbx/base64.h"

#include <benchmark/benchmark.h>
#include <botan/base64.h>

#include <vector>

namespace {

// A fixed pattern, so that both libraries and each run get the same input: 7, 138, then 269 cut to
// 13. As 131 is odd, all 256 byte values occur before the pattern repeats.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return out;
}

// The text comes from Botan's encoder, as in BM_DecodeBotan, and is made before the timed loop
// along with the output buffer.
void BM_DecodeOurs(benchmark::State& state) {
    const auto raw = bytes(static_cast<std::size_t>(state.range(0)));
    const std::string text = Botan::base64_encode(raw);
    std::vector<std::uint8_t> out(raw.size());
    for (auto _ : state) benchmark::DoNotOptimize(kdbx::base64_decode(text, std::span(out)));
    // The decoders count characters of text, not decoded bytes: 16 bytes count as 24.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeOurs)->Arg(16)->Arg(32)->Arg(64 << 10);

void BM_DecodeBotan(benchmark::State& state) {
    const auto raw = bytes(static_cast<std::size_t>(state.range(0)));
    const std::string text = Botan::base64_encode(raw);
    std::vector<std::uint8_t> out(Botan::base64_decode_max_output(text.size()));
    for (auto _ : state) {
        std::size_t consumed = 0;
        // The flags say that this is the whole input and that white space is an error, not
        // skipped.
        benchmark::DoNotOptimize(Botan::base64_decode(out.data(), text.data(), text.size(), consumed, true, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBotan)->Arg(16)->Arg(32)->Arg(64 << 10);

void BM_EncodeOurs(benchmark::State& state) {
    const auto raw = bytes(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> out(kdbx::base64_size(raw.size()));
    for (auto _ : state) benchmark::DoNotOptimize(kdbx::base64_write(raw, out.data()));
    // The encoders count raw bytes, so their rates do not compare directly with those of the
    // decoders.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EncodeOurs)->Arg(16)->Arg(32)->Arg(64 << 10);

void BM_EncodeBotan(benchmark::State& state) {
    const auto raw = bytes(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(Botan::base64_encode_max_output(raw.size()));
    for (auto _ : state) {
        std::size_t consumed = 0;
        // The last argument marks the input as complete: 16 bytes leave one over after five groups
        // of three, and it is written with padding.
        benchmark::DoNotOptimize(Botan::base64_encode(out.data(), raw.data(), raw.size(), consumed, true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EncodeBotan)->Arg(16)->Arg(32)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
