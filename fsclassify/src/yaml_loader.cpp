// Parses a YAML text with libyaml into the resolved events of its one
// document: aliases replaced by copies of their anchors' events, merge keys
// by the entries they merge, every resource limit checked as events arrive.
// Everything runs in loops over explicit stacks; nesting never recurses.
#include <yaml.h>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yaml_document.hpp"

namespace qv {
namespace {

// libyaml counts lines and columns from 0, YamlMark from 1.
YamlMark to_mark(const yaml_mark_t& m) {
  return {static_cast<uint32_t>(m.line + 1), static_cast<uint32_t>(m.column + 1)};
}

// Line and column of a byte offset, for errors libyaml reports by offset.
YamlMark mark_of_offset(std::string_view text, size_t offset) {
  YamlMark m;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++m.line;
      m.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and do not move the column, so a
      // two-byte character such as 0xC3 0xA9 counts once.
      ++m.column;
    }
  }
  return m;
}

YamlError limit_error(std::string_view what, uint64_t limit, YamlMark mark) {
  return YamlError(fmt::format("{} limit of {} exceeded", what, limit), mark);
}

bool is_start(YamlNodeType t) { return t == YamlNodeType::mapping_start || t == YamlNodeType::sequence_start; }
bool is_end(YamlNodeType t) { return t == YamlNodeType::mapping_end || t == YamlNodeType::sequence_end; }

