// Memory for secrets (the text of every value of a vault, the master key's bytes): locked in
// memory while the system's limit allows, kept out of core dumps always, and wiped when freed.
//
// Requests up to kSecretSlotLimit bytes are slots of a few sizes cut from mappings of their
// own; a freed slot is taken again by a later request of its size, and the mappings stay with
// the process. Each thread keeps a few free slots of each size to itself, so that most requests
// take no lock; a slot may be freed on any thread. Larger requests get pages of their own,
// unmapped when freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kdbx {

// Requests of up to this many bytes are served from slots.
inline constexpr std::size_t kSecretSlotLimit = std::size_t{64} << 10;

// std::bad_alloc when no memory is left.
void* secret_allocate(std::size_t bytes);
// `bytes` as asked for when allocating.
void secret_free(void* p, std::size_t bytes) noexcept;
// How many bytes a request of `bytes` is given (its slot or its pages): a buffer that grows can
// use them all.
std::size_t secret_fit(std::size_t bytes) noexcept;

template <class T>
struct SecretAllocator {
    using value_type = T;

    SecretAllocator() noexcept = default;
    template <class U>
    SecretAllocator(const SecretAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(secret_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { secret_free(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const SecretAllocator&, const SecretAllocator<U>&) noexcept {
        return true;
    }
};

// Secret bytes (a password, a key) in the secret heap, wiped when their storage is freed.
using SecretBytes = std::vector<std::uint8_t, SecretAllocator<std::uint8_t>>;

}  // namespace kdbx
