// The buffer of a bitmap's pixels: 32-bit pixels in a vector whose resize
// leaves new pixels unwritten. A decoder sizes the buffer from a file's
// header and then writes every pixel, so the memory is committed as the data
// really fills it: a header that declares a huge size over a few bytes of
// data fails at its first missing row without touching the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vyr::image_backend {

// std::allocator, except that construction without arguments leaves a
// trivial value unwritten.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    UnwrittenAllocator() = default;
    template <typename U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Pixels = std::vector<uint32_t, UnwrittenAllocator<uint32_t>>;

}  // namespace vyr::image_backend
