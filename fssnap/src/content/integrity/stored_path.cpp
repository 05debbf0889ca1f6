/*
 * Converts paths between the local form with '/' and a stored form made of components that are
 * text, raw Unix bytes or 16-bit Windows units, and renders both for display. A stored path has to
 * pass the component checks before it becomes a local one, and a Windows component is refused at
 * that step. Display tries the local form first and falls back to a bracketed list of the
 * components when the conversion fails.
 */
#include "fssnap/content/integrity/stored_path.hpp"

#include <fmt/format.h>

#include <initializer_list>

#include "fsutils/debug_string.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

namespace {

constexpr std::string_view kInvalidComponent = "Invalid baseline path component";

// A component has to be one plain name: not empty, not a dot name and without separators. The
// flavor decides what separates, so a backslash is refused in Text but is an ordinary byte in
// Unix.
bool component_valid(const StoredPathComponent& c) {
  if (c.bytes.empty()) return false;
  switch (c.flavor) {
    case StoredPathFlavor::Text:
      if (c.bytes == "." || c.bytes == "..") return false;
      // The length 3 is needed because the set starts with NUL: built from the bare literal, the
      // view would be empty and no name would be refused.
      return c.bytes.find_first_of(std::string_view("\0/\\", 3)) == std::string::npos;
    case StoredPathFlavor::Unix:
      if (c.bytes == "." || c.bytes == "..") return false;
      return c.bytes.find_first_of(std::string_view("\0/", 2)) == std::string::npos;
    case StoredPathFlavor::Windows: {
      const std::vector<uint16_t> units = c.units();
      // The units are compared as numbers: 0x2E is the dot, and the loop below refuses NUL, '/',
      // ':' and the backslash.
      if (units == std::vector<uint16_t>{0x2E} || units == std::vector<uint16_t>{0x2E, 0x2E}) return false;
      for (uint16_t u : units)
        if (u == 0 || u == 0x2F || u == 0x3A || u == 0x5C) return false;
      return true;
    }
  }
  return false;
}

}  // namespace

// Each unit is stored low byte first, so 0x0141 becomes the bytes 0x41 0x01. units() relies on
// this order.
StoredPathComponent StoredPathComponent::windows(const std::vector<uint16_t>& units) {
  StoredPathComponent c{StoredPathFlavor::Windows, {}};
  c.bytes.reserve(units.size() * 2);
  for (uint16_t u : units) {
    c.bytes += static_cast<char>(u & 0xFF);
    c.bytes += static_cast<char>(u >> 8);
  }
  return c;
}

std::vector<uint16_t> StoredPathComponent::units() const {
  std::vector<uint16_t> out;
  if (flavor != StoredPathFlavor::Windows) return out;
  out.reserve(bytes.size() / 2);
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended where char is
  // signed: the bytes 0xE9 0x00 give 0x00E9, not 0xFFE9.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

StoredPath StoredPath::of_texts(std::initializer_list<std::string_view> names) {
  StoredPath p;
  for (std::string_view n : names) p.components.push_back(StoredPathComponent::text(n));
  return p;
}

Status check_stored_path(const StoredPath& path) {
  for (const StoredPathComponent& c : path.components)
    if (!component_valid(c)) return fail(std::string(kInvalidComponent));
  return {};
}

// The result has no leading slash, and a path without components gives an empty string.
Result<std::string> stored_path_to_local(const StoredPath& path) {
  if (auto checked = check_stored_path(path); !checked) return fail(std::move(checked.error()));
  std::string out;
  for (const StoredPathComponent& c : path.components) {
    if (c.flavor == StoredPathFlavor::Windows) return fail("Filename cannot be represented on this platform");
    // Exactly one normal name: the rules above already refuse the rest,
    // checked again here because this is the gate to the local file system.
    if (c.bytes.empty() || c.bytes == "." || c.bytes == ".." || c.bytes.find('/') != std::string::npos ||
        c.bytes.find('\0') != std::string::npos)
      return fail("Invalid local path component");
    if (!out.empty()) out += '/';
    out += c.bytes;
  }
  return out;
}

// A name becomes Text only if it is valid UTF-8 without ':' or backslash; otherwise its bytes are
// kept unchanged as Unix. So "a.txt" is stored as Text and "a:b" as Unix.
Result<StoredPath> stored_path_from_local(std::string_view relative_path) {
  StoredPath out;
  for (std::string_view name : path_components(relative_path)) {
    if (name == "/" || name == "." || name == "..") return fail("Expected a relative normal path");
    const bool portable = unicode::is_valid_utf8(name) && name.find_first_of(":\\") == std::string_view::npos;
    out.components.push_back(portable ? StoredPathComponent::text(name) : StoredPathComponent::unix_bytes(name));
  }
  return out;
}

// In the fallback, a path whose one component is the Windows name "ab" is shown as [Windows([97,
// 98])].
std::string stored_path_text(const StoredPath& path) {
  if (auto local = stored_path_to_local(path)) return unicode::to_lossy(*local);
  std::string out = "[";
  bool first = true;
  for (const StoredPathComponent& c : path.components) {
    if (!first) out += ", ";
    first = false;
    switch (c.flavor) {
      case StoredPathFlavor::Text: out += "Text(" + debug_quoted(c.bytes) + ")"; break;
      case StoredPathFlavor::Unix: {
        std::vector<unsigned> values(c.bytes.begin(), c.bytes.end());
        // Where char is signed, the byte 0xFF arrives here as 4294967295; the mask turns it back
        // into 255.
        for (unsigned& v : values) v &= 0xFF;
        out += fmt::format("Unix([{}])", fmt::join(values, ", "));
        break;
      }
      case StoredPathFlavor::Windows: out += fmt::format("Windows([{}])", fmt::join(c.units(), ", ")); break;
    }
  }
  out += "]";
  return out;
}

std::string stream_text(const StreamPath& stream) {
  if (stream.kind == StreamPath::Kind::File) return stored_path_text(stream.path);
  return fmt::format("{} / {} [entry {}]", stored_path_text(stream.path), stream.name, stream.index);
}

std::string component_text(std::string_view component) {
  if (component == "/" || component == "." || component == "..") return std::string(component);
  std::string text = unicode::to_lossy(component);
  // ASCII text is already in NFC, so only other text pays for the normalization.
  if (!unicode::is_ascii(text)) text = unicode::to_nfc(text);
  return text;
}

// True when the attached path is the same as neither root. A null other_root means there is no
// second root to compare.
bool attachment_unaffected(std::string_view new_root, std::string_view attached, const std::string* other_root) {
  if (same_path(attached, new_root)) return false;
  if (!other_root) return true;
  return !same_path(*other_root, attached);
}

}  // namespace qv
