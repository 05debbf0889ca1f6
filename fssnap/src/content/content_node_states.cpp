/*
 * Holds one small state per pair of slot and node id in a sparse table: a list of slots, searched
 * in turn, each with pages of bytes that exist once a node in their range has been set. A byte is
 * the state plus one and zero means no entry, so a new page starts out empty. The writing methods
 * keep two counts in step with the bytes, size_ for the table and used for the page, and the
 * reading ones undo the plus one.
 */
#include "fssnap/content/content_node_states.hpp"

#include <algorithm>
#include <array>

#include "fsutils/error.hpp"

namespace qv {

ContentNodeStates::Slot* ContentNodeStates::find_slot(uint16_t slot) {
  for (Slot& s : slots_)
    if (s.slot == slot) return &s;
  return nullptr;
}

const ContentNodeStates::Slot* ContentNodeStates::find_slot(uint16_t slot) const {
  for (const Slot& s : slots_)
    if (s.slot == slot) return &s;
  return nullptr;
}

void ContentNodeStates::set(ContentNodeKey key, ContentNodeState state) {
  // Bounds the value before one is added below: 255 would wrap to zero and read as no entry.
  if (static_cast<uint8_t>(state) > static_cast<uint8_t>(ContentNodeState::rejected))
    fatal("content node state out of range");
  Slot* slot = find_slot(key.slot);
  if (slot == nullptr) slot = &slots_.emplace_back(Slot{key.slot, {}});
  const size_t page_index = key.node / kPageIds;
  if (page_index >= slot->pages.size()) slot->pages.resize(page_index + 1);
  std::unique_ptr<Page>& page = slot->pages[page_index];
  if (!page) page = std::make_unique<Page>();
  uint8_t& byte = page->bytes[key.node % kPageIds];
  // A key that already has a state only gets a new byte; counting it again would make size_ too
  // large.
  if (byte == 0) {
    ++page->used;
    ++size_;
  }
  byte = static_cast<uint8_t>(static_cast<uint8_t>(state) + 1);
}

std::optional<ContentNodeState> ContentNodeStates::find(ContentNodeKey key) const {
  const Slot* slot = find_slot(key.slot);
  if (slot == nullptr) return std::nullopt;
  const size_t page_index = key.node / kPageIds;
  if (page_index >= slot->pages.size() || !slot->pages[page_index]) return std::nullopt;
  const uint8_t byte = slot->pages[page_index]->bytes[key.node % kPageIds];
  if (byte == 0) return std::nullopt;
  return static_cast<ContentNodeState>(byte - 1);
}

void ContentNodeStates::keep_only(std::initializer_list<ContentNodeState> kept) {
  std::array<bool, 256> keep{};  // by stored byte
  for (ContentNodeState s : kept) keep[static_cast<uint8_t>(s) + 1] = true;
  // Counted afresh from the bytes that survive. A page left with none is freed, while its slot and
  // the page list stay.
  size_ = 0;
  for (Slot& slot : slots_) {
    for (std::unique_ptr<Page>& page : slot.pages) {
      if (!page) continue;
      uint32_t used = 0;
      for (uint8_t& byte : page->bytes) {
        if (byte == 0) continue;
        if (keep[byte])
          ++used;
        else
          byte = 0;
      }
      page->used = used;
      size_ += used;
      if (used == 0) page.reset();
    }
  }
}

void ContentNodeStates::clear() {
  slots_.clear();
  size_ = 0;
}

std::vector<std::pair<ContentNodeKey, ContentNodeState>> ContentNodeStates::entries() const {
  std::vector<const Slot*> order;
  for (const Slot& s : slots_) order.push_back(&s);
  // Slots are stored in order of first use. Once sorted, the result runs by slot and then by node
  // id.
  std::sort(order.begin(), order.end(), [](const Slot* a, const Slot* b) { return a->slot < b->slot; });
  std::vector<std::pair<ContentNodeKey, ContentNodeState>> out;
  out.reserve(size_);
  for (const Slot* slot : order)
    for (size_t p = 0; p < slot->pages.size(); ++p) {
      if (!slot->pages[p]) continue;
      for (size_t i = 0; i < kPageIds; ++i)
        if (const uint8_t byte = slot->pages[p]->bytes[i]; byte != 0)
          out.push_back({{static_cast<NodeId>(p * kPageIds + i), slot->slot}, static_cast<ContentNodeState>(byte - 1)});
    }
  return out;
}

size_t ContentNodeStates::memory_bytes() const {
  size_t bytes = slots_.capacity() * sizeof(Slot);
  for (const Slot& slot : slots_) {
    bytes += slot.pages.capacity() * sizeof(std::unique_ptr<Page>);
    for (const std::unique_ptr<Page>& page : slot.pages)
      if (page) bytes += sizeof(Page);
  }
  return bytes;
}

}  // namespace qv
