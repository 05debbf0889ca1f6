#pragma once
// A read buffer in front of a zip member, for readers that take records of
// a few bytes at a time or scan the buffered bytes for line ends.
// Not thread-safe; the member reader must outlive it.

#include "fstree/io/zip_reader.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace qv {

class BufferedReader {
 public:
  static constexpr size_t default_capacity = 262144;  // 256 KiB

  explicit BufferedReader(ZipMemberReader& member, size_t capacity = default_capacity);

  // The bytes buffered and not yet consumed; refills the buffer first when it
  // is empty. An empty view means the end of the member (its size and CRC-32
  // checked). The view is valid until the next call on this reader.
  Result<std::string_view> fill();
  // Marks `n` bytes of the last fill() as read; n must not exceed its size.
  void consume(size_t n);

  // Reads exactly `size` bytes. A member that ends earlier fails with
  // "Unexpected end of data"; read errors come back unchanged.
  Status read_exact(void* data, size_t size) {
    if (size <= end_ - pos_) {
      std::memcpy(data, buffer_.data() + pos_, size);
      pos_ += size;
      return {};
    }
    return read_exact_slow(data, size);
  }
  // Reads up to `size` bytes; 0 only at the end of the member.
  Result<size_t> read(void* data, size_t size);
  // True when no byte is left. Reads ahead to find out, so a damaged end of
  // the member (CRC-32 mismatch, truncation) shows here as an error.
  Result<bool> at_end();
  // The bytes still to come as the member declares them: those buffered and
  // not consumed, and those the member has not yet delivered. Reads nothing.
  uint64_t remaining() const;

 private:
  Status read_exact_slow(void* data, size_t size);

  ZipMemberReader& member_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t delivered_ = 0;  // bytes the member has handed over so far
};

}  // namespace qv
