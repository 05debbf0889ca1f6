#pragma once
// The matching rules of a search: the texts a typed query turns into, the
// term sequence and wildcard pattern that names and paths are tested with,
// the conditions a node must meet to be returned at all, and the parts of a
// displayed name to highlight.
//
// Matching is case-insensitive in one way only: the query is normalised to
// NFC and lowercased once, and it is compared with names and paths
// lowercased by the same per-character rule (no context rules) from their
// NFC forms: names from the snapshot's LowercasedPool, paths built from it.
// The only special characters are white space (separates terms), "*" and
// "/". All functions and types here are pure or immutable once built, and
// safe to share between threads.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

class LowercasedPool;
class Snapshot;
struct SearchRequest;

// The term text of a search (or typed) text: trimmed, NFC, every "*"
// replaced by a space, "\" by "/", lowercased. None when nothing but white
// space remains. Inner and edge spaces stay; splitting removes them.
std::optional<std::string> search_term_text(std::string_view text);

// Splits on Unicode white space, dropping empty pieces, in order.
std::vector<std::string_view> split_search_terms(std::string_view text);

// Finds the first occurrence of one lowercased term.
class SubstringFinder {
 public:
  explicit SubstringFinder(std::string needle) : needle_(std::move(needle)) {}
  // Offset of the first occurrence in `text`, or npos.
  size_t find(std::string_view text) const;
  size_t size() const { return needle_.size(); }
  const std::string& text() const { return needle_; }

 private:
  std::string needle_;
};

// The terms of a search or term text, separated by white space or "*",
// matched in typed order at their first occurrence after the previous
// term's. White space between two terms stands for at least one byte of the
// text between their occurrences; "*" alone for any number, none included.
// So "foo bar" matches "foo_and_bar" but neither "bar_and_foo" nor
// "foobar", "foo*bar" matches "foobar", and "foo foo" needs two separate
// occurrences. An empty sequence matches every text.
class TermSequence {
 public:
  TermSequence() = default;
  explicit TermSequence(std::string_view text);
  bool matches(std::string_view text) const;
  bool empty() const { return terms_.empty(); }
  size_t size() const { return terms_.size(); }
  // The first term's finder, null when empty: a text without it cannot match.
  const SubstringFinder* first() const { return terms_.empty() ? nullptr : &terms_.front().finder; }

 private:
  struct Term {
    SubstringFinder finder;
    uint32_t gap;  // bytes that must lie between the previous term and this one
  };
  std::vector<Term> terms_;
};

// What a search must satisfy when "search anywhere" is off: the pieces of
// the search text between white space and "*", anchored at the start unless
// the text begins with "*" and at the end unless it ends with "*". So
// "report*" starts with report, "*.ts" ends with .ts and "re*rt" matches
// "report" and "rert" but not "ret" (pieces never share bytes).
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view search_text);
  // `text` is lowercased (a LowercasedPool name or a path-search text).
  bool matches(std::string_view text) const;
  // Tests the node's path-search text when the request is in path mode and
  // the search text contains "/", else its lowercased name from `lower`.
  // Caller holds the snapshot's read lock; `lower` covers the node's name.
  bool matches_node(const SearchRequest& request, std::string_view search_text, const Snapshot& snapshot,
                    const LowercasedPool& lower, NodeId id) const;

 private:
  std::vector<SubstringFinder> pieces_;
  bool anchored_start_ = true;
  bool anchored_end_ = true;
};

// The per-node conditions of every search: not excluded (INHERITED_EXCLUDED)
// and not removed; with errors only, HAS_ERROR; files only with include
// files and folders only with include folders; hidden nodes (HIDDEN_NAME or
// HIDDEN_INHERITED) only with show hidden, the root never counting as hidden.
struct SearchNodeFilter {
  bool include_files = true;
  bool include_folders = true;
  bool show_hidden = false;
  bool errors_only = false;

  bool passes(NodeId id, uint32_t flags) const {
    if (flags & (flag::INHERITED_EXCLUDED | flag::REMOVED)) return false;
    if (!passes_kind(flags)) return false;
    return show_hidden || id == kRootId || !(flags & kHiddenMask);
  }
  // The conditions the path walk tests per node (errors only and kind; it
  // drops hidden and removed subtrees whole).
  bool passes_kind(uint32_t flags) const {
    if (errors_only && !(flags & flag::HAS_ERROR)) return false;
    return (flags & flag::FOLDER) ? include_folders : include_files;
  }
};

// The text path-mode search tests: the node's full path as text (invalid
// UTF-8 replaced by U+FFFD), "\" replaced by "/", each name in its
// lowercased NFC form. Allocates; walks the parent chain. `lower` covers
// every name on the chain.
std::string path_search_text(const Snapshot& snapshot, const LowercasedPool& lower, NodeId id);
// The pieces of that text: the root path's part, which ends with "/" unless
// the root path is empty, and one lowercased name appended per component
// (a "/" first when the text does not end with one).
std::string path_search_root_text(std::string_view root_path);
void append_path_search_name(std::string& out, std::string_view lowered_name);

// Half-open byte ranges of `display` to highlight for a query (a typed or
// search text, passed through search_term_text). The display text is
// lowercased character by character. One term: every non-overlapping
// occurrence, left to right. Several terms: the first occurrence of each in
// typed order, each after the previous; empty when one is missing. For
// "o" in "Fooo": (1,2), (2,3), (3,4).
std::vector<std::pair<size_t, size_t>> search_highlight_ranges(std::string_view display, std::string_view query);

}  // namespace qv
