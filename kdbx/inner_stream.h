// The inner random stream that masks protected values inside the XML document.
#pragma once

#include "kdbx/model.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kdbx {

class InnerStream {
public:
    virtual ~InnerStream() = default;
    // XORs the next bytes of the key stream into `data`, in document order.
    virtual void apply(std::span<std::uint8_t> data) = 0;
    // How many bytes of the key stream have been used.
    std::uint64_t position() const { return position_; }
    // Moves to `offset` bytes into the key stream, as if that many had been used.
    virtual void seek(std::uint64_t offset) = 0;

protected:
    std::uint64_t position_ = 0;
};

// Salsa20 (key SHA-256 of the inner key, the fixed KeePass nonce) or ChaCha20 (key and nonce
// from SHA-512 of the inner key). `None` returns a stream that leaves data unchanged.
std::unique_ptr<InnerStream> make_inner_stream(InnerCipher cipher, std::span<const std::uint8_t> key);

}  // namespace kdbx
