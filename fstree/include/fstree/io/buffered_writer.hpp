#pragma once
// A write buffer in front of a zip member, so that many small writes (one
// name, one node record) reach the compressor in large blocks.
//
// Bytes still buffered when the writer is destroyed are dropped: call
// flush() once the member is complete. Not thread-safe.

#include "fstree/io/zip_writer.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace qv {

class BufferedWriter {
 public:
  static constexpr size_t default_capacity = 262144;  // 256 KiB

  // `zip` must have its member open and must outlive this writer.
  explicit BufferedWriter(ZipWriter& zip, size_t capacity = default_capacity);

  // Buffers the bytes; a full buffer goes to the zip writer, whose error is
  // returned unchanged.
  Status write(const void* data, size_t size) {
    if (size <= buffer_.size() - used_) {
      std::memcpy(buffer_.data() + used_, data, size);
      used_ += size;
      return {};
    }
    return write_slow(data, size);
  }
  Status write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

  // Hands every buffered byte to the zip writer.
  Status flush();

 private:
  Status write_slow(const void* data, size_t size);

  ZipWriter& zip_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace qv
