// Bytes read and written as streams, so that a file of any size passes through a few buffers of
// a block's size rather than being held whole: the file (from memory or a descriptor, hashed on
// the way), and a sink that takes each piece written.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace kdbx {

// A source read forward in pieces.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Fills the start of `out` and answers how much it wrote; 0 only at the end.
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// Fills `out` as far as the stream goes: fewer bytes than it holds only at the stream's end.
Result<std::size_t> read_up_to(ByteStream& in, std::span<std::uint8_t> out);
// Fills `out` whole; a short stream fails with Errc::Damaged naming `what`.
Result<void> read_exact(ByteStream& in, std::span<std::uint8_t> out, std::string_view what);
// Reads `n` bytes into `out` (resized to `n`, growing as the bytes arrive, so a size that the
// stream does not hold costs no more than what it holds).
Result<void> read_sized(ByteStream& in, SecureBytes& out, std::size_t n, std::string_view what);

using FileDigest = std::array<std::uint8_t, 32>;

// The file's bytes: from memory, or from a descriptor read in pieces. Every byte read is hashed
// (SHA-256); `finish` reads what is left to the end and answers the hash of the whole file.
class FileInput final : public ByteStream {
public:
    explicit FileInput(std::span<const std::uint8_t> bytes);
    explicit FileInput(int fd);  // not owned; read from its current offset
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    Result<std::size_t> read(std::span<std::uint8_t> out) override;
    Result<FileDigest> finish();

private:
    struct Hash;
    std::span<const std::uint8_t> bytes_;
    int fd_ = -1;
    std::unique_ptr<Hash> hash_;
};

// A stream that gives `first` (a piece already read from `rest`), then what `rest` gives.
class PrefixedStream final : public ByteStream {
public:
    PrefixedStream(std::span<const std::uint8_t> first, ByteStream& rest) : first_(first), rest_(rest) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> first_;
    ByteStream& rest_;
};

// Where a writer's bytes go, in order; a failure stops the writer and is its answer.
using ByteSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

}  // namespace kdbx
