#include "fstree/io/snapshot_metadata.hpp"

#include "fstree/snapshot.hpp"

#include "fsutils/unicode.hpp"
#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/toml_string.hpp"
#include "fsutils/random_source.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <limits>

namespace qv {

namespace {

constexpr uint64_t kDefaultAllocationBlockSize = 4096;
constexpr uint64_t kMaxTomlInteger = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

Error serialize_error(std::string cause) {
  return Error("Failed to serialize metadata to TOML").with_cause(std::move(cause));
}

class TomlText {
 public:
  Status string(std::string_view key, std::string_view value) {
    if (!unicode::is_valid_utf8(value))
      return fail(serialize_error(fmt::format("`{}` is not valid UTF-8", qualified(key))));
    line_start(key);
    append_toml_string(text_, value);
    text_ += '\n';
    return {};
  }
  Status unsigned_integer(std::string_view key, uint64_t value) {
    if (value > kMaxTomlInteger)
      return fail(serialize_error(fmt::format("`{}` is too large for a TOML integer", qualified(key))));
    line_start(key);
    text_ += fmt::format("{}\n", value);
    return {};
  }
  void signed_integer(std::string_view key, int64_t value) {
    line_start(key);
    text_ += fmt::format("{}\n", value);
  }
  void boolean(std::string_view key, bool value) {
    line_start(key);
    text_ += value ? "true\n" : "false\n";
  }
  void bytes(std::string_view key, const SnapshotIdentity& value) {
    line_start(key);
    text_ += fmt::format("[{}]\n", fmt::join(value, ", "));
  }
  void table(std::string_view name) {
    text_ += fmt::format("\n[{}]\n", name);
    table_ = name;
  }
  std::string take() { return std::move(text_); }

 private:
  void line_start(std::string_view key) {
    text_ += key;
    text_ += " = ";
  }
  std::string qualified(std::string_view key) const {
    return table_.empty() ? std::string(key) : fmt::format("{}.{}", table_, key);
  }
  std::string text_;
  std::string_view table_;
};

Status render(TomlText& t, const SnapshotMetadata& m) {
  if (auto st = t.string("root_path", m.root_path); !st) return st;
  t.signed_integer("format_version", m.format_version);
  t.signed_integer("creation_timestamp", m.creation_timestamp);
  if (m.hash_namespace) t.bytes("hash_namespace", *m.hash_namespace);
  for (auto [key, value] : {std::pair{"allocation_block_size", m.allocation_block_size},
                            std::pair{"node_count", m.node_count}, std::pair{"total_size", m.total_size}}) {
    if (value)
      if (auto st = t.unsigned_integer(key, *value); !st) return st;
  }
  if (!m.disk_info) return {};
  const DriveInfo& d = *m.disk_info;
  t.table("disk_info");
  if (auto st = t.string("path", d.path); !st) return st;
  if (auto st = t.string("label", d.label); !st) return st;
  if (auto st = t.unsigned_integer("total_space", d.total_space); !st) return st;
  if (auto st = t.unsigned_integer("available_space", d.available_space); !st) return st;
  if (d.file_system)
    if (auto st = t.string("file_system", *d.file_system); !st) return st;
  t.boolean("is_removable", d.is_removable);
  t.boolean("is_read_only", d.is_read_only);
  if (d.allocation_block_size)
    if (auto st = t.unsigned_integer("allocation_block_size", *d.allocation_block_size); !st) return st;
  if (d.volume_id)
    if (auto st = t.string("volume_id", *d.volume_id); !st) return st;
  return {};
}

}  // namespace

Result<SnapshotMetadata> build_snapshot_metadata(std::string_view root_path_bytes,
                                                 const std::optional<DriveInfo>& disk_info, uint64_t root_size,
                                                 uint32_t format_version, uint64_t node_count) {
  SnapshotMetadata m;
  m.root_path = unicode::to_lossy(root_path_bytes);
  m.format_version = format_version;
  // Truncated toward zero: whole seconds, the fraction dropped.
  m.creation_timestamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  SnapshotIdentity identity{};
  if (auto st = fill_random(std::as_writable_bytes(std::span(identity))); !st) return fail(std::move(st.error()));
  m.hash_namespace = identity;
  m.disk_info = disk_info;
  m.allocation_block_size = disk_info && disk_info->allocation_block_size ? *disk_info->allocation_block_size
                                                                          : kDefaultAllocationBlockSize;
  m.node_count = node_count;
  m.total_size = root_size;
  return m;
}

Result<SnapshotMetadata> build_snapshot_metadata(const Snapshot& snapshot, uint32_t format_version,
                                                 uint64_t node_count) {
  return build_snapshot_metadata(snapshot.root_path(), snapshot.disk_info(), snapshot.node(kRootId).size,
                                 format_version, node_count);
}

Result<std::string> snapshot_metadata_to_toml(const SnapshotMetadata& metadata) {
  TomlText text;
  if (auto st = render(text, metadata); !st) return fail(std::move(st.error()));
  std::string out = text.take();
  // The reader refuses larger documents; never write one.
  if (out.size() > max_snapshot_metadata_size) return fail(serialize_error("metadata.toml is too large"));
  return out;
}

Status write_fssz_metadata(ZipWriter& zip, const SnapshotMetadata& metadata, std::string_view path) {
  auto text = snapshot_metadata_to_toml(metadata);
  if (!text) return fail(std::move(text.error()));
  auto write_error = [&](Error cause) {
    return fail(Error("Failed to write metadata.toml to FSSZ: " + std::string(path)).with_cause(std::move(cause)));
  };
  if (auto st = zip.start_member(fssz_member::metadata, ZipMemberOptions::stored()); !st)
    return write_error(std::move(st.error()));
  if (auto st = zip.write(*text); !st) return write_error(std::move(st.error()));
  return {};
}

Result<SnapshotMetadata> read_fssz_metadata(const ZipReader& archive, std::string_view path) {
  auto member = archive.open_member(fssz_member::metadata);
  if (!member)
    return fail(
        Error("Failed to find metadata.toml in FSSZ: " + std::string(path)).with_cause(std::move(member.error())));
  auto read_error = [&](Error cause) {
    return fail(Error("Failed to read metadata.toml from FSSZ: " + std::string(path)).with_cause(std::move(cause)));
  };
  if (member->size() > max_snapshot_metadata_size) return read_error(Error("metadata.toml is too large"));
  // The member reader never delivers more than the declared size, so the
  // text fits; the read past the end checks the CRC-32.
  std::string text(static_cast<size_t>(member->size()), '\0');
  size_t got = 0;
  for (;;) {
    char spare;
    auto n = got < text.size() ? member->read(text.data() + got, text.size() - got) : member->read(&spare, 1);
    if (!n) return read_error(std::move(n.error()));
    if (*n == 0) break;
    got += *n;
  }
  if (!unicode::is_valid_utf8(text)) return read_error(Error("invalid UTF-8 text"));
  return parse_snapshot_metadata(text);
}

Result<SnapshotMetadata> open_fssz_metadata(std::string_view path) {
  if (!has_fssz_extension(path)) return fail("Unsupported snapshot file format");
  auto zip = open_fssz_archive(path);
  if (!zip) return fail(std::move(zip.error()));
  // The file is read-only here: closing it cannot lose data, so the
  // destructor's silent close is enough.
  return read_fssz_metadata(*zip, path);
}

}  // namespace qv
