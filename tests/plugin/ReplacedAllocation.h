// Replaces every form of the global allocation functions with ones that ask
// the including test first. Include it in exactly one file of a test program,
// which defines the two hooks:
//   bool allocationAllowed();  // called for each allocation; false refuses it
//   void allocationReleased(); // called for each release of a non-null pointer
#pragma once

#include <cstdlib>
#include <new>

bool allocationAllowed();
void allocationReleased();

namespace replaced_allocation {

inline void* allocate(std::size_t size)
{
    return allocationAllowed() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

inline void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (!allocationAllowed()) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
    return _aligned_malloc(size == 0 ? 1 : size, align);
#else
    return std::aligned_alloc(align, (size + align - 1) / align * align + (size == 0 ? align : 0));
#endif
}

inline void release(void* p)
{
    if (p == nullptr) return;
    allocationReleased();
    std::free(p);
}

inline void releaseAligned(void* p)
{
    if (p == nullptr) return;
    allocationReleased();
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

inline void* orThrow(void* p)
{
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace replaced_allocation

void* operator new(std::size_t size) { return replaced_allocation::orThrow(replaced_allocation::allocate(size)); }
void* operator new[](std::size_t size) { return replaced_allocation::orThrow(replaced_allocation::allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return replaced_allocation::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return replaced_allocation::allocate(size); }
void* operator new(std::size_t size, std::align_val_t a)
{
    return replaced_allocation::orThrow(replaced_allocation::allocateAligned(size, a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return replaced_allocation::orThrow(replaced_allocation::allocateAligned(size, a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return replaced_allocation::allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return replaced_allocation::allocateAligned(size, a);
}
void operator delete(void* p) noexcept { replaced_allocation::release(p); }
void operator delete[](void* p) noexcept { replaced_allocation::release(p); }
void operator delete(void* p, std::size_t) noexcept { replaced_allocation::release(p); }
void operator delete[](void* p, std::size_t) noexcept { replaced_allocation::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { replaced_allocation::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { replaced_allocation::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { replaced_allocation::releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { replaced_allocation::releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { replaced_allocation::releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { replaced_allocation::releaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_allocation::releaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { replaced_allocation::releaseAligned(p); }
