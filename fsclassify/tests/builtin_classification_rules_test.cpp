// The compiled built-in rule set: its figures (classes, rules, rules per
// class, behaviours, probes), its indexes and its one shared instance.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "blake3_hex.hpp"
#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/classification_rules.hpp"

namespace qv {
namespace {

// The shared_ptr returned here is dropped at once, so the reference relies on built_in() keeping
// its instance alive.
const ClassificationRules& builtin() { return *ClassificationRules::built_in(); }

// Keeps the order of the rules, so the comparisons below check order as well as membership.
template <class Pred>
std::vector<std::string> ids_where(Pred pred) {
  std::vector<std::string> out;
  for (const Rule& r : builtin().rules())
    if (pred(r)) out.push_back(r.id);
  return out;
}

// Pins the figures of the compiled set, so an edit to the built-in rules that adds, removes or
// moves a class or rule has to be matched here. The sizes are asserted first because the fixed
// indexes after them would otherwise run past the end.
TEST(BuiltinClassificationRules, Figures) {
  const ClassificationRules& rules = builtin();
  ASSERT_EQ(rules.class_ids().size(), 96u);
  ASSERT_EQ(rules.rules().size(), 114u);
  EXPECT_EQ(rules.rules()[0].id, "cache.tag-name");
  EXPECT_EQ(rules.rules()[113].id, "archive.squeezed-filename");
  EXPECT_EQ(rules.class_ids()[0], "backup.device");
  EXPECT_EQ(rules.class_ids()[95], "workspace.go");
  // The fingerprint is the hash of the document's text, so even a change that leaves the rules
  // alike alters it.
  EXPECT_EQ(rules.fingerprint(), blake3_hex(DEFAULT_RULES_YAML));
  EXPECT_EQ(rules.lookahead_depth(), 2u);  // two-level entry paths such as .git/HEAD, no ancestor

  ASSERT_EQ(rules.probe_keys()->size(), 20u);
  EXPECT_EQ(rules.probe_keys()->front(), "6d5830f9befd1a841a489a1565708d34414e7ce0ae44aad4af2a0302e71ed997");

  // Rules per class: every class is emitted, these by more than one rule.
  std::map<std::string, size_t> per_class;
  // Holds one list of class numbers per rule; at() throws if a number lies outside class_ids.
  for (const auto& numbers : rules.rule_classes())
    for (uint16_t n : numbers) ++per_class[rules.class_ids().at(n)];
  const std::map<std::string, size_t> shared = {
      {"cache.browser", 3},    {"container.archive", 6},   {"content.audio", 3},     {"content.document", 2},
      {"content.image", 6},    {"diagnostics.crash-dumps", 2}, {"library.photos", 2}, {"profile.browser", 2},
      {"recovery.office", 2},  {"repository.git", 2},      {"role.backup", 3},       {"role.build-output", 2},
      {"role.cache", 11},      {"role.diagnostics", 3},    {"role.generated", 8},    {"role.recovery", 3},
      {"role.temporary", 4},   {"storage.onedrive", 2},    {"storage.trash", 2},
  };
  // Classes get into the map only when emitted, so 96 entries mean that none is left without a
  // rule.
  EXPECT_EQ(per_class.size(), 96u);
  size_t emitted = 0;
  for (const auto& [id, count] : per_class) {
    auto it = shared.find(id);
    // A class that is not listed in shared must come from exactly one rule.
    EXPECT_EQ(count, it == shared.end() ? 1u : it->second) << id;
    emitted += count;
  }
  // The 19 shared classes add up to 68 and the other 77 count once each: 68 + 77 = 145.
  EXPECT_EQ(emitted, 145u);

  // The first emitted class stands for the rule.
  auto number_of = [&](std::string_view id) {
    for (size_t i = 0; i < rules.rules().size(); ++i)
      if (rules.rules()[i].id == id) return i;
    ADD_FAILURE() << id;
    // An unknown id fails the test but still gives a valid index, so the lookups below stay in
    // range.
    return size_t{0};
  };
  const auto& thumbnails = rules.rule_classes()[number_of("cache.windows-thumbnails")];
  ASSERT_EQ(thumbnails.size(), 3u);
  // The order of the rule's own list is kept, with the specific class before the role classes.
  EXPECT_EQ(rules.class_ids()[thumbnails[0]], "cache.thumbnails");
  EXPECT_EQ(rules.class_ids()[thumbnails[2]], "role.generated");
}

TEST(BuiltinClassificationRules, BehavioursAndIndexes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ids_where([](const Rule& r) { return r.emit.behavior.browse_archive; }),
            (V{"format.zip", "format.gzip", "format.7zip", "archive.filename", "archive.squeezed-filename"}));
  EXPECT_EQ(ids_where([](const Rule& r) { return r.emit.behavior.exclude_hash; }),
            (V{"cache.tag-name", "cache.tag-signature", "repository.git-metadata", "application.macos-package"}));
  EXPECT_EQ(ids_where([](const Rule& r) { return r.emit.behavior.collapse; }),
            (V{"cache.tag-name", "cache.tag-signature", "repository.git-metadata", "application.macos-package",
               "library.apple-photos", "backup.apple-device", "environment.python"}));
  EXPECT_EQ(ids_where([](const Rule& r) { return r.emit.stop_descent; }).size(), 22u);
  EXPECT_EQ(ids_where([](const Rule& r) { return r.emit.scope == Scope::subtree; }).size(), 32u);

