#pragma once
// A folder's children: node ids in list order, like std::vector<NodeId> but
// in 16 bytes instead of 24 (the counts are 32-bit: a list never holds more
// ids than there are). The children map keeps one per listed folder in its
// slots, so the map's slots are a third smaller.
//
// Grows by doubling like std::vector; reserve() allocates exactly what it is
// asked for. Not thread-safe (the snapshot's locks guard it).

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

namespace qv {

class ChildList {
 public:
  using value_type = NodeId;
  using iterator = NodeId*;
  using const_iterator = const NodeId*;

  ChildList() = default;
  ChildList(std::initializer_list<NodeId> ids) { assign(ids.begin(), ids.size()); }
  explicit ChildList(std::span<const NodeId> ids) { assign(ids.data(), ids.size()); }
  ~ChildList() { std::free(data_); }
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
  size_t capacity() const { return capacity_; }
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
    if (n <= capacity_) return;
    if (n > UINT32_MAX) fatal("children list longer than the node ids can count");
    void* p = std::realloc(data_, n * sizeof(NodeId));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<NodeId*>(p);
    capacity_ = static_cast<uint32_t>(n);
  }
  void push_back(NodeId id) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? 1 : size_t{capacity_} * 2);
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
  void assign(const NodeId* ids, size_t n) {
    reserve(n);
    if (n) std::memcpy(data_, ids, n * sizeof(NodeId));
    size_ = static_cast<uint32_t>(n);
  }

  NodeId* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace qv
