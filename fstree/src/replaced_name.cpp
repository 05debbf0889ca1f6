#include "fstree/replaced_name.hpp"

#include "fsutils/unicode.hpp"

namespace qv {

bool is_storable_name(std::string_view name) {
  // A scan asks for every name it lists, and nearly all are plain ASCII:
  // one pass over the bytes settles those without decoding.
  bool ascii = true, line_feed = false;
  for (char c : name) {
    ascii &= static_cast<unsigned char>(c) < 0x80;
    line_feed |= c == '\n';
  }
  if (line_feed || (!name.empty() && name.back() == '\r')) return false;
  return ascii || unicode::is_valid_utf8(name);
}

std::string displayable_name(std::string_view name) {
  if (is_storable_name(name)) return std::string(name);
  std::string valid = unicode::to_lossy(name);
  std::string out;
  out.reserve(valid.size() + 4);
  for (char c : valid) {
    if (c == '\n' || c == '\r')
      out.append("\xEF\xBF\xBD");
    else
      out.push_back(c);
  }
  // Replacement characters take three bytes: a display name stays within
  // what snapshot files hold in a name (64 KiB), cut at a character.
  constexpr size_t kMaxName = 65536;
  if (out.size() > kMaxName) {
    size_t cut = kMaxName;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace qv
