/*
 * Checks the streams of a baseline against the root as it is now, and keeps enough on disk for a
 * later run to continue. verify_baseline_job runs one Verification: prepare() once, verify_next()
 * until it returns false, then finish(), which stores the report. The entries still to do are
 * indices in state_.pending, taken from its back. settle() journals each outcome before the state
 * in memory changes; the state file is written only in prepare() and finish(), and replay()
 * bridges the gap from the journal. The inventory made in prepare() tells which streams exist now.
 */
#include "app_fs/integrity_work/verification_job.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "integrity_file_error.hpp"
#include "integrity_job_end.hpp"

#include "fssnap/content/content_reader.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_inventory.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// The local path of a stream's file (a member's archive file) joined onto the root.
Result<std::string> stream_file_path(const std::string& root_path, const StreamPath& stream) {
  Result<std::string> relative = stored_path_to_local(stream.path);
  if (!relative) return fail(std::move(relative.error()));
  return join_relative(root_path, *relative);
}

// The root's path as a report stores it: without its leading "/".
Result<StoredPath> report_root_path(std::string_view root_path) {
  // Every leading slash is dropped, so "//data" and "/data" both give "data". A path without one
  // is relative and fails.
  size_t start = 0;
  while (start < root_path.size() && root_path[start] == '/') ++start;
  if (start == 0) return fail("Expected a relative normal path");
  return stored_path_from_local(root_path.substr(start));
}

// Says nothing about content. Kept in the record beside the status, it shows when a file is
// Changed although its size and mtime are the same as before.
bool same_size_and_mtime(const ContentObservation& expected, const ContentObservation& observed) {
  return expected.stamp.logical_size == observed.stamp.logical_size && expected.stamp.mtime == observed.stamp.mtime;
}

