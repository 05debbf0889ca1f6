#include "fstree/io/buffered_writer.hpp"

namespace qv {

BufferedWriter::BufferedWriter(ZipWriter& zip, size_t capacity) : zip_(zip), buffer_(capacity) {
  if (capacity == 0) fatal("BufferedWriter needs a non-empty buffer");
}

Status BufferedWriter::flush() {
  if (used_ == 0) return {};
  auto st = zip_.write(buffer_.data(), used_);
  used_ = 0;
  return st;
}

Status BufferedWriter::write_slow(const void* data, size_t size) {
  if (auto st = flush(); !st) return st;
  // A block at least as large as the buffer gains nothing from copying.
  if (size >= buffer_.size()) return zip_.write(data, size);
  std::memcpy(buffer_.data(), data, size);
  used_ = size;
  return {};
}

}  // namespace qv
