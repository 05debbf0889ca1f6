#include "fssnap/scan_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "fssnap/ignored_paths.hpp"
#include "fssnap/scan_timing.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::lstat_of;

SlowListing slow(uint64_t ms, std::string path) {
  SlowListing s;
  s.enumeration_ms = ms;
  s.path = std::move(path);
  return s;
}

TEST(SlowListings, WorkerKeepsTheFiveSlowestInOfferOrderAmongEquals) {
  std::vector<SlowListing> held;
  const std::pair<uint64_t, const char*> offers[] = {{150, "a"}, {300, "b"}, {100, "c"},
                                                     {300, "d"}, {120, "e"}, {500, "f"}};
  for (auto [ms, path] : offers) offer_slow_listing(held, slow(ms, path));
  std::vector<std::pair<uint64_t, std::string>> got;
  for (const SlowListing& s : held) got.emplace_back(s.enumeration_ms, s.path);
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, std::string>>{
                     {500, "f"}, {300, "b"}, {300, "d"}, {150, "a"}, {120, "e"}}));
  offer_slow_listing(held, slow(120, "late"));  // five are at least as slow
  EXPECT_EQ(held.back().path, "e");
  offer_slow_listing(held, slow(121, "g"));
  EXPECT_EQ(held.back().path, "g");
  EXPECT_EQ(held.size(), 5u);
}

TEST(SlowListings, RecordCountsPartialChunksAndTheFinalChunk) {
  ScanBatch final_batch;
  final_batch.listing_ms = 140;
  final_batch.listing_error = "Failed to read entry: Input/output error";
  final_batch.files.resize(6);
  final_batch.folders.resize(1);
  final_batch.skipped_folders.resize(1);
  final_batch.entry_errors.resize(2);
  SlowListing s = slow_listing_of("/r/big", final_batch, 2 * kFolderChunkRecords, 3);
  EXPECT_EQ(s.path, "/r/big");
  EXPECT_EQ(s.enumeration_ms, 140u);
  EXPECT_EQ(s.reported_entries, 32778u);
  EXPECT_EQ(s.entry_errors, 5u);
  EXPECT_EQ(s.listing_error, final_batch.listing_error);
}

TEST(SlowListings, ReportWritesTheFiveSlowestOfAllWorkers) {
  struct Line {
    uint8_t level;
    std::string subject, text;
  };
  std::vector<Line> lines;
  TaskLogSinkScope scope(std::make_shared<const TaskLogSink>(
      [&](uint8_t level, std::optional<std::string_view> subject, std::string text) {
        lines.push_back({level, std::string(subject.value_or("-")), std::move(text)});
      }));
  // One record per worker, in join order.
  std::vector<SlowListing> records;
  for (auto [ms, path] : std::vector<std::pair<uint64_t, const char*>>{
           {150, "/w1"}, {900, "/w2"}, {120, "/w3"}, {900, "/w4"}, {300, "/w5"}, {100, "/w6"}})
    records.push_back(slow(ms, path));
  records[1].reported_entries = 32778;
  records[1].entry_errors = 2;
  records[3].listing_error = "Failed to read entry: \"x\"\\y\nz\x01";
  report_slow_listings(std::move(records));
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> subjects;
  for (const Line& l : lines) {
    EXPECT_EQ(l.level, 2);
    subjects.push_back(l.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"/w2", "/w4", "/w5", "/w1", "/w3"}));
  EXPECT_EQ(lines[0].text,
            "slow-folder enumeration=900ms reported_entries=32778 entry_errors=2 listing_error=None "
            "(up to 5 slowest listings >=100ms per scan)");
  EXPECT_EQ(lines[1].text,
            "slow-folder enumeration=900ms reported_entries=0 entry_errors=0 "
            "listing_error=Some(\"Failed to read entry: \\\"x\\\"\\\\y\\nz\\u{1}\") "
            "(up to 5 slowest listings >=100ms per scan)");
}

