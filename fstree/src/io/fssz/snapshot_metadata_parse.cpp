// The TOML reader of the metadata document. toml++ is heavy to compile and
// stays inside this file; it is the shared library build, hence the two
// configuration macros.
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "fstree/io/snapshot_metadata.hpp"

#include <fmt/format.h>

#include <limits>

namespace qv {

namespace {

// The article is part of each text, so it slots straight after "found" in the message wrong_type()
// builds.
const char* type_name(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
  }
}

// Typed access to the keys of one table. The first failure is kept as a
// reason text; later calls do nothing.
class Fields {
 public:
  Fields(const toml::table& table, std::string_view prefix) : table_(table), prefix_(prefix) {}

  // An empty reason is the success state, so a failure must store a text that is not empty to
  // count as one.
  bool ok() const { return reason_.empty(); }
  // Moves the text out, after which ok() no longer tells anything reliable; test ok() first and
  // take the reason last.
  std::string take_reason() { return std::move(reason_); }

  void string(std::string_view key, std::string& out) {
    if (const toml::node* n = required(key)) read_string(key, *n, out);
  }
  // The optional is filled only when the key is present, so an absent key leaves `out` untouched.
  // A key of the wrong type leaves an empty string in it, but the recorded reason makes the caller
  // drop the whole result.
  void string(std::string_view key, std::optional<std::string>& out) {
    if (const toml::node* n = optional(key)) read_string(key, *n, out.emplace());
  }
  void boolean(std::string_view key, bool& out) {
    const toml::node* n = required(key);
    if (!n) return;
    if (const auto* b = n->as_boolean())
      out = b->get();
    else
      wrong_type(key, *n, "a boolean");
  }
  template <class T>
  void integer(std::string_view key, T& out) {
    if (const toml::node* n = required(key)) read_integer(key, *n, out);
  }
  template <class T>
  void integer(std::string_view key, std::optional<T>& out) {
    if (const toml::node* n = optional(key)) read_integer(key, *n, out.emplace());
  }

  // Null means either that the key is absent or that an earlier read failed; both make the caller
  // skip its work, and only ok() tells them apart.
  const toml::node* optional(std::string_view key) { return ok() ? table_.get(key) : nullptr; }
  const toml::node* required(std::string_view key) {
    if (!ok()) return nullptr;
    const toml::node* n = table_.get(key);
    if (!n) reason_ = fmt::format("missing field `{}`", qualified(key));
    return n;
  }
  // Overwrites the reason without testing ok(). The first failure still wins, because callers hold
  // a node from optional() or required(), and those return one only while nothing has failed.
  void wrong_type(std::string_view key, const toml::node& n, std::string_view expected) {
    reason_ = fmt::format("invalid type for `{}`: expected {}, found {}", qualified(key), expected, type_name(n));
  }
  void fail_with(std::string reason) {
    if (ok()) reason_ = std::move(reason);
  }
  // The key `path` under the prefix `disk_info` becomes `disk_info.path`; top-level keys stay as
  // they are.
  std::string qualified(std::string_view key) const {
    return prefix_.empty() ? std::string(key) : fmt::format("{}.{}", prefix_, key);
  }

 private:
  void read_string(std::string_view key, const toml::node& n, std::string& out) {
    if (const auto* s = n.as_string())
      out = s->get();
    else
      wrong_type(key, n, "a string");
  }
  template <class T>
  void read_integer(std::string_view key, const toml::node& n, T& out) {
    const auto* i = n.as_integer();
    if (!i) return wrong_type(key, n, "an integer");
    const int64_t v = i->get();
    // TOML integers arrive as signed 64-bit values. The sign is tested before the cast, since -1
    // would otherwise turn into a huge positive number. For a uint32_t target, 4294967295 passes
    // and 4294967296 is refused; a uint64_t target can get at most 2^63 - 1.
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) {
        reason_ = fmt::format("invalid value for `{}`: {} is out of range", qualified(key), v);
        return;
      }
    }
    out = static_cast<T>(v);
  }

  // Neither the table nor the prefix text is owned, so both must outlive this object.
  const toml::table& table_;
  std::string_view prefix_;
  std::string reason_;
};

// An absent key is no error and leaves `out` empty. The bytes are gathered in a local value and
// assigned at the end, so a bad element never leaves a half-filled identity behind.
void read_hash_namespace(Fields& f, std::optional<SnapshotIdentity>& out) {
  const toml::node* n = f.optional("hash_namespace");
  if (!n) return;
  const auto* array = n->as_array();
  if (!array) return f.wrong_type("hash_namespace", *n, "an array");
  SnapshotIdentity bytes{};
  if (array->size() < bytes.size())
    return f.fail_with(fmt::format("invalid length {} for `hash_namespace`: expected 16 bytes", array->size()));
  // Elements past the 16th are ignored, whatever they hold.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto* element = (*array)[i].as_integer();
    if (!element || element->get() < 0 || element->get() > 255)
      return f.fail_with(fmt::format("invalid value for `hash_namespace[{}]`: expected an integer from 0 to 255", i));
    bytes[i] = static_cast<uint8_t>(element->get());
  }
  out = bytes;
}

// The table as a whole may be absent, but once present its required keys must all be there. A
// second Fields with its own prefix reads it, and its failure is handed up to `top`, which then
// skips the reads that follow.
void read_disk_info(Fields& top, std::optional<DriveInfo>& out) {
  const toml::node* n = top.optional("disk_info");
  if (!n) return;
  const auto* table = n->as_table();
  if (!table) return top.wrong_type("disk_info", *n, "a table");
  Fields f(*table, "disk_info");
  DriveInfo d;
  f.string("path", d.path);
  f.string("label", d.label);
  f.integer("total_space", d.total_space);
  f.integer("available_space", d.available_space);
  f.string("file_system", d.file_system);
  f.boolean("is_removable", d.is_removable);
  f.boolean("is_read_only", d.is_read_only);
  f.integer("allocation_block_size", d.allocation_block_size);
  f.string("volume_id", d.volume_id);
  if (!f.ok()) return top.fail_with(f.take_reason());
  out = std::move(d);
}

Error parse_error(std::string reason) {
  return Error("Failed to parse metadata.toml").with_cause(std::move(reason));
}

}  // namespace

// Syntax errors come as exceptions and field errors as the reason kept in Fields; both leave as
// the same kind of Error. The fields can be read without a check after each one, because reads
// after a failure do nothing. Their order decides which problem is reported when there are
// several. Keys that are not asked for are ignored.
Result<SnapshotMetadata> parse_snapshot_metadata(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(parse_error(fmt::format("{} at line {}, column {}", e.description(), at.line, at.column)));
  }
  SnapshotMetadata m;
  Fields f(doc, "");
  f.string("root_path", m.root_path);
  f.integer("format_version", m.format_version);
  f.integer("creation_timestamp", m.creation_timestamp);
  read_hash_namespace(f, m.hash_namespace);
  read_disk_info(f, m.disk_info);
  f.integer("allocation_block_size", m.allocation_block_size);
  f.integer("node_count", m.node_count);
  f.integer("total_size", m.total_size);
  if (!f.ok()) return fail(parse_error(f.take_reason()));
  return m;
}

}  // namespace qv
