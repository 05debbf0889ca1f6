#pragma once
// The per-node part of a classification index, in pages of 256 node ids
// (page = id >> 8, slot = id & 0xFF), and the folder totals by class that
// pages keep for their folders.
//
// Pages are immutable once published and shared between an index and the
// drafts built from it; a draft copies a page before its first change to it.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fstree/id_map.hpp"
#include "fstree/node.hpp"

namespace qv {

// The class number of what no rule classified ("unknown"); class numbers of
// a rule set stay below 2048.
inline constexpr uint16_t kUnknownClassNumber = 0xFFFF;

// What a folder holds of one class.
struct FolderClassTotal {
  uint16_t class_number = kUnknownClassNumber;
  uint64_t allocated = 0;  // sum of allocated shares
  uint64_t size = 0;
  uint32_t files = 0;
  uint32_t folders = 0;

  bool operator==(const FolderClassTotal&) const = default;
};

struct IndexPage {
  static constexpr uint32_t kNodes = 256;
  static uint32_t page_of(NodeId id) { return id >> 8; }
  // One page with nothing in it, shared by every index and draft.
  static const std::shared_ptr<const IndexPage>& empty();
  static uint32_t slot_of(NodeId id) { return id & 0xFF; }

  // Folder id to its totals, ascending class number (unknown last). A
  // folder without a list has no totals.
  IdMap<std::vector<FolderClassTotal>> folder_totals;
  // 0: no rule matched; otherwise entry number entry_of - 1 of the EntryTable.
  std::array<uint32_t, kNodes> entry_of{};
  // Some rule was unknown for the node (evidence missing or not read).
  std::array<uint64_t, kNodes / 64> incomplete{};
  // The node lies below an ancestor whose matching rule stops descent; it
  // was not evaluated and counts inside that ancestor.
  std::array<uint64_t, kNodes / 64> covered{};

  static bool test(const std::array<uint64_t, kNodes / 64>& bits, uint32_t slot) {
    return (bits[slot >> 6] >> (slot & 63)) & 1;
  }
  static void assign(std::array<uint64_t, kNodes / 64>& bits, uint32_t slot, bool on) {
    uint64_t mask = uint64_t{1} << (slot & 63);
    bits[slot >> 6] = on ? (bits[slot >> 6] | mask) : (bits[slot >> 6] & ~mask);
  }
};

}  // namespace qv
