/*
 * Collects a zip member in a string, 64 KiB at a time, until a read returns zero bytes.
 */
#include "io/fssz/member_bytes.hpp"

#include <algorithm>

namespace qv {

Result<std::string> read_member_bytes(ZipMemberReader& member) {
  constexpr size_t kChunk = 65536;
  constexpr uint64_t kMaxReserve = 16 * 1024 * 1024;
  std::string out;
  out.reserve(static_cast<size_t>(std::min(member.size(), kMaxReserve)));
  for (;;) {
    const size_t used = out.size();
    out.resize(used + kChunk);
    auto n = member.read(out.data() + used, kChunk);
    if (!n) return fail(std::move(n.error()));
    // Cuts off the part of the chunk the read left unfilled, which is all of it at the end.
    out.resize(used + *n);
    if (*n == 0) return out;
  }
}

}  // namespace qv
