/*
 * Supplies the input side of the block readers: byte sources, and helpers that turn reads of any
 * length into exact ones. A source may return fewer bytes than asked for, and 0 means the end, so
 * read_up_to repeats until the buffer is full or the end comes, and read_exact makes a shortfall
 * an error. FileInput hashes what it hands out, so that `finish` can give the digest of the whole
 * input.
 */
#include "kdbx/byte_stream.h"

#include <botan/hash.h>

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kdbx {

Result<std::size_t> read_up_to(ByteStream& in, std::span<std::uint8_t> out) {
    std::size_t have = 0;
    while (have < out.size()) {
        auto n = in.read(out.subspan(have));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        have += *n;
    }
    return have;
}

Result<void> read_exact(ByteStream& in, std::span<std::uint8_t> out, std::string_view what) {
    auto n = read_up_to(in, out);
    if (!n) return std::unexpected(n.error());
    if (*n < out.size()) return fail(Errc::Damaged, fmt::format("{}: unexpected end of data", what));
    return {};
}

Result<void> read_sized(ByteStream& in, SecureBytes& out, std::size_t n, std::string_view what) {
    // The size may come from the data itself, so memory grows only as bytes arrive: 10 MiB is read
    // as 4, 4 and 2, and a huge size on short input fails after at most one step too many.
    constexpr std::size_t kStep = std::size_t{4} << 20;
    out.clear();
    while (out.size() < n) {
        const std::size_t at = out.size();
        out.resize(at + std::min(kStep, n - at));
        if (auto r = read_exact(in, std::span(out).subspan(at), what); !r) return r;
    }
    return {};
}

struct FileInput::Hash {
    std::unique_ptr<Botan::HashFunction> sha = Botan::HashFunction::create_or_throw("SHA-256");
};

FileInput::FileInput(std::span<const std::uint8_t> bytes) : bytes_(bytes), hash_(std::make_unique<Hash>()) {}
FileInput::FileInput(int fd) : fd_(fd), hash_(std::make_unique<Hash>()) {}
FileInput::~FileInput() = default;

Result<std::size_t> FileInput::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    std::size_t n = 0;
    if (fd_ < 0) {
        n = std::min(out.size(), bytes_.size());
        std::memcpy(out.data(), bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
    } else {
        for (;;) {
            const ssize_t got = ::read(fd_, out.data(), out.size());
            if (got >= 0) {
                n = static_cast<std::size_t>(got);
                break;
            }
            if (errno == EINTR) continue;
            Error e{Errc::Io, "the file could not be read", 0, 0, std::error_code(errno, std::generic_category()), {}};
            return std::unexpected(std::move(e));
        }
    }
    hash_->sha->update(out.data(), n);
    return n;
}

Result<FileDigest> FileInput::finish() {
    // Reads the rest through `read`, so bytes no parser asked for are hashed too. Call it once:
    // `final` resets the hash.
    SecureBytes rest(64 * 1024);
    for (;;) {
        auto n = read(rest);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
    }
    FileDigest digest{};
    hash_->sha->final(digest.data());
    return digest;
}

Result<std::size_t> PrefixedStream::read(std::span<std::uint8_t> out) {
    if (first_.empty()) return rest_.read(out);
    // A read never spans both sources: with 3 bytes left in first_, a request for 10 gets 3.
    const std::size_t n = std::min(out.size(), first_.size());
    std::memcpy(out.data(), first_.data(), n);
    first_ = first_.subspan(n);
    return n;
}

}  // namespace kdbx
