#include "fssnap/scan_worker.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "fssnap/folder_listing.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scan_timing.hpp"
#include "fssnap/subfolder_record.hpp"

namespace qv {
namespace {

constexpr size_t kMaxListingWorkers = 16;
constexpr size_t kListingWorkersWhenUnknown = 4;
// How an idle worker watches the work queue before it sleeps. Every idle
// worker watches, so that the items of one offer of the update thread reach
// as many of them at once: a worker woken instead may take tens of
// microseconds to run while its processor wakes, and one that watched alone
// would pass the rest on by such wake-ups. The update thread offers items
// after every message it applies, mostly within a few hundred microseconds
// of the last; a watcher that gave up sooner would have the update thread
// pay a wake-up (a system call on the scan's narrowest stage) for the next
// offer.
const Watch kWatchWork{std::chrono::microseconds(500), std::chrono::microseconds(2), true, 2};

// The answer to an item whose listing failed unexpectedly. Without it the
// update thread would wait for the folder forever. What was already sent
// in partial chunks stays; the folder is marked incomplete so that a rescan
// removes nothing on the strength of this listing.
ScanBatch failed_listing_batch(const FolderWorkItem& item, bool cancelled, std::string_view what) {
  if (cancelled) return ScanBatch::cancelled_for(item);
  ScanBatch batch = ScanBatch::for_item(item);
  batch.full_listing = item.full_listing || item.refresh_names().has_value();
  batch.listing_error = fmt::format("Failed to list folder: {}", what);
  batch.listing_incomplete = true;
  return batch;
}

FolderStarted started_for(const FolderWorkItem& item) {
  return FolderStarted{item.epoch, item.mutation_count, item.node, item.has_children};
}

// Lists one item whose FolderStarted (if any) was sent, and returns its
// final chunk in its box; failures become the chunk's listing error. Keeps
// the item's slow listing. `streamed`: partial chunks went before.
std::unique_ptr<ScanBatch> list_item(ScanWorkerContext& ctx, const FolderWorkItem& item,
                                     std::vector<SlowListing>& slow, bool& streamed) {
  const std::atomic<bool>& cancel = *ctx.cancel;
  NameSet content_names;
  StreamContext stream{.folder_path = item.path, .content_names = content_names, .batches = ctx.batches};
  std::unique_ptr<ScanBatch> batch;
  try {
    // A folder listed ahead is new to the snapshot: it has no children
    // that carry content data.
    if (ctx.content_names && !item.ahead_ticket) content_names = ctx.content_names(item);
    batch = list_folder_boxed(item, ctx.root_path, ctx.ignored.get(), ctx.mounts.get(), cancel, *ctx.timing, stream);
    attach_native_sources(*batch, item.path, content_names);
  } catch (const std::exception& e) {
    batch = box_batch(failed_listing_batch(item, cancel.load(), e.what()));
  } catch (...) {
    batch = box_batch(failed_listing_batch(item, cancel.load(), "unknown failure"));
  }
  if (batch->listing_ms && *batch->listing_ms >= kSlowListingMs)
    offer_slow_listing(slow, slow_listing_of(item.path, *batch, stream.sent_entries, stream.sent_entry_errors));
  streamed = stream.sent_entries > 0;
  return batch;
}

// Puts on `ahead` (a worker's own stack) the items of the subfolders of
// `item`, whose final chunk `batch` is, that the worker lists ahead, and
// marks the batch to say so; none when the folder does not allow it. Each
// item is the one the update thread would make for the subfolder
// (Loop::schedule), but for its node.
// Only the plainest folder leads on: a new one (no children to match, so
// its subfolders are all new nodes, in the order of the records) listed
// whole in this one chunk without an error, not a named refresh.
void push_items_ahead(const FolderWorkItem& item, ScanBatch& batch, bool streamed, std::atomic<uint64_t>& tickets,
                      AheadStack& ahead) {
  if (streamed || item.named || item.has_children || batch.cancelled || !batch.final_chunk || batch.listing_error ||
      batch.listing_incomplete || batch.folders.empty())
    return;
  const size_t count = batch.folders.size();
  // One ticket per subfolder, in the order of the records.
  const uint64_t first = tickets.fetch_add(count, std::memory_order_relaxed) + 1;
  batch.ahead_child = 0;
  batch.ahead_child_ticket = first;
  // The last subfolder comes out first: the update thread hands out the
  // newest subfolders first too.
  for (size_t i = 0; i < count; ++i) {
    const FolderRecord& rec = batch.folders[i];
    FolderWorkItem& next = ahead.push();
    next.folder_device = batch.folder_device;
    next.path.assign(rec.full_path);
    next.epoch = item.epoch;
    next.mutation_count = item.mutation_count;
    next.name_keys = item.name_keys;
    next.hidden = subfolder_hidden(rec.flags, batch.hidden);
    next.full_listing = true;
    next.ahead_ticket = first + i;
  }
}

// Hands items of `ahead` to the workers waiting for work, oldest first (the
// folders nearest the top of the tree, with the most below them), as many
// as wait; the newest stay with this worker.
void share_items_ahead(Receiver<FolderWorkItem>& work, AheadStack& ahead) {
  if (ahead.empty()) return;
  const size_t waiting = work.waiting_receivers();
  const size_t queued = work.queued();
  if (waiting <= queued) return;
  const size_t count = std::min(waiting - queued, ahead.size());
  ahead.drop_oldest(work.try_pass_on(ahead.oldest(count)));
}

}  // namespace

FolderWorkItem& AheadStack::push() {
  if (items_.size() == items_.capacity() && begin_ > 0 && begin_ * 4 >= items_.size()) {
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(begin_));
    begin_ = 0;
  }
  return items_.emplace_back();
}

