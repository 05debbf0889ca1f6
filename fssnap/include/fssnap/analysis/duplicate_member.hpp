#pragma once
// What may take part in a duplicate group and under which key: the node
// qualification of both strategies, the content key of the content
// strategy, and the member record it builds for every candidate that has a
// partner.
//
// Every function here reads one snapshot whose read lock the caller holds
// and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>

#include <absl/hash/hash.h>

#include "fssnap/analysis/duplicate_request.hpp"
#include "fssnap/analysis/file_identity.hpp"
#include "fstree/native_source.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

// Size and digest of a node's current content evidence.
struct ContentDuplicateKey {
  uint64_t size = 0;  // the observation's logical size
  ContentDigest digest{};

  bool operator==(const ContentDuplicateKey&) const = default;
  template <class H>
  friend H AbslHashValue(H h, const ContentDuplicateKey& k) {
    return H::combine(std::move(h), k.size, k.digest);
  }
};

struct ContentCandidate {
  ContentDuplicateKey key;
  NodeKey node;
};

struct DuplicateMember {
  ContentDuplicateKey key;
  FileIdentity path_identity;  // the lowest-id hard link's full path for hard links
  std::optional<FileIdentity> native_identity;  // when the content runtime binds a source
  std::string name;           // the node's name bytes
  std::string relative_path;  // below the root, ill-formed UTF-8 replaced by U+FFFD
  NodeKey node;
};

// The node's content key when it may join a content group: in the scope
// (when one is given; an empty scope admits nothing) at the snapshot's
// current epoch; a file, not a link, excluded or removed node; not hidden
// unless `show_hidden`; with current (not stale) evidence whose size equals
// the node's (archive members excepted); allowed to be hashed. None
// otherwise. An id outside the table is fatal.
std::optional<ContentDuplicateKey> content_digest_of_node(const Snapshot& snapshot, NodeId id, uint16_t source,
                                                          bool show_hidden, const ContentDuplicateScope* scope);

// The member record of a collected candidate, or none when its evidence no
// longer gives the candidate's key (it changed since collection). Builds
// paths and reads the content runtime: call only for candidates that have
// a partner.
std::optional<DuplicateMember> duplicate_member_record(const Snapshot& snapshot, bool show_hidden,
                                                       const ContentDuplicateScope* scope,
                                                       const ContentCandidate& candidate);

// Whether a node bearing a name of a run takes part in the name-and-size
// strategy: not excluded (0x400), not removed, not hidden unless
// `show_hidden`, not below a collapsed folder unless `include_collapsed`.
// Folders and links take part with their recorded size.
bool qualifies_by_name_and_size(const Snapshot& snapshot, NodeId id, bool show_hidden, bool include_collapsed);

}  // namespace qv
