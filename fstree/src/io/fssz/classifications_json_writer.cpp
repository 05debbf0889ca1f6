// Writing "classifications.json": compact JSON written by hand, so that the
// byte layout (key order, no whitespace) is exactly the stored one.
#include "io/fssz/classifications_json.hpp"

#include "fstree/io/buffered_writer.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "fsutils/json_string.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace qv {

namespace {

using namespace classification_limits;

constexpr uint32_t kDocumentVersion = 3;  // stored
// Platform names by value; other values are written as null. Stored texts.
constexpr std::array<std::string_view, 3> kPlatformNames = {"windows", "macos", "linux"};
// ProbeResult values. Stored.
constexpr uint8_t kProbeFalse = 0;
// A result that is neither this nor kProbeFalse gets no outcome in the document: append_entry
// leaves it out.
constexpr uint8_t kProbeTrue = 2;
// Node flags that keep an observation from being saved: folders, links and
// nodes left out by the classification rules.
constexpr uint32_t kNotObservable = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED;

// Puts each refusal under one fixed headline and carries the specific reason as its cause.
Error refused(std::string reason) { return Error("Cannot save classifications").with_cause(std::move(reason)); }

// Accepts hexadecimal digits in either case but does not fold them, so two keys that differ only
// in case become two entries of the table.
bool is_probe_key(std::string_view key) {
  if (key.size() != probe_key_length) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Runs before the member is started, so a refused context leaves nothing of this document in the
// archive. The limits are inclusive: a count equal to the limit passes. Each name is checked as
// UTF-8 before later messages quote it, and a bad path is reported by its location only.
Status check_context(const ClassificationContext& context) {
  if (context.locations.size() > max_location_names)
    return fail(refused(fmt::format("{} location names, at most {} can be saved", context.locations.size(),
                                    max_location_names)));
  for (const auto& [name, paths] : context.locations) {
    if (!unicode::is_valid_utf8(name)) return fail(refused("a location name is not valid UTF-8"));
    if (paths.size() > max_location_paths)
      return fail(refused(fmt::format("location {} has {} paths, at most {} can be saved", name, paths.size(),
                                      max_location_paths)));
    for (const std::string& path : paths) {
      if (path.size() > max_location_path_bytes)
        return fail(refused(fmt::format("a path of location {} is {} bytes long, at most {} can be saved", name,
                                        path.size(), max_location_path_bytes)));
      if (!unicode::is_valid_utf8(path))
        return fail(refused(fmt::format("a path of location {} is not valid UTF-8", name)));
    }
  }
  return {};
}

// The probe-key table: every key of every stored key list once, and for
// each list object the table index of each of its positions.
struct ProbeKeyTable {
  // Views into the strings of the observations' key lists, so the table holds only as long as the
  // snapshot's observations stay in place. A key's position here is the number that outcomes refer
  // to.
  std::vector<std::string_view> keys;
  // Looked up by the address of a list, not by its contents. Two equal lists at different
  // addresses get separate entries that hold the same indexes.
  absl::flat_hash_map<const std::vector<std::string>*, std::vector<uint32_t>> positions;
};

// Numbers the keys in the order they are first met. If the first list is A, B and the second is B,
// C, the keys become A, B, C and the positions are 0, 1 and 1, 2.
Result<ProbeKeyTable> build_probe_key_table(const IdMap<ClassificationObservation>& store) {
  ProbeKeyTable table;
  absl::flat_hash_map<std::string_view, uint32_t> index_of;
  for (const auto& [id, observation] : store) {
    const std::vector<std::string>* list = observation.probe_keys.get();
    if (!list) continue;
    // Observations can share one list, which is then walked only at its first appearance. The slot
    // stays valid through the inner loop because nothing else is inserted into positions there.
    auto [slot, inserted] = table.positions.try_emplace(list);
    if (!inserted) continue;
    slot->second.reserve(list->size());
    for (const std::string& key : *list) {
      // The current table size is the index the key gets if it is new; for a known key the stored
      // index stays. With two keys in the table, a new one gets 2, so the push_back below has to
      // follow for each added key.
      auto [it, added] = index_of.try_emplace(key, static_cast<uint32_t>(table.keys.size()));
      if (added) {
        // Known keys passed these checks when they were added. An index already entered for a
        // refused key does no harm, since the failure drops the whole table.
        if (!is_probe_key(key)) return fail(refused(fmt::format("probe key {:?} is not 64 hexadecimal digits", key)));
        // Tested before the key is added, so exactly max_probe_keys distinct keys fit and the next
        // one fails.
        if (table.keys.size() == max_probe_keys)
          return fail(refused(fmt::format("more than {} probe keys", max_probe_keys)));
        table.keys.push_back(key);
      }
      slot->second.push_back(it->second);
    }
  }
  return table;
}

// Expects a context that check_context has accepted; neither limits nor encoding are tested here.
void append_context(std::string& out, const ClassificationContext& context) {
  out += "\"context\":{\"platform\":";
  if (context.platform < kPlatformNames.size())
    append_json_string(out, kPlatformNames[context.platform]);
  else
    out += "null";
  out += ",\"locations\":{";
  bool first = true;
  // std::map orders by byte value: the stored order.
  for (const auto& [name, paths] : context.locations) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ":[";
    for (size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) out += ',';
      append_json_string(out, paths[i]);
    }
    out += ']';
  }
  out += "}}";
}

