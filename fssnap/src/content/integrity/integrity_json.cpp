#include "integrity_json.hpp"

#include <fmt/format.h>

#include "fsutils/json_string.hpp"

namespace qv::integrity_json {

namespace {

class Writer {
 public:
  std::string out;

  // Starts a field of the current object: a comma unless it is the first.
  Writer& key(std::string_view name) {
    separate();
    append_json_string(out, name);
    out += ':';
    fresh_ = true;
    return *this;
  }
  void open(char c) {
    separate();
    out += c;
    fresh_ = true;
  }
  void close(char c) {
    out += c;
    fresh_ = false;
  }
  void raw(std::string_view s) {
    separate();
    out += s;
    fresh_ = false;
  }
  void text(std::string_view s) {
    separate();
    append_json_string(out, s);
    fresh_ = false;
  }
  void number(uint64_t n) { raw(fmt::format("{}", n)); }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void null() { raw("null"); }
  void hex(std::string_view bytes) {
    std::string h;
    h.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) fmt::format_to(std::back_inserter(h), "{:02x}", c);
    text(h);
  }
  void hex(std::span<const uint8_t> bytes) {
    hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  void separate() {
    if (!fresh_ && !out.empty()) out += ',';
    fresh_ = false;
  }
  bool fresh_ = true;
};

template <class T, class F>
void optional(Writer& w, const std::optional<T>& v, F&& write) {
  if (v)
    write(*v);
  else
    w.null();
}

template <class T, class F>
void array(Writer& w, const std::vector<T>& items, F&& write) {
  w.open('[');
  for (const T& item : items) write(item);
  w.close(']');
}

void time(Writer& w, const ContentTime& t) { w.raw(fmt::format("[{},{}]", t.seconds, t.nanos)); }
void time(Writer& w, const std::optional<ContentTime>& t) {
  optional(w, t, [&](const ContentTime& v) { time(w, v); });
}

void path(Writer& w, const StoredPath& p) {
  array(w, p.components, [&](const StoredPathComponent& c) {
    w.open('{');
    switch (c.flavor) {
      case StoredPathFlavor::Text:
        w.key("Text").text(c.bytes);
        break;
      case StoredPathFlavor::Unix:
        w.key("Unix").hex(c.bytes);
        break;
      case StoredPathFlavor::Windows:
        w.key("Windows");
        array(w, c.units(), [&](uint16_t u) { w.number(u); });
        break;
    }
    w.close('}');
  });
}

void stream(Writer& w, const StreamPath& s) {
  w.open('{');
  if (s.kind == StreamPath::Kind::File) {
    w.key("File").open('{');
    w.key("path");
    path(w, s.path);
    w.close('}');
  } else {
    w.key("ArchiveMember").open('{');
    w.key("archive");
    path(w, s.path);
    w.key("index").number(s.index);
    w.key("name").text(s.name);
    w.close('}');
  }
  w.close('}');
}

void observation(Writer& w, const std::optional<ContentObservation>& o) {
  optional(w, o, [&](const ContentObservation& v) {
    w.open('{');
    w.key("kind").text("Blake3");
    w.key("digest").hex(v.digest);
    w.key("logical_size").number(v.stamp.logical_size);
    w.key("mtime");
    time(w, v.stamp.mtime);
    w.key("change_time");
    time(w, v.stamp.change_time);
    w.key("observed_at");
    time(w, v.observed_at);
    w.key("freshness").text(v.stale ? "stale" : "current");
    w.close('}');
  });
}

void native(Writer& w, const std::optional<NativeSource>& n) {
  optional(w, n, [&](const NativeSource& v) {
    w.open('{');
    w.key("volume").number(v.volume);
    w.key("file_id").hex(v.file_id);
    w.key("created");
    time(w, v.created);
    w.key("stamp").open('{');
    w.key("logical_size").number(v.stamp.logical_size);
    w.key("mtime");
    time(w, v.stamp.mtime);
    w.key("change_time");
    time(w, v.stamp.change_time);
    w.close('}');
    w.close('}');
  });
}

void source(Writer& w, const BaselineSource& s) {
  w.open('{');
  w.key("volume_id").hex(s.volume_id);
  w.key("object_id").hex(s.object_id);
  w.key("root");
  path(w, s.root);
  w.key("scheme").number(s.scheme);
  w.close('}');
}

void optional_text(Writer& w, const std::optional<std::string>& t) {
  optional(w, t, [&](const std::string& v) { w.text(v); });
}

void issues(Writer& w, const std::vector<BaselineIssue>& list) {
  array(w, list, [&](const BaselineIssue& i) {
    w.open('{');
    w.key("path");
    path(w, i.path);
    w.key("message").text(i.message);
    w.close('}');
  });
}

void texts(Writer& w, const std::vector<std::string>& list) {
  array(w, list, [&](const std::string& t) { w.text(t); });
}

std::string_view rule_name(HashingRule rule) {
  switch (rule) {
    case HashingRule::Inherit: return "Inherit";
    case HashingRule::Include: return "Include";
    case HashingRule::Exclude: return "Exclude";
  }
  return "?";
}

void record(Writer& w, const VerificationRecord& r) {
  w.open('{');
  w.key("cycle").number(r.cycle);
  w.key("stream");
  stream(w, r.stream);
  w.key("expected");
  observation(w, r.expected);
  w.key("observed");
  observation(w, r.observed);
  w.key("native_source");
  native(w, r.native_source);
  w.key("status").text(verification_status_name(r.status));
  w.key("verified_at");
  time(w, r.verified_at);
  w.key("note");
  optional_text(w, r.note);
  w.key("stamp_matches_expected").boolean(r.stamp_matches_expected);
  w.close('}');
}

}  // namespace

std::string of(const Baseline& b) {
  Writer w;
  w.open('{');
  w.key("version").number(b.version);
  w.key("created_at");
  time(w, b.created_at);
  w.key("method").text(b.method);
  w.key("source");
  source(w, b.source);
  w.key("directory").boolean(b.directory);
  w.key("entries");
  array(w, b.entries, [&](const BaselineEntry& e) {
    w.open('{');
    w.key("stream");
    stream(w, e.stream);
    w.key("expected");
    observation(w, e.expected);
    w.key("native_source");
    native(w, e.native_source);
    w.key("excluded").boolean(e.excluded);
    w.key("note");
    optional_text(w, e.note);
    w.close('}');
  });
  w.key("issues");
  issues(w, b.issues);
  w.key("hash_rules");
  array(w, b.hash_rules, [&](const HashRuleRecord& r) {
    w.open('{');
    w.key("names");
    texts(w, r.names);
    w.key("rule").text(rule_name(r.rule));
    w.key("collapsed").boolean(r.collapsed);
    w.key("folder").boolean(r.folder);
    w.key("member");
    optional(w, r.member, [&](const RuleMemberLocation& m) {
      w.open('{');
      w.key("archive_names");
      texts(w, m.archive_names);
      w.key("index").number(m.index);
      w.key("name").text(m.name);
      w.close('}');
    });
    w.close('}');
  });
  w.key("expanded_archives");
  array(w, b.expanded_archives, [&](const StoredPath& p) { path(w, p); });
  w.close('}');
  return std::move(w.out);
}

std::string of(const Report& r) {
  Writer w;
  w.open('{');
  w.key("version").number(r.version);
  w.key("baseline").text(r.baseline);
  w.key("audited_root");
  path(w, r.audited_root);
  w.key("source");
  source(w, r.source);
  w.key("current_source");
  optional(w, r.current_source, [&](const BaselineSource& s) { source(w, s); });
  w.key("source_mismatch").boolean(r.source_mismatch);
  w.key("started_at");
  time(w, r.started_at);
  w.key("finished_at");
  time(w, r.finished_at);
  w.key("incomplete").boolean(r.incomplete);
  w.key("read_bytes").number(r.read_bytes);
  w.key("issues");
  issues(w, r.issues);
  w.key("records");
  array(w, r.records, [&](const VerificationRecord& x) { record(w, x); });
  w.close('}');
  return std::move(w.out);
}

std::string of(const VerificationState& s) {
  Writer w;
  w.open('{');
  w.key("baseline").text(s.baseline);
  w.key("source");
  source(w, s.source);
  w.key("items");
  array(w, s.items, [&](const EntryVerification& i) {
    w.open('{');
    w.key("last_success");
    time(w, i.last_success);
    w.key("last_checked");
    time(w, i.last_checked);
    w.key("last_status");
    optional(w, i.last_status, [&](VerificationStatus v) { w.text(verification_status_name(v)); });
    w.key("changed_evidence");
    observation(w, i.changed_evidence);
    w.close('}');
  });
  w.key("cycle").number(s.cycle);
  w.key("pending");
  array(w, s.pending, [&](uint64_t i) { w.number(i); });
  w.close('}');
  return std::move(w.out);
}

std::string of(const std::vector<RootAttachment>& list) {
  Writer w;
  array(w, list, [&](const RootAttachment& a) {
    w.open('{');
    w.key("root_path").hex(a.root_path);
    w.key("baseline").text(a.baseline);
    w.key("identity_changed").boolean(a.identity_changed);
    w.key("current_source");
    optional(w, a.current_source, [&](const BaselineSource& s) { source(w, s); });
    w.close('}');
  });
  return std::move(w.out);
}

std::string of_journal(const std::string& identity, const std::vector<VerificationRecord>& records,
                       std::optional<uint64_t> torn_tail) {
  Writer w;
  w.open('{');
  w.key("identity").text(identity);
  w.key("records");
  array(w, records, [&](const VerificationRecord& x) { record(w, x); });
  w.key("torn_tail");
  optional(w, torn_tail, [&](uint64_t at) { w.number(at); });
  w.close('}');
  return std::move(w.out);
}

std::string of_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace qv::integrity_json