  const ClassificationRules& rules = builtin();
  // These seven indexes are the rules listed under collapse above, in the same order; the
  // exclude_hash rules are among them.
  EXPECT_EQ(rules.directory_behavior_rules(), (std::vector<size_t>{0, 1, 37, 40, 41, 46, 58}));
  // 113 is the last rule, archive.squeezed-filename.
  EXPECT_EQ(rules.name_only_file_rules(), (std::vector<size_t>{113}));
  EXPECT_EQ(rules.extension_rules().at("zip"), (std::vector<size_t>{88, 112}));  // type.archives, archive.filename
  // A compound extension is a key of its own, and archive.filename is not listed under it.
  EXPECT_EQ(rules.extension_rules().at("tar.gz"), (std::vector<size_t>{88}));

  using Hits = std::vector<std::pair<uint32_t, uint64_t>>;
  // Turns the hits into plain pairs of rule index and depth, which can be compared as a list.
  auto hits = [&](std::string_view name) {
    Hits out;
    for (const EntryNameHit& h : rules.rules_for_entry_name(name)) out.emplace_back(h.rule, h.depth);
    return out;
  };
  // Depth counts the levels from the folder a rule matches down to the entry. CACHEDIR.TAG lies
  // directly in it, so 1; .git is the matched folder's own name, so 0. One name can serve rules at
  // different depths, as Info.plist does with 2 for rule 40 and 1 for rule 46.
  EXPECT_EQ(hits("CACHEDIR.TAG"), (Hits{{0, 1}, {1, 1}}));
  EXPECT_EQ(hits(".git"), (Hits{{37, 0}}));
  EXPECT_EQ(hits("HEAD"), (Hits{{37, 1}}));
  EXPECT_EQ(hits("Info.plist"), (Hits{{40, 2}, {46, 1}}));
  EXPECT_EQ(hits("pyvenv.cfg"), (Hits{{58, 1}}));
  EXPECT_TRUE(hits("node_modules").empty()) << "dependencies.node has no behaviour";
  EXPECT_EQ(rules.entry_name_rules().size(), 9u);
}

// Asks for the set from four threads at once and expects the same object each time, by address and
// not by equal content.
TEST(BuiltinClassificationRules, OneSharedInstance) {
  std::shared_ptr<const ClassificationRules> seen[4];
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  for (auto& s : seen) threads.emplace_back([&s] { s = ClassificationRules::built_in(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), seen[0].get());
  EXPECT_EQ(ClassificationRules::built_in().get(), seen[0].get());

  install_builtin_classification_rules();
  // The installed rules are reached through the base type, so the pointer is converted before the
  // addresses are compared. Installing must hand out the shared instance and not a second one.
  EXPECT_EQ(builtin_classification_rules().get(), static_cast<const ClassificationRulesView*>(seen[0].get()));
}

}  // namespace
}  // namespace qv
