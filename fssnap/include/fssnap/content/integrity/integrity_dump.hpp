#pragma once
// A read-only inspection of an integrity store: every regular file of the
// store and its folders, what kind of file its name makes it, and whether
// it reads back cleanly. Never writes, locks or cuts anything.
//
// Kinds by relative path: "roots.fhi" attachments; baselines/*.fhb
// baseline; work/*.fhj journal; work/create-*.fhi intent; states/*.fhs
// state; reports/*.fhr report; latest/*.fhi latest; *.lock lock; a name
// starting ".tmp" temporary; anything else unknown. Checked: framing,
// exact decoding, each record's validation that needs no other file, a
// baseline's identity and a state's derived identity against the file
// name, a journal's header against its name, the attachments' identities.

#include <string>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

struct IntegrityDumpLine {
  std::string path;  // relative to the store, as bytes
  std::string kind;
  bool ok = false;
  // ok: the content as JSON ("null" for locks, temporary and unknown
  // files); else the error with its causes.
  std::string detail;
  // "<path>\t<kind>\tok\t<JSON>" or "<path>\t<kind>\terror\t<error>"
  std::string line() const;
};

// The files in order of their relative path bytes. Fails when the store
// or a folder in it cannot be listed. Folders are walked without recursion.
Result<std::vector<IntegrityDumpLine>> dump_integrity_store(const std::string& store);

}  // namespace qv
