#include "fsutils/path_key.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "fsutils/unicode.hpp"

namespace qv {
namespace {

enum class Kind { root, current, parent, name };
struct Component {
  Kind kind;
  std::string_view text;
};

// Unix path components: "/" root first, "." only as the first component of
// a relative path, empty components dropped.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({Kind::root, "/"});
    pos = 1;
  }
  bool first = out.empty();
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(pos, slash - pos);
    if (c == ".") {
      if (first) out.push_back({Kind::current, "."});
    } else if (c == "..") {
      out.push_back({Kind::parent, ".."});
    } else if (!c.empty()) {
      out.push_back({Kind::name, c});
    }
    if (!c.empty()) first = false;
    pos = slash + 1;
  }
  return out;
}

void append_folded(std::string& key, std::string_view name) {
  std::string text = unicode::to_lossy(name);
  if (unicode::is_ascii(text)) {
    for (char& ch : text)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    key += text;
    return;
  }
  std::string nfc = unicode::to_nfc(text);
  // Full case folding (C and F mappings) through UTF-16.
  std::u16string u;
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
  std::u16string folded(u.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                              reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()),
                              U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    key += nfc;
    return;
  }
  for (int32_t i = 0; i < len; ++i) {
    char32_t c = folded[static_cast<size_t>(i)];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < len) {
      c = 0x10000 + ((c - 0xD800) << 10) + (folded[static_cast<size_t>(i) + 1] - 0xDC00);
      ++i;
    }
    unicode::append_utf8(key, c);
  }
}

}  // namespace

std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  for (const Component& c : components(path)) {
    if (c.kind == Kind::root) {
      key.clear();
      key.push_back('/');
      continue;
    }
    if (!key.empty() && key.back() != '/') key.push_back('/');
    if (c.kind == Kind::name)
      append_folded(key, c.text);
    else
      key += c.text;
  }
  return key;
}

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto ca = components(a), cb = components(b);
  if (ca.size() != cb.size()) return false;
  for (size_t i = 0; i < ca.size(); ++i)
    if (ca[i].kind != cb[i].kind || ca[i].text != cb[i].text) return false;
  return true;
}

}  // namespace qv
