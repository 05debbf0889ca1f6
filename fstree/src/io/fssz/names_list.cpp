#include "io/fssz/names_list.hpp"

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/buffered_writer.hpp"
#include "fsutils/unicode.hpp"
#include "io/fssz/child_lists.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_stream_v4.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {

namespace {

// The pool's byte buffer is reserved once for at most this much (the
// member's declared size may be anything).
constexpr uint64_t kMaxNameReservation = 268435456;  // 256 MiB
using load_bounds::max_name_line;

// What a name costs in the pool besides its bytes: its offset.
constexpr uint64_t kOffsetBytes = 8;

// Marks of the translation walk, before file name ids are given out.
constexpr uint32_t kUsedByRootOnly = 0xFFFFFFFEu;
constexpr uint32_t kUsed = 0;

// Mostly-ASCII text is checked eight bytes at a time; each non-ASCII
// sequence is decoded on its own.
bool is_valid_utf8_fast(std::string_view s) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= n) break;
    size_t start = i;
    char32_t c = unicode::decode_one(s, i);
    // A real U+FFFD is three bytes; a replacement for a bad sequence is fewer.
    if (c == 0xFFFD && i - start != 3) return false;
  }
  return true;
}

Error invalid_data() { return Error("stream did not contain valid UTF-8"); }

// Drops a "\r" before the removed "\n", then one more trailing "\r".
std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

class NamesReader {
 public:
  NamesReader(NamePool& pool, NamesBudget budget, std::string_view path)
      : pool_(pool), budget_(budget), path_(path) {}

  Status line(std::string_view text) {
    text = strip_line_end(text);
    if (text.size() > max_name_line) return fail(too_long());
    if (line_++ == 0) return {};  // the root's name comes from the metadata
    if (pool_.size() >= budget_.names &&
        pool_.byte_count() + text.size() + kOffsetBytes * (pool_.size() + 1) > budget_.spare_bytes)
      return fail(Error("Too many names in FSSZ names.txt")
                      .with_cause(fmt::format("more than {} names", budget_.names)));
    if (const char* problem = loaded_name_problem(text))
      return fail(Error("Invalid name in FSSZ names.txt").with_cause(fmt::format("line {}: {}", line_ - 1, problem)));
    if (auto id = pool_.append(text); !id) return fail(std::move(id.error()));
    return {};
  }

  // A line assembled across buffer fills (or the last line), checked alone.
  Status assembled_line(std::string_view text) {
    if (!is_valid_utf8_fast(text)) return fail(line_error(invalid_data()));
    return line(text);
  }

  // The line being read (counted from 0) is longer than any name may be.
  Error too_long() const {
    return Error("FSSZ names.txt line is longer than 64 KiB").with_cause(fmt::format("line {}", line_));
  }

  Error read_error(Error cause) const {
    return Error("Failed to read names.txt in FSSZ: " + std::string(path_)).with_cause(std::move(cause));
  }
  Error line_error(Error cause) const {
    return Error("Failed to read line from names.txt in FSSZ: " + std::string(path_)).with_cause(std::move(cause));
  }

 private:
  NamePool& pool_;
  NamesBudget budget_;
  std::string_view path_;
  uint64_t line_ = 0;
};

}  // namespace

const char* loaded_name_problem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name is \".\" or \"..\"";
  if (name.find('/') != std::string_view::npos) return "the name holds \"/\"";
  if (name.find('\0') != std::string_view::npos) return "the name holds a NUL byte";
  return nullptr;
}

const char* stored_name_problem(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return loaded_name_problem(name);
  if (name.size() > max_name_line) return "the name is longer than 64 KiB";
  // One pass for the bytes the format cannot carry; names are checked once
  // each on every save, millions of them.
  bool ascii = true;
  for (unsigned char c : name) {
    if (c == '/') return "the name holds \"/\"";
    if (c == '\0') return "the name holds a NUL byte";
    // A line break would split the name into two lines and shift every
    // later name.
    if (c == '\n') return "the name holds a line break";
    ascii &= c < 0x80;
  }
  // A final carriage return is taken for part of a line end.
  if (name.back() == '\r') return "the name ends in a carriage return";
  if (!ascii && !unicode::is_valid_utf8(name)) return "the name is not valid UTF-8";
  return nullptr;
}

namespace {

// Calls `visit` for every written node in walk order until it returns true:
// the root and every node reachable from it without passing a removed one.
template <class Visit>
void walk_written_nodes(const Snapshot& snapshot, const ChildLists& lists, Visit visit) {
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  std::vector<NodeId> stack{kRootId};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    if (visit(id)) return;
    if (const ChildList* kids = lists.of(id))
      for (NodeId c : *kids)
        if (!is_removed(nodes[c].flags)) stack.push_back(c);
  }
}

}  // namespace

