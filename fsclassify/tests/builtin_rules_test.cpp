// The built-in rule document reads, and holds what the rule compiler and
// the engine count on: its classes, its rules in order, and their flags.
#include "fsclassify/builtin_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fsclassify/rule_document.hpp"

namespace qv {
namespace {

const RuleDocument& builtin() {
  static const RuleDocument document = [] {
    auto d = read_rule_document(DEFAULT_RULES_YAML);
    if (!d) {
      ADD_FAILURE() << d.error().display();
      return RuleDocument{};
    }
    return std::move(*d);
  }();
  return document;
}

const Rule& rule(std::string_view id) {
  const auto& rules = builtin().rules;
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
  if (it == rules.end()) {
    ADD_FAILURE() << "no rule " << id;
    std::abort();
  }
  return *it;
}

template <class Pred>
std::vector<std::string> ids_where(Pred pred) {
  std::vector<std::string> out;
  for (const Rule& r : builtin().rules)
    if (pred(r)) out.push_back(r.id);
  return out;
}

TEST(BuiltinRules, TextIsPlainAsciiLines) {
  std::string_view text = DEFAULT_RULES_YAML;
  EXPECT_TRUE(text.starts_with("schema: quorvan.classification/v1\n"));
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= ' ' && c <= '~') || c == '\n';
  }));
}

TEST(BuiltinRules, ReadsWithItsClassesAndRulesInOrder) {
  const RuleDocument& d = builtin();
  EXPECT_EQ(d.schema, "quorvan.classification/v1");
  ASSERT_EQ(d.classes.size(), 96u);
  ASSERT_EQ(d.rules.size(), 114u);
  EXPECT_EQ(d.classes.begin()->first, "backup.device");
  EXPECT_EQ(d.classes.rbegin()->first, "workspace.go");
  EXPECT_EQ(d.classes.at("project.dotnet").label, ".NET project");
  EXPECT_EQ(d.rules.front().id, "cache.tag-name");
  EXPECT_EQ(d.rules[13].id, "temporary.windows-location");
  EXPECT_EQ(d.rules[71].id, "format.png");
  EXPECT_EQ(d.rules.back().id, "archive.squeezed-filename");

  std::set<std::string> ids, emitted;
  for (const Rule& r : d.rules) {
    EXPECT_TRUE(ids.insert(r.id).second) << r.id;
    EXPECT_FALSE(r.emit.classes.empty()) << r.id;
    for (const std::string& c : r.emit.classes) {
      EXPECT_TRUE(d.classes.contains(c)) << r.id << " emits " << c;
      emitted.insert(c);
    }
  }
  EXPECT_EQ(emitted.size(), d.classes.size()) << "every class is emitted by some rule";
}

TEST(BuiltinRules, BehavioursAndDescent) {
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
  for (const Rule& r : builtin().rules) {
    const auto& b = r.emit.behavior;
    if (r.emit.stop_descent || r.emit.scope == Scope::subtree || b.collapse) {
      EXPECT_EQ(r.match.kind, Kind::directory) << r.id;
    }
    if (b.browse_archive) {
      EXPECT_EQ(r.match.kind, Kind::file) << r.id;
    }
  }
}

