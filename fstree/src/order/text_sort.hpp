#pragma once
// Sorting long lists by text through integer keys. A comparison of two texts
// in memory costs a cache miss or two at ten million entries; so each entry
// carries the next seven bytes of its text (big-endian, so that comparing
// integers is comparing bytes) and how many are left, and the entries are
// sorted by that key and their id, in place (one list of 16-byte entries and
// no second buffer: at this size fresh memory is not free). Entries whose
// keys tie with text left on both sides are keyed again seven bytes further
// on and re-sorted among themselves, until every tie is an equal text. Each
// text is read once per seven bytes its ties share, not once per comparison.
//
// Internal to fstree. Texts are byte strings in byte order, a text before
// every longer text it begins; a text may be read with its ASCII capitals
// lowered and with a "/" after it, without copying.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "order/quicksort.hpp"

namespace qv::order {

// How an entry's text reads.
struct SortText {
  std::string_view bytes;
  bool lower_ascii = false;  // lower A-Z while reading
  bool slash = false;        // a "/" follows the bytes
};

// One entry: its key at the depth reached, the caller's id (ties of equal
// texts go by ascending id) and the caller's handle of the text.
struct TextSortEntry {
  uint64_t key;
  uint32_t id;
  uint32_t text;
};

namespace text_detail {

inline constexpr size_t kKeyBytes = 7;

// Bytes [depth, depth + 7) of the text, zero-padded, then the number of
// bytes left from depth, at most 8 (8 meaning "more than these seven").
inline uint64_t key_at(const SortText& t, size_t depth) {
  const size_t size = t.bytes.size() + (t.slash ? 1 : 0);
  const size_t left = size > depth ? size - depth : 0;
  const size_t take = std::min(left, kKeyBytes);
  uint64_t key = 0;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    unsigned char c = 0;
    if (i < take) {
      const size_t at = depth + i;
      c = at < t.bytes.size() ? static_cast<unsigned char>(t.bytes[at]) : '/';
      if (t.lower_ascii && static_cast<unsigned>(c - 'A') < 26u) c += 32;
    }
    key = key << 8 | c;
  }
  return key << 8 | std::min<size_t>(left, kKeyBytes + 1);
}

struct EntryLess {
  bool operator()(const TextSortEntry& a, const TextSortEntry& b) const {
    return std::tie(a.key, a.id) < std::tie(b.key, b.id);
  }
};

}  // namespace text_detail

// Sorts `entries` by their texts, in descending byte order if asked, equal
// texts by ascending id. `text_of(entry)` gives the SortText of an entry
// from its id and handle; it is called from several threads. The keys are
// filled here.
template <class TextOf>
void sort_by_text(std::span<TextSortEntry> entries, const TextOf& text_of, bool descending) {
  using text_detail::kKeyBytes;
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  auto more = [flip](uint64_t key) { return ((key ^ flip) & 0xff) > kKeyBytes; };
  auto key_range = [&](TextSortEntry* first, size_t n, size_t depth) {
    for (size_t i = 0; i < n; ++i) first[i].key = text_detail::key_at(text_of(first[i]), depth) ^ flip;
  };
  constexpr size_t kParallelMin = 0x4000;
  const text_detail::EntryLess less;
  const uint32_t budget = static_cast<uint32_t>(std::bit_width(entries.size()));

  // Ties left within [first, first + n) at `depth`, keyed again and sorted
  // until none is left; the pending ranges are kept on a list, not the stack.
  auto settle = [&](TextSortEntry* first, size_t n, size_t depth) {
    std::vector<std::tuple<TextSortEntry*, size_t, size_t>> pending{{first, n, depth}};
    while (!pending.empty()) {
      auto [v, m, d] = pending.back();
      pending.pop_back();
      key_range(v, m, d);
      if (m >= kParallelMin) {
        parallel_sort(v, m, less, nullptr, budget);
      } else {
        quicksort<false>(v, m, less, nullptr, budget);
      }
      for (size_t i = 0; i < m;) {
        size_t j = i + 1;
        while (j < m && v[j].key == v[i].key) ++j;
        if (j - i >= 2 && more(v[i].key)) pending.emplace_back(v + i, j - i, d + kKeyBytes);
        i = j;
      }
    }
  };

  const size_t n = entries.size();
  TextSortEntry* v = entries.data();
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 8192),
                      [&](const tbb::blocked_range<size_t>& r) { key_range(v + r.begin(), r.size(), 0); });
    parallel_sort(v, n, less, nullptr, budget);
    // The runs of ties, found first (each chunk lists those that begin in
    // it) and settled afterwards, since settling rewrites keys.
    constexpr size_t kChunk = 8192;
    std::vector<std::vector<std::pair<size_t, size_t>>> runs((n + kChunk - 1) / kChunk);
    tbb::parallel_for(size_t{0}, runs.size(), [&](size_t c) {
      const size_t end = std::min(n, (c + 1) * kChunk);
      size_t i = c * kChunk;
      while (i > 0 && i < end && v[i].key == v[i - 1].key) ++i;
      while (i < end) {
        size_t j = i + 1;
        while (j < n && v[j].key == v[i].key) ++j;
        if (j - i >= 2 && more(v[i].key)) runs[c].emplace_back(i, j - i);
        i = j;
      }
    });
    std::vector<std::pair<size_t, size_t>> all;
    for (auto& r : runs) all.insert(all.end(), r.begin(), r.end());
    runs.clear();
    tbb::parallel_for(tbb::blocked_range<size_t>(0, all.size(), 64), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t k = r.begin(); k != r.end(); ++k) settle(v + all[k].first, all[k].second, kKeyBytes);
    });
  });
}

}  // namespace qv::order
