/*
 * Reads the files behind a snapshot's nodes and stores what the rules' content probes find as
 * observations. For each node, IdentificationRun decides under a short read lock whether reading
 * can matter, then identify_file reads with no snapshot lock held. Results are queued, and
 * apply_identification_batch stores them under the mutation gate and write lock. Because the
 * snapshot can change between those steps, each observation carries the stamp, size and time by
 * which it is tested again before storing.
 */
#include "app_fs/classification_work/content_identification.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "app_fs/classification_work/cargo_manifest_facts.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsclassify/content_probes.hpp"
#include "fsclassify/rule_selection.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/task_text.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Batching takes the write lock once for many nodes. Both limits are tested between nodes, so one
// slow read can keep a batch waiting longer than 200 ms.
constexpr size_t kBatchObservations = 256;
constexpr auto kBatchAge = 200ms;
// Node flags that keep a stored observation from applying: folder,
// symbolic link, excluded with its folder, removed.
constexpr uint32_t kNotIdentified = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;

// Seconds as the freshness test compares them: negative counts as 0.
int64_t whole_seconds(int64_t seconds) { return std::max<int64_t>(seconds, 0); }

// Either the modification time or the change time may match, in whole seconds; a missing time
// matches nothing. A recorded -5 matches a file time of 0, since both count as 0.
bool recorded_time_matches(int64_t modified, const NativeSource& source) {
  const int64_t recorded = whole_seconds(modified);
  const SourceStamp& stamp = source.stamp;
  return (stamp.mtime && whole_seconds(stamp.mtime->seconds) == recorded) ||
         (stamp.change_time && whole_seconds(stamp.change_time->seconds) == recorded);
}