TEST(ListingWorkers, CountIsTheProcessorCountCappedAt16) {
  const std::pair<unsigned, size_t> cases[] = {{0, 4}, {1, 1}, {3, 3}, {16, 16}, {32, 16}};
  for (auto [processors, workers] : cases) EXPECT_EQ(listing_worker_count(processors), workers) << processors;
  EXPECT_GE(listing_worker_count(), 1u);
  EXPECT_LE(listing_worker_count(), 16u);
}

// A worker's stack of folders listed ahead: it takes the newest itself and
// hands the oldest on, however the two interleave and whether the gap the
// handed items leave has been closed. Script: "+n" pushes n items (paths
// f1, f2, ...), "t" takes the newest, "pK/A" offers the K oldest and hands
// on the first A of them (the rest stay untouched, as when the queue is
// full). Then the stack is emptied from the top.
TEST(AheadStacks, NewestIsTakenAndOldestHandedOnInEveryInterleaving) {
  struct Case {
    const char* script;
    const char* trace;  // what was taken (t:) and handed on (p:), in order
    const char* left;   // newest first
  };
  const Case cases[] = {
      {"+3 t t t", "t:f3 t:f2 t:f1", ""},
      {"+3 p2/2", "p:f1 p:f2", "f3"},
      {"+5 p1/1 +1 t", "p:f1 t:f6", "f5 f4 f3 f2"},
      {"+4 p2/2 p1/1 +2 t", "p:f1 p:f2 p:f3 t:f6", "f5 f4"},
      {"+6 p3/3 p1/1 t", "p:f1 p:f2 p:f3 p:f4 t:f6", "f5"},
      {"+2 p5/5 +1 t", "p:f1 p:f2 t:f3", ""},
      {"+2 t t +2 p1/1", "t:f2 t:f1 p:f3", "f4"},
      {"+4 p3/1 p3/2", "p:f1 p:f2 p:f3", "f4"},
      {"+3 p1/1 t t +2 p2/2", "p:f1 t:f3 t:f2 p:f4 p:f5", ""},
      {"+8 p1/1 +9 p3/3 +16 p2/2 t", "p:f1 p:f2 p:f3 p:f4 p:f5 p:f6 t:f33", "f32 f31 f30 f29 f28 f27 f26 f25 f24 f23 f22 f21 f20 f19 f18 f17 f16 f15 f14 f13 f12 f11 f10 f9 f8 f7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    AheadStack stack;
    size_t made = 0, held = 0;
    std::string trace;
    auto note = [&](char kind, const std::string& path) {
      if (!trace.empty()) trace += ' ';
      trace += fmt::format("{}:{}", kind, path);
    };
    std::istringstream script(c.script);
    for (std::string op; script >> op;) {
      if (op[0] == '+') {
        for (int i = std::stoi(op.substr(1)); i > 0; --i) {
          stack.push().path = fmt::format("f{}", ++made);
          ++held;
        }
      } else if (op == "t") {
        note('t', stack.take_newest().path);
        --held;
      } else {
        const size_t slash = op.find('/');
        std::span<FolderWorkItem> offered = stack.oldest(std::stoul(op.substr(1, slash - 1)));
        const size_t accepted = std::min<size_t>(std::stoul(op.substr(slash + 1)), offered.size());
        for (size_t i = 0; i < accepted; ++i) note('p', std::move(offered[i].path));
        stack.drop_oldest(accepted);
        held -= accepted;
      }
      EXPECT_EQ(stack.size(), held) << op;
      EXPECT_EQ(stack.empty(), held == 0) << op;
    }
    EXPECT_EQ(trace, c.trace);
    std::string left;
    while (!stack.empty()) {
      if (!left.empty()) left += ' ';
      left += stack.take_newest().path;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(stack.size(), 0u);
  }
}

TEST(ContentBearingNames, ChildrenWithContentDataOrExpandedArchiveFolders) {
  struct Case {
    uint32_t flags;
    bool observation, in_flight, rule, expected;
  } cases[] = {
      {0, false, false, false, false},                                        // inherited rule only
      {0, true, false, false, true},                                          // has an observation
      {0, false, true, false, true},                                          // read in flight
      {0, false, false, true, true},                                          // stored rule, also Exclude
      {flag::FOLDER | flag::EXPANDED_ARCHIVE, false, false, false, true},     // expanded archive folder
      {flag::EXPANDED_ARCHIVE, false, false, false, false},                   // archive file not expanded as folder
      {flag::FOLDER, false, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_content_bearing_child(c.flags, c.observation, c.in_flight, c.rule), c.expected) << c.flags;
}

TEST(NativeSources, OnlyContentBearingFilesAreOpened) {
  TempFolder dir;
  dir.file("a.txt", "abcd");
  dir.file("b.txt");
  dir.symlink("a.txt", "link");
  ScanBatch batch;
  for (const char* name : {"a.txt", "b.txt", "link"}) batch.push_file(name, lstat_of(dir / name));
  batch.folders.push_back({"gone", batch.keep(dir / "gone"), flag::FOLDER});

  attach_native_sources(batch, dir.path(), {});
  EXPECT_TRUE(batch.native_sources.empty());

  attach_native_sources(batch, dir.path(), NameSet{"a.txt", "link", "gone"});
  ASSERT_EQ(batch.native_sources.size(), 2u);
  const auto& a = batch.native_sources.at("a.txt");
  ASSERT_TRUE(a);
  struct stat st = lstat_of(dir / "a.txt");
  EXPECT_EQ(a->volume, static_cast<uint64_t>(st.st_dev));
  uint64_t ino = 0;
  for (int i = 7; i >= 0; --i) ino = ino << 8 | a->file_id[i];
  EXPECT_EQ(ino, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(a->stamp.logical_size, 4u);
  EXPECT_EQ(a->stamp.change_time, (ContentTime{st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)}));
  EXPECT_FALSE(batch.native_sources.at("link")) << "a link has no identity, but its name is recorded";
}

// Plays the update thread: collects every message until the workers are gone.
struct Scan {
  explicit Scan(size_t workers, size_t queue = 2) {
    std::tie(work_tx, work_rx) = make_bounded_channel<FolderWorkItem>(queue);
    std::tie(batch_tx, batch_rx) = make_bounded_channel<ScanMessage>(4 * queue);
    this->workers = workers;
  }

  ScanWorkerContext context() {
    return ScanWorkerContext{.batches = batch_tx,
                             .work = work_rx,
                             .root_path = root,
                             .cancel = cancel,
                             .timing = timing,
                             .content_names = content_names,
                             .ignored = nullptr,
                             .log_sink = sink,
                             .ahead_tickets = list_ahead ? ahead_tickets : nullptr,
                             .mounts = nullptr,
                             .on_channel_full = on_channel_full};
  }

  // Starts the workers and the initial-work thread, then gives up the
  // test's own channel ends.
  void start(std::vector<FolderWorkItem> items) {
    for (size_t i = 0; i < workers; ++i)
      results.push_back(std::async(std::launch::async, [ctx = context()]() mutable {
        return scan_worker_loop(std::move(ctx));
      }));
    initial = std::async(std::launch::async, [tx = work_tx, items = std::move(items), sink = sink]() mutable {
      send_initial_work(std::move(tx), std::move(items), sink);
    });
    work_tx.close();
    work_rx.close();
    batch_tx.close();
  }

  std::vector<ScanMessage> collect() {
    std::vector<ScanMessage> messages;
    while (auto m = batch_rx.recv_for(10s)) messages.push_back(std::move(*m));
    return messages;
  }

  void join() {
    for (auto& r : results) ASSERT_EQ(r.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(initial.wait_for(10s), std::future_status::ready);
  }

  size_t workers;
  Sender<FolderWorkItem> work_tx;
  Receiver<FolderWorkItem> work_rx;
  Sender<ScanMessage> batch_tx;
  Receiver<ScanMessage> batch_rx;
  std::string root;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ScanTiming> timing = std::make_shared<ScanTiming>();
  ContentNamesLookup content_names;
  bool list_ahead = false;
  std::function<void()> on_channel_full;
  std::shared_ptr<std::atomic<uint64_t>> ahead_tickets = std::make_shared<std::atomic<uint64_t>>(0);
  TaskLogSinkPtr sink =
      std::make_shared<const TaskLogSink>([](uint8_t, std::optional<std::string_view>, std::string) {});
  std::vector<std::future<std::vector<SlowListing>>> results;
  std::future<void> initial;
};

std::vector<FolderWorkItem> items_for(const TempFolder& dir, int count) {
  std::vector<FolderWorkItem> items;
  for (int i = 0; i < count; ++i) {
    std::string name = "d" + std::to_string(i);
    dir.folder(name);
    dir.file(name + "/f");
    FolderWorkItem item;
    item.path = dir / name;
    item.node = static_cast<NodeId>(i + 1);
    item.epoch = 5;
    item.full_listing = true;
    items.push_back(std::move(item));
  }
  return items;
}

TEST(ListingWorkers, EveryItemIsAnnouncedThenAnsweredOnce) {
  TempFolder dir;
  Scan scan(2);
  scan.root = dir.path();
  std::atomic<int> lookups_with_sink = 0;
  scan.content_names = [&, sink = scan.sink](const FolderWorkItem& item) {
    if (current_task_log_sink() == sink) ++lookups_with_sink;
    return item.node == 2 ? NameSet{"f"} : NameSet{};
  };
  scan.start(items_for(dir, 5));
  std::map<NodeId, std::vector<std::string>> seen;
  for (ScanMessage& m : scan.collect()) {
    if (const FolderStarted* started = m.started()) {
      EXPECT_EQ(started->epoch, 5u);
      seen[started->node].push_back("started");
    } else {
      auto& batch = *m.batch();
      EXPECT_TRUE(batch.final_chunk);
      EXPECT_FALSE(batch.cancelled);
      EXPECT_EQ(batch.files.size(), 1u);
      EXPECT_EQ(batch.native_sources.size(), batch.node == 2 ? 1u : 0u);
      seen[batch.node].push_back("batch");
    }
  }
  scan.join();
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& [node, order] : seen) EXPECT_EQ(order, (std::vector<std::string>{"started", "batch"})) << node;
  EXPECT_EQ(lookups_with_sink.load(), 5) << "workers log to the scan's task";
  EXPECT_EQ(scan.timing->totals()[1].count, 5u);  // process_folder_batch
}

// The hook that lowers a worker's priority: called once per worker at
// most, and only by a worker that found the batch channel full.
TEST(ListingWorkers, ChannelFullHookRunsOnceAWorkerFindsTheChannelFull) {
  struct Case {
    const char* name;
    size_t queue;  // the batch channel holds 4x as many messages
    int folders;
    bool fills;
  };
  for (const Case& c : {Case{"room for every message", 64, 5, false}, Case{"ten messages per slot", 2, 40, true}}) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    Scan scan(2, c.queue);
    scan.root = dir.path();
    std::atomic<int> calls = 0;
    std::mutex mutex;
    std::set<std::thread::id> callers;
    scan.on_channel_full = [&] {
      ++calls;
      std::lock_guard lock(mutex);
      callers.insert(std::this_thread::get_id());
    };
    const size_t capacity = 4 * c.queue;
    scan.start(items_for(dir, c.folders));
    if (c.fills) {
      // Nothing is taken until the workers have filled the channel.
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (scan.batch_rx.queued() < capacity && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
      ASSERT_EQ(scan.batch_rx.queued(), capacity);
    }
    EXPECT_EQ(scan.collect().size(), 2u * static_cast<size_t>(c.folders));
    scan.join();
    if (c.fills) {
      EXPECT_GE(calls.load(), 1);
      EXPECT_EQ(static_cast<size_t>(calls.load()), callers.size()) << "once per worker";
    } else {
      EXPECT_EQ(calls.load(), 0);
    }
  }
}

TEST(ListingWorkers, CancelledScanAnswersEachItemWithACancelledBatchAndNoNotice) {
  TempFolder dir;
  Scan scan(3);
  scan.root = dir.path();
  *scan.cancel = true;
  scan.start(items_for(dir, 7));
  std::vector<NodeId> answered;
  for (ScanMessage& m : scan.collect()) {
    ASSERT_NE(m.batch(), nullptr);
    EXPECT_TRUE(m.batch()->cancelled);
    answered.push_back(m.batch()->node);
  }
  scan.join();
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ListingWorkers, FailingItemIsStillAnsweredAndTheWorkerGoesOn) {
  TempFolder dir;
  Scan scan(1);
  scan.root = dir.path();
  scan.content_names = [](const FolderWorkItem& item) -> NameSet {
    if (item.node == 2) throw std::runtime_error("lookup broke");
    return {};
  };
  scan.start(items_for(dir, 3));
  std::map<NodeId, ScanBatch> answers;
  for (ScanMessage& m : scan.collect())
    if (ScanBatch* b = m.batch()) answers.emplace(b->node, std::move(*b));
  scan.join();
  ASSERT_EQ(answers.size(), 3u);
  const ScanBatch& failed = answers.at(2);
  EXPECT_EQ(failed.listing_error, "Failed to list folder: lookup broke");
  EXPECT_TRUE(failed.listing_incomplete);
  EXPECT_TRUE(failed.final_chunk);
  EXPECT_FALSE(failed.cancelled);
  EXPECT_EQ(answers.at(3).files.size(), 1u);
}

// What a worker sends for one item: "started <node>" for a notice, and for
// a batch its folder (node, or the ticket it is listed ahead under), its
// subfolders, and the subfolder it goes on to itself with that one's ticket.
std::vector<std::string> messages_for(Scan& scan, FolderWorkItem item) {
  std::vector<FolderWorkItem> items;
  items.push_back(std::move(item));
  scan.start(std::move(items));
  std::vector<std::string> out;
  // Subfolders of partial chunks are shown with the final one: where in a
  // folder they come is the disk's order.
  std::string streamed_folders;
  for (ScanMessage& m : scan.collect()) {
    if (const FolderStarted* started = m.started()) {
      out.push_back(fmt::format("started {}", started->node));
      continue;
    }
    const ScanBatch& b = *m.batch();
    if (b.ahead_ticket) {
      EXPECT_EQ(b.node, 0u);
    }
    std::string text = b.ahead_ticket ? fmt::format("ticket {}", b.ahead_ticket) : fmt::format("node {}", b.node);
    if (b.hidden) text += " hidden";
    if (b.cancelled) text += " cancelled";
    std::string folders;
    for (const FolderRecord& f : b.folders) folders += fmt::format(" [{}]", std::string_view(f.name));
    if (!b.final_chunk) {
      EXPECT_EQ(b.ahead_child_ticket, 0u);
      out.push_back(text + " partial");
      streamed_folders += folders;
      continue;
    }
    text += std::exchange(streamed_folders, "") + folders;
    for (size_t i = b.ahead_child; b.ahead_child_ticket && i < b.folders.size(); ++i)
      text += fmt::format("{} {} as {}", i == b.ahead_child ? " then" : ",", std::string_view(b.folders[i].name),
                          b.ahead_child_ticket + (i - b.ahead_child));
    out.push_back(text);
  }
  scan.join();
  return out;
}

// A worker goes on to the last subfolder of what it listed itself only when
// that folder is new (no children to match), read whole in one chunk
// without an error, and no named refresh; the subfolder then gets no notice,
// its batch names the ticket its parent's batch gave it, and its hidden
// byte is what the update thread would give it. (One subfolder per folder:
// the order of a directory's entries is the disk's.)
TEST(ListingWorkers, GoesOnToASubfolderOnlyFromAPlainNewFolder) {
  TempFolder dir;
  dir.folder("top");
  dir.folder("top/b");
  dir.file("top/b/f");
  dir.folder("top/b/.c");
  dir.file("top/b/.c/g");
  dir.folder("named");
  dir.folder("named/b");
  dir.folder("bad");
  dir.file("bad/n\xff");
  dir.folder("bad/b");
  dir.folder("big");
  for (size_t i = 0; i < kFolderChunkRecords; ++i) dir.file(fmt::format("big/{:05}", i));
  dir.folder("big/b");

  struct Case {
    const char* name;
    std::string folder;
    bool list_ahead;
    std::function<void(FolderWorkItem&, Scan&)> vary;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain",
       "top",
       true,
       {},
       {"started 7", "node 7 [b] then b as 1", "ticket 1 [.c] then .c as 2", "ticket 2 hidden"}},
      {"not listing ahead", "top", false, {}, {"started 7", "node 7 [b]"}},
      {"known children", "top", true, [](FolderWorkItem& i, Scan&) { i.has_children = true; },
       {"started 7", "node 7 [b]"}},
      {"named refresh", "named", true, [](FolderWorkItem& i, Scan&) { i.named_mut().refresh_names = NameSet{"b"}; },
       {"started 7", "node 7 [b]"}},
      {"listing error", "bad", true, {}, {"started 7", "node 7 [b]"}},
      {"streamed", "big", true, {}, {"started 7", "node 7 partial", "node 7 [b]"}},
      {"cancelled", "top", true, [](FolderWorkItem&, Scan& s) { *s.cancel = true; }, {"node 7 cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan(1);
    scan.root = dir.path();
    scan.list_ahead = c.list_ahead;
    FolderWorkItem item;
    item.path = dir / c.folder;
    item.node = 7;
    item.epoch = 5;
    if (c.vary) c.vary(item, scan);
    EXPECT_EQ(messages_for(scan, std::move(item)), c.expected);
  }
}

// What the workers sent for a tree listed from one item, checked as the
// update thread needs it: a folder listed ahead gets no notice, its ticket
// was named by its parent's final chunk before any chunk of its own came,
// and it is answered once. Each folder comes out as "path[ hidden][
// cancelled]: subfolders", sorted (the disk orders the entries, the
// workers share the folders), its path found through the tickets.
struct TreeMessages {
  std::vector<std::string> folders;
  size_t notices = 0;
};

TreeMessages tree_messages(Scan& scan, FolderWorkItem item, bool cancel_once_full = false) {
  const std::string top = item.path;
  const NodeId top_node = item.node;
  std::vector<FolderWorkItem> items;
  items.push_back(std::move(item));
  scan.start(std::move(items));
  if (cancel_once_full) {
    // With the batch queue full the worker waits: the rest of what it holds
    // is answered after the cancellation.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (scan.batch_rx.queued() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(scan.batch_rx.queued(), 4u);
    scan.cancel->store(true);
  }
  TreeMessages out;
  std::map<uint64_t, std::string> named;  // ticket -> path, until answered
  std::set<uint64_t> answered;
  for (ScanMessage& m : scan.collect()) {
    if (const FolderStarted* started = m.started()) {
      EXPECT_EQ(started->node, top_node) << "only the item from the queue is announced";
      ++out.notices;
      continue;
    }
    const ScanBatch& b = *m.batch();
    std::string path;
    if (b.ahead_ticket) {
      auto it = named.find(b.ahead_ticket);
      if (it == named.end()) {
        ADD_FAILURE() << "ticket " << b.ahead_ticket << " came before its parent named it";
        continue;
      }
      path = it->second;
      if (b.final_chunk) {
        EXPECT_TRUE(answered.insert(b.ahead_ticket).second) << path;
        named.erase(it);
      }
    } else {
      EXPECT_EQ(b.node, top_node);
      path = top;
    }
    if (!b.final_chunk) continue;
    std::vector<std::string> subfolders;
    for (size_t i = 0; i < b.folders.size(); ++i) {
      subfolders.emplace_back(b.folders[i].name);
      if (b.ahead_child_ticket && i >= b.ahead_child) {
        const uint64_t ticket = b.ahead_child_ticket + (i - b.ahead_child);
        EXPECT_EQ(std::string_view(b.folders[i].full_path), path + "/" + subfolders.back());
        EXPECT_TRUE(named.emplace(ticket, std::string(b.folders[i].full_path)).second) << "ticket named twice";
      }
    }
    std::sort(subfolders.begin(), subfolders.end());
    std::string line = path.substr(scan.root.size() + 1) + (b.hidden ? " hidden" : "") + (b.cancelled ? " cancelled" : "") + ":";
    for (const std::string& name : subfolders) line += " " + name;
    out.folders.push_back(line);
  }
  scan.join();
  EXPECT_TRUE(named.empty()) << named.size() << " folders named ahead were never answered";
  std::sort(out.folders.begin(), out.folders.end());
  return out;
}

// tree_messages of a scan with listing ahead that starts at `dir`'s folder
// "top" (node 7, epoch 5).
TreeMessages top_messages_ahead(const TempFolder& dir, Scan& scan, bool cancel_once_full = false) {
  scan.root = dir.path();
  scan.list_ahead = true;
  FolderWorkItem item;
  item.path = dir / "top";
  item.node = 7;
  item.epoch = 5;
  return tree_messages(scan, std::move(item), cancel_once_full);
}

// From a plain new folder the workers list every subfolder ahead, depth
// after depth, whether one worker lists them all or idle ones are handed
// some; hidden names pass their mark on to everything below.
TEST(ListingWorkers, ListEverySubfolderOfAPlainNewFolderAheadAfterItsParent) {
  TempFolder dir;
  for (const char* folder : {"top", "top/a", "top/a/a1", "top/a/a2", "top/b", "top/.c", "top/.c/d", "top/.c/d/e"})
    dir.folder(folder);
  dir.file("top/b/f");
  for (int i = 0; i < 40; ++i) dir.folder(fmt::format("top/a/a2/w{:02}", i));
  std::vector<std::string> expected = {"top: .c a b",          "top/.c hidden: d", "top/.c/d hidden: e",
                                       "top/.c/d/e hidden:",   "top/a: a1 a2",     "top/a/a1:",
                                       "top/b:"};
  std::string wide = "top/a/a2:";
  for (int i = 0; i < 40; ++i) {
    wide += fmt::format(" w{:02}", i);
    expected.push_back(fmt::format("top/a/a2/w{:02}:", i));
  }
  expected.push_back(wide);
  std::sort(expected.begin(), expected.end());
  for (size_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Scan scan(workers);
    TreeMessages got = top_messages_ahead(dir, scan);
    EXPECT_EQ(got.folders, expected);
    EXPECT_EQ(got.notices, 1u);
  }
}

// Cancelled while its worker still holds folders listed ahead, the scan
// still gets an answer for each of them, a cancelled batch that names no
// subfolder.
TEST(ListingWorkers, FoldersHeldAheadAreAnsweredWhenTheScanIsCancelled) {
  TempFolder dir;
  dir.folder("top");
  constexpr int kChildren = 30;
  for (int i = 0; i < kChildren; ++i) {
    dir.folder(fmt::format("top/s{:02}", i));
    dir.folder(fmt::format("top/s{:02}/inner", i));
  }
  Scan scan(1, 1);
  TreeMessages got = top_messages_ahead(dir, scan, true);
  size_t cancelled = 0, listed_subfolders = 0, inner = 0;
  for (const std::string& line : got.folders) {
    if (line.ends_with(" cancelled:")) ++cancelled;
    if (line.find("/inner") != std::string::npos)
      ++inner;
    else if (line.starts_with("top/s") && !line.ends_with(" cancelled:"))
      ++listed_subfolders;
  }
  // The queue holds the top folder's notice and answer and two more (a
  // subfolder and its inner one); the worker may have finished the one it
  // was listing. The other subfolders are cancelled and name no inner one.
  // A subfolder whose listing ended just as the cancellation came names
  // its inner one without listing it ahead: the update thread would queue
  // it as usual, so it gets no answer here.
  EXPECT_GE(cancelled, kChildren - 2u);
  EXPECT_EQ(got.folders.size(), 1u + kChildren + inner);
  EXPECT_LE(inner, listed_subfolders);
}

TEST(ListingWorkers, AllThreadsEndWhenTheUpdateThreadIsGone) {
  TempFolder dir;
  Scan scan(2, 2);
  scan.root = dir.path();
  scan.batch_rx.close();
  scan.start(items_for(dir, 20));
  scan.join();
  for (auto& r : scan.results) EXPECT_TRUE(r.get().empty());
}

}  // namespace
}  // namespace qv