FolderWorkItem AheadStack::take_newest() {
  FolderWorkItem item = std::move(items_.back());
  items_.pop_back();
  if (empty()) clear();
  return item;
}

std::span<FolderWorkItem> AheadStack::oldest(size_t count) {
  return std::span<FolderWorkItem>(items_).subspan(begin_, std::min(count, size()));
}

void AheadStack::drop_oldest(size_t count) {
  begin_ += std::min(count, size());
  if (empty()) clear();
}

void AheadStack::clear() {
  items_.clear();
  begin_ = 0;
}

std::vector<SlowListing> scan_worker_loop(ScanWorkerContext ctx) {
  if (!ctx.cancel || !ctx.timing) fatal("scan worker started without a cancel flag or a timing");
  TaskLogSinkScope sink(ctx.log_sink);
  const std::atomic<bool>& cancel = *ctx.cancel;
  std::vector<SlowListing> slow;
  std::vector<ScanMessage> out;
  // Subfolders this worker lists ahead and has not begun: its own stack,
  // last in first out, so that it goes depth first and the stack stays
  // short; workers waiting for work are handed the oldest.
  AheadStack ahead;
  std::optional<FolderWorkItem> item = ctx.work.recv(kWatchWork);
  bool announced = false;
  while (item) {
    // A folder listed ahead needs no notice: the update thread learns of it
    // from its parent's listing.
    if (!announced && !item->ahead_ticket && !cancel.load(std::memory_order_relaxed)) {
      out.clear();
      out.emplace_back(started_for(*item));
      if (!ctx.batches.send_all(std::span<ScanMessage>(out))) break;
    }
    out.clear();
    bool streamed = false;
    std::unique_ptr<ScanBatch> batch = list_item(ctx, *item, slow, streamed);
    // The subfolders of this folder are listed by the workers themselves:
    // they need not wait for the update thread, and they spare that thread
    // their notices and work items. They become known to other workers only
    // once this folder's answer is in the channel, so that the update
    // thread always learns of a folder before it sees its listing.
    if (ctx.ahead_tickets && !cancel.load(std::memory_order_relaxed))
      push_items_ahead(*item, *batch, streamed, *ctx.ahead_tickets, ahead);
    // A waiting item goes first: the update thread's (which wait for no
    // worker else) or one another worker handed on.
    std::optional<FolderWorkItem> next;
    if (auto waiting = ctx.work.try_recv()) {
      next = std::move(*waiting);
    } else if (!ahead.empty()) {
      next = ahead.take_newest();
    }
    // A path the update thread allocated goes back to it to be freed.
    if (!item->ahead_ticket) batch->item_path = std::move(item->path);
    out.emplace_back(ScanMessage(std::move(batch)));
    item = std::move(next);
    // The next folder's notice travels with this folder's answer when
    // another item is already waiting: one trip through the channel per
    // folder instead of two. It still reaches the update thread before
    // that folder's first chunk.
    announced = item && !item->ahead_ticket && !cancel.load(std::memory_order_relaxed);
    if (announced) out.emplace_back(started_for(*item));
    // The channel is full for this worker when the send has to wait for
    // room, or when it leaves none: the update thread does not keep up.
    const bool waits = ctx.on_channel_full && ctx.batches.room() < out.size();
    if (!ctx.batches.send_all(std::span<ScanMessage>(out))) break;
    if (ctx.on_channel_full && (waits || ctx.batches.room() == 0)) std::exchange(ctx.on_channel_full, nullptr)();
    share_items_ahead(ctx.work, ahead);
    if (!item) item = ctx.work.recv(kWatchWork);
  }
  out.clear();
  ahead.clear();
  item.reset();
  release_open_folders();
  ctx.work.close();
  ctx.batches.close();
  ctx.content_names = nullptr;
  ctx.on_channel_full = nullptr;
  ctx.ignored.reset();
  ctx.timing.reset();
  return slow;
}

void send_initial_work(Sender<FolderWorkItem> work, std::vector<FolderWorkItem> items, TaskLogSinkPtr log_sink) {
  TaskLogSinkScope sink(std::move(log_sink));
  for (FolderWorkItem& item : items)
    if (!work.send(std::move(item))) break;
  work.close();
}

void attach_native_sources(ScanBatch& batch, std::string_view folder_path, const NameSet& content_names) {
  if (content_names.empty()) return;
  std::string path;
  for (const FileRecord& file : batch.files) {
    if (!content_names.contains(file.name)) continue;
    path.assign(folder_path);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(file.name);
    auto source = stat_native_source(path);
    batch.native_sources.insert_or_assign(file.name,
                                          source ? std::optional<NativeSource>(*source) : std::nullopt);
  }
}

size_t listing_worker_count(unsigned available_processors) {
  if (available_processors == 0) return kListingWorkersWhenUnknown;
  return std::min<size_t>(available_processors, kMaxListingWorkers);
}

size_t listing_worker_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned available = 0;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0)
    available = static_cast<unsigned>(CPU_COUNT(&set));
  else
    available = std::thread::hardware_concurrency();
  return listing_worker_count(available);
}

}  // namespace qv