std::string last_component(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Exactly `length` bytes at `offset`; a file that ends first is an Io failure.
std::optional<ContentReadError> read_exactly(int fd, uint64_t offset, std::vector<uint8_t>& into) {
  uint64_t got = 0;
  while (got < into.size()) {
    // pread may deliver fewer bytes than asked for, so the loop continues from what has arrived.
    ssize_t n = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ContentReadError::io(errno);
    }
    if (n == 0) return ContentReadError::io_text("unexpected end of file");
    got += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

// Whether the node's content can still matter: it is classified on its
// own, or a rule that needs evidence about it can still hold for another
// node it affects that is classified on its own.
bool needs_identifying(const Snapshot& s, const ClassificationIndex* index, NodeId id) {
  // Without an index, or for a node it does not cover, the content counts directly and no rule
  // needs testing.
  if (!index || id >= index->covered_nodes() || !index->covered(id)) return true;
  const ClassificationRules& rules = *index->rules();
  const NodeId changed[] = {id};
  IdSet affected;
  for (const Predicate& predicate : rules.predicates()) {
    bool needs = false;
    needs_content_evidence(predicate, s, id, true, needs);
    if (!needs) continue;
    affected.clear();
    collect_affected_nodes(predicate, s, changed, affected);
    for (NodeId a : affected) {
      // The node itself is known to be covered at this point, so only other nodes can justify the
      // read.
      if (a == id || a >= s.node_count()) continue;
      const bool uncovered = a >= index->covered_nodes() || !index->covered(a);
      if (uncovered && may_hold(predicate, s, a)) return true;
    }
  }
  return false;
}

// Works through the items in order on the calling thread. A snapshot that cannot be read is logged
// as an issue and the next item still runs; only a cancel ends the run early.
class IdentificationRun {
 public:
  explicit IdentificationRun(IdentificationInput& input) : in_(input) {}

  void run() {
    for (const IdentificationWorkItem& item : in_.items) {
      if (!run_item(item)) {
        in_.task->finish(TaskOutcome::cancelled);
        return;
      }
    }
    in_.task->finish(issues_ ? TaskOutcome::issues : TaskOutcome::completed);
  }

 private:
  void issue(std::string text) {
    issues_ = true;
    in_.task->log(truncate_task_text(std::move(text)), true);
  }

  // Stores the pending observations; the snapshot is listed once per item.
  void flush(const IdentificationWorkItem& item, std::vector<PendingObservation>& pending, bool& listed) {
    // The call empties the pending list whether or not it succeeds, so a failed batch is not tried
    // again.
    const Result<size_t> stored = apply_identification_batch(item.snapshot, pending);
    if (!stored) {
      issue(stored.error().display());  // the batch is lost; the task says so
      return;
    }
    if (in_.counts) in_.counts->stored += *stored;
    // A batch in which no observation was stored does not list the snapshot as changed.
    if (*stored == 0 || listed) return;
    listed = true;
    std::lock_guard lock(in_.changed->mutex);
    in_.changed->list.push_back(item.snapshot);
  }

  // Skipped and failed nodes count as handled too.
  void progress() { in_.task->set_done(++handled_); }
  Clock::time_point now() const { return in_.clock ? in_.clock() : Clock::now(); }

  // One snapshot; false when the run was cancelled.
  bool run_item(const IdentificationWorkItem& item) {
    std::shared_ptr<ClassificationIndex> index;
    {
      auto guard = item.snapshot.read();
      if (!guard) {
        issue(guard.error().display());  // left poisoned by an earlier writer
        return true;
      }
      // The shared pointer keeps the index alive after the read lock is released. If there is
      // none, or it is of another type, the pointer is null and needs_identifying accepts each
      // node.
      index = std::dynamic_pointer_cast<ClassificationIndex>((*guard)->try_classification_index());
    }
    std::vector<PendingObservation> pending;
    Clock::time_point batch_timer = now();
    bool listed = false;
    TaskControl& control = *in_.control;
    for (NodeId id : item.nodes) {
      if (!pending.empty()) {
        const Clock::time_point at = now();
        // The age is used only if the clock has not gone back; otherwise the count alone triggers
        // the flush.
        if (pending.size() >= kBatchObservations || (at >= batch_timer && at - batch_timer >= kBatchAge))
          flush(item, pending, listed);
      }
      // Waits with no lock held, so a paused run does not block writers.
      if (!control.wait_while_paused()) return cancel(item, pending, listed);

      // Examine the node under a short read hold.
      std::string path;
      int64_t modified = 0;
      MutationStamp stamp;
      std::shared_ptr<const ClassificationRules> rules;
      {
        auto guard = item.snapshot.read();
        if (!guard) {
          issue(guard.error().display());
          // Leaves the node loop, not the function, so the flush after the loop still offers what
          // was read so far.
          break;
        }
        // A different epoch ends the work on this snapshot, as the item's nodes were listed for
        // its own epoch.
        if ((*guard)->epoch() != item.epoch) {
          issue("Snapshot changed during file identification");
          break;
        }
        const Snapshot& s = **guard;
        const bool skip = id >= s.node_count() || (s.flags(id) & kNotIdentified) ||
                          s.archive_member_binding(id) != nullptr || !needs_identifying(s, index.get(), id);
        if (skip) {
          progress();
          continue;
        }
        // Taken in the same read hold as the time and path, so that the store step can detect a
        // change to the node made after this moment.
        stamp = s.mutation_stamp();
        modified = s.node(id).modified;
        path = s.full_path(id);
        // Held by shared pointer through the read; if the active rules are replaced meanwhile, the
        // store step maps the observation to the new keys.
        rules = active_classification_rules(s);
      }

      // Only a cancel interrupts a read: the wait below then reports it.
      for (;;) {
        if (!control.wait_while_paused()) {
          progress();
          return cancel(item, pending, listed);
        }
        FileReadHooks hooks;
        hooks.detail = [&](std::string line) { in_.task->log(truncate_task_text(std::move(line)), false); };
        FileIdentification result = identify_file(path, modified, *rules, in_.gate, control, hooks, folders_);
        // An interrupted read is not an issue: the loop returns to the wait, which either reports
        // the cancel or lets the file be read again.
        if (result.error && result.error->kind() == ContentReadError::Kind::Interrupted) continue;
        if (result.error) {
          issue(fmt::format("{}: {}", path, result.error->text()));
        } else {
          if (in_.counts) {
            ++in_.counts->files_read;
            in_.counts->bytes_read += result.bytes_read;
          }
          // The age runs from the first observation of a batch, not from the previous flush.
          if (pending.empty()) batch_timer = now();
          pending.push_back({stamp.epoch, stamp.revision, id, std::move(*result.observation)});
        }
        break;
      }
      progress();
    }
    flush(item, pending, listed);
    return true;
  }

  bool cancel(const IdentificationWorkItem& item, std::vector<PendingObservation>& pending, bool& listed) {
    flush(item, pending, listed);
    return false;
  }

  IdentificationInput& in_;
  const std::shared_ptr<ClaimFolderCache> folders_ = std::make_shared<ClaimFolderCache>();
  uint64_t handled_ = 0;
  bool issues_ = false;
};

}  // namespace

// Lists the candidates in ascending id order. run_item repeats the same tests, as flags may change
// before a node's turn comes.
std::vector<NodeId> identification_nodes(const Snapshot& snapshot) {
  std::vector<NodeId> out;
  for (NodeId id = 0; id < snapshot.node_count(); ++id)
    if (!(snapshot.flags(id) & kNotIdentified) && !snapshot.archive_member_binding(id)) out.push_back(id);
  return out;
}

// Claims the path at the gate, checks the file's time, reads the ranges the rules ask for, and
// checks the file again before evaluating the probes. An observation is returned only if the file
// was the same before and after reading; each failure returns an error and a byte count of 0.
FileIdentification identify_file(const std::string& path, int64_t modified, const ClassificationRules& rules,
                                 const std::shared_ptr<FilesystemGate>& gate, TaskControl& control,
                                 const FileReadHooks& hooks, std::shared_ptr<ClaimFolderCache> folders) {
  auto failed = [](ContentReadError e) { return FileIdentification{std::nullopt, std::move(e), 0}; };
  // Only a cancel interrupts the file: a pause lets it finish and holds the
  // worker before the next node.
  const std::atomic<bool>& cancelled = control.cancelled_flag();
  FilesystemJobRequest request;
  request.claims.push_back({FilesystemAccess::Read, path});
  // Kept in a local until the function returns, so the registration spans the reads and the checks
  // after them.
  FilesystemJobGuard registration = FilesystemGate::register_job(gate, std::move(request), std::move(folders));
  Result<bool> granted = FilesystemGate::wait(registration, &cancelled);
  if (!granted) return failed(ContentReadError::io_text(granted.error().display()));
  // A wait that ends without a grant is reported as interrupted, which makes run_item go back to
  // its pause and cancel test.
  if (!*granted || cancelled.load(std::memory_order_acquire)) return failed(ContentReadError::interrupted());

  ContentResult<NativeSourceFile> opened = open_native_source(path);
  if (!opened) return failed(opened.error());
  const NativeSource source = opened->source();
  // A file whose time differs from the recorded one has changed since the snapshot, so its bytes
  // would not describe the node.
  if (!recorded_time_matches(modified, source)) return failed(ContentReadError::unstable());

  FileProbeInput input;
  input.name = probe_file_name(last_component(path));
  input.size = source.stamp.logical_size;
  ProbeRangeSet ranges;
  // The ranges of all predicates are gathered before the first read, so one reading plan serves
  // the whole rule set.
  for (const Predicate& predicate : rules.predicates()) collect_probe_ranges(predicate, input, true, ranges);
  const bool manifest = is_cargo_manifest(input.name, input.size);
  // Parsing needs the complete manifest, whatever ranges the probes ask for.
  if (manifest) ranges.insert({0, input.size});
  std::optional<std::vector<FileReadRange>> plan = plan_probe_reads(ranges, input.size);
  if (!plan) return failed(ContentReadError::unsupported());
  for (const FileReadRange& range : *plan) {
    if (cancelled.load(std::memory_order_acquire)) return failed(ContentReadError::interrupted());
    // The end is exclusive: a range from 4096 to 4608 makes a 512-byte buffer, which read_exactly
    // must fill completely.
    ReadChunk chunk{range.start, std::vector<uint8_t>(range.end - range.start)};
    if (std::optional<ContentReadError> e = read_exactly(opened->fd(), range.start, chunk.bytes)) return failed(*e);
    input.chunks.push_back(std::move(chunk));
    if (hooks.after_read) hooks.after_read();
  }
  std::map<std::string, FactValue> facts;
  if (manifest) {
    // If no chunk covers the whole file, an empty text is parsed, which gives both manifest facts
    // as false.
    std::span<const uint8_t> bytes = find_read_chunk(input.chunks, 0, input.size).value_or(std::span<const uint8_t>());
    CargoManifestReading reading = read_cargo_manifest(bytes);
    // A manifest that does not parse is only logged; the observation is still made, without
    // manifest facts.
    if (reading.error && hooks.detail) hooks.detail(fmt::format("{}: Cargo manifest not read: {}", path, *reading.error));
    facts = std::move(reading.facts);
  }

  // Asking through the open descriptor reveals changes made to this file during the reads.
  ContentResult<NativeSource> after = read_native_source(opened->fd());
  if (!after) return failed(after.error());
  if (!(*after == source)) return failed(ContentReadError::unstable());
  // Asking by path reveals that another file has taken the name, which the open descriptor cannot
  // show.
  ContentResult<NativeSource> by_path = stat_native_source(path);
  if (!by_path) return failed(by_path.error());
  if (!(*by_path == source)) return failed(ContentReadError::unstable());
  if (cancelled.load(std::memory_order_acquire)) return failed(ContentReadError::interrupted());

  ClassificationObservation observation;
  observation.probes = evaluate_content_probes(rules, input);
  // Stored beside the results because each result is identified only by its position in this key
  // list.
  observation.probe_keys = rules.probe_keys();
  observation.size = input.size;
  observation.modified = modified;
  observation.facts = std::move(facts);
  uint64_t bytes = 0;
  for (const ReadChunk& chunk : input.chunks) bytes += chunk.bytes.size();
  return FileIdentification{std::move(observation), std::nullopt, bytes};
}

// Stores the observations that still fit their nodes and returns how many. The pending list ends
// up empty even when the gate or the lock fails.
Result<size_t> apply_identification_batch(const SnapshotHandle& snapshot, std::vector<PendingObservation>& pending) {
  if (pending.empty()) return size_t{0};
  std::vector<PendingObservation> taken = std::move(pending);
  pending.clear();
  // A gate or lock an earlier writer left poisoned: the batch is dropped.
  Result<MutationGate::Guard> gate = MutationGate::lock(snapshot.mutation_gate());
  if (!gate) return fail(std::move(gate.error()));
  // Taken while the gate is held; both stay held until the whole batch is stored.
  auto guard = snapshot.write();
  if (!guard) return fail(std::move(guard.error()));
  Snapshot& s = **guard;
  const std::shared_ptr<const ClassificationRules> rules = active_classification_rules(s);
  const std::shared_ptr<const std::vector<std::string>>& active_keys = rules->probe_keys();
  size_t stored = 0;
  for (PendingObservation& p : taken) {
    ClassificationObservation& o = p.observation;
    // The node may have vanished or changed while its file was being read without a lock.
    if (p.node >= s.node_count() || s.node_changed_since(p.epoch, p.revision, p.node)) continue;
    const NodeRecord& r = s.node(p.node);
    // Results and keys must pair up one to one, and size and time must still equal the node's, or
    // the observation is dropped.
    if (!o.probe_keys || o.probes.size() != o.probe_keys->size() || (r.flags & kNotIdentified) || r.size != o.size ||
        r.modified != o.modified)
      continue;
    o.binding.reset();
    // Compares the pointers, not the contents: sharing one key list means that positions agree and
    // no binding is needed.
    if (o.probe_keys != active_keys) {
      // Made under another rule set: each active key's position in its own list.
      auto binding = std::make_shared<std::vector<uint32_t>>();
      for (const std::string& key : active_keys ? *active_keys : std::vector<std::string>{}) {
        auto it = std::find(o.probe_keys->begin(), o.probe_keys->end(), key);
        // With own keys a, b, c and active keys c, d the binding is 2, 0xFFFFFFFF: c is third in
        // the own list and d was never probed.
        binding->push_back(it == o.probe_keys->end() ? 0xFFFFFFFFu
                                                     : static_cast<uint32_t>(it - o.probe_keys->begin()));
      }
      o.binding = std::move(binding);
    }
    // Replaces an earlier observation of the same node; the mark then records that the node itself
    // changed for classification.
    s.classification_observations()[p.node] = std::move(o);
    s.classification().mark(p.node, ChangeLevel::node);
    ++stored;
  }
  return stored;
}

void identify_contents_job(IdentificationInput input) {
  try {
    // The run works on the input by reference, so the handles released below are the ones it used.
    IdentificationRun(input).run();
  } catch (const std::exception& e) {
    std::lock_guard lock(input.failure->mutex);
    input.failure->text = e.what();
  } catch (...) {
    std::lock_guard lock(input.failure->mutex);
    input.failure->text = "worker panicked";
  }
  // The requester is moved out first and called last, so the repaint is asked for only after the
  // finished signal is closed and the handles are released.
  std::shared_ptr<RepaintRequester> repaint = std::move(input.repaint);
  input.finished.close();
  input.items.clear();
  input.control.reset();
  input.task.reset();
  if (repaint) repaint->request_repaint();
}

}  // namespace qv
