// An allocator for big temporary arrays that takes its memory straight from the system.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace zavro {

// Arrays of at least kFrom bytes are mapped and unmapped on their own: when they go, their memory
// goes back to the system at once, and the heap neither keeps a hole of their size nor raises the
// size from which it maps blocks itself (which would leave later big arrays in the heap for good).
// A load that builds and drops several such arrays then peaks at what is alive, not at what was
// ever allocated. Smaller arrays use the ordinary allocator.
template <typename T>
struct SystemPagesAllocator {
  using value_type = T;
  static constexpr size_t kFrom = size_t{256} << 10;

  SystemPagesAllocator() = default;
  template <typename U>
  SystemPagesAllocator(const SystemPagesAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n * sizeof(T) < kFrom) {
      return std::allocator<T>().allocate(n);
    }
    void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      throw std::bad_alloc();
    }
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kFrom) {
      std::allocator<T>().deallocate(p, n);
    } else {
      ::munmap(p, n * sizeof(T));
    }
  }
  template <typename U>
  bool operator==(const SystemPagesAllocator<U>&) const {
    return true;
  }
};

}  // namespace zavro
