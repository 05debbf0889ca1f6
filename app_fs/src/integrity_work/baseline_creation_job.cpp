/*
 * Creates a baseline for a root: lists it, reads the streams that can be read, and stores the
 * outcome as an integrity document. An intent document, a record that names it and a journal tied
 * to it let a later run with the same request take over earlier observations. The creation lock is
 * taken before the record is read and is held until the result is stored. A cancel during the
 * listing is an error, whereas a cancel during the reads still gives a baseline, marked with an
 * interruption issue.
 */
#include "app_fs/integrity_work/baseline_creation_job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "integrity_file_error.hpp"
#include "integrity_job_end.hpp"

#include "fssnap/content/content_reader.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_inventory.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/stored_evidence.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {
namespace {

// The root's identity and the listing made after it in the same pass; run_creation compares this
// identity with a fresh one before it stores the result.
struct Enumerated {
  BaselineSource root;
  IntegrityInventory inventory;
};

// Enumerates until an enumeration ends without a pause or cancel seen.
Result<Enumerated> enumerate(const BaselineCreationRequest& request) {
  TaskControl& control = *request.control;
  while (true) {
    if (!control.wait_while_paused())
      return fail("Baseline creation cancelled before enumeration completed", ErrorKind::cancelled);
    // The root is described before it is listed, so a root that is replaced during the listing or
    // the reads shows up in the comparison at the end of run_creation.
    Result<BaselineSource> root = baseline_source_for_root(request.root_path, request.root_is_folder);
    if (!root) return fail(at_path(std::move(root.error()), request.root_path));
    InventoryRequest ir;
    ir.root_path = request.root_path;
    ir.folder_root = request.root_is_folder;
    ir.expanded_archives = request.expanded_archive_paths;
    ir.hash_rules = request.policy_entries;
    ir.application_state = request.storage_locations;
    ir.secrets = request.secrets;
    // The build gets the cancel flag but not the pause state; a pause that arrives while it runs
    // is picked up by the attention check below.
    ir.cancelled = &control.cancelled_flag();
    IntegrityInventory inventory = build_integrity_inventory(ir);
    std::vector<NodeId> scope;
    for (const InventoryEntry& e : inventory.entries) {
      // Excluded entries and entries with a reason are not read later, so they stay out of the
      // read plan. The read loop in run_creation applies the same test, and the two must agree.
      if (e.excluded || e.reason) continue;
      if (auto found = inventory.stream_nodes.find(e.stream); found != inventory.stream_nodes.end())
        scope.push_back(found->second);
    }
    inventory.plan_reads(scope);
    if (control.attention()) continue;  // paused or cancelled while enumerating: start over
    return Enumerated{std::move(*root), std::move(inventory)};
  }
}

// The creation intent recorded for this root, when there is one.
Result<std::optional<Baseline>> recorded_intent(const std::string& store, const std::string& record_path) {
  // The record holds just the identity of the intent, and the intent itself is a stored baseline
  // looked up by it.
  Result<std::string> record = read_integrity_document<std::string>(record_path);
  if (!record) {
    // A missing record is the one error that means "no earlier intent". A record whose baseline
    // cannot be read, even because it is missing, stops the creation.
    if (record.error().kind() == ErrorKind::not_found) return std::optional<Baseline>{};
    return fail(at_path(std::move(record.error()), record_path));
  }
  Result<Baseline> intent = read_baseline(store, *record);
  if (!intent) {
    // Text that is no identity puts the blame on the record; otherwise the error names the
    // baseline file the record leads to.
    const std::string named = is_identity_text(*record) ? baseline_path(store, *record) : record_path;
    return fail(at_path(std::move(intent.error()), named));
  }
  return std::optional<Baseline>(std::move(*intent));
}

// Leaves the time out of the comparison, as a fresh intent gets a new one on each run and would
// otherwise not match an earlier one.
bool same_request(const Baseline& intent, const Baseline& wanted) {
  return intent.source == wanted.source && intent.directory == wanted.directory &&
         intent.hash_rules == wanted.hash_rules && intent.expanded_archives == wanted.expanded_archives &&
         intent.issues == wanted.issues && !first_listing_difference(intent.entries, wanted.entries);
}

// Removes the creation record; syncs the folder when it was removed.
Status remove_creation_record(const std::string& record_path) {
  // A record that is already gone counts as removed and needs no sync.
  if (::unlink(record_path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return fail(Error::os(errno));
  }
  const std::optional<std::string> folder = document_parent(record_path);
  // The sync is made on the folder, since the removal changes the folder's list of names; a path
  // without a parent means the current folder.
  UniqueFd fd(::open(folder ? folder->c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(Error::os(errno));
  if (::fsync(fd.get()) != 0) return fail(Error::os(errno));
  return {};
}

// The evidence goes into observed, and expected is not set here: the replay in run_creation
// rejects a journal record that has it.
VerificationRecord journal_record(const BaselineEntry& entry, ContentTime started) {
  VerificationRecord r;
  r.cycle = 1;
  r.stream = entry.stream;
  r.observed = entry.expected;
  r.native_source = entry.native_source;
  // Exclusion is tested first, so an excluded entry keeps that status whatever evidence it has. An
  // entry that is neither excluded nor has evidence becomes Unavailable.
  r.status = entry.excluded  ? VerificationStatus::Excluded
             : entry.expected ? VerificationStatus::New
                              : VerificationStatus::Unavailable;
  // Prefers the time the observation carries itself; without one, the start of the attempt is
  // used.
  r.verified_at = entry.expected && entry.expected->observed_at ? *entry.expected->observed_at : started;
  r.note = entry.note;
  return r;
}

// An error return before the final removal leaves the creation record in place for a later run.
// The journal is declared after the lock, so early returns also release the journal first.
Result<CreatedBaseline> run_creation(const BaselineCreationRequest& request, IntegrityJobSink& sink) {
  TaskControl& control = *request.control;
  const std::atomic<bool>& attention = control.attention_flag();
  Result<Enumerated> enumerated = enumerate(request);
  if (!enumerated) return fail(std::move(enumerated.error()));
  const BaselineSource& root = enumerated->root;
  IntegrityInventory& inventory = enumerated->inventory;

  // Creation lock and intent.
  const ContentTime intent_time = ContentTime::now();
  // Made from the volume and object ids rather than the path, so paths with the same ids share one
  // lock and one record.
  const std::string creation = creation_identity(root.volume_id, root.object_id);
  const std::string lock_path = creation_lock_path(request.store, creation);
  if (Status made = create_folder_chain(*document_parent(lock_path)); !made)
    return fail(at_path(std::move(made.error()), *document_parent(lock_path)));
  Result<IntegrityLock> lock = IntegrityLock::acquire(lock_path, "Baseline creation is already in use");
  if (!lock) return fail(at_path(std::move(lock.error()), lock_path));
  const std::string record_path = creation_intent_path(request.store, creation);
  // Must come after the lock is held, or another creation could replace the record between this
  // read and the write below.
  Result<std::optional<Baseline>> loaded = recorded_intent(request.store, record_path);
  if (!loaded) return fail(std::move(loaded.error()));

  std::vector<BaselineEntry> expected;
  expected.reserve(inventory.entries.size());
  for (const InventoryEntry& e : inventory.entries) expected.push_back({e.stream, std::nullopt, std::nullopt, e.excluded, e.reason});
  Baseline intent = creation_intent(intent_time, root, request.root_is_folder, std::move(expected), inventory.issues,
                                    request.policy_entries, inventory.expanded_archives);
  // Keeping the earlier intent keeps its identity, and the journal is derived from that identity,
  // so the earlier run's journal is opened again.
  if (*loaded && same_request(**loaded, intent)) intent = std::move(**loaded);
  const std::string baselines = request.store + "/baselines";
  // The intent is stored before the record that names it. In the other order, a stop in between
  // would leave a record that recorded_intent fails on.
  Result<std::string> intent_identity = retain_integrity_document(request.store, intent);
  if (!intent_identity) return fail(at_path(std::move(intent_identity.error()), baselines));
  if (Status written = write_integrity_document(record_path, *intent_identity); !written)
    return fail(at_path(std::move(written.error()), record_path));
  Result<std::string> journal_pair = derive_integrity_identity(*intent_identity, intent.source);
  if (!journal_pair) return fail(std::move(journal_pair.error()));
  const std::string journal_file = journal_path(request.store, *journal_pair);
  Result<IntegrityJournal> journal = open_integrity_journal(request.store, intent, intent.source);
  if (!journal) return fail(at_path(std::move(journal.error()), journal_file));

  // Replay: the last record of each stream of the intent.
  const absl::flat_hash_set<StreamPath> intent_streams = stream_set(intent.entries);
  absl::flat_hash_map<StreamPath, VerificationRecord> replayed;
  for (const VerificationRecord& r : journal->records()) {
    // One record with expected set, or for a stream outside the intent, rejects the whole journal
    // instead of being skipped.
    if (r.expected || !intent_streams.contains(r.stream))
      return fail(at_path(Error("Invalid baseline creation record"), journal_file));
    // Later records replace earlier ones: Unavailable followed by New leaves New, which can be
    // reused, while New followed by Unavailable makes the stream be read again.
    replayed.insert_or_assign(r.stream, r);
  }

  // Reads, one stream at a time.
  ContentReader reader;
  std::vector<BaselineEntry> entries;
  const size_t total = inventory.entries.size();
  entries.reserve(total);
  sink.progress(0, total);
  // The count of finished entries is also the index of the next one: with 3 entries done,
  // entries[3] is next. A round that continues without adding an entry therefore repeats the same
  // stream.
  while (entries.size() < total) {
    // A pause or cancel lets go of the archive kept open between members.
    if (attention.load(std::memory_order_acquire)) reader.close_cursor();
    if (!control.wait_while_paused()) break;
    const InventoryEntry& listed = inventory.entries[entries.size()];
    Result<std::string> relative = stored_path_to_local(listed.stream.path);
    if (!relative) {
      // A name this system cannot make local: recorded without evidence.
      BaselineEntry entry{listed.stream, std::nullopt, std::nullopt, listed.excluded, relative.error().text()};
      if (Status appended = journal->append(journal_record(entry, ContentTime::now())); !appended)
        return fail(at_path(std::move(appended.error()), journal_file));
      entries.push_back(std::move(entry));
      sink.progress(entries.size(), total);
      continue;
    }
    const std::string local = join_relative(request.root_path, *relative);
    std::unique_ptr<ContentReadGate::Job> gate_job;
    if (request.gate) {
      // The registration lives until the end of this round, so it covers both the source check and
      // the read below.
      gate_job = request.gate->register_read(local);
      Result<bool> granted = request.gate->wait(*gate_job, attention);
      if (!granted) return fail(at_path(std::move(granted.error()), local));
      if (!*granted) continue;  // paused or cancelled: the same stream again, or the end
    }
    BaselineEntry entry{listed.stream, std::nullopt, std::nullopt, listed.excluded, listed.reason};
    const ContentTime started = ContentTime::now();
    if (!listed.excluded && !listed.reason) {
      // The record is taken out of the map, so it gets one try; if the read below is interrupted,
      // the next round goes straight to reading.
      auto earlier = replayed.extract(listed.stream);
      if (earlier && earlier.mapped().observed && earlier.mapped().native_source) {
        ContentResult<NativeSource> now = stat_native_source(local);
        // Earlier evidence is reused only when the source on disk still equals the one recorded
        // with it; a failed stat leads to a normal read.
        if (now && *now == *earlier.mapped().native_source) {
          entry.expected = earlier.mapped().observed;
          entry.native_source = earlier.mapped().native_source;
          // The stream was part of the scope given to plan_reads, so the inventory has to be told
          // that its read will not come. The journal already holds its record, hence no append
          // here.
          inventory.skip_stream(listed.stream);
          entries.push_back(std::move(entry));
          sink.progress(entries.size(), total);
          continue;
        }
      }
      ContentResult<SourceEvidence> read = inventory.read_stream(listed.stream, reader, attention);
      if (read) {
        entry.expected = stored_observation(read->observation);
        entry.native_source = read->source;
      } else if (read.error().kind() == ContentReadError::Kind::Interrupted) {
        reader.close_cursor();
        continue;
      } else {
        entry.note = read.error().text();
        // An unsupported stream becomes excluded and does not make the baseline incomplete; other
        // read errors leave it without evidence, which does.
        entry.excluded = read.error().kind() == ContentReadError::Kind::Unsupported;
      }
    }
    if (Status appended = journal->append(journal_record(entry, started)); !appended)
      return fail(at_path(std::move(appended.error()), journal_file));
    entries.push_back(std::move(entry));
    sink.progress(entries.size(), total);
  }

  // Finishing.
  const ContentTime finished = ContentTime::now();
  std::vector<BaselineIssue> issues = inventory.issues;
  // After a cancel with 4 of 10 entries done, the baseline holds those 4 plus this issue. Without
  // the issue, baseline_complete could take the short list for a whole one.
  if (entries.size() < total) issues.push_back({StoredPath{}, std::string(creation_interrupted_issue)});
  Result<BaselineSource> after = baseline_source_for_root(request.root_path, request.root_is_folder);
  if (!after) return fail(at_path(std::move(after.error()), request.root_path));
  if (!(*after == root)) return fail(at_path(Error("Baseline root changed during creation"), request.root_path));
  Baseline baseline{1,
                    finished,
                    std::string(baseline_method_finished),
                    root,
                    request.root_is_folder,
                    std::move(entries),
                    std::move(issues),
                    request.policy_entries,
                    inventory.expanded_archives};
  if (Status valid = validate_baseline(baseline); !valid) return fail(at_path(std::move(valid.error()), baselines));
  // The finished baseline is stored before the creation record goes, so a stop in between leaves
  // the record and the journal usable.
  Result<std::string> identity = retain_integrity_document(request.store, baseline);
  if (!identity) return fail(at_path(std::move(identity.error()), baselines));
  const bool complete = baseline_complete(baseline);
  // An incomplete baseline keeps its record, so the next run with the same request can replay the
  // journal and read what is still lacking.
  if (complete)
    if (Status removed = remove_creation_record(record_path); !removed)
      return fail(at_path(std::move(removed.error()), record_path));
  { IntegrityJournal closed = std::move(*journal); }  // the journal, then the lock, are released here
  { IntegrityLock released = std::move(*lock); }
  sink.log(task_log_level::info, unicode::to_lossy(baseline_path(request.store, *identity)));
  return CreatedBaseline{std::move(baseline), std::move(*identity), complete};
}

}  // namespace

// Excluded entries may lack evidence, but a single issue is enough to make the baseline
// incomplete. No entries and no issues counts as complete.
bool baseline_complete(const Baseline& baseline) {
  if (!baseline.issues.empty()) return false;
  for (const BaselineEntry& e : baseline.entries)
    if (!e.excluded && !e.expected) return false;
  return true;
}

BaselineCreationEnd create_baseline_job(const BaselineCreationRequest& request, IntegrityJobSink& sink) {
  // The creation has returned, and so let go of journal and lock, before the job's outcome is
  // settled from its result.
  BaselineCreationEnd end{run_creation(request, sink), {}};
  end.outcome = end_integrity_job(request.job_state, *request.control, sink, end.result,
                                  [](const auto& created) { return !created.complete; });
  return end;
}

}  // namespace qv
