/*
 * Serves reads of any size from a zip member through one buffer, which is refilled only when all
 * of it has been consumed. The unread bytes lie from pos_ to end_, and delivered_ counts what the
 * member has handed out so far. A caller can also parse in place with fill() and consume().
 */
#include "fstree/io/buffered_reader.hpp"

#include <algorithm>

namespace qv {

BufferedReader::BufferedReader(ZipMemberReader& member, size_t capacity) : member_(member), buffer_(capacity) {
  if (capacity == 0) fatal("BufferedReader needs a non-empty buffer");
}

Result<std::string_view> BufferedReader::fill() {
  if (pos_ == end_) {
    auto got = member_.read(buffer_.data(), buffer_.size());
    if (!got) return fail(std::move(got.error()));
    delivered_ += *got;
    pos_ = 0;
    end_ = *got;
  }
  return std::string_view(buffer_.data() + pos_, end_ - pos_);
}

void BufferedReader::consume(size_t n) {
  if (n > end_ - pos_) fatal("BufferedReader::consume past the buffered bytes");
  pos_ += n;
}

Result<size_t> BufferedReader::read(void* data, size_t size) {
  if (size == 0) return size_t{0};
  // With nothing buffered, a read of at least the buffer's length goes straight to the caller's
  // memory and saves a copy.
  if (pos_ == end_ && size >= buffer_.size()) {
    auto got = member_.read(data, size);
    if (got) delivered_ += *got;
    return got;
  }
  auto avail = fill();
  if (!avail) return fail(std::move(avail.error()));
  size_t n = std::min(size, avail->size());
  std::memcpy(data, avail->data(), n);
  pos_ += n;
  return n;
}

Status BufferedReader::read_exact_slow(void* data, size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    auto got = read(out, size);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) return fail("Unexpected end of data");
    out += *got;
    size -= *got;
  }
  return {};
}

uint64_t BufferedReader::remaining() const {
  const uint64_t declared = member_.size();
  // A member that delivers more than its declared size counts as 0 unread instead of wrapping
  // around.
  const uint64_t unread = declared > delivered_ ? declared - delivered_ : 0;
  return unread + (end_ - pos_);
}

Result<bool> BufferedReader::at_end() {
  auto avail = fill();
  if (!avail) return fail(std::move(avail.error()));
  return avail->empty();
}

}  // namespace qv