TEST(BuiltinRules, EvidenceAndDescriptions) {
  std::size_t declared = 0;
  for (const Rule& r : builtin().rules) {
    declared += r.evidence == Evidence::declared;
    EXPECT_FALSE(r.description.empty()) << r.id;
    if (r.id.starts_with("type.")) {
      std::string label = builtin().classes.at(r.emit.classes.front()).label;
      std::transform(label.begin(), label.end(), label.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
      EXPECT_EQ(r.description, "File extension convention for " + label + ".") << r.id;
      EXPECT_EQ(r.evidence, Evidence::heuristic) << r.id;
    }
  }
  // Ten recorded locations, two native attributes, and four rules that read
  // what an entry declares about itself.
  EXPECT_EQ(declared, 16u);
  EXPECT_EQ(rule("type.images").description, "File extension convention for images.");
  EXPECT_EQ(rule("cache.windows-packages").evidence, Evidence::heuristic);
}

// Content and bytes predicates anywhere in the rules, in the order the
// compiler numbers them: depth first, nested predicates in key order.
std::size_t probe_count() {
  std::size_t count = 0;
  for (const Rule& r : builtin().rules) {
    std::vector<const Match*> pending{&r.match};
    while (!pending.empty()) {
      const Match* m = pending.back();
      pending.pop_back();
      count += m->content.has_value() + m->bytes.has_value();
      for (const auto* box : {&m->parent, &m->ancestor, &m->not_})
        if (*box) pending.push_back(box->get());
      for (const auto* list : {&m->all, &m->any})
        if (*list)
          for (const Match& item : **list) pending.push_back(&item);
      if (m->entries)
        for (const Entry& e : *m->entries) pending.push_back(&e.match);
    }
  }
  return count;
}

TEST(BuiltinRules, ContentAndBytesPredicates) {
  EXPECT_EQ(probe_count(), 20u);
  const Match& tag = rule("cache.tag-signature").match;
  ASSERT_TRUE(tag.entries);
  ASSERT_EQ(tag.entries->size(), 1u);
  const Entry& entry = tag.entries->front();
  EXPECT_EQ(entry.path.glob, std::vector<std::string>{"CACHEDIR.TAG"});
  EXPECT_EQ(entry.path.case_, Case::sensitive);
  EXPECT_EQ(entry.match.kind, Kind::file);
  ASSERT_TRUE(entry.match.content);
  EXPECT_EQ(entry.match.content->region, Region::head);
  EXPECT_EQ(entry.match.content->bytes, 43u);
  EXPECT_EQ(entry.match.content->starts_with, "Signature: 8a477f597d28d172789f06886806bc55");
  EXPECT_EQ(rule("cache.tag-signature").emit.behavior, (Behavior{true, true, false}));

  const Match& header = rule("generated.header").match;
  ASSERT_TRUE(header.content && header.content->regex);
  EXPECT_EQ(*header.content->regex,
            "(?m)^(// Code generated .* DO NOT EDIT\\.|// <auto-generated|# Generated by the protocol buffer compiler)");
  EXPECT_EQ(header.content->bytes, 8192u);

  const Match& webp = rule("format.webp").match;
  ASSERT_TRUE(webp.all);
  ASSERT_EQ(webp.all->size(), 2u);
  EXPECT_EQ((*webp.all)[1].bytes, (BytesMatch{8, "57 45 42 50", std::nullopt, 0}));

  const Match& cargo = rule("workspace.cargo").match;
  ASSERT_TRUE(cargo.entries && cargo.entries->front().match.facts);
  EXPECT_EQ(cargo.entries->front().match.facts->front().key, "cargo.has-workspace");
  EXPECT_EQ(cargo.entries->front().match.facts->front().equals, FactValue{true});
}

TEST(BuiltinRules, OneDriveProfileFolder) {
  const Rule& r = rule("onedrive.profile-folder");
  EXPECT_EQ(r.evidence, Evidence::heuristic);
  EXPECT_EQ(r.description, "Conventional personal or organizational OneDrive folder directly inside a Windows user profile.");
  const Match& m = r.match;
  EXPECT_EQ(m.kind, Kind::directory);
  EXPECT_EQ(m.platform, Platform::windows);
  ASSERT_TRUE(m.name);
  EXPECT_EQ(m.name->glob, (std::vector<std::string>{"OneDrive", "OneDrive - *"}));
  EXPECT_EQ(m.name->case_, Case::ascii_insensitive);
  ASSERT_TRUE(m.parent && m.parent->any);
  ASSERT_EQ(m.parent->any->size(), 2u);
  const Match& at = (*m.parent->any)[0];
  ASSERT_TRUE(at.at);
  EXPECT_EQ(at.at->root, "user.home");
  EXPECT_EQ(at.at->path.glob, std::vector<std::string>{"."});
  const Match& ntuser = (*m.parent->any)[1];
  ASSERT_TRUE(ntuser.entries);
  EXPECT_EQ(ntuser.entries->front().path.glob, std::vector<std::string>{"NTUSER.DAT"});
  EXPECT_EQ(ntuser.entries->front().path.case_, Case::ascii_insensitive);
  EXPECT_EQ(ntuser.entries->front().match.kind, Kind::file);
  EXPECT_EQ(r.emit.classes, std::vector<std::string>{"storage.onedrive"});
  EXPECT_EQ(r.emit.scope, Scope::subtree);
  EXPECT_FALSE(r.emit.stop_descent);
  EXPECT_EQ(r.emit.behavior, Behavior{});
}

TEST(BuiltinRules, WindowsLocationsAreAsciiInsensitive) {
  std::size_t windows_rules = 0;
  for (const Rule& r : builtin().rules) {
    if (r.match.platform != Platform::windows || !(r.match.at || r.match.any)) continue;
    std::vector<const LocationMatch*> ats;
    if (r.match.at) ats.push_back(&*r.match.at);
    if (r.match.any)
      for (const Match& alt : *r.match.any)
        if (alt.at) ats.push_back(&*alt.at);
    bool recorded_location = ats.size() == 1 && ats[0]->path.glob == std::vector<std::string>{"."};
    if (recorded_location) continue;
    ++windows_rules;
    for (const LocationMatch* at : ats) EXPECT_EQ(at->path.case_, Case::ascii_insensitive) << r.id;
  }
  EXPECT_EQ(windows_rules, 11u);
}

}  // namespace
}  // namespace qv