// What now stands at a stream's file (a member's archive file) in place of
// the regular file the baseline read, when it is something no read opens: a
// symbolic link (to whatever content) or a special file. Such a stream has
// changed, however the read classifies its failure. None for a regular
// file, a folder or nothing at all.
std::optional<std::string> substitute_at(const std::string& root_path, const StreamPath& stream) {
  Result<std::string> local = stream_file_path(root_path, stream);
  if (!local) return std::nullopt;
  struct stat st {};
  // lstat does not follow a link in the last component, so the link itself is seen and not its
  // target. When nothing is there, classify_failure decides what the failure means.
  if (::lstat(local->c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return std::string(replaced_by_link_note);
  if (S_ISFIFO(st.st_mode)) return std::string(replaced_by_fifo_note);
  if (S_ISSOCK(st.st_mode)) return std::string(replaced_by_socket_note);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return std::string(replaced_by_device_note);
  return std::nullopt;
}

// One run over one baseline. It keeps references to the request and the sink, which must outlive
// it, and finish() moves its results out, so an object serves for a single run().
class Verification {
 public:
  // Request members `baseline` and `control` are dereferenced at once and must not be null;
  // verify_baseline_job checks the baseline beforehand.
  Verification(const VerifyRequest& request, IntegrityJobSink& sink)
      : request_(request),
        sink_(sink),
        baseline_(*request.baseline),
        control_(*request.control),
        attention_(control_.attention_flag()),
        reader_(request.secrets ? ContentReader(request.secrets) : ContentReader()) {}

  Result<VerifiedRoot> run();

 private:
  // Describes the root afresh and asks for full equality with what prepare() saw, not just the
  // same source. It is false throughout when the root was unavailable from the start.
  bool root_still_observed() const {
    Result<BaselineSource> now = baseline_source_for_root(request_.root_path, baseline_.directory);
    return now && observed_ && *now == *observed_;
  }
  // Must succeed before the other steps, which rely on the open journal, the state and the
  // inventory.
  Status prepare();
  // Moves an unreadable store file aside and says so in an issue line.
  Status set_aside(const std::string& path, const Error& why);
  Status open_state();
  Status replay(const absl::flat_hash_map<StreamPath, size_t>& index);
  // One iteration of the reading loop; false when the loop ends.
  Result<bool> verify_next();
  VerificationStatus classify_failure(const StreamPath& stream, const ContentReadError& failure) const;
  Status settle(uint64_t index, VerificationRecord record);
  Result<VerifiedRoot> finish();

  // Members are initialised in this order: attention_ is taken from control_, so control_ has to
  // stay above it.
  const VerifyRequest& request_;
  IntegrityJobSink& sink_;
  const Baseline& baseline_;
  TaskControl& control_;
  const std::atomic<bool>& attention_;
  ContentReader reader_;

  std::string baseline_identity_;
  std::string pair_;  // names the journal, the state and the latest record
  // Lines on store files moved away. They travel with the result, and a single one turns a
  // completed job into "task-issues".
  std::vector<std::string> set_aside_;
  // Whether the root is the expected one. When false, no stream is read and observed_ stays empty.
  bool available_ = false;
  std::optional<BaselineSource> observed_;
  // Together with the baseline's identity it determines pair_, and so which journal and state this
  // run continues.
  BaselineSource audit_root_;
  std::optional<IntegrityJournal> journal_;
  VerificationState state_;
  IntegrityInventory inventory_;
  Report report_;
  // Counts streams settled in this run; those replay() takes over from the journal are in neither
  // done_ nor total_.
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

// Whether a store file failed to read for what it holds or is (damaged,
// foreign, a FIFO or a link in its place) rather than because a system call
// failed (no permission, an I/O error), which moving it would not mend.
bool unreadable_as_it_is(const Error& e) { return e.os_error() == 0 || e.os_error() == ELOOP; }

// An error from a failed system call is passed back and ends the run with the file left where it
// is. The line is logged only after the move, since it gives the new name.
Status Verification::set_aside(const std::string& path, const Error& why) {
  if (!unreadable_as_it_is(why)) return fail(at_path(why, path));
  Result<std::string> aside = set_aside_store_file(path);
  if (!aside) return fail(std::move(aside.error()));
  std::string line = unicode::to_lossy(path) + ": " + why.display() + "; set aside as " + unicode::to_lossy(*aside);
  sink_.log(task_log_level::issue, line);
  set_aside_.push_back(std::move(line));
  return {};
}

// The pair's state, or a fresh one in place of an unreadable one. The
// journal is open (its lock keeps other runs of the pair out).
Status Verification::open_state() {
  const std::string path = state_path(request_.store, pair_);
  Result<VerificationState> state = read_verification_state(request_.store, baseline_, audit_root_);
  if (state) {
    state_ = std::move(*state);
  } else {
    // A state that is merely inaccessible comes back as an error here, so it is not replaced by a
    // fresh one that would forget its progress.
    if (Status moved = set_aside(path, state.error()); !moved) return moved;
    state_ = fresh_verification_state(baseline_identity_, audit_root_, baseline_.entries.size());
  }
  // A fresh state beside journaled cycles (its predecessor set aside, or
  // gone in a crash after that): the next cycle follows every journaled
  // one, so the journal is cut rather than replayed into a new count.
  if (state_.cycle == 0 && state_.pending.empty())
    for (const VerificationRecord& r : journal_->records()) state_.cycle = std::max(state_.cycle, r.cycle);
  // The latest record is replaced at the end: one that cannot be read (or
  // is a FIFO, which nothing replaces) is moved aside first.
  const std::string latest = latest_path(request_.store, pair_);
  // A document that reads well but holds no identity counts as damaged too. An absent record is
  // normal and needs no move.
  Result<std::string> pointer = read_integrity_document<std::string>(latest);
  if (pointer && !is_identity_text(*pointer)) pointer = fail("Invalid integrity document identity");
  if (!pointer && !pointer.error().has_kind(ErrorKind::not_found))
    if (Status moved = set_aside(latest, pointer.error()); !moved) return moved;
  return {};
}

// The order of the steps matters: the journal is opened before the state is read, the state is
// written before old records are cut, and replay() settles what is pending before reads are
// planned and counted.
Status Verification::prepare() {
  report_.started_at = ContentTime::now();
  baseline_identity_ = baseline_identity(baseline_);
  if (Status valid = validate_baseline(baseline_); !valid)
    return fail(at_path(std::move(valid.error()), baseline_path(request_.store, baseline_identity_)));

  // The root as it is now, and whether it is the one expected.
  Result<BaselineSource> described = baseline_source_for_root(request_.root_path, baseline_.directory);
  if (described) {
    // A recorded root replaces the baseline's source as the expectation. A moved root can thus be
    // available and still be reported as a source mismatch, which is judged against the baseline's
    // source further down.
    const BaselineSource& expected = request_.recorded_root ? *request_.recorded_root : baseline_.source;
    available_ = expected.same_source(*described, baseline_.directory);
    if (available_) observed_ = *described;
  }
  // Without a recorded root, a root that is not the baseline's is filed under its path, so its
  // outcomes do not enter the state kept for the baseline's own source.
  audit_root_ = request_.recorded_root ? *request_.recorded_root
                : available_            ? baseline_.source
                                        : path_source_identity(request_.root_path);

  Result<std::string> pair = derive_integrity_identity(baseline_identity_, audit_root_);
  if (!pair) return fail(std::move(pair.error()));
  pair_ = std::move(*pair);
  const std::string journal_file = journal_path(request_.store, pair_);
  const std::string state_file = state_path(request_.store, pair_);

  Result<IntegrityJournal> journal = open_integrity_journal(request_.store, baseline_, audit_root_);
  if (!journal) return fail(at_path(std::move(journal.error()), journal_file));
  journal_.emplace(std::move(*journal));
  if (Status opened = open_state(); !opened) return opened;

  // A new cycle takes the entries in entry order from the end of pending.
  if (state_.pending.empty()) {
    // Checked before the increment, which would wrap to 0 and make journaled records look newer
    // than the cycle.
    if (state_.cycle == UINT64_MAX) return fail(at_path(Error("Verification cycle overflow"), state_file));
    ++state_.cycle;
    state_.pending.resize(baseline_.entries.size());
    // Filled in reverse because entries are taken from the back: three entries give 2, 1, 0, and
    // entry 0 is read first. A cycle left unfinished keeps its number and its list instead.
    for (size_t k = 0; k < state_.pending.size(); ++k) state_.pending[k] = state_.pending.size() - 1 - k;
  }
  // Written before the journal is cut. After a crash in between, the old records are still below
  // the saved cycle and are cut next time; the other order could lose the only trace of which
  // cycle numbers were used.
  if (Status written = write_verification_state(request_.store, state_); !written)
    return fail(at_path(std::move(written.error()), state_file));
  // Cut only when every record is older than the cycle. If open_state() raised a fresh state to 5
  // from journaled cycles 4 and 5, the cycle is now 6 and both go. One record of the current cycle
  // keeps the whole journal, as replay() needs it.
  const auto& records = journal_->records();
  if (!records.empty() &&
      std::all_of(records.begin(), records.end(), [&](const VerificationRecord& r) { return r.cycle < state_.cycle; }))
    if (Status cut = journal_->cut_to_header(); !cut) return fail(at_path(std::move(cut.error()), journal_file));

  // The fresh inventory; an unavailable root has none.
  if (available_) {
    // The scan takes the folder flag, expanded archives and hash rules from the baseline, so that
    // its streams can be matched with the baseline's entries.
    InventoryRequest ir;
    ir.root_path = request_.root_path;
    ir.folder_root = baseline_.directory;
    ir.expanded_archives = expanded_archive_local_paths(baseline_.expanded_archives);
    ir.hash_rules = baseline_.hash_rules;
    ir.application_state = request_.storage_locations;
    ir.secrets = request_.secrets;
    ir.cancelled = &control_.cancelled_flag();
    inventory_ = build_integrity_inventory(ir);
  } else {
    // An empty snapshot stands in for the scan. The issue added here reaches the report, so such a
    // run does not end as "task-completed".
    inventory_.snapshot = SnapshotHandle::make(request_.root_path);
    inventory_.issues.push_back({StoredPath{}, std::string(root_unavailable_issue)});
  }

  Result<StoredPath> root_path = report_root_path(request_.root_path);
  if (!root_path) return fail(at_path(std::move(root_path.error()), request_.root_path));
  report_.baseline = baseline_identity_;
  report_.audited_root = std::move(*root_path);
  report_.source = audit_root_;
  report_.current_source = described ? std::optional(*described) : std::nullopt;
  report_.source_mismatch = !described || !baseline_.source.same_source(*described, baseline_.directory);
  // Provisional values, which finish() replaces.
  report_.finished_at = report_.started_at;
  report_.incomplete = true;
  // Issues of the baseline are carried into each report beside those of the new scan, and any of
  // them makes the outcome "task-issues".
  report_.issues = baseline_.issues;
  report_.issues.insert(report_.issues.end(), inventory_.issues.begin(), inventory_.issues.end());

  const absl::flat_hash_map<StreamPath, size_t> index = entry_index_by_stream(baseline_.entries);
  if (Status replayed = replay(index); !replayed) return fail(at_path(std::move(replayed.error()), journal_file));
  // Planned after replay(), which both removes and adds pending entries; the plan and the total
  // cover only what is left to settle.
  inventory_.plan_reads(pending_stream_nodes(state_.pending, baseline_.entries, inventory_.stream_nodes));
  total_ = state_.pending.size();
  sink_.progress(0, total_);
  return {};
}

// The current cycle's journal records: each stream's last one stands while
// its file is unchanged; any other stream is read again.
Status Verification::replay(const absl::flat_hash_map<StreamPath, size_t>& index) {
  // For records of streams A, B, A in this cycle, indices 0 to 2, `last` maps A to 2, and record 0
  // is passed over. A stream has several when its file changed after it was journaled and it was
  // read again.
  const std::vector<VerificationRecord>& records = journal_->records();
  absl::flat_hash_map<StreamPath, size_t> last;
  for (size_t k = 0; k < records.size(); ++k)
    if (records[k].cycle == state_.cycle) last.insert_or_assign(records[k].stream, k);
  absl::flat_hash_set<uint64_t> pending = pending_set(state_);
  absl::flat_hash_set<uint64_t> reused;
  for (size_t k = 0; k < records.size(); ++k) {
    const VerificationRecord& record = records[k];
    if (record.cycle != state_.cycle || last.at(record.stream) != k) continue;
    auto found = index.find(record.stream);
    // A record that does not fit the baseline fails the run instead of being skipped, here for an
    // unknown stream and below for other expected evidence.
    if (found == index.end()) return fail("Journal stream is absent from its baseline");
    const uint64_t i = found->second;
    if (record.expected != baseline_.entries[i].expected)
      return fail("Journal expected evidence differs from its baseline");
    // A record stands only when it carries a native source equal to the file's present one.
    // Failures and exclusions carry none, so they are settled again. For an archive member the
    // archive file is compared.
    bool stands = false;
    if (available_ && record.native_source)
      if (Result<std::string> local = stream_file_path(request_.root_path, record.stream))
        if (ContentResult<NativeSource> now = stat_native_source(*local)) stands = *now == *record.native_source;
    if (stands) {
      apply_record_to_state(state_.items, i, record);
      reused.insert(i);
      report_.records.push_back(record);
    } else if (pending.insert(i).second) {
      // Needed when finish() of a stopped run saved a list without this entry. After a crash the
      // saved list still holds it, and the set prevents a second copy.
      state_.pending.push_back(i);
    }
  }
  // After a crash with 2, 1, 0 saved and entries 0 and 1 journaled, an unchanged 0 is dropped here
  // and a changed 1 stays, which leaves 2, 1.
  drop_finished_streams(state_.pending, reused);
  return {};
}

// The root is checked first: if it went away during the run, its files would otherwise be reported
// as Missing one by one.
VerificationStatus Verification::classify_failure(const StreamPath& stream, const ContentReadError& failure) const {
  using Kind = ContentReadError::Kind;
  if (!root_still_observed()) return VerificationStatus::Unavailable;
  const bool not_found = failure.kind() == Kind::Io && (failure.os_error() == ENOENT || failure.os_error() == ENOTDIR);
  // A member that vanished from its archive can surface as an unstable read and not as a missing
  // file.
  const bool member_gone = stream.kind == StreamPath::Kind::ArchiveMember && failure.kind() == Kind::Unstable;
  // A failed read alone does not prove absence. If the inventory does not confirm it, ENOENT falls
  // through to Unavailable.
  if ((not_found || member_gone) && inventory_confirms_absent(inventory_, stream)) return VerificationStatus::Missing;
  switch (failure.kind()) {
    case Kind::Unsupported:
      return VerificationStatus::Excluded;
    case Kind::Unstable:
      return VerificationStatus::Unstable;
    default:
      return VerificationStatus::Unavailable;
  }
}

// Settles at most one entry. True without a settled entry means trying again: the entry is still
// at the back of pending, and the next call passes the pause check first.
Result<bool> Verification::verify_next() {
  // The cursor is given up before the wait, so that a paused job does not hold on to it.
  if (attention_.load(std::memory_order_acquire)) reader_.close_cursor();
  // False ends the loop without an error; finish() then saves the progress as an incomplete
  // report.
  if (!control_.wait_while_paused()) return false;
  // Possible on the first call, when the baseline has no entries or replay() accepted all that
  // were left.
  if (state_.pending.empty()) return false;
  const uint64_t i = state_.pending.back();
  if (i >= baseline_.entries.size()) fatal("pending verification index outside the baseline");
  const BaselineEntry& e = baseline_.entries[i];

  // Writers of the stream's file, or of a folder above it, go first.
  std::unique_ptr<ContentReadGate::Job> gate_job;
  if (available_ && request_.gate)
    if (Result<std::string> local = stream_file_path(request_.root_path, e.stream)) {
      // The registration is held until the outcome is journaled, not just until the read ends.
      gate_job = request_.gate->register_read(*local);
      Result<bool> granted = request_.gate->wait(*gate_job, attention_);
      if (!granted) return fail(at_path(std::move(granted.error()), *local));
      // The wait gave way without a grant, so nothing is read and the entry stays pending.
      if (!*granted) return true;
    }
  if (attention_.load(std::memory_order_acquire)) return true;

  VerificationRecord record;
  record.cycle = state_.cycle;
  record.stream = e.stream;
  record.expected = e.expected;
  record.verified_at = ContentTime::now();
  std::optional<ContentReadError> failure;
  // Tested before availability, so an entry the baseline excluded stays Excluded even when the
  // root is gone.
  if (e.excluded) {
    record.status = VerificationStatus::Excluded;
    record.note = e.note;
  } else if (!available_) {
    // Only the note is set; the status stays at the record's default.
    record.note = std::string(root_unavailable_note);
  } else if (!inventory_.stream_nodes.contains(e.stream)) {
    // A made-up ENOENT sends an unlisted stream through the same steps as a failed read: first the
    // search for a substitute, then classify_failure.
    failure = ContentReadError::io(ENOENT);  // the scan lists no special files
  } else {
    ContentResult<SourceEvidence> read = inventory_.read_stream(e.stream, reader_, attention_);
    // An interruption is no outcome, so nothing is journaled and the stream is read again from the
    // start of verify_next().
    if (!read && read.error().kind() == ContentReadError::Kind::Interrupted) {
      reader_.close_cursor();
      return true;
    }
    if (!read) {
      failure = std::move(read.error());
    } else {
      record.observed = stored_observation(read->observation);
      record.native_source = read->source;
      // The time of the observation itself replaces the time taken before the read.
      if (record.observed->observed_at) record.verified_at = *record.observed->observed_at;
      // An entry without expected evidence that can now be read is New. A Match needs equal digest
      // and equal logical size; a different mtime alone does not make a stream Changed.
      if (!e.expected)
        record.status = VerificationStatus::New;
      else if (e.expected->digest == record.observed->digest &&
               e.expected->stamp.logical_size == record.observed->stamp.logical_size)
        record.status = VerificationStatus::Match;
      else
        record.status = VerificationStatus::Changed;
      // Checked after the read, and it overrides even a Match: if the root was exchanged
      // meanwhile, the bytes may have come from another one.
      if (!root_still_observed()) {
        record.status = VerificationStatus::Unstable;
        record.note = std::string(root_changed_note);
      }
      record.stamp_matches_expected = e.expected && same_size_and_mtime(*e.expected, *record.observed);
    }
  }
  if (failure) {
    // A read that could not open the file may have met a substitute: an
    // audit must not pass a file replaced by a link or a FIFO as excluded.
    using Kind = ContentReadError::Kind;
    // The root must still be the observed one, or the substitute found would belong to a different
    // root. Without this step an unsupported read would end as Excluded, which does not count as
    // an issue.
    std::optional<std::string> substitute;
    if ((failure->kind() == Kind::Unsupported || failure->kind() == Kind::Io) && root_still_observed())
      substitute = substitute_at(request_.root_path, e.stream);
    if (substitute) {
      record.status = VerificationStatus::Changed;
      record.note = std::move(*substitute);
    } else {
      record.status = classify_failure(e.stream, *failure);
      record.note = failure->text();
    }
  }
  // A failed journal write ends the run, since a later run could not learn of this outcome.
  if (Status settled = settle(i, std::move(record)); !settled)
    return fail(at_path(std::move(settled.error()), journal_path(request_.store, pair_)));
  // Released before the progress call, so that waiting writers are not held up by the sink.
  gate_job.reset();
  sink_.progress(++done_, total_);
  // After the last entry the loop ends at once, without another pause check.
  return !state_.pending.empty();
}

// Journal first: if the append fails, items, pending and report are all unchanged and the entry
// remains to be done. If the process dies after the append, replay() finds the record.
Status Verification::settle(uint64_t index, VerificationRecord record) {
  if (Status appended = journal_->append(record); !appended) return appended;
  apply_record_to_state(state_.items, index, record);
  // The stream read is the last pending one; anything else takes a search.
  if (!state_.pending.empty() && state_.pending.back() == index)
    state_.pending.pop_back();
  else
    std::erase(state_.pending, index);
  report_.records.push_back(std::move(record));
  return {};
}

// Also runs when the loop was stopped early. The report is then stored as incomplete, and the
// state keeps the entries left for the next run.
Result<VerifiedRoot> Verification::finish() {
  report_.finished_at = ContentTime::now();
  report_.incomplete = !state_.pending.empty();
  report_.read_bytes = inventory_.read_bytes;
  // Streams the baseline does not list are added only to a complete report. They go into neither
  // the journal nor the state, which hold baseline entries alone.
  if (!report_.incomplete) {
    const absl::flat_hash_set<StreamPath> listed = stream_set(baseline_.entries);
    for (const InventoryEntry& found : inventory_.entries) {
      if (listed.contains(found.stream)) continue;
      VerificationRecord record;
      record.cycle = state_.cycle;
      record.stream = found.stream;
      record.status = found.excluded ? VerificationStatus::Excluded : VerificationStatus::New;
      record.verified_at = report_.finished_at;
      record.note = found.reason;
      report_.records.push_back(std::move(record));
    }
  }
  const std::string reports = request_.store + "/reports";
  if (Status valid = validate_report(report_); !valid) return fail(at_path(std::move(valid.error()), reports));
  // The report is stored before the latest record names it, so a crash in between leaves the
  // previous report as the latest. The state comes last: if it is not written, the next run starts
  // from the one prepare() saved and replays the journal.
  Result<std::string> identity = retain_integrity_document(request_.store, report_);
  if (!identity) return fail(at_path(std::move(identity.error()), reports));
  const std::string latest = latest_path(request_.store, pair_);
  if (Status written = write_integrity_document(latest, *identity); !written)
    return fail(at_path(std::move(written.error()), latest));
  if (Status written = write_verification_state(request_.store, state_); !written)
    return fail(at_path(std::move(written.error()), state_path(request_.store, pair_)));
  // Logged before the return below moves the report out.
  for (const VerificationRecord& r : report_.records)
    if (verification_status_is_issue(r.status))
      sink_.log(task_log_level::issue,
                std::string(verification_status_name(r.status)) + ": " + stream_text(r.stream));
  return VerifiedRoot{std::move(state_), request_.baseline, std::move(report_), std::move(*identity),
                      std::move(set_aside_)};
}

// An error from verify_next() skips finish(), so no report is stored. What was settled until then
// is in the journal for the next run.
Result<VerifiedRoot> Verification::run() {
  if (Status prepared = prepare(); !prepared) return fail(std::move(prepared.error()));
  while (true) {
    Result<bool> more = verify_next();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
  }
  return finish();
}

}  // namespace

// A path with no local form is left out without an error. "a/b.zip" becomes the components "a" and
// "b.zip".
std::vector<std::vector<std::string>> expanded_archive_local_paths(std::span<const StoredPath> paths) {
  std::vector<std::vector<std::string>> out;
  for (const StoredPath& path : paths)
    if (Result<std::string> local = stored_path_to_local(path)) out.push_back(path_component_texts(*local));
  return out;
}

// Walks pending from its back, which is the order verify_next() takes: 2, 1, 0 gives the nodes of
// entries 0, 1, 2. Excluded and unlisted entries are left out because they are settled without a
// read.
std::vector<NodeId> pending_stream_nodes(std::span<const uint64_t> pending, std::span<const BaselineEntry> entries,
                                         const absl::flat_hash_map<StreamPath, NodeId>& nodes) {
  std::vector<NodeId> out;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    if (*it >= entries.size()) fatal("pending verification index outside the baseline");
    const BaselineEntry& e = entries[*it];
    if (e.excluded) continue;
    if (auto found = nodes.find(e.stream); found != nodes.end()) out.push_back(found->second);
  }
  return out;
}

// The rest keep their order, and with it the order of reading: 2, 1, 0 without 1 gives 2, 0.
void drop_finished_streams(std::vector<uint64_t>& pending, const absl::flat_hash_set<uint64_t>& done) {
  std::erase_if(pending, [&](uint64_t i) { return done.contains(i); });
}

// Match and Excluded fall to the default. A status added later would pass as no issue until it is
// listed here.
bool verification_status_is_issue(VerificationStatus status) {
  switch (status) {
    case VerificationStatus::Changed:
    case VerificationStatus::New:
    case VerificationStatus::Missing:
    case VerificationStatus::Unavailable:
    case VerificationStatus::Unstable:
      return true;
    default:
      return false;
  }
}

VerificationEnd verify_baseline_job(const VerifyRequest& request, IntegrityJobSink& sink) {
  if (!request.baseline) fatal("verification started without a baseline");
  // The Verification is a temporary, destroyed with its journal at the end of this statement,
  // before the job is marked as no longer running.
  VerificationEnd end{Verification(request, sink).run(), {}};
  end.outcome = end_integrity_job(request.job_state, *request.control, sink, end.result, [](const auto& verified) {
    const Report& r = verified.report;
    // Matching records alone do not make a run "task-completed": one issue carried over from the
    // baseline is enough for "task-issues".
    return r.incomplete || !r.issues.empty() || !verified.set_aside.empty() ||
           std::any_of(r.records.begin(), r.records.end(),
                       [](const VerificationRecord& x) { return verification_status_is_issue(x.status); });
  });
  return end;
}

}  // namespace qv
