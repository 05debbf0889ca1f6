// Query texts, term sequences, wildcard patterns, path-search texts and
// highlight ranges.
#include "fstree/search_query.hpp"

#include <cstring>

#include "fstree/lowercased_pool.hpp"
#include "fstree/search_request.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Offset of `needle` in `hay`, npos when absent. glibc's memmem is a
// vectorised two-way search, fast for the short needles and names here.
size_t find_bytes(std::string_view hay, std::string_view needle) {
  // An empty needle counts as found at offset 0, so the answer doesn't depend on what memmem is
  // given for a zero length.
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return std::string_view::npos;
  const void* hit = memmem(hay.data(), hay.size(), needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
}

// Splits on Unicode white space and, when `on_star`, on "*".
std::vector<std::string_view> split_pieces(std::string_view text, bool on_star) {
  // The pieces are views into `text` and stay valid only as long as its bytes do.
  std::vector<std::string_view> out;
  size_t pos = 0, start = 0;
  while (pos < text.size()) {
    // decode_one moves `pos` past the whole character, so `at` keeps where the separator begins
    // and ends the piece there, while `start` resumes after all of its bytes, however many it has.
    size_t at = pos;
    char32_t c = unicode::decode_one(text, pos);
    if ((on_star && c == '*') || unicode::is_white_space(c)) {
      // Adjacent, leading and trailing separators yield no empty pieces: with `on_star`, "*a* b"
      // gives just "a" and "b".
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) out.push_back(text.substr(start));
  return out;
}

}  // namespace

// Normalizes a query into lowercase NFC with "*" as a space and "\" as "/", so "Src\A*b" becomes
// "src/a b". The result can still have outer spaces, which split_search_terms drops.
std::optional<std::string> search_term_text(std::string_view text) {
  std::string t = unicode::to_nfc(unicode::trim_white_space(text));
  for (char& c : t) {
    if (c == '*') c = ' ';
    if (c == '\\') c = '/';
  }
  std::string lower = unicode::to_lower(t);
  // The trim is repeated because stars have become spaces by now: a query of only "*" passes the
  // first trim with text left but holds no term.
  if (unicode::trim_white_space(lower).empty()) return std::nullopt;
  return lower;
}

std::vector<std::string_view> split_search_terms(std::string_view text) { return split_pieces(text, false); }

size_t SubstringFinder::find(std::string_view text) const { return find_bytes(text, needle_); }

// Cuts the text into terms, each with the least number of bytes that must lie between it and the
// term before. White space asks for one byte and a bare "*" for none: "foo bar" gives bar a gap of
// 1, "foo*bar" a gap of 0. The first term has gap 0 even after leading white space.
TermSequence::TermSequence(std::string_view text) {
  size_t pos = 0, start = 0;
  bool spaced = false;  // white space since the previous term
  auto take = [&](size_t end) {
    if (end > start) {
      terms_.push_back({SubstringFinder(std::string(text.substr(start, end - start))), terms_.empty() ? 0u : (spaced ? 1u : 0u)});
      spaced = false;
    }
  };
  while (pos < text.size()) {
    size_t at = pos;
    char32_t c = unicode::decode_one(text, pos);
    bool white = unicode::is_white_space(c);
    if (white || c == '*') {
      take(at);
      // Set after take(), which clears the flag when it stores a term. The flag survives a run of
      // mixed separators, so "a* b" and "a *b" both give b a gap of 1.
      spaced = spaced || white;
      start = pos;
    }
  }
  take(text.size());
}

// Takes the leftmost hit of each term in order, which leaves the longest remainder for later
// terms, so no backtracking is needed. "foo bar" matches "foo_bar" but not "foobar", where
// skipping one byte after foo leaves only "ar". A sequence without terms matches everything.
bool TermSequence::matches(std::string_view text) const {
  for (const Term& term : terms_) {
    // remove_prefix is undefined beyond the end of the view, so the gap has to fit first.
    if (term.gap > text.size()) return false;
    text.remove_prefix(term.gap);
    if (term.finder.size() > text.size()) return false;
    size_t at = term.finder.find(text);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + term.finder.size());
  }
  return true;
}

WildcardPattern::WildcardPattern(std::string_view search_text) {
  for (std::string_view piece : split_pieces(search_text, true)) pieces_.emplace_back(std::string(piece));
  // A side is anchored unless the text has a "*" at that very end: "ab*" must match from the start
  // but may end anywhere. Empty text is anchored on both sides.
  anchored_start_ = search_text.empty() || search_text.front() != '*';
  anchored_end_ = search_text.empty() || search_text.back() != '*';
}

