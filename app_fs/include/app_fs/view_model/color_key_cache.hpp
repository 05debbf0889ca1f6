#pragma once
// Node colouring: the colour key of a node is a 32-bit FNV-1a hash of its
// class id (nearest classified node, the node itself first) or of its
// lowercased file extension, so that every node of one class or one
// extension gets one palette colour in every view. A ColorKeyCache
// memoises the keys for one build of chart data, or for one snapshot slot
// during one frame of table rows. Interface thread; the caller holds the
// snapshot's read lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fstree/classification_state.hpp"
#include "fstree/id_map.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// Stored value: never renumber.
enum class ColorMode : uint8_t {
  None = 0,
  Classification = 1,  // by the class of the nearest classified node
  Extension = 2,       // by a file's lowercased extension; folders have none
};

// The published 32-bit FNV-1a hash of the bytes.
constexpr uint32_t fnv1a32(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

class ColorKeyCache {
 public:
  // `index` is used in Classification mode only; without one no node has
  // a key in that mode.
  ColorKeyCache(ColorMode mode, std::shared_ptr<ClassificationIndexView> index);
  // A cache for the snapshot: in Classification mode with its index when
  // that is current and free at once (never waits).
  static ColorKeyCache for_snapshot(ColorMode mode, const Snapshot& snapshot);

  ColorMode mode() const { return mode_; }
  // The node's key. Each node (class mode) or name (extension mode) is
  // resolved once per cache: a class walk stores its result for every node
  // it passed.
  std::optional<uint32_t> node_color_key(const Snapshot& snapshot, NodeId id);

 private:
  std::optional<uint32_t> class_key(const Snapshot& snapshot, NodeId id);
  std::optional<uint32_t> extension_key(const Snapshot& snapshot, NodeId id);

  ColorMode mode_;
  std::shared_ptr<ClassificationIndexView> index_;
  IdMap<std::optional<uint32_t>> class_memo_;      // by node id
  IdMap<std::optional<uint32_t>> extension_memo_;  // by name id
  std::vector<NodeId> walk_;
};

}  // namespace qv
