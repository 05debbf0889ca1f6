/*
 * Compares, orders, hashes and keys Unix paths by their components, without touching the file
 * system. The functions draw components from one reader, so "a//b/" and "a/b" count as the same
 * path in each of them. path_key also folds case and normalizes Unicode, while the others compare
 * the bytes of names exactly.
 */
#include "fsutils/path_key.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// The declared order matters: compare_paths sorts by it and path_component_hash mixes in its
// values.
enum class Kind { root, current, parent, name };
// The text is a view into the path being read, or a literal for the root, so it must not outlive
// the caller's string.
struct Component {
  Kind kind;
  std::string_view text;
};

// Walks the components of a Unix path the way the ordinary path parser
// does: a leading "/" is the root, runs of "/" are one separator, a trailing
// "/" adds nothing, "." is dropped except as the first component of a
// relative path, ".." is kept.
class ComponentReader {
 public:
  explicit ComponentReader(std::string_view path) : path_(path) {}

  bool next(Component& out) {
    if (pos_ == 0 && !path_.empty() && path_[0] == '/') {
      pos_ = 1;
      first_ = false;
      out = {Kind::root, "/"};
      return true;
    }
    while (pos_ < path_.size()) {
      size_t slash = path_.find('/', pos_);
      if (slash == std::string_view::npos) slash = path_.size();
      std::string_view c = path_.substr(pos_, slash - pos_);
      // After the last component this lies one past the end, which the loop condition treats as
      // finished.
      pos_ = slash + 1;
      if (c.empty()) continue;
      bool first = first_;
      first_ = false;
      if (c == ".") {
        // "./a" yields "." and "a", but "a/./b" yields "a" and "b". In "/./a" the root has already
        // cleared first_, so the "." is dropped there too.
        if (!first) continue;
        out = {Kind::current, c};
      } else if (c == "..") {
        out = {Kind::parent, c};
      } else {
        out = {Kind::name, c};
      }
      return true;
    }
    return false;
  }

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool first_ = true;
};

void append_utf16_as_utf8(std::string& out, const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // A surrogate pair is joined into one code point: D83D DE00 gives 10000 + F400 + 200 = 1F600
    // in hex. A surrogate without its partner is passed on alone.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    unicode::append_utf8(out, c);
  }
}

// NFC followed by full case folding (the C and F mappings), appended to key.
void append_folded_unicode(std::string& key, std::string_view text) {
  std::string nfc = unicode::to_nfc(text);
  std::u16string u;
  u.reserve(nfc.size());
  size_t pos = 0;
  while (pos < nfc.size()) {
    char32_t c = unicode::decode_one(nfc, pos);
    if (c < 0x10000) {
      u.push_back(static_cast<char16_t>(c));
    } else {
      u.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // Full folding turns one UTF-16 unit into at most three.
  std::u16string folded(u.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                              reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()),
                              U_FOLD_CASE_DEFAULT, &status);
  // When folding fails the key still gets the normalized name, with its case kept.
  if (U_FAILURE(status)) {
    key += nfc;
    return;
  }
  append_utf16_as_utf8(key, folded.data(), static_cast<size_t>(len));
}

void append_name_key(std::string& key, std::string_view name) {
  if (unicode::is_ascii(name)) {
    // The common case: lowered byte by byte straight into the key.
    for (char ch : name) key.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
    return;
  }
  append_folded_unicode(key, unicode::to_lossy(name));
}

}  // namespace

// "/Foo//Bar/." gives "/foo/bar" and an empty path gives an empty key. ".." is kept as text, not
// resolved against the name before it.
std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  ComponentReader reader(path);
  Component c;
  while (reader.next(c)) {
    if (c.kind == Kind::root) {
      key.clear();
      key.push_back('/');
      continue;
    }
    // After the root the key already ends in "/", so no second one is added.
    if (!key.empty() && key.back() != '/') key.push_back('/');
    if (c.kind == Kind::name)
      append_name_key(key, c.text);
    else
      key += c.text;
  }
  return key;
}

// Case counts here, unlike in path_key: "A" and "a" differ. Byte-equal strings return early
// without being split.
bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  ComponentReader ra(a), rb(b);
  Component ca, cb;
  while (true) {
    bool more_a = ra.next(ca), more_b = rb.next(cb);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (ca.kind != cb.kind || ca.text != cb.text) return false;
  }
}

// A path sorts before whatever lies below it. Comparing by component also puts "a/b" before "a-b",
// because "a" is a prefix of "a-b"; a plain byte comparison would do the reverse, as "-" is less
// than "/".
int compare_paths(std::string_view a, std::string_view b) {
  ComponentReader ra(a), rb(b);
  Component ca, cb;
  while (true) {
    bool more_a = ra.next(ca), more_b = rb.next(cb);
    if (!more_a || !more_b) return more_a ? 1 : more_b ? -1 : 0;
    if (ca.kind != cb.kind) return ca.kind < cb.kind ? -1 : 1;
    if (int c = ca.text.compare(cb.text)) return c < 0 ? -1 : 1;
  }
}

// Paths that same_path calls equal get equal hashes, since both see the same kinds and texts.
uint64_t path_component_hash(std::string_view path) {
  // FNV-1a over kind bytes and names; a separator byte between components
  // keeps "ab" apart from "a/b".
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  ComponentReader reader(path);
  for (Component c; reader.next(c);) {
    mix(static_cast<unsigned char>(c.kind));
    for (char ch : c.text) mix(static_cast<unsigned char>(ch));
    mix(0);
  }
  return h;
}

// Counts the components of the ancestor, the root included: "/a" above "/a/b" gives 2. A path is
// its own ancestor, and an empty ancestor matches any path with depth 0. Whole components are
// compared, so "/a" is no ancestor of "/ab".
std::optional<size_t> ancestor_depth(std::string_view ancestor, std::string_view path) {
  ComponentReader ra(ancestor), rp(path);
  Component ca, cp;
  size_t depth = 0;
  while (ra.next(ca)) {
    if (!rp.next(cp) || ca.kind != cp.kind || ca.text != cp.text) return std::nullopt;
    ++depth;
  }
  return depth;
}

// The views point into the caller's path, which must outlive the result.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  ComponentReader reader(path);
  for (Component c; reader.next(c);) out.push_back(c.text);
  return out;
}

}  // namespace qv
