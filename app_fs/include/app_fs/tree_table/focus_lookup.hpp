#pragma once
// Where a focused key lies among a table's rows when it is not at its
// remembered place. Searching for it means reading every row, and every row
// again for each ancestor when the key itself is not a row: over the
// millions of rows of a search answer or an expanded tree that is tens of
// milliseconds. Row lists up to kFocusScanRows are searched where they are
// needed (microseconds); larger ones only by a FocusLookup, whose thread
// reads the rows once for the key and all its ancestors while the table
// keeps the focused key, and whose answer the table takes on a later frame.
// The builders of large rows look the focus up on their own threads and
// hand its row over with the rows.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"

namespace qv {

// Row lists up to this many rows are searched on the interface thread.
inline constexpr size_t kFocusScanRows = size_t{1} << 16;
// At most this many ancestors of a focused key are looked for.
inline constexpr size_t kFocusChainLength = 4096;

// The chain a focused key is looked up with: the key, then its ancestors,
// nearest first (as `parent` names them; a key that is its own parent
// ends the chain), at most kFocusChainLength keys.
template <class Key, class ParentFn>
std::vector<Key> focus_chain(const Key& key, const ParentFn& parent) {
  std::vector<Key> chain{key};
  while (chain.size() < kFocusChainLength) {
    std::optional<Key> up = parent(chain.back());
    if (!up || *up == chain.back()) break;
    chain.push_back(*up);
  }
  return chain;
}

// The first key of `chain` that is one of rows [begin, end): its place in
// the chain and its row; none when no key is, or once `cancel` is set. One
// pass over the rows; a 256-bit filter of the chain's hashes passes over
// most rows with one test.
template <class Key, class Hash>
std::optional<std::pair<size_t, size_t>> first_chain_row(const std::vector<Key>& rows, std::span<const Key> chain,
                                                         size_t begin, size_t end,
                                                         const std::atomic<bool>* cancel = nullptr) {
  uint64_t filter[4] = {0, 0, 0, 0};
  const Hash hash;
  for (const Key& k : chain) {
    const uint64_t h = static_cast<uint64_t>(hash(k));
    filter[(h >> 6) & 3] |= uint64_t{1} << (h & 63);
  }
  std::optional<std::pair<size_t, size_t>> best;
  end = std::min(end, rows.size());
  for (size_t i = begin; i < end; ++i) {
    if (cancel != nullptr && (i & 0xfff) == 0 && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    const uint64_t h = static_cast<uint64_t>(hash(rows[i]));
    if (!(filter[(h >> 6) & 3] & (uint64_t{1} << (h & 63)))) continue;
    const size_t limit = best ? best->first : chain.size();
    for (size_t c = 0; c < limit; ++c)
      if (chain[c] == rows[i]) {
        best = std::pair{c, i};
        break;
      }
    if (best && best->first == 0) break;
  }
  return best;
}

// The lookup of one table: at most one search runs, for the rows and the
// focused key last asked about; asking about other rows or another key
// cancels it. Its end cancels the searches and joins their threads (a
// cancelled search stops within a few thousand rows).
//
// Interface thread only (the search runs on the lookup's threads).
template <class Key, class Hash>
class FocusLookup {
 public:
  using Row = std::pair<Key, size_t>;

  FocusLookup() = default;
  FocusLookup(const FocusLookup&) = delete;
  FocusLookup& operator=(const FocusLookup&) = delete;
  ~FocusLookup() {
    if (job_) retired_.push_back(std::move(job_));
    for (auto& j : retired_) j->cancel.store(true);
    for (auto& j : retired_)
      if (j->thread.joinable()) j->thread.join();
  }

  // Where `focused`, else its nearest ancestor that is a row, is in `rows`:
  // the row, or none when neither is a row. Not known yet (the outer
  // optional empty): the search for these rows and this key is started
  // unless it runs already, with `chain` (focus_chain of the key) asked for
  // only then; `repaint` is asked for a frame when it ends. Also not known
  // when no thread could be started (asked again on the next call).
  template <class ChainFn>
  std::optional<std::optional<Row>> find(const std::shared_ptr<const std::vector<Key>>& rows, const Key& focused,
                                         const ChainFn& chain, std::shared_ptr<RepaintRequester> repaint) {
    join_finished();
    if (job_ && job_->rows == rows.get() && job_->focused == focused) {
      if (!job_->done.load()) return std::nullopt;
      std::optional<Row> row;
      {
        std::lock_guard lock(job_->mutex);
        row = job_->result;
      }
      // The rows were let go by the search: the same address may name new
      // rows. An answer that no longer names its row is asked again.
      if (row && (row->second >= rows->size() || (*rows)[row->second] != row->first)) {
        cancel();
        return std::nullopt;
      }
      return row;
    }
    cancel();
    auto job = std::make_shared<Job>();
    job->rows = rows.get();
    job->focused = focused;
    try {
      job->thread = std::thread([job, held = rows, keys = chain(), repaint = std::move(repaint)]() mutable {
        std::optional<std::pair<size_t, size_t>> at = first_chain_row<Key, Hash>(
            *held, std::span<const Key>(keys), 0, held->size(), &job->cancel);
        {
          std::lock_guard lock(job->mutex);
          if (at) job->result = Row{keys[at->first], at->second};
        }
        held.reset();  // a last reference frees the rows here
        job->done.store(true);
        if (repaint && !job->cancel.load()) repaint->request_repaint();
      });
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    job_ = std::move(job);
    return std::nullopt;
  }

  // Whether a search runs.
  bool running() const { return job_ && !job_->done.load(); }

 private:
  struct Job {
    const void* rows = nullptr;  // identity only: the search holds them
    Key focused{};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::optional<Row> result;  // under mutex
    std::thread thread;
  };

  void cancel() {
    if (!job_) return;
    job_->cancel.store(true);
    retired_.push_back(std::move(job_));
  }
  void join_finished() {
    std::erase_if(retired_, [](const std::shared_ptr<Job>& j) {
      if (!j->done.load()) return false;
      if (j->thread.joinable()) j->thread.join();
      return true;
    });
  }

  std::shared_ptr<Job> job_;
  std::vector<std::shared_ptr<Job>> retired_;
};

}  // namespace qv
