/*
 * Turns the raw names that archive entries carry into path components and finds where a selected
 * member goes. The strict normalize_member_path() and map_member_destination() both go through the
 * two-argument form, which records the indexes of components whose names had to be replaced; the
 * strict one then refuses the name, the other makes the indexes part of its lookup key. Names that
 * are refused get a one-component display name and an escaped error text. The functions keep no
 * state.
 */
#include "fssnap/archive_member_path.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fssnap/folder_listing.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

bool is_folder_entry_name(std::string_view raw_name) {
  return !raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\');
}

bool is_archive_root_entry(std::string_view raw_name) {
  if (raw_name.empty() || raw_name.front() == '/' || raw_name.front() == '\\') return false;
  for (char c : raw_name)
    if (c != '.' && c != '/' && c != '\\') return false;
  // Only "." components: no ".." anywhere.
  return raw_name.find("..") == std::string_view::npos;
}

std::optional<std::vector<std::string>> normalize_member_path(std::string_view raw_name) {
  std::vector<uint32_t> replaced;
  auto components = normalize_member_path(raw_name, replaced);
  if (!replaced.empty()) return std::nullopt;
  return components;
}

std::optional<std::vector<std::string>> normalize_member_path(std::string_view raw_name,
                                                              std::vector<uint32_t>& replaced) {
  // Cleared for callers that reuse the vector. After a refusal it may still hold indexes found
  // before the bad component.
  replaced.clear();
  std::string path(raw_name);
  for (char& c : path)
    if (c == '\\') c = '/';
  while (!path.empty() && path.back() == '/') path.pop_back();
  // A name of slashes alone is empty by now; a slash still in front means an absolute path.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> components;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string_view part = std::string_view(path).substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!is_storable_name(part)) {
      // Counts kept components only, and rises with each push, an order map_member_destination()
      // relies on for its binary search.
      replaced.push_back(static_cast<uint32_t>(components.size()));
      components.push_back(displayable_name(part));
      continue;
    }
    components.emplace_back(part);
  }
  if (components.empty()) return std::nullopt;
  return components;
}

std::string refused_member_display_name(std::string_view raw_name) {
  std::string lossy = unicode::to_lossy(raw_name);
  std::string out;
  out.reserve(lossy.size());
  for (char c : lossy) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
  }
  // An empty name or one of dots alone, which could stand for a folder itself, becomes
  // underscores: ".." gives "__", "" gives "_".
  if (out.find_first_not_of('.') == std::string::npos) out.assign(std::max<size_t>(out.size(), 1), '_');
  return out;
}

std::string refused_member_error_text(std::string_view raw_name) {
  std::string out = "Invalid archive entry path: ";
  size_t pos = 0;
  while (pos < raw_name.size()) {
    unsigned char u = static_cast<unsigned char>(raw_name[pos]);
    if (u >= 0x80) {
      // Copy a well-formed character as it is, escape a stray byte.
      size_t next = pos;
      char32_t c = unicode::decode_one(raw_name, next);
      // U+FFFD may also stand in the name itself, as EF BF BD; comparing the bytes keeps it from
      // being taken for a decoding failure.
      if (c != 0xFFFD || raw_name.substr(pos, next - pos) == "\xEF\xBF\xBD") {
        out.append(raw_name.substr(pos, next - pos));
      } else {
        out += fmt::format("\\x{:02x}", u);
      }
      pos = next;
      continue;
    }
    if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out.push_back(static_cast<char>(u));
    }
    ++pos;
  }
  return out;
}

int64_t dos_time_to_unix(uint32_t v) {
  int64_t year = 1980 + (v >> 25);
  const int64_t month = (v >> 21) & 15;
  const int64_t day = (v >> 16) & 31;
  const int64_t hour = (v >> 11) & 31;
  const int64_t minute = (v >> 5) & 63;
  const int64_t second = 2 * (v & 31);
  // Civil date to days since 1970-01-01, counting the year from March.
  if (month <= 2) year -= 1;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // Day of a year that starts on 1 March, so a leap day falls at its end. 1980-01-01 is month 10
  // of 1979: 1532 / 5 = 306, and days comes to 3652.
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<MemberDestination> map_member_destination(std::string_view raw_name,
                                                        const std::map<SelectedMember, std::string>& selected) {
  std::vector<uint32_t> replaced;
  auto components = normalize_member_path(raw_name, replaced);
  if (!components) return std::nullopt;
  const size_t n = components->size();
  SelectedMember key;
  // Longest prefix first, down to k = 0, the empty path: with "a" and "a/b" selected, "a/b/c"
  // takes the destination of "a/b" plus "/c".
  for (size_t k = n + 1; k-- > 0;) {
    key.path.clear();
    for (size_t i = 0; i < k; ++i) {
      if (i) key.path.push_back('/');
      key.path.append((*components)[i]);
    }
    // Only replacements inside the prefix belong to its key: {0, 2} with k = 2 gives {0}.
    key.replaced.assign(replaced.begin(), std::lower_bound(replaced.begin(), replaced.end(), k));
    auto it = selected.find(key);
    if (it == selected.end()) continue;
    std::string destination = it->second;
    for (size_t i = k; i < n; ++i) {
      if (destination.empty() || destination.back() != '/') destination.push_back('/');
      destination.append((*components)[i]);
    }
    return MemberDestination{std::move(destination), is_folder_entry_name(raw_name), std::move(key)};
  }
  return std::nullopt;
}

}  // namespace qv