Result<NameTranslation> build_name_translation(const Snapshot& snapshot, std::string_view path) {
  using node_stream_v4::unused_name;
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  const NamePool& pool = snapshot.names();
  // The root's name (its path, which readers take from the metadata) is the
  // file's first name whichever id it has in the pool: a new root path is
  // appended to the pool.
  const NameId root_name = nodes[kRootId].name;

  const ChildLists lists(snapshot);
  NameTranslation out;
  out.file_name_ids.assign(pool.size(), unused_name);
  std::vector<uint32_t>& table = out.file_name_ids;
  walk_written_nodes(snapshot, lists, [&](NodeId id) {
    ++out.written_nodes;
    // The root comes first; its line is never read back, so its name alone
    // needs no check.
    table[nodes[id].name] = id == kRootId ? kUsedByRootOnly : kUsed;
    return false;
  });

  // Names are checked in pool order, which reads the pool's bytes once from
  // start to end; only a failure looks for a node to name.
  uint32_t next = 1;
  for (size_t name = 0; name < table.size(); ++name) {
    uint32_t& entry = table[name];
    if (entry == unused_name) continue;
    if (entry == kUsed) {
      if (const char* problem = stored_name_problem(pool.bytes(static_cast<NameId>(name)))) {
        NodeId culprit = kRootId;
        walk_written_nodes(snapshot, lists, [&](NodeId id) {
          culprit = id;
          return id != kRootId && nodes[id].name == name;
        });
        return fail(Error("Failed to write names.txt to FSSZ: " + std::string(path))
                        .with_cause(fmt::format("{:?}: {}", snapshot.relative_path(culprit), problem)));
      }
    }
    entry = name == root_name ? 0 : next++;
  }
  out.written_names = next;
  return out;
}

Status write_names_txt(ZipWriter& zip, const Snapshot& snapshot, const NameTranslation& translation,
                       std::string_view path) {
  auto write_error = [&](Error cause) {
    return fail(Error("Failed to write names.txt to FSSZ: " + std::string(path)).with_cause(std::move(cause)));
  };
  if (auto st = zip.start_member(fssz_member::names, ZipMemberOptions::zstd(1)); !st)
    return write_error(std::move(st.error()));
  const NamePool& pool = snapshot.names();
  const std::vector<uint32_t>& table = translation.file_name_ids;
  BufferedWriter out(zip);
  auto write_line = [&](std::string_view bytes) -> Status {
    if (auto st = out.write(bytes); !st) return write_error(std::move(st.error()));
    if (auto st = out.write("\n", 1); !st) return write_error(std::move(st.error()));
    return {};
  };
  // The root's line first (file name 0). Only it may hold line breaks (the
  // root path as text); readers skip that line, but a line break would
  // still shift the ones after it.
  const NameId root_name = snapshot.node(kRootId).name;
  std::string root_line(pool.bytes(root_name));
  std::replace_if(root_line.begin(), root_line.end(), [](char c) { return c == '\r' || c == '\n'; }, '_');
  if (auto st = write_line(root_line); !st) return st;
  for (size_t id = 0; id < table.size(); ++id) {
    if (table[id] == node_stream_v4::unused_name || id == root_name) continue;
    if (auto st = write_line(pool.bytes(static_cast<NameId>(id))); !st) return st;
  }
  if (auto st = out.flush(); !st)
    return fail(Error("Failed to flush names.txt to FSSZ: " + std::string(path)).with_cause(std::move(st.error())));
  return {};
}

Result<NamePool> read_names_txt(const ZipReader& archive, std::string_view root_name, NamesBudget budget,
                                std::string_view path) {
  auto member = archive.open_member(fssz_member::names);
  if (!member)
    return fail(Error("Failed to find names.txt in FSSZ: " + std::string(path)).with_cause(std::move(member.error())));

  // Every line is a name of at most max_name_line bytes and its line end.
  if (member->size() > load_bounds::bound(budget.names + 1, max_name_line + 2, budget.spare_bytes))
    return fail("FSSZ names.txt is larger than its node count allows");
  NamePool pool;
  try {
    const uint64_t room = std::min({member->size(), kMaxNameReservation, load_bounds::reservation_limit(archive.file_size())});
    pool.reserve(0, static_cast<size_t>(room) + root_name.size());
  } catch (const std::bad_alloc&) {
    // Only a hint: the pool grows as names arrive.
  }
  if (auto id = pool.append(root_name); !id) return fail(std::move(id.error()));

  NamesReader names(pool, budget, path);
  BufferedReader reader(*member);
  std::string carry;  // the start of a line that did not end inside its fill
  bool carrying = false;
  for (;;) {
    auto fill = reader.fill();
    if (!fill) return fail(carrying ? names.line_error(std::move(fill.error())) : names.read_error(std::move(fill.error())));
    const std::string_view bytes = *fill;
    if (bytes.empty()) {
      if (carrying)
        if (auto st = names.assembled_line(carry); !st) return fail(std::move(st.error()));
      break;
    }
    const size_t last = bytes.rfind('\n');
    if (last == std::string_view::npos) {
      // A line that goes on past any name's length ends here, not in memory.
      if (carry.size() + bytes.size() > max_name_line + 2) return fail(names.too_long());
      carry.append(bytes);
      carrying = true;
      reader.consume(bytes.size());
      continue;
    }
    size_t pos = 0;
    if (carrying) {
      const size_t first = bytes.find('\n');
      if (carry.size() + first > max_name_line + 2) return fail(names.too_long());
      carry.append(bytes.substr(0, first));
      if (auto st = names.assembled_line(carry); !st) return fail(std::move(st.error()));
      carry.clear();
      carrying = false;
      pos = first + 1;
    }
    // Every line of [pos, last] ends inside this fill: one check for all.
    const std::string_view complete = bytes.substr(pos, last + 1 - pos);
    if (!is_valid_utf8_fast(complete)) return fail("Invalid UTF-8 in FSSZ names.txt");
    const char* p = complete.data();
    const char* end = p + complete.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (auto st = names.line(std::string_view(p, static_cast<size_t>(nl - p))); !st)
        return fail(std::move(st.error()));
      p = nl + 1;
    }
    if (last + 1 < bytes.size()) {
      carry.assign(bytes.substr(last + 1));
      carrying = true;
    }
    reader.consume(bytes.size());
  }
  return pool;
}

}  // namespace qv
