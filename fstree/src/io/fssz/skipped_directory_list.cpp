// toml++ is heavy to compile and stays inside this file and the metadata
// reader; it is the shared library build, hence the two configuration macros.
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "io/fssz/skipped_directory_list.hpp"

#include "fsutils/unicode.hpp"
#include "io/fssz/toml_string.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

namespace qv {

namespace {

// Names of SkipReason values in the file, by value. Stored texts.
constexpr std::array<std::string_view, 3> kReasonNames = {"Link", "ReparsePoint", "CrossFilesystemMount"};

Error reader_error(std::string reason) { return Error(fmt::format("skipped-directories.toml: {}", reason)); }

Result<SkippedDirectoryRecord> read_record(const toml::node& node, size_t index) {
  const toml::table* table = node.as_table();
  if (!table) return fail(reader_error(fmt::format("invalid type for `directories[{}]`: expected a table", index)));
  SkippedDirectoryRecord record;

  const toml::node* id = table->get("node_id");
  if (!id) return fail(reader_error(fmt::format("missing field `directories[{}].node_id`", index)));
  const auto* id_value = id->as_integer();
  if (!id_value)
    return fail(reader_error(fmt::format("invalid type for `directories[{}].node_id`: expected an integer", index)));
  if (id_value->get() < 0 || id_value->get() > std::numeric_limits<uint32_t>::max())
    return fail(reader_error(
        fmt::format("invalid value for `directories[{}].node_id`: {} is out of range", index, id_value->get())));
  record.node_id = static_cast<uint32_t>(id_value->get());

  const toml::node* reason = table->get("reason");
  if (!reason) return fail(reader_error(fmt::format("missing field `directories[{}].reason`", index)));
  const auto* reason_text = reason->as_string();
  if (!reason_text)
    return fail(reader_error(fmt::format("invalid type for `directories[{}].reason`: expected a string", index)));
  size_t r = 0;
  while (r < kReasonNames.size() && kReasonNames[r] != reason_text->get()) ++r;
  if (r == kReasonNames.size())
    return fail(reader_error(fmt::format("unknown variant `{}` for `directories[{}].reason`, expected one of `Link`, "
                                         "`ReparsePoint`, `CrossFilesystemMount`",
                                         reason_text->get(), index)));
  record.reason = static_cast<SkipReason>(r);

  if (const toml::node* target = table->get("target")) {
    const auto* target_text = target->as_string();
    if (!target_text)
      return fail(reader_error(fmt::format("invalid type for `directories[{}].target`: expected a string", index)));
    record.target = target_text->get();
  }
  return record;
}

}  // namespace

Result<std::string> write_skipped_directories(std::span<const SkippedDirectoryRecord> records) {
  if (records.empty()) return std::string("directories = []\n");
  std::string out;
  for (const SkippedDirectoryRecord& record : records) {
    if (!out.empty()) out += '\n';
    out += fmt::format("[[directories]]\nnode_id = {}\nreason = \"{}\"\n", record.node_id,
                       kReasonNames[static_cast<size_t>(record.reason)]);
    if (record.target) {
      if (!unicode::is_valid_utf8(*record.target))
        return fail(fmt::format("skipped-directories.toml: the target of node {} is not valid UTF-8", record.node_id));
      out += "target = ";
      append_toml_string(out, *record.target);
      out += '\n';
    }
  }
  return out;
}

Result<std::vector<SkippedDirectoryRecord>> read_skipped_directories(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(reader_error(fmt::format("{} at line {}, column {}", e.description(), at.line, at.column)));
  }
  const toml::node* list = doc.get("directories");
  if (!list) return fail(reader_error("missing field `directories`"));
  const toml::array* array = list->as_array();
  if (!array) return fail(reader_error("invalid type for `directories`: expected an array of tables"));
  std::vector<SkippedDirectoryRecord> records;
  records.reserve(array->size());
  for (size_t i = 0; i < array->size(); ++i) {
    auto record = read_record((*array)[i], i);
    if (!record) return fail(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

Status apply_skipped_directories(Snapshot& snapshot, std::vector<SkippedDirectoryRecord> records) {
  for (SkippedDirectoryRecord& record : records) {
    const NodeId id = record.node_id;
    if (!snapshot.contains(id) || !is_folder(snapshot.node(id).flags) || !snapshot.children(id).empty() ||
        snapshot.skipped_directory(id) || snapshot.error_text(id))
      return fail("Invalid skipped directory record");
    snapshot.mark_skipped(id, SkippedDirectory{record.reason, std::move(record.target)});
  }
  return {};
}

}  // namespace qv
