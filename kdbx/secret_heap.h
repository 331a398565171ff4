// Memory for many small secrets (the text of every value of a vault): slots of a few sizes cut
// from mappings of their own, locked in memory while the system's limit allows, kept out of core
// dumps always, and wiped when they are freed. A freed slot is taken again by the next request
// of its size; the mappings stay with the process.
//
// Larger requests go to Botan's allocator, which wipes them too.
#pragma once

#include <cstddef>
#include <new>

namespace kdbx {

// Requests of up to this many bytes are served from slots.
inline constexpr std::size_t kSecretSlotLimit = 1024;

// std::bad_alloc when no memory is left.
void* secret_allocate(std::size_t bytes);
// `bytes` as asked for when allocating.
void secret_free(void* p, std::size_t bytes) noexcept;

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

}  // namespace kdbx
