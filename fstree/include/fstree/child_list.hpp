#pragma once
// A folder's children: node ids in list order, like std::vector<NodeId> but
// in 16 bytes instead of 24 (the counts are 32-bit: a list never holds more
// ids than there are). The children map keeps one per listed folder in its
// slots, so the map's slots are a third smaller.
//
// Grows by doubling like std::vector; reserve() allocates exactly what it is
// asked for. A list may also borrow its first storage from a ChildSlab
// (child_slab.hpp) that outlives it: it never frees that storage, and
// growing past it moves the ids to a heap block of its own. Not thread-safe
// (the snapshot's locks guard it).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "fsutils/error.hpp"
#include "fstree/node.hpp"
#include "fstree/prefaulting_allocator.hpp"

namespace qv {

class ChildList {
 public:
  using value_type = NodeId;
  using iterator = NodeId*;
  using const_iterator = const NodeId*;

  ChildList() = default;
  ChildList(std::initializer_list<NodeId> ids) { assign(ids.begin(), ids.size()); }
  explicit ChildList(std::span<const NodeId> ids) { assign(ids.data(), ids.size()); }
  ~ChildList() { release(); }
  ChildList(const ChildList& o) { assign(o.data_, o.size_); }
  ChildList& operator=(const ChildList& o) {
    if (this != &o) {
      size_ = 0;
      assign(o.data_, o.size_);
    }
    return *this;
  }
  ChildList(ChildList&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  ChildList& operator=(ChildList&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_ & ~kBorrowed; }
  // Whether the storage is borrowed (see adopt).
  bool borrows() const { return (capacity_ & kBorrowed) != 0; }
  bool empty() const { return size_ == 0; }
  NodeId* data() { return data_; }
  const NodeId* data() const { return data_; }
  NodeId& operator[](size_t i) { return data_[i]; }
  NodeId operator[](size_t i) const { return data_[i]; }
  NodeId front() const { return data_[0]; }
  NodeId back() const { return data_[size_ - 1]; }
  NodeId* begin() { return data_; }
  NodeId* end() { return data_ + size_; }
  const NodeId* begin() const { return data_; }
  const NodeId* end() const { return data_ + size_; }
  operator std::span<const NodeId>() const { return {data_, size_}; }
  operator std::span<NodeId>() { return {data_, size_}; }
  std::vector<NodeId> to_vector() const { return std::vector<NodeId>(begin(), end()); }

  void reserve(size_t n) {
    if (n <= capacity()) return;
    if (n > kMaxCapacity) fatal("children list longer than the node ids can count");
    void* p;
    if (borrows()) {
      p = std::malloc(n * sizeof(NodeId));
      if (p && size_) std::memcpy(p, data_, size_ * sizeof(NodeId));
    } else {
      p = std::realloc(data_, n * sizeof(NodeId));
    }
    if (!p) throw std::bad_alloc();
    data_ = static_cast<NodeId*>(p);
    capacity_ = static_cast<uint32_t>(n);
  }
  // Makes `capacity` ids at `storage` the storage of a list that has none;
  // the owner of that storage keeps it alive as long as the list uses it.
  void adopt(NodeId* storage, size_t capacity) {
    if (data_ || capacity == 0 || capacity > kMaxCapacity) fatal("children list given storage it cannot take");
    data_ = storage;
    capacity_ = static_cast<uint32_t>(capacity) | kBorrowed;
  }
  // Copies the ids of a list with borrowed storage to `storage` (room for
  // its capacity, borrowed too) and uses that from now on.
  void move_borrowed(NodeId* storage) {
    if (!borrows() || !storage) fatal("children list moved to storage it cannot take");
    if (size_) std::memcpy(storage, data_, size_ * sizeof(NodeId));
    data_ = storage;
  }
  void push_back(NodeId id) {
    if (size_ == capacity()) reserve(capacity() == 0 ? 1 : capacity() * 2);
    data_[size_++] = id;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  // Removes [first, last) and returns the position after the removed ids.
  NodeId* erase(const NodeId* first, const NodeId* last) {
    NodeId* at = data_ + (first - data_);
    std::memmove(at, last, static_cast<size_t>(end() - last) * sizeof(NodeId));
    size_ -= static_cast<uint32_t>(last - first);
    return at;
  }
  NodeId* erase(const NodeId* pos) { return erase(pos, pos + 1); }

  friend bool operator==(const ChildList& a, const ChildList& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(NodeId)) == 0);
  }

 private:
  // The top bit of capacity_ marks borrowed storage.
  static constexpr uint32_t kBorrowed = 0x80000000u;
  static constexpr size_t kMaxCapacity = kBorrowed - 1;

  void release() {
    if (!borrows()) std::free(data_);
  }
  void assign(const NodeId* ids, size_t n) {
    reserve(n);
    if (n) std::memcpy(data_, ids, n * sizeof(NodeId));
    size_ = static_cast<uint32_t>(n);
  }

  NodeId* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// Folder id -> its children. The map's storage arrives with its pages
// mapped: a scan grows it while every listing worker waits on the update
// thread, and faulting in each fresh page of a rehash of 100k folders
// costs that thread over 10 ms on a virtual machine.
using ChildMap = absl::flat_hash_map<uint32_t, ChildList, IdHash, std::equal_to<uint32_t>,
                                     PrefaultingAllocator<std::pair<const uint32_t, ChildList>, false>>;

}  // namespace qv
