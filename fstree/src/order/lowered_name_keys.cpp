/*
 * Builds lowered keys for the names that aren't ASCII and compares keys byte by byte, lowering the
 * ASCII ones on the way. Names noted by add get their key only in prepare, so comparisons must
 * wait for it.
 */
#include "order/lowered_name_keys.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>

#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Bytes below 'A' wrap to huge unsigned values and fail the test: '@' gives 4294967295, 'C' gives
// 2 and becomes 'c'.
inline unsigned char lower_ascii(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c; }

}  // namespace

bool LoweredNameKeys::unicode_ascii(std::string_view bytes) { return unicode::is_ascii(bytes); }

void LoweredNameKeys::prepare() {
  // Sorting brings repeated ids together, so that each name is keyed once.
  std::sort(wide_names_.begin(), wide_names_.end());
  wide_names_.erase(std::unique(wide_names_.begin(), wide_names_.end()), wide_names_.end());
  std::vector<std::string> keys(wide_names_.size());
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, keys.size(), 256), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) key_of_(keys[i], names_.bytes(wide_names_[i]));
    });
  });
  wide_.reserve(wide_.size() + keys.size());
  // Filled on one thread after the parallel part, where each task wrote only its own slots of
  // keys; the map doesn't allow concurrent inserts.
  for (size_t i = 0; i < keys.size(); ++i) wide_.insert_or_assign(wide_names_[i], std::move(keys[i]));
  wide_names_.clear();
}

int LoweredNameKeys::compare(Key a, bool a_slash, Key b, bool b_slash) {
  const std::string_view x = a.first, y = b.first;
  const size_t common = std::min(x.size(), y.size());
  if (!a.second && !b.second) {
    // Both keyed already: plain byte order.
    if (int c = common ? std::memcmp(x.data(), y.data(), common) : 0; c != 0) return c < 0 ? -1 : 1;
  } else {
    for (size_t i = 0; i < common; ++i) {
      unsigned char p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
      if (a.second) p = lower_ascii(p);
      if (b.second) q = lower_ascii(q);
      if (p != q) return p < q ? -1 : 1;
    }
  }
  // Past the common part: the rest of the longer key, or the "/"s.
  const size_t na = x.size() + (a_slash ? 1 : 0), nb = y.size() + (b_slash ? 1 : 0);
  // A slash takes part as a byte of its own: "a" with a slash sorts after "a-b", since '/' is 0x2F
  // and '-' is 0x2D, whereas plain "a" sorts before it.
  for (size_t i = common; i < std::min(na, nb); ++i) {
    unsigned char p = i < x.size() ? static_cast<unsigned char>(x[i]) : '/';
    unsigned char q = i < y.size() ? static_cast<unsigned char>(y[i]) : '/';
    if (a.second) p = lower_ascii(p);
    if (b.second) q = lower_ascii(q);
    if (p != q) return p < q ? -1 : 1;
  }
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

void append_path_component_key(std::string& out, std::string_view name) {
  if (unicode::is_valid_utf8(name))
    unicode::append_lower(out, name);
  else
    unicode::append_lower(out, unicode::to_lossy(name));
}

}  // namespace qv
