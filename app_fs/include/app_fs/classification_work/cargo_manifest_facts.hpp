#pragma once
// Facts of Cargo manifests: what a project manifest declares, for the rules
// that tell a Cargo workspace from a package. Content identification reads
// every file named exactly "Cargo.toml" of at most 65,536 bytes whole and
// stores these facts with the file's observation:
//   "cargo.has-package"    the top-level key `package` holds a table
//   "cargo.has-workspace"  the top-level key `workspace` holds a table
// A table counts however it is written (header line, dotted keys, inline
// table); the key holding any other value gives false.
//
// Pure functions of their input; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fstree/fact_value.hpp"

namespace qv {

// Largest manifest read for facts, in bytes.
inline constexpr uint64_t kCargoManifestLimit = 65536;

// Whether a file of this name and logical size is read as a manifest: the
// name is exactly the 10 bytes "Cargo.toml" and the size at most 65,536.
bool is_cargo_manifest(std::string_view name, uint64_t size);

struct CargoManifestReading {
  // Both facts, ordered by key; empty when the manifest was not read.
  std::map<std::string, FactValue> facts;
  // Why it was not read: "invalid UTF-8 at line L column C", or the TOML
  // reader's message followed by " at line L column C".
  std::optional<std::string> error;
};

// Decodes the bytes as UTF-8 and reads them as one TOML document (TOML
// 1.0 and the parts of 1.1 the TOML library implements; nesting limited by
// it). Never fails: a manifest that does not read yields no facts.
CargoManifestReading read_cargo_manifest(std::span<const uint8_t> bytes);

// The facts alone.
std::map<std::string, FactValue> read_cargo_manifest_facts(std::span<const uint8_t> bytes);

}  // namespace qv
