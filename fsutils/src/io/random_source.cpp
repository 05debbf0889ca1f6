/*
 * Fills buffers from the kernel's random generator and turns such bytes into alphanumeric text.
 * random_alphanumeric draws through fill_random and passes its error on, so no partly built string
 * reaches the caller.
 */
#include "fsutils/random_source.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace qv {

Status fill_random(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
    // filled.
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> random_alphanumeric(size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;  // 62
  std::string out;
  out.reserve(count);
  // Twice the need makes a second draw rare: 6 characters start with 12 bytes, of which 6 must be
  // below 248.
  std::vector<std::byte> bytes(count * 2);
  while (out.size() < count) {
    if (auto st = fill_random(bytes); !st) return fail(std::move(st.error()));
    for (std::byte b : bytes) {
      unsigned v = static_cast<unsigned>(b);
      // 248 = 4 * 62: rejecting the top values keeps every character equally likely.
      if (v >= 4 * kAlphabetSize) continue;
      out.push_back(kAlphabet[v % kAlphabetSize]);
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace qv
