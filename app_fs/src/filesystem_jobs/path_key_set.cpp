#include "app_fs/filesystem_jobs/path_key_set.hpp"

#include "fsutils/path_key.hpp"

namespace qv {
namespace {

// Walks the components of a key: a leading root, then the texts between
// separators (empty ones skipped).
class Components {
 public:
  explicit Components(std::string_view s) : s_(s) {}

  // False at the end; otherwise the component's rank (0 root, 1 ".",
  // 2 "..", 3 name) and text.
  bool next(int& rank, std::string_view& text) {
    if (pos_ == 0 && !s_.empty() && s_[0] == '/') {
      pos_ = 1;
      rank = 0;
      text = "/";
      return true;
    }
    while (pos_ < s_.size() && s_[pos_] == '/') ++pos_;
    if (pos_ >= s_.size()) return false;
    size_t end = s_.find('/', pos_);
    if (end == std::string_view::npos) end = s_.size();
    text = s_.substr(pos_, end - pos_);
    pos_ = end;
    rank = text == "." ? 1 : text == ".." ? 2 : 3;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The key of the parent folder, or false for a root or a single relative component.
bool parent_key(std::string_view& key) {
  if (key == "/") return false;
  size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return false;
  key = slash == 0 ? key.substr(0, 1) : key.substr(0, slash);
  return true;
}

}  // namespace

bool ComponentOrder::operator()(std::string_view a, std::string_view b) const {
  Components ca(a), cb(b);
  for (;;) {
    int ra = 0, rb = 0;
    std::string_view ta, tb;
    bool ha = ca.next(ra, ta), hb = cb.next(rb, tb);
    if (!ha || !hb) return !ha && hb;
    if (ra != rb) return ra < rb;
    if (ra == 3 && ta != tb) return ta < tb;
  }
}

bool key_starts_with(std::string_view path, std::string_view prefix) {
  Components cp(path), cx(prefix);
  for (;;) {
    int rp = 0, rx = 0;
    std::string_view tp, tx;
    if (!cx.next(rx, tx)) return true;
    if (!cp.next(rp, tp)) return false;
    if (rp != rx || tp != tx) return false;
  }
}

bool path_overlaps_key_set(const PathKeySet& keys, std::string_view path) {
  if (keys.empty()) return false;
  const std::string key = path_key(path);
  // At or below a member: the key or one of its ancestors is in the set.
  std::string_view k = key;
  do {
    if (keys.find(k) != keys.end()) return true;
  } while (parent_key(k));
  // Above a member: members below the key sort right after it.
  auto it = keys.lower_bound(std::string_view(key));
  return it != keys.end() && key_starts_with(*it, key);
}

}  // namespace qv
