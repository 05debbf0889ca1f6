#pragma once
// The names list "names.txt": UTF-8 text, one name per line, each line
// ended by "\n". Line k holds the name of file name id k. Only names that
// some written node uses are stored, in ascending pool order; line 0 is the
// root's name, which readers skip (the root's name is the metadata's
// root_path).

#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fstree/name_pool.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

struct NameTranslation {
  // Pool name id -> file name id, or node_stream_v4::unused_name.
  std::vector<uint32_t> file_name_ids;
  uint64_t written_nodes = 0;  // the root and every node reachable without passing a removed one
  uint64_t written_names = 0;
};

// Why a node name cannot go into names.txt and come back unchanged, or null
// when it can: not valid UTF-8, a line break, a final carriage return, or a
// name the reader refuses (loaded_name_problem).
const char* stored_name_problem(std::string_view name);
// Why the reader refuses a loaded name, or null: empty, "." or "..", or a
// name holding "/" or NUL.
const char* loaded_name_problem(std::string_view name);

// Walks the written nodes (explicit stack) and numbers the names they use.
// Checks every used name but the root's with stored_name_problem; a bad one
// fails with "Failed to write names.txt to FSSZ: {path}", the cause naming
// the node.
Result<NameTranslation> build_name_translation(const Snapshot& snapshot, std::string_view path);

// Stores member "names.txt" (Zstandard level 1) through a 256 KiB buffer.
// Line breaks in the root's line, which no reader uses, are written as "_".
// Errors: "Failed to write names.txt to FSSZ: {path}", "Failed to flush
// names.txt to FSSZ: {path}", each with the zip error as cause.
Status write_names_txt(ZipWriter& zip, const Snapshot& snapshot, const NameTranslation& translation,
                       std::string_view path);

// How many names a names list may bring: `names` (the root's included),
// or more while the pool (bytes and 8 bytes of offset a name) stays
// within `spare_bytes`.
struct NamesBudget {
  uint64_t names = 0;
  uint64_t spare_bytes = 0;
};

// Reads "names.txt" into a new pool whose name 0 is `root_name` and whose
// name k is line k (k >= 1). Line ends "\n", "\r\n" and "\r\r\n" are
// accepted; the last line needs no "\n". Refuses names past `budget` and
// names that loaded_name_problem refuses. Errors:
// "Failed to find names.txt in FSSZ: {path}", "Failed to read names.txt in
// FSSZ: {path}", "Failed to read line from names.txt in FSSZ: {path}",
// "Invalid UTF-8 in FSSZ names.txt", "Invalid name in FSSZ names.txt",
// "Too many names in FSSZ names.txt"; "FSSZ names.txt line is longer than
// 64 KiB" (with the line number) as soon as a line grows past that, and
// "FSSZ names.txt is larger than its node count allows" before reading
// when the member declares more than the budget's lines of that length.
// The file's size bounds what is reserved up front.
Result<NamePool> read_names_txt(const ZipReader& archive, std::string_view root_name, NamesBudget budget,
                                std::string_view path);

}  // namespace qv