bool WildcardPattern::matches(std::string_view text) const {
  // Without pieces, "*" accepts everything and empty text accepts only an empty name.
  if (pieces_.empty()) return !anchored_end_ || text.empty();
  size_t first = 0;
  if (anchored_start_) {
    const std::string& p = pieces_[0].text();
    if (!text.starts_with(p)) return false;
    // Consuming the prefix keeps pieces from overlapping: "ab*b" rejects "ab", since nothing is
    // left for the final b.
    text.remove_prefix(p.size());
    if (pieces_.size() == 1 && anchored_end_) return text.empty();
    first = 1;
  }
  // The end-anchored piece is kept out of the leftmost search, which could settle on too early a
  // hit. For "a*c" on "acc", searching would take the first c and leave another behind, while the
  // suffix test accepts. `pieces_` isn't empty here, so the subtraction can't wrap.
  size_t middle_end = anchored_end_ ? pieces_.size() - 1 : pieces_.size();
  for (size_t i = first; i < middle_end; ++i) {
    size_t at = pieces_[i].find(text);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + pieces_[i].size());
  }
  // With an end anchor the last piece (never the one the start anchor
  // took: that case returned above) must end what is left.
  return !anchored_end_ || text.ends_with(pieces_.back().text());
}

bool WildcardPattern::matches_node(const SearchRequest& request, std::string_view search_text,
                                   const Snapshot& snapshot, const LowercasedPool& lower, NodeId id) const {
  // Path mode alone isn't enough: a search text without "/" is still tested against the node's own
  // name.
  if (request.path_mode && search_text.find('/') != std::string_view::npos)
    return matches(path_search_text(snapshot, lower, id));
  return matches(lower.name(snapshot.node(id).name));
}

// The root text ends in "/" unless the root path is empty, so the first name is appended without a
// second separator.
std::string path_search_root_text(std::string_view root_path) {
  std::string raw(root_path);
  if (!raw.empty() && raw.back() != '/') raw.push_back('/');
  std::string out;
  append_name_key(out, unicode::to_lossy(raw));
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

void append_path_search_name(std::string& out, std::string_view lowered_name) {
  // Names never hold "/", so the separator depends only on the root text.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  // Only the bytes appended from here on get their backslashes replaced; the path before them is
  // left as it is.
  size_t start = out.size();
  if (unicode::is_ascii(lowered_name) || unicode::is_valid_utf8(lowered_name))
    out.append(lowered_name);
  else
    out.append(unicode::to_lossy(lowered_name));
  for (size_t i = start; i < out.size(); ++i)
    if (out[i] == '\\') out[i] = '/';
}

std::string path_search_text(const Snapshot& snapshot, const LowercasedPool& lower, NodeId id) {
  std::vector<NodeId> chain;
  std::span<const NodeRecord> nodes = snapshot.nodes();
  NodeId n = id;
  // The step limit ends the climb even if parent links form a cycle, and the range check ends it
  // at an invalid parent. A root, being its own parent, is left out of the chain because the root
  // text already stands for it.
  for (size_t steps = 0; steps <= nodes.size() && n < nodes.size(); ++steps) {
    NodeId parent = nodes[n].parent;
    if (parent == n) break;
    chain.push_back(n);
    n = parent;
  }
  std::string out = path_search_root_text(snapshot.root_path());
  // The chain was gathered from the node upwards, so it is read backwards to put the topmost name
  // first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) append_path_search_name(out, lower.name(nodes[*it].name));
  return out;
}

std::vector<std::pair<size_t, size_t>> search_highlight_ranges(std::string_view display, std::string_view query) {
  std::vector<std::pair<size_t, size_t>> out;
  std::optional<std::string> term_text = search_term_text(query);
  if (!term_text) return out;
  std::vector<std::string_view> terms = split_search_terms(*term_text);
  if (terms.empty()) return out;

  // Lowercase character by character; every byte of a character's lowercase
  // form remembers the display range of that character.
  std::string lowered;
  // Holds one entry per byte of `lowered`, since lowercasing can change a character's length. If a
  // two-byte character at 4 lowercases to three bytes, all three map to {4, 6}.
  std::vector<std::pair<size_t, size_t>> source;
  size_t pos = 0;
  while (pos < display.size()) {
    size_t start = pos;
    unicode::decode_one(display, pos);
    unicode::append_lower(lowered, display.substr(start, pos - start));
    source.resize(lowered.size(), {start, pos});
  }
  // `length` must be at least 1, which holds because split terms are never empty. A hit that
  // covers part of a character's lowercase form highlights the whole character.
  auto range_of = [&](size_t at, size_t length) { return std::pair{source[at].first, source[at + length - 1].second}; };

  if (terms.size() == 1) {
    std::string_view term = terms[0];
    size_t from = 0;
    while (from < lowered.size()) {
      size_t at = find_bytes(std::string_view(lowered).substr(from), term);
      if (at == std::string_view::npos) break;
      out.push_back(range_of(from + at, term.size()));
      // Continues after the hit, so ranges come from separate hits: "aa" in "aaaa" gives {0, 2}
      // and {2, 4}.
      from += at + term.size();
    }
    return out;
  }
  size_t cursor = 0;
  for (std::string_view term : terms) {
    size_t at = find_bytes(std::string_view(lowered).substr(cursor), term);
    // With several terms it is all or nothing: one missing term drops the ranges already
    // collected.
    if (at == std::string_view::npos) return {};
    out.push_back(range_of(cursor + at, term.size()));
    cursor += at + term.size();
  }
  return out;
}

}  // namespace qv
