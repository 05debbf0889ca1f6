#pragma once
// A growable array of trivially copyable values. Used for the big tables of
// a snapshot: the node records and the name bytes and offsets.
//
// Small arrays live on the heap. From kMappedBytes on, an array has a
// mapping of its own that starts on a 2 MiB boundary and grows by whole
// 2 MiB steps: in place when the addresses after it are free, else by
// moving its pages to another 2 MiB boundary. The unused tail of the
// capacity is never touched (it costs address space, not memory).
// Why the boundary: on this kind of virtual machine, a page whose mapping
// was moved costs a trap into the hypervisor at its next access (about
// 8 us), unless the move was of whole 2 MiB page-table blocks, which the
// kernel hands over in one piece. A heap block that the allocator moves
// sits 16 bytes past a boundary: every doubling of the node table made
// each of its pages cost that trap once more.
//
// A scan appends to these tables entry by entry. Each fresh page costs a
// fault on first write, and on a virtual machine a fault can cost tens of
// microseconds; asking the kernel for a run of pages at once costs about a
// microsecond a page. So an append makes the pages up to a short way past
// the new end present in one call (see pod_vector_detail::make_present):
// the memory is used a little earlier, never more of it than that short way.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

namespace pod_vector_detail {
// Makes the pages from `present` bytes into the block up to a short way
// past `used` bytes (within `capacity` bytes) present, and returns the new
// count of bytes known to be present. Where the kernel cannot do that, the
// pages fault in on first write as usual.
size_t make_present(void* data, size_t used, size_t capacity, size_t present);

// Arrays of at least this many bytes get a mapping of their own; its
// sizes are multiples of kMappingStep.
inline constexpr size_t kMappedBytes = size_t{64} << 10;
inline constexpr size_t kMappingStep = size_t{2} << 20;
// A fresh mapping of `bytes` (a multiple of kMappingStep) on a
// kMappingStep boundary. Throws std::bad_alloc when there is no room.
void* map_aligned(size_t bytes);
// The mapping at `data` of `old_bytes`, whose first `used` bytes hold
// values, grown to `bytes`: in place, or moved with its pages to another
// kMappingStep boundary, or else copied (`used` bytes) into a fresh
// mapping, the old one unmapped. `pages_kept` is false after a copy.
// Throws std::bad_alloc.
struct GrownMapping {
  void* data;
  bool pages_kept;
};
GrownMapping grow_mapping(void* data, size_t old_bytes, size_t used, size_t bytes);
void unmap(void* data, size_t bytes);
}  // namespace pod_vector_detail

// Makes the pages of a fresh block that is about to be filled present in
// one call instead of one fault each (see above).
inline void make_pages_present(void* data, size_t bytes) { pod_vector_detail::make_present(data, bytes, bytes, 0); }

template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodVector() = default;
  ~PodVector() { release(); }
  PodVector(const PodVector&) = delete;
  PodVector& operator=(const PodVector&) = delete;
  PodVector(PodVector&& o) noexcept
      : data_(o.data_), size_(o.size_), capacity_(o.capacity_), present_(o.present_), mapped_(o.mapped_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = o.present_ = o.mapped_ = 0;
  }
  PodVector& operator=(PodVector&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    std::swap(present_, o.present_);
    std::swap(mapped_, o.mapped_);
    return *this;
  }
  // Takes the contents of a std::vector (snapshot loading builds one).
  template <class A>
  explicit PodVector(const std::vector<T, A>& v) {
    reserve(v.size());
    ensure_present(v.size());
    if (!v.empty()) std::memcpy(data_, v.data(), v.size() * sizeof(T));
    size_ = v.size();
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  operator std::span<const T>() const { return {data_, size_}; }

  void reserve(size_t n) {
    if (n <= capacity_) return;
    using namespace pod_vector_detail;
    if (n > SIZE_MAX / sizeof(T) - kMappingStep) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (mapped_ == 0 && bytes < kMappedBytes) {
      void* p = std::realloc(data_, bytes);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      capacity_ = n;
      // A block that was copied has only what was copied.
      present_ = size_ * sizeof(T);
      return;
    }
    const size_t mapping = (bytes + kMappingStep - 1) & ~(kMappingStep - 1);
    if (mapped_ != 0) {
      const GrownMapping grown = grow_mapping(data_, mapped_, size_ * sizeof(T), mapping);
      data_ = static_cast<T*>(grown.data);
      // Pages moved whole keep being present; a block grown in place too.
      if (!grown.pages_kept) present_ = size_ * sizeof(T);
    } else {
      void* p = map_aligned(mapping);
      if (size_) std::memcpy(p, data_, size_ * sizeof(T));
      std::free(data_);
      data_ = static_cast<T*>(p);
      present_ = size_ * sizeof(T);
    }
    mapped_ = mapping;
    capacity_ = mapping / sizeof(T);
  }
  void push_back(const T& v) {
    if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : capacity_ * 2);
    ensure_present(size_ + 1);
    data_[size_++] = v;
  }
  void append(const T* p, size_t n) {
    if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ < 16 ? 16 : capacity_ * 2));
    ensure_present(size_ + n);
    if (n) std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  void resize(size_t n) {
    reserve(n);
    ensure_present(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void clear() { size_ = 0; }
  size_t heap_bytes() const { return capacity_ * sizeof(T); }

 private:
  void release() {
    if (mapped_ != 0)
      pod_vector_detail::unmap(data_, mapped_);
    else
      std::free(data_);
  }
  void ensure_present(size_t count) {
    if (count * sizeof(T) > present_)
      present_ = pod_vector_detail::make_present(data_, count * sizeof(T), capacity_ * sizeof(T), present_);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t present_ = 0;  // bytes from data_ on whose pages are present
  size_t mapped_ = 0;   // bytes of the own mapping; 0 while on the heap
};

}  // namespace qv
