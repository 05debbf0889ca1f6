/*
 * Gives each predicate that reads file content a key derived from its parameters alone. The
 * parameters are written as a compact JSON array with a version tag in front, and blake3_hex turns
 * that text into the key, so equal parameters give equal keys. collect_probe_keys walks a whole
 * predicate tree and appends the keys of such leaves in written order.
 */
#include "fsclassify/probe_key.hpp"

#include <fmt/format.h>

#include "blake3_hex.hpp"
#include "fsutils/json_string.hpp"

namespace qv {
namespace {

template <class Bytes>
void append_byte_array(std::string& out, const Bytes& bytes) {
  out.push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    // Without the inner cast a byte of 0x80 or above would sign-extend where char is signed: 0xFF
    // has to print as 255, not 4294967295.
    out += fmt::format("{}", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
  }
  out.push_back(']');
}

}  // namespace

std::string probe_key_json(const ContentPredicate& p) {
  // The regex slot is written under both tags: start 0, window 16 and neither option give
  // ["text-v1",0,16,null,null]. An absent prefix is null but an empty one is [], so their keys
  // differ.
  std::string out = p.regex_source ? "[\"text-v2\"," : "[\"text-v1\",";
  out += fmt::format("{},{},", p.start, p.window);
  if (p.prefix)
    append_byte_array(out, *p.prefix);
  else
    out += "null";
  out.push_back(',');
  if (p.regex_source)
    append_json_string(out, *p.regex_source);
  else
    out += "null";
  out.push_back(']');
  return out;
}

std::string probe_key_json(const BytesPredicate& p) {
  std::string out = fmt::format("[\"bytes-v1\",{},{},", p.offset, p.window);
  append_byte_array(out, p.pattern);
  out.push_back(',');
  append_byte_array(out, p.mask);
  out.push_back(']');
  return out;
}

std::string probe_key(const Predicate& p) {
  if (const auto* content = std::get_if<ContentPredicate>(&p.node)) return blake3_hex(probe_key_json(*content));
  if (const auto* bytes = std::get_if<BytesPredicate>(&p.node)) return blake3_hex(probe_key_json(*bytes));
  fatal("probe key of a predicate that reads no content");
}

// An explicit stack replaces recursion, so deep nesting costs heap, not call stack. It holds
// pointers into root, and repeated leaves give repeated keys.
void collect_probe_keys(const Predicate& root, std::vector<std::string>& out) {
  std::vector<const Predicate*> pending{&root};
  while (!pending.empty()) {
    const Predicate* p = pending.back();
    pending.pop_back();
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ContentPredicate> || std::is_same_v<T, BytesPredicate>) {
            out.push_back(probe_key(*p));
          } else if constexpr (std::is_same_v<T, EntriesPredicate>) {
            pending.push_back(node.entry.get());
          } else if constexpr (std::is_same_v<T, ParentPredicate> || std::is_same_v<T, AncestorPredicate> ||
                               std::is_same_v<T, NotPredicate>) {
            pending.push_back(node.sub.get());
          } else if constexpr (std::is_same_v<T, AllPredicate> || std::is_same_v<T, AnyPredicate>) {
            // Reversed, so that the first item is taken first.
            for (auto it = node.items.rbegin(); it != node.items.rend(); ++it) pending.push_back(&*it);
          }
        },
        p->node);
  }
}

}  // namespace qv
