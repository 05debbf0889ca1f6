#pragma once
// Storage for the large lists and queues of one job that live about as
// long as the job (a content pass's plan and its queues): handed out by
// bumping a pointer through 2 MiB mappings advised to huge pages. On a
// virtual machine a fresh 4 KiB page costs a fault of 10-20 us on its
// first write; a 2 MiB page costs about as much as a few of those, so a
// few MiB of queue items take a handful of faults instead of hundreds.
// Memory is given back only when the arena goes; freeing a block does
// nothing. Not thread-safe: its users serialise their allocations.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace qv {

class HugePageArena {
 public:
  HugePageArena() = default;
  HugePageArena(const HugePageArena&) = delete;
  HugePageArena& operator=(const HugePageArena&) = delete;
  ~HugePageArena();

  // `bytes` aligned to `align` (a power of two, at most 4096). Throws
  // std::bad_alloc when the system has no room.
  void* allocate(size_t bytes, size_t align);
  // Bytes of the mappings made so far.
  size_t mapped_bytes() const;

 private:
  struct Mapping {
    void* data;
    size_t bytes;
  };
  std::vector<Mapping> mappings_;
  uintptr_t next_ = 0;
  uintptr_t end_ = 0;
};

// A standard allocator drawing on a shared HugePageArena (kept alive by
// every copy of the allocator and the containers holding one); without an
// arena, the ordinary heap. Moving or swapping a container takes its
// allocator along.
template <class T>
class ArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() noexcept = default;
  explicit ArenaAllocator(std::shared_ptr<HugePageArena> arena) noexcept : arena_(std::move(arena)) {}
  // Moving copies: an allocator moved from must still free what it gave
  // (a container moved from keeps blocks of its own).
  ArenaAllocator(const ArenaAllocator&) noexcept = default;
  ArenaAllocator& operator=(const ArenaAllocator&) noexcept = default;
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(size_t n) {
    if (!arena_) return std::allocator<T>{}.allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!arena_) std::allocator<T>{}.deallocate(p, n);
  }
  const std::shared_ptr<HugePageArena>& arena() const { return arena_; }

  template <class U>
  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator<U>& b) noexcept {
    return a.arena_ == b.arena();
  }

 private:
  std::shared_ptr<HugePageArena> arena_;
};

}  // namespace qv