// One entry: [file node id,{...}].
Status append_entry(std::string& out, const Snapshot& snapshot, NodeId id, uint32_t file_id,
                    const ClassificationObservation& observation, const ProbeKeyTable& table) {
  if (observation.facts.size() > max_facts)
    return fail(refused(fmt::format("{}: {} facts, at most {} can be saved", snapshot.relative_path(id),
                                    observation.facts.size(), max_facts)));
  // Pairs of key table index and outcome, sorted by index further down.
  std::vector<std::pair<uint32_t, bool>> outcomes;
  if (const std::vector<std::string>* list = observation.probe_keys.get()) {
    // The lookup succeeds because build_probe_key_table has entered every non-null list of the
    // same store; at() would throw for a list it had not seen.
    const std::vector<uint32_t>& positions = table.positions.at(list);
    // Probe results and list positions correspond by index, and the shorter one sets the limit:
    // three results for five keys give at most three outcomes.
    const size_t n = std::min(observation.probes.size(), positions.size());
    for (size_t i = 0; i < n; ++i) {
      const uint8_t result = observation.probes[i];
      if (result != kProbeFalse && result != kProbeTrue) continue;
      outcomes.emplace_back(positions[i], result == kProbeTrue);
    }
    // A key listed twice yields one outcome: that of its later position.
    std::stable_sort(outcomes.begin(), outcomes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Keeps the last pair of each run of equal indexes, in place, since kept cannot overtake i.
    // The pairs (4,true), (7,true), (7,false) become (4,true), (7,false). The stable sort matters
    // here because it leaves equal indexes in list order. A later position without a true or false
    // result was dropped above, so it does not displace an earlier outcome.
    size_t kept = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (i + 1 < outcomes.size() && outcomes[i + 1].first == outcomes[i].first) continue;
      outcomes[kept++] = outcomes[i];
    }
    outcomes.resize(kept);
  }
  // Doubled braces in the format string stand for single ones. File id 7 with size 10, modified 5
  // and no outcomes or facts ends up as [7,{"size":10,"modified":5,"outcomes":[],"facts":{}}].
  out += fmt::format("[{},{{\"size\":{},\"modified\":{},\"outcomes\":[", file_id, observation.size,
                     observation.modified);
  for (size_t i = 0; i < outcomes.size(); ++i)
    out += fmt::format("{}[{},{}]", i > 0 ? "," : "", outcomes[i].first, outcomes[i].second ? "true" : "false");
  out += "],\"facts\":{";
  bool first = true;
  for (const auto& [key, value] : observation.facts) {
    if (!unicode::is_valid_utf8(key))
      return fail(refused(fmt::format("{}: a fact name is not valid UTF-8", snapshot.relative_path(id))));
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    if (const bool* b = std::get_if<bool>(&value.value)) {
      out += *b ? "true" : "false";
    } else if (const int64_t* i = std::get_if<int64_t>(&value.value)) {
      out += fmt::format("{}", *i);
    } else {
      // A value that is neither bool nor integer has to be a string; std::get would throw on
      // another alternative, so a new fact type needs its own branch.
      const std::string& text = std::get<std::string>(value.value);
      if (!unicode::is_valid_utf8(text))
        return fail(refused(fmt::format("{}: fact {} is not valid UTF-8", snapshot.relative_path(id), key)));
      append_json_string(out, text);
    }
  }
  out += "}}]";
  return {};
}

}  // namespace

