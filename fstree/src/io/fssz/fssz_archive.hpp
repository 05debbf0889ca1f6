#pragma once
// What every reader of a snapshot file shares: the member names and the
// opening of the file as a zip archive with the messages of snapshot files.

#include "fstree/io/zip_reader.hpp"
#include "fsutils/error.hpp"

#include <string_view>

namespace qv {

// Member names of snapshot files. Stored names: never change one.
namespace fssz_member {
inline constexpr std::string_view metadata = "metadata.toml";
inline constexpr std::string_view names = "names.txt";
inline constexpr std::string_view nodes = "nodes.bin";
inline constexpr std::string_view legacy_nodes = "nodes.dat";
inline constexpr std::string_view skipped_directories = "skipped-directories.toml";
inline constexpr std::string_view classifications = "classifications.json";
inline constexpr std::string_view archive_members = "archive-members.bin";
inline constexpr std::string_view expanded_archives = "expanded-archives.bin";
}  // namespace fssz_member

// Opens `path` for reading and reads its zip directory. Errors: "Failed to
// open FSSZ file: {path}" with the system's cause, "Failed to read FSSZ zip
// archive: {path}" with the zip error.
Result<ZipReader> open_fssz_archive(std::string_view path);

// Whether the last component of `path` is a file name whose extension (the
// text after its last ".", where that "." is not the name's first
// character) is "fssz" in any ASCII case. ".", ".." and an empty last
// component are no file names.
bool has_fssz_extension(std::string_view path);

}  // namespace qv