// Owns a libyaml parser and deletes it only if its initialization succeeded. Copying is barred
// because two owners would free the same buffers. Check ok() before using get().
class Parser {
 public:
  Parser() { ok_ = yaml_parser_initialize(&p_) != 0; }
  ~Parser() {
    if (ok_) yaml_parser_delete(&p_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  bool ok() const { return ok_; }
  yaml_parser_t* get() { return &p_; }

 private:
  yaml_parser_t p_{};
  bool ok_ = false;
};

// Holds one libyaml event at a time. parse frees the previous event first, so strings reached
// through get(), such as anchors and scalar values, are gone after the next parse and have to be
// copied before it.
class Event {
 public:
  Event() = default;
  ~Event() {
    if (filled_) yaml_event_delete(&e_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool parse(yaml_parser_t* p) {
    if (filled_) yaml_event_delete(&e_);
    filled_ = yaml_parser_parse(p, &e_) != 0;
    return filled_;
  }
  const yaml_event_t& get() const { return e_; }

 private:
  yaml_event_t e_{};
  bool filled_ = false;
};

// Builds one YamlDocument and is then spent, since run moves doc_ out. run feeds libyaml events to
// on_parser_event, which converts them for emit; replay sends the events of an alias through emit
// too. emit appends to the document and calls complete when a node is whole, and complete stores
// anchors, tracks keys and values, and takes merge values out again. The limits are held by
// reference and must outlive the loader.
class Loader {
 public:
  Loader(std::string_view text, const YamlLimits& limits) : source_(text), lim_(limits) {
    // Slot 0 is taken up front, so the first real tag gets index 1.
    doc_->tags.emplace_back();
  }

  YamlResult<std::unique_ptr<YamlDocument>> run();

 private:
  // One open mapping or sequence. In a mapping, complete flips expect_key after each node, so keys
  // and values alternate. merged collects entries from merge keys until the end event writes them
  // out.
  struct Frame {
    bool mapping = false;
    bool expect_key = true;
    bool merge_value = false;  // the value being read belongs to a `<<` key
    size_t start = 0;          // index of the start event in out()
    std::vector<YamlEvent> merged;
  };
  // An anchored node that is not whole yet; start is the index its first event takes in out().
  // Nested anchors stack with the innermost last.
  struct Recorder {
    std::string anchor;
    size_t start = 0;
  };
  using Recorded = std::shared_ptr<const std::vector<YamlEvent>>;

  std::vector<YamlEvent>& out() { return doc_->events; }

  YamlStatus on_parser_event(const yaml_event_t& e);
  YamlStatus begin_anchor(const yaml_char_t* anchor, YamlMark mark);
  YamlStatus emit(YamlEvent e);
  YamlStatus complete(size_t node_start);
  YamlStatus take_merge_value(Frame& frame, size_t node_start);
  YamlStatus replay(const yaml_event_t& e);
  uint32_t intern_tag(const yaml_char_t* tag);
  YamlError parser_error(yaml_parser_t* p) const;

  std::string_view source_;
  const YamlLimits& lim_;
  std::unique_ptr<YamlDocument> doc_ = std::make_unique<YamlDocument>();
  absl::flat_hash_map<std::string, uint32_t> tag_index_;

  std::vector<Frame> frames_;
  std::vector<Recorder> recorders_;
  absl::flat_hash_map<std::string, Recorded> anchors_;

  uint64_t documents_ = 0;
  YamlMark second_document_;
  size_t first_document_end_ = 0;
  // nodes_ counts only what libyaml parsed, while events_ and scalar_bytes_ also grow on replay,
  // so aliases that multiply content run into those limits. None of these go down when a later
  // document is dropped.
  uint64_t events_ = 0, nodes_ = 0, scalar_bytes_ = 0;
  uint64_t alias_uses_ = 0, anchors_defined_ = 0, merge_keys_ = 0;
  uint64_t recorded_events_ = 0, recorded_bytes_ = 0;
  // While an alias is replayed, errors point at the alias, not at the
  // anchored text it copies.
  std::optional<YamlMark> replaying_;
  YamlMark at(YamlMark m) const { return replaying_.value_or(m); }
};

YamlResult<std::unique_ptr<YamlDocument>> Loader::run() {
  // Checked before the byte-order mark is removed, so its three bytes count too.
  if (source_.size() > lim_.max_text_bytes)
    return std::unexpected(limit_error("YAML text size (bytes)", lim_.max_text_bytes, YamlMark{}));
  // libyaml, told the text is UTF-8, takes a byte-order mark for content.
  if (source_.starts_with("\xEF\xBB\xBF")) source_.remove_prefix(3);
  // A rule document has about one event per eight bytes and most of its
  // bytes are scalar text; reserving spares the copies of growing.
  doc_->events.reserve(std::min<size_t>(source_.size() / 6 + 16, lim_.max_events));
  doc_->text.reserve(source_.size());
  Parser parser;
  if (!parser.ok()) return yaml_fail("out of memory", YamlMark{});
  // A fixed encoding keeps libyaml from choosing one by the leading bytes.
  yaml_parser_set_encoding(parser.get(), YAML_UTF8_ENCODING);
  // libyaml reads from this memory without taking a copy, so the source text must stay alive until
  // the loop ends.
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(source_.data()),
                               source_.size());
  Event event;
  for (;;) {
    if (!event.parse(parser.get())) return std::unexpected(parser_error(parser.get()));
    const yaml_event_t& e = event.get();
    if (e.type == YAML_STREAM_END_EVENT) {
      // A text that is empty or holds only comments reaches the stream end without a document
      // start.
      if (documents_ == 0) return yaml_fail("unexpected end of input", to_mark(e.start_mark));
      if (documents_ > 1) return yaml_fail("more than one YAML document", second_document_);
      return std::move(doc_);
    }
    if (auto st = on_parser_event(e); !st) return std::unexpected(std::move(st.error()));
  }
}

YamlStatus Loader::on_parser_event(const yaml_event_t& e) {
  YamlMark mark = to_mark(e.start_mark);
  switch (e.type) {
    case YAML_DOCUMENT_START_EVENT:
      if (++documents_ > lim_.max_documents) return std::unexpected(limit_error("document", lim_.max_documents, mark));
      // The mark is kept until the stream end, so a syntax or limit error further on is reported
      // in place of this one.
      if (documents_ == 2) second_document_ = mark;
      anchors_.clear();  // anchors never reach across documents
      return {};
    case YAML_DOCUMENT_END_EVENT:
      // Later documents are parsed for their errors and limits, then dropped.
      if (documents_ == 1) first_document_end_ = out().size();
      else out().resize(first_document_end_);
      return {};
    case YAML_ALIAS_EVENT:
      return replay(e);
    case YAML_SCALAR_EVENT: {
      if (++nodes_ > lim_.max_nodes) return std::unexpected(limit_error("node", lim_.max_nodes, mark));
      // Has to run before emit, because it records out().size() as the index this node's first
      // event will take.
      if (auto st = begin_anchor(e.data.scalar.anchor, mark); !st) return st;
      const auto& s = e.data.scalar;
      // Offsets and sizes are stored in 32 bits; this bound keeps the casts below from truncating.
      if (doc_->text.size() + s.length > UINT32_MAX) return yaml_fail("out of memory", mark);
      YamlEvent ev;
      ev.type = YamlNodeType::scalar;
      switch (s.style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: ev.style = YamlStyle::single_quoted; break;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: ev.style = YamlStyle::double_quoted; break;
        case YAML_LITERAL_SCALAR_STYLE: ev.style = YamlStyle::literal; break;
        case YAML_FOLDED_SCALAR_STYLE: ev.style = YamlStyle::folded; break;
        default: ev.style = YamlStyle::plain; break;
      }
      ev.tag = intern_tag(s.tag);
      ev.mark = mark;
      // Taken before the append: with 10 bytes stored, a scalar of 3 bytes gets offset 10 and size
      // 3. Replayed events reuse the same offset, so an alias adds no text.
      ev.text_offset = static_cast<uint32_t>(doc_->text.size());
      ev.text_size = static_cast<uint32_t>(s.length);
      doc_->text.append(reinterpret_cast<const char*>(s.value), s.length);
      return emit(ev);
    }
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT: {
      if (++nodes_ > lim_.max_nodes) return std::unexpected(limit_error("node", lim_.max_nodes, mark));
      bool mapping = e.type == YAML_MAPPING_START_EVENT;
      const yaml_char_t* anchor = mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor;
      if (auto st = begin_anchor(anchor, mark); !st) return st;
      YamlEvent ev;
      ev.type = mapping ? YamlNodeType::mapping_start : YamlNodeType::sequence_start;
      ev.tag = intern_tag(mapping ? e.data.mapping_start.tag : e.data.sequence_start.tag);
      ev.mark = mark;
      return emit(ev);
    }
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT: {
      YamlEvent ev;
      ev.type = e.type == YAML_MAPPING_END_EVENT ? YamlNodeType::mapping_end : YamlNodeType::sequence_end;
      ev.mark = mark;
      return emit(ev);
    }
    default:
      return {};
  }
}

YamlStatus Loader::begin_anchor(const yaml_char_t* anchor, YamlMark mark) {
  if (!anchor) return {};
  // A name defined again counts again, and the count runs on across documents.
  if (++anchors_defined_ > lim_.max_anchors) return std::unexpected(limit_error("anchor", lim_.max_anchors, mark));
  recorders_.push_back({reinterpret_cast<const char*>(anchor), out().size()});
  return {};
}

uint32_t Loader::intern_tag(const yaml_char_t* tag) {
  if (!tag) return 0;
  std::string t(reinterpret_cast<const char*>(tag));
  // The size before the push is the slot a new tag will take. try_emplace copies t into the map,
  // which leaves t intact for the move into tags.
  auto [it, added] = tag_index_.try_emplace(t, static_cast<uint32_t>(doc_->tags.size()));
  if (added) doc_->tags.push_back(std::move(t));
  return it->second;
}

// Every event reaches the document here, parsed or replayed by an alias.
YamlStatus Loader::emit(YamlEvent e) {
  // Replays count as well: an anchored node of 5 events used by 3 aliases adds 15 to its own 5.
  if (++events_ > lim_.max_events) return std::unexpected(limit_error("event", lim_.max_events, at(e.mark)));
  switch (e.type) {
    case YamlNodeType::scalar:
      scalar_bytes_ += e.text_size;
      if (scalar_bytes_ > lim_.max_scalar_bytes)
        return std::unexpected(limit_error("scalar text (bytes)", lim_.max_scalar_bytes, at(e.mark)));
      out().push_back(e);
      // A scalar is a whole node by itself, so it completes at once; a mapping or sequence
      // completes at its end event.
      return complete(out().size() - 1);
    case YamlNodeType::mapping_start:
    case YamlNodeType::sequence_start: {
      // The level this node would open. With a limit of 2 and two frames open, level is 3 and the
      // start is refused before anything is pushed.
      size_t level = frames_.size() + 1;
      if (level > lim_.max_depth)
        return yaml_fail(fmt::format("nesting limit of {} levels exceeded at level {}", lim_.max_depth, level),
                         at(e.mark));
      frames_.push_back({e.type == YamlNodeType::mapping_start, true, false, out().size(), {}});
      out().push_back(e);
      return {};
    }
    case YamlNodeType::mapping_end:
    case YamlNodeType::sequence_end: {
      // A frame is open here, because libyaml pairs starts with ends and an anchor is recorded
      // only as a whole node.
      Frame& f = frames_.back();
      // Merged entries come after the mapping's own, so its own keys are
      // read first.
      out().insert(out().end(), f.merged.begin(), f.merged.end());
      out().push_back(e);
      // Copied because pop_back destroys the frame that f refers to. The pop comes before complete
      // so that the parent is on top, since this node is the parent's key, value or item.
      size_t start = f.start;
      frames_.pop_back();
      return complete(start);
    }
  }
  return {};
}

// A node that began at out()[node_start] has been emitted whole.
YamlStatus Loader::complete(size_t node_start) {
  // Enclosing anchors began at a smaller index, so they do not match and stay on the stack until
  // their own node ends.
  while (!recorders_.empty() && recorders_.back().start == node_start) {
    Recorder r = std::move(recorders_.back());
    recorders_.pop_back();
    auto events = std::make_shared<std::vector<YamlEvent>>(out().begin() + static_cast<ptrdiff_t>(node_start),
                                                           out().end());
    // Nested anchors copy the same events again: &a [&b [x]] records 3 events for b and 5 for a, 8
    // in total.
    recorded_events_ += events->size();
    for (const YamlEvent& ev : *events) recorded_bytes_ += ev.text_size;
    YamlMark mark = at(out()[node_start].mark);
    if (recorded_events_ > lim_.max_recorded_events)
      return std::unexpected(limit_error("anchor replay (events)", lim_.max_recorded_events, mark));
    if (recorded_bytes_ > lim_.max_recorded_bytes)
      return std::unexpected(limit_error("anchor replay (bytes)", lim_.max_recorded_bytes, mark));
    // An anchor becomes known only when its node is whole, so &a [*a] finds no a, or an earlier
    // one, and cannot contain itself. A later definition of the same name replaces this one.
    anchors_[std::move(r.anchor)] = std::move(events);
  }
  // The top node and sequence items have no key or value turn to track.
  if (frames_.empty() || !frames_.back().mapping) return {};
  Frame& f = frames_.back();
  if (f.expect_key) {
    f.expect_key = false;
    const YamlEvent& k = out()[node_start];
    std::string_view tag = doc_->tag_of(k);
    // An untagged << merges only when plain; in quotes it stays an ordinary key. The merge tag
    // makes any scalar key a merge key, whatever its text.
    bool merge = k.type == YamlNodeType::scalar &&
                 ((tag.empty() && k.style == YamlStyle::plain && doc_->text_of(k) == "<<") || tag == kTagMerge);
    if (merge) {
      if (++merge_keys_ > lim_.max_merge_keys)
        return std::unexpected(limit_error("merge key", lim_.max_merge_keys, at(k.mark)));
      // The key is a scalar and so the last event; one pop removes it, and the value will start at
      // this same index.
      out().pop_back();
      f.merge_value = true;
    }
    return {};
  }
  // The node just completed was a value, so a key comes next.
  f.expect_key = true;
  if (!f.merge_value) return {};
  f.merge_value = false;
  return take_merge_value(f, node_start);
}

// Moves the entries of a merge key's value (a mapping, or a sequence of
// mappings) out of the document into the frame's merged entries.
YamlStatus Loader::take_merge_value(Frame& frame, size_t node_start) {
  std::vector<YamlEvent>& ev = out();
  auto fail_merge = [this](YamlMark mark) {
    return yaml_fail("the value of a merge key must be a mapping or a sequence of mappings", at(mark));
  };
  // Appends the entries of the mapping spanning [begin, end) (its start and
  // end events included), marking each entry's key as merged.
  auto add_entries = [&](size_t begin, size_t end) {
    // At depth 0 each scalar or start event begins a node, and nodes alternate between key and
    // value. For {a: [1], b: 2} the events inside are a, [, 1, ], b, 2: a is marked, [ is the
    // value, 1 and ] are passed over at depth 1, and b is marked.
    bool key = true;
    int depth = 0;
    for (size_t i = begin + 1; i + 1 < end; ++i) {
      // A copy, so the mark is set only on the merged entry and not on the event in the document.
      YamlEvent e = ev[i];
      if (depth == 0 && !is_end(e.type)) {
        if (key) e.merged_key = true;
        key = !key;
      }
      if (is_start(e.type)) ++depth;
      else if (is_end(e.type)) --depth;
      frame.merged.push_back(e);
    }
  };
  const YamlEvent& head = ev[node_start];
  if (head.type == YamlNodeType::mapping_start) {
    // complete has just seen this node end, so the mapping runs to the end of the document so far.
    add_entries(node_start, ev.size());
  } else if (head.type == YamlNodeType::sequence_start) {
    size_t i = node_start + 1;
    while (ev[i].type != YamlNodeType::sequence_end) {
      if (ev[i].type != YamlNodeType::mapping_start) return fail_merge(ev[i].mark);
      // j stops one past the matching end event. For {a: 1} starting at i, the events are start,
      // a, 1 and end, so j becomes i + 4, the next item or the end of the sequence.
      size_t j = i + 1;
      for (int depth = 1; depth > 0; ++j) {
        if (is_start(ev[j].type)) ++depth;
        else if (is_end(ev[j].type)) --depth;
      }
      add_entries(i, j);
      i = j;
    }
  } else {
    return fail_merge(head.mark);
  }
  // Cuts the whole value out of the document; its entries now exist only in frame.merged until the
  // mapping ends. head refers into this range and must not be used afterwards.
  ev.resize(node_start);
  return {};
}

YamlStatus Loader::replay(const yaml_event_t& e) {
  YamlMark mark = to_mark(e.start_mark);
  std::string name(reinterpret_cast<const char*>(e.data.alias.anchor));
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return yaml_fail(fmt::format("unknown anchor `{}`", name), mark);
  if (++alias_uses_ > lim_.max_alias_uses) return std::unexpected(limit_error("alias", lim_.max_alias_uses, mark));
  // The ratio applies only from the threshold on. With a threshold of 100, 10 aliases per anchor
  // and 5 anchors, the 100th alias fails, as 100 > 50; with 10 anchors it passes, as 100 > 100 is
  // false.
  if (alias_uses_ >= lim_.alias_ratio_threshold &&
      (anchors_defined_ == 0 || alias_uses_ > lim_.max_aliases_per_anchor * anchors_defined_))
    return yaml_fail(fmt::format("more than {} aliases per anchor", lim_.max_aliases_per_anchor), mark);
  // Hold the events: completing a node inside the replay may redefine anchors.
  Recorded events = it->second;
  replaying_ = mark;
  // Going through emit lets an alias serve as key, value, item or merge value just as written text
  // does, under the same limits. The copies keep the marks of the anchored text. If an enclosing
  // node is anchored, these copies are recorded with it, so its own replay has no alias left to
  // resolve.
  for (const YamlEvent& ev : *events)
    if (auto st = emit(ev); !st) return st;
  replaying_.reset();
  return {};
}

YamlError Loader::parser_error(yaml_parser_t* p) const {
  if (p->error == YAML_MEMORY_ERROR) return YamlError("out of memory", YamlMark{});
  std::string message = p->problem ? p->problem : "malformed YAML";
  if (p->error == YAML_READER_ERROR) {
    // libyaml reports encoding errors by byte offset only.
    if (p->problem_value != -1) message += fmt::format(" (byte 0x{:02X})", p->problem_value);
    // The offset counts from the text handed to libyaml, which is source_ after the byte-order
    // mark was dropped, so both agree.
    return YamlError(std::move(message), mark_of_offset(source_, p->problem_offset));
  }
  // Problem first, context after it, as in "did not find expected key while parsing a block
  // mapping".
  if (p->context) {
    message += ' ';
    message += p->context;
  }
  return YamlError(std::move(message), to_mark(p->problem_mark));
}

}  // namespace

// The document holds its own copies of the scalar texts and tags, so text and limits are needed
// only during this call.
YamlResult<std::unique_ptr<YamlDocument>> load_yaml(std::string_view text, const YamlLimits& limits) {
  return Loader(text, limits).run();
}

}  // namespace qv