// The context and the probe keys are checked before the member is started. Facts are checked only
// as their entry is built, so a failure there comes after part of the member may already have been
// written.
Status write_classifications_json(const Snapshot& snapshot, ZipWriter& zip, ZipMemberOptions options) {
  const IdMap<ClassificationObservation>& store = snapshot.classification_observations();
  const ClassificationContext& context = snapshot.classification_context();
  if (auto st = check_context(context); !st) return st;
  auto table = build_probe_key_table(store);
  if (!table) return fail(std::move(table.error()));

  if (auto st = zip.start_member(fssz_member::classifications, options); !st) return st;
  BufferedWriter out(zip);
  std::string text = fmt::format("{{\"version\":{},", kDocumentVersion);
  append_context(text, context);
  text += ",\"probe_keys\":[";
  for (size_t i = 0; i < table->keys.size(); ++i) {
    if (i > 0) text += ',';
    append_json_string(text, table->keys[i]);
  }
  text += "],\"observations\":[";
  if (auto st = out.write(text); !st) return st;

  if (!store.empty()) {
    // File node ids as the node stream gives them: pre-order over the live
    // tree, children in list order.
    std::vector<NodeId> stack{kRootId};
    uint32_t next_file_id = 0;
    bool first = true;
    while (!stack.empty()) {
      const NodeId id = stack.back();
      stack.pop_back();
      const NodeRecord& r = snapshot.node(id);
      // Skipped before an id is taken and before the children are pushed, so nothing below a
      // removed node is visited or numbered.
      if (is_removed(r.flags)) continue;
      // Every live node takes an id, whether or not an entry is written for it; otherwise the ids
      // of all later nodes would shift. For a root with children A (removed), B and C, where B has
      // no children, the root is 0, B is 1 and C is 2.
      const uint32_t file_id = next_file_id++;
      if (!(r.flags & kNotObservable)) {
        // An observation whose size or modification time no longer matches the node is left out
        // without an error.
        if (auto it = store.find(id);
            it != store.end() && it->second.size == r.size && it->second.modified == r.modified) {
          // The buffer is reused for each entry and written only once append_entry has succeeded,
          // so a refused entry does not reach the output in part.
          text.clear();
          if (!first) text += ',';
          first = false;
          if (auto st = append_entry(text, snapshot, id, file_id, it->second, *table); !st) return st;
          if (auto st = out.write(text); !st) return st;
        }
      }
      std::span<const NodeId> kids = snapshot.children(id);
      // Pushed in reverse because the stack gives back the last one first: the first child is
      // popped next, and its whole subtree is numbered before the second child.
      for (auto c = kids.rbegin(); c != kids.rend(); ++c) stack.push_back(*c);
    }
  }
  if (auto st = out.write("]}"); !st) return st;
  return out.flush();
}

}  // namespace qv
