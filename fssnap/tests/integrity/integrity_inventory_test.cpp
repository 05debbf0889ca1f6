// The inventory of a root: streams, issues and expanded archives of a fresh
// scan, the restored hashing rules, and the read-plan steering.
#include "fssnap/content/integrity/integrity_inventory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../archive_fixture.hpp"
#include "fstree/replaced_name.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// Runs build_integrity_inventory over real folders and zip archives made in a temporary folder,
// then compares the outcome with what was put there. A request names the root plus the archives to
// expand, the application state folders and the saved hashing rules; the inventory comes back with
// entries, issues, a snapshot and a map from stream to node. The helper rows flattens entries into
// text and reason, so that one comparison covers content, order and exclusions. The read-plan
// tests go on from such an inventory and must call plan_reads before they touch read_plan.
// Absence, filter and path checks need no scan and work on values built by hand.
struct Row {
  std::string text;
  std::string reason;  // "" when none
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const IntegrityInventory& inv) {
  std::vector<Row> out;
  for (const InventoryEntry& e : inv.entries) {
    // Flag and reason must agree for each entry, which is checked here for the tests that call
    // rows. Without it an excluded entry lacking a reason would look in a Row like a stream to be
    // read.
    EXPECT_EQ(e.excluded, e.reason.has_value()) << stream_text(e.stream);
    out.push_back({stream_text(e.stream), e.reason.value_or("")});
  }
  return out;
}

std::vector<std::string> issue_texts(const IntegrityInventory& inv) {
  std::vector<std::string> out;
  // Path and message are joined with a bar. The result is only printed when an expectation fails;
  // an issue on the root itself shows an empty path before the bar.
  for (const BaselineIssue& i : inv.issues) out.push_back(stored_path_text(i.path) + "|" + i.message);
  return out;
}

InventoryRequest request_for(const std::string& root) {
  InventoryRequest r;
  r.root_path = root;
  return r;
}

// The order is that of the text bytes: '-' (0x2D) sorts before '/' (0x2F), so "a-b" comes before
// "a/b.txt". The empty folder gives no row, and z.zip gives rows for its members instead of one
// for itself.
TEST(IntegrityInventory, ListsStreamsExclusionsAndExpandedArchivesInTextOrder) {
  TempFolder t;
  t.folder("a");
  t.file("a/b.txt", "b");
  t.file("a/c.txt", "c");
  t.file("a-b", "x");
  t.folder("empty");
  t.symlink("a/b.txt", "link");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);  // the folder scan lists no special files
  testing::write_zip(t / "z.zip", {{"in/one.txt", "1"}, {"two.txt", "22"}});
  t.folder("store");
  // Lies in a folder that the request declares as application state, so its missing row shows that
  // the scan skipped it.
  t.file("store/data.fssz", "s");

  InventoryRequest r = request_for(t.path());
  r.expanded_archives = {{"z.zip"}};
  r.application_state = {t / "store"};
  r.hash_rules = {{{"a", "c.txt"}, HashingRule::Exclude, false, false, std::nullopt}};
  IntegrityInventory inv = build_integrity_inventory(r);

  const std::string no = std::string(reason_not_hashed);
  EXPECT_EQ(rows(inv), (std::vector<Row>{
                           {"a-b", ""},
                           {"a/b.txt", ""},
                           {"a/c.txt", no},
                           {"link", no},
                           {"z.zip / in/one.txt [entry 0]", ""},
                           {"z.zip / two.txt [entry 1]", ""},
                       }));
  EXPECT_TRUE(inv.issues.empty()) << ::testing::PrintToString(issue_texts(inv));
  ASSERT_EQ(inv.expanded_archives.size(), 1u);
  EXPECT_EQ(stored_path_text(inv.expanded_archives[0]), "z.zip");
  // Building an inventory plans no reads; read_plan stays empty until plan_reads is called.
  EXPECT_FALSE(inv.read_plan.has_value());
  // Every stream maps to its fresh node.
  auto guard = inv.snapshot.read();
  ASSERT_TRUE(guard);
  // Excluded streams are looked up too: here the symlink and the file under the Exclude rule have
  // a node just like the streams to be read. Paths are compared only for plain files, because the
  // text of a member also carries its archive and entry index.
  for (const InventoryEntry& e : inv.entries) {
    auto found = inv.stream_nodes.find(e.stream);
    ASSERT_NE(found, inv.stream_nodes.end()) << stream_text(e.stream);
    if (e.stream.kind == StreamPath::Kind::File) {
      EXPECT_EQ((*guard)->relative_path(found->second), stream_text(e.stream));
    }
  }
}

// The same tree is scanned twice with the state folder on either side of the root. Inside the root
// it disappears from the list; around the root the files stay listed, each excluded with a reason.
TEST(IntegrityInventory, ApplicationStateFolderInsideOrAroundTheRoot) {
  TempFolder t;
  t.folder("root");
  t.file("root/kept.txt", "k");
  t.folder("root/snapshots");
  t.file("root/snapshots/one.fssz", "1");
  {
    // The scan leaves the state folder out: none of its files is listed.
    InventoryRequest r = request_for(t / "root");
    r.application_state = {t / "root/snapshots"};
    IntegrityInventory inv = build_integrity_inventory(r);
    EXPECT_EQ(rows(inv), (std::vector<Row>{{"kept.txt", ""}}));
    EXPECT_TRUE(inv.issues.empty()) << ::testing::PrintToString(issue_texts(inv));
  }
  {
    // A root inside a state folder: every stream is application state, no issues.
    InventoryRequest r = request_for(t / "root");
    r.application_state = {t.path()};
    IntegrityInventory inv = build_integrity_inventory(r);
    const std::string app = std::string(reason_application_state);
    EXPECT_EQ(rows(inv), (std::vector<Row>{{"kept.txt", app}, {"snapshots/one.fssz", app}}));
    EXPECT_TRUE(inv.issues.empty());
  }
}

// The build reports failure through the issues and still returns an inventory, so callers have to
// look at issues and cannot take an empty entry list as an empty root.
TEST(IntegrityInventory, FailuresBecomeIssues) {
  TempFolder t;
  {
    IntegrityInventory inv = build_integrity_inventory(request_for(t / "missing"));
    ASSERT_EQ(inv.issues.size(), 1u);
    EXPECT_EQ(inv.issues[0].message, "Failed to read root directory");  // the top message only
    EXPECT_TRUE(inv.entries.empty());
  }
  {
    t.folder("c");
    t.file("c/f", "f");
    // Set before the scan starts, so the interruption is certain and does not depend on timing.
    // The request holds only a pointer, so the flag has to outlive the build.
    std::atomic<bool> cancelled{true};
    InventoryRequest r = request_for(t / "c");
    r.cancelled = &cancelled;
    IntegrityInventory inv = build_integrity_inventory(r);
    // The interruption follows the scan's own error and precedes the
    // issues of nodes left unlisted.
    auto at = std::find_if(inv.issues.begin(), inv.issues.end(),
                           [](const BaselineIssue& i) { return i.message == issue_interrupted; });
    ASSERT_NE(at, inv.issues.end()) << ::testing::PrintToString(issue_texts(inv));
    // An empty path puts the issue on the whole root. This matters to inventory_confirms_absent,
    // which then confirms no stream as absent.
    EXPECT_TRUE(at->path.empty());
    for (auto before = inv.issues.begin(); before != at; ++before) EXPECT_TRUE(before->path.empty());
  }
  {
    // A broken archive that should be expanded: its error on an issue, the
    // file itself a stream; the other archive is still expanded.
    t.folder("z");
    testing::write_zip(t / "z/good.zip", {{"m", "1"}});
    t.file("z/bad.zip", "not an archive at all");
    InventoryRequest r = request_for(t / "z");
    r.expanded_archives = {{"bad.zip"}, {"good.zip"}};
    IntegrityInventory inv = build_integrity_inventory(r);
    ASSERT_EQ(inv.issues.size(), 1u);
    EXPECT_EQ(stored_path_text(inv.issues[0].path), "bad.zip");
    EXPECT_FALSE(inv.issues[0].message.empty());
    // The archive that failed to open falls back to one ordinary stream without a reason, so its
    // bytes can still be hashed as a file.
    EXPECT_EQ(rows(inv), (std::vector<Row>{{"bad.zip", ""}, {"good.zip / m [entry 0]", ""}}));
  }
}

// A name shown with replacement characters cannot be reached by path: one
// excluded stream, never an issue, so that the rest can be baselined.
TEST(IntegrityInventory, ReplacedNamesAreExcludedStreamsNotIssues) {
  TempFolder t;
  t.file("ok.txt", "o");
  // The byte 0xFF is not valid UTF-8 and is displayed as U+FFFD. The literal is split because a
  // hex escape takes in every hex digit that follows, and "b" is one.
  t.file("a\xff" "b", "replaced");
  t.file("a\xef\xbf\xbd" "b", "literally named with U+FFFD");  // the same display path: this one wins
  t.file("x\xfe", "x");
  t.folder("line\nfeed");
  // Sits below a folder whose name is replaced. It gets no row of its own: the folder stands for
  // its content as one excluded stream.
  t.file("line\nfeed/inner.txt", "i");
  testing::write_zip(t / "z.zip", {{"m\nx", "1"}});  // a member is read by its stored name
  InventoryRequest r = request_for(t.path());
  r.expanded_archives = {{"z.zip"}};
  IntegrityInventory inv = build_integrity_inventory(r);

  const std::string replaced = std::string(kReplacedNameText);
  // Two files give no row here: the one with the 0xFF byte, whose display path belongs to the
  // literally named file, and inner.txt below the replaced folder. The zip member keeps its line
  // feed, as members are not reached by a file system path.
  EXPECT_EQ(rows(inv), (std::vector<Row>{{"a\xef\xbf\xbd" "b", ""},
                                         {"line\xef\xbf\xbd" "feed", replaced},
                                         {"ok.txt", ""},
                                         {"x\xef\xbf\xbd", replaced},
                                         {"z.zip / m\nx [entry 0]", ""}}));
  EXPECT_TRUE(inv.issues.empty()) << ::testing::PrintToString(issue_texts(inv));
  // Only reachable nodes are mapped; the shared display path maps to the real file.
  EXPECT_FALSE(inv.stream_nodes.contains(StreamPath::file(StoredPath::of_texts({"x\xef\xbf\xbd"}))));
  auto guard = inv.snapshot.read();
  ASSERT_TRUE(guard);
  const NodeId shared = inv.stream_nodes.at(StreamPath::file(StoredPath::of_texts({"a\xef\xbf\xbd" "b"})));
  // Both candidates share one display path, so the lookup alone proves little; the cleared flag
  // shows that the node is the file that really has this name.
  EXPECT_FALSE((*guard)->name_replaced(shared));

  // An archive scanned as the root: a member below a replaced folder name
  // is still read by its stored name.
  testing::write_zip(t / "root.zip", {{"d\n/x", "1"}});
  InventoryRequest archive = request_for(t / "root.zip");
  archive.folder_root = false;
  IntegrityInventory members = build_integrity_inventory(archive);
  // The archive is the root, so its own path is empty and the text starts directly with the
  // separator.
  EXPECT_EQ(rows(members), (std::vector<Row>{{" / d\n/x [entry 0]", ""}}));
  EXPECT_TRUE(members.issues.empty()) << ::testing::PrintToString(issue_texts(members));
}

// Rules act in list order, so the later Inherit for g undoes its Exclude. A rule for a member must
// also match the entry index: m2 is entry 1 and is excluded, while m1 is entry 0 and the rule that
// says 5 leaves it hashed.
TEST(IntegrityInventory, RestoredRulesMatchKindAndMember) {
  TempFolder t;
  t.folder("d");
  t.file("d/x", "x");
  t.file("f", "f");
  t.file("g", "g");
  testing::write_zip(t / "z.zip", {{"m1", "1"}, {"m2", "2"}});
  InventoryRequest r = request_for(t.path());
  r.expanded_archives = {{"z.zip"}};
  r.hash_rules = {
      {{"d"}, HashingRule::Exclude, true, false, std::nullopt},  // a file rule: the folder d is left alone
      {{"f"}, HashingRule::Exclude, false, true, std::nullopt},  // a folder rule: the file f is left alone
      {{"g"}, HashingRule::Exclude, false, false, std::nullopt},
      {{"g"}, HashingRule::Inherit, false, false, std::nullopt},  // and removed again
      {{"z.zip", "m2"}, HashingRule::Exclude, false, false, RuleMemberLocation{{"z.zip"}, 1, "m2"}},
      {{"z.zip", "m1"}, HashingRule::Exclude, false, false, RuleMemberLocation{{"z.zip"}, 5, "m1"}},  // wrong index
  };
  IntegrityInventory inv = build_integrity_inventory(r);
  const std::string no = std::string(reason_not_hashed);
  EXPECT_EQ(rows(inv), (std::vector<Row>{{"d/x", ""},
                                         {"f", ""},
                                         {"g", ""},
                                         {"z.zip / m1 [entry 0]", ""},
                                         {"z.zip / m2 [entry 1]", no}}));
  auto guard = inv.snapshot.read();
  const NodeId d = *(*guard)->lookup_path("d");
  // The rule for d asks for collapse as well as exclusion, but as a file rule it does not match a
  // folder, so neither part may reach the node.
  EXPECT_EQ((*guard)->flags(d) & flag::COLLAPSE, 0u);
}

TEST(IntegrityInventory, CollapseFlagIsRestored) {
  TempFolder t;
  t.folder("d");
  t.file("d/x", "x");
  InventoryRequest r = request_for(t.path());
  // Inherit leaves the hashing choice alone, yet the rule still has to be applied because it
  // carries the collapse flag. Here it is marked as a folder rule and therefore matches d.
  r.hash_rules = {{{"d"}, HashingRule::Inherit, true, true, std::nullopt}};
  IntegrityInventory inv = build_integrity_inventory(r);
  auto guard = inv.snapshot.read();
  EXPECT_NE((*guard)->flags(*(*guard)->lookup_path("d")) & flag::COLLAPSE, 0u);
}

TEST(IntegrityReadPlan, PlansExactlyTheGivenNodesAndPullsOneForward) {
  TempFolder t;
  for (const char* name : {"a", "b", "c"}) t.file(name, name);
  IntegrityInventory inv = build_integrity_inventory(request_for(t.path()));
  ASSERT_EQ(inv.entries.size(), 3u);
  auto node = [&](const char* name) { return inv.stream_nodes.at(StreamPath::file(StoredPath::of_texts({name}))); };
  // The order given here is the order of the lane, which the expected result below depends on.
  const std::vector<NodeId> plan = {node("a"), node("b"), node("c")};
  inv.plan_reads(plan);
  ASSERT_TRUE(inv.read_plan);
  EXPECT_EQ(inv.read_plan->remaining_items().size(), 3u);

  ContentPipeline& p = *inv.read_plan;
  EXPECT_TRUE(p.take_queued_item(node("c")));
  EXPECT_TRUE(p.take_queued_item(node("c")));  // already held: nothing moves
  // Only one item is held at a time. The lane starts as a, b, c; taking c leaves a, b; taking b
  // puts c back in front, so b is held and the lane is c, a.
  EXPECT_TRUE(p.take_queued_item(node("b")));  // c goes back to the front of its lane

  // The held item comes first, then the lane with c at its front.
  std::vector<NodeId> order;
  while (true) {
    ContentNext next = p.next_item(true);
    auto* ticket = std::get_if<ContentReadTicket>(&next.value);
    // No ticket means that nothing is left to hand out, which ends the loop.
    if (!ticket) break;
    order.push_back(ticket->node);
    ContentReadOutcome skipped;
    // Each ticket is completed with an error instead of data, so the plan can run to its end
    // without reading a file. Only the order of the tickets matters here.
    skipped.result = ContentReadError::unsupported();
    p.complete_item(std::move(*ticket), std::move(skipped));
  }
  EXPECT_EQ(order, (std::vector<NodeId>{node("b"), node("c"), node("a")}));
}

TEST(IntegrityReadPlan, SkipStreamDropsOnlyAPlannedRead) {
  TempFolder t;
  for (const char* name : {"a", "b"}) t.file(name, name);
  IntegrityInventory inv = build_integrity_inventory(request_for(t.path()));
  const StreamPath a = StreamPath::file(StoredPath::of_texts({"a"}));
  inv.plan_reads(std::vector<NodeId>{inv.stream_nodes.at(a)});
  // Taken after planning, so that the checks below measure only what skip_stream adds.
  const uint64_t failed = inv.read_plan->stats().failed;
  inv.skip_stream(StreamPath::file(StoredPath::of_texts({"elsewhere"})));  // no node
  inv.skip_stream(StreamPath::file(StoredPath::of_texts({"b"})));          // node, nothing planned
  EXPECT_EQ(inv.read_plan->stats().failed, failed);
  inv.skip_stream(a);
  // A skipped read is counted as failed and leaves the remaining items, so the plan does not hand
  // it out later.
  EXPECT_EQ(inv.read_plan->stats().failed, failed + 1);
  EXPECT_TRUE(inv.read_plan->remaining_items().empty());
}

// Absence is claimed only when the scan could have seen the stream. An issue on the path itself or
// on a folder above it leaves the question open, while an issue further down does not.
TEST(IntegrityInventory, ConfirmsAbsentOnlyWithoutNodeOrIssueOnThePath) {
  IntegrityInventory inv;
  // The node number is arbitrary; being present as a key is what counts.
  inv.stream_nodes[StreamPath::file(StoredPath::of_texts({"here"}))] = 1;
  inv.issues.push_back({StoredPath::of_texts({"d", "e"}), "x"});
  const struct {
    StreamPath stream;
    bool absent;
  } cases[] = {
      {StreamPath::file(StoredPath::of_texts({"here"})), false},
      {StreamPath::file(StoredPath::of_texts({"gone"})), true},
      {StreamPath::file(StoredPath::of_texts({"d"})), true},  // above the issue
      {StreamPath::file(StoredPath::of_texts({"d", "e"})), false},
      {StreamPath::file(StoredPath::of_texts({"d", "e", "f"})), false},
      {StreamPath::file(StoredPath::of_texts({"d", "ef"})), true},  // components, not bytes
      {StreamPath::member(StoredPath::of_texts({"d", "e"}), 0, "m"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(inventory_confirms_absent(inv, c.stream), c.absent) << stream_text(c.stream);
  // An empty path lies above every stream, so "gone", confirmed as absent in the table, is no
  // longer confirmed.
  inv.issues.push_back({StoredPath{}, "Enumeration interrupted"});
  EXPECT_FALSE(inventory_confirms_absent(inv, StreamPath::file(StoredPath::of_texts({"gone"}))));
}

// A filter holds single streams first and path prefixes second. Prefixes are compared by whole
// components, so "a" covers a/b but not "ab", and a member is judged by the path of its archive.
// Text "a" and raw byte "a" are different components.
TEST(VerificationFilter, LeavesOutStreamsAndEverythingBelowAPrefix) {
  const StreamPath ab = StreamPath::file(StoredPath::of_texts({"a", "b"}));
  const StreamPath member = StreamPath::member(StoredPath::of_texts({"x", "z.zip"}), 3, "any/name");
  const StreamPath other = StreamPath::file(StoredPath::of_texts({"ab"}));
  struct Case {
    const char* name;
    VerificationFilter filter;
    std::vector<bool> expected;  // ab, member, other
  };
  const std::vector<Case> cases = {
      {"nothing left out", {}, {true, true, true}},
      {"one stream", {{ab}, {}}, {false, true, true}},
      {"empty prefix", {{}, {StoredPath{}}}, {false, false, false}},
      {"prefix a", {{}, {StoredPath::of_texts({"a"})}}, {false, true, true}},
      {"member below its archive's folder", {{}, {StoredPath::of_texts({"x"})}}, {true, false, true}},
      {"prefix longer than the path", {{}, {StoredPath::of_texts({"ab", "c"})}}, {true, true, true}},
      {"same bytes, other flavour", {{}, {StoredPath{{StoredPathComponent::unix_bytes("a")}}}}, {true, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((std::vector<bool>{c.filter.includes(ab), c.filter.includes(member), c.filter.includes(other)}),
              c.expected)
        << c.name;
  }
}

// Joining adds a slash only where the root lacks one. Splitting drops empty parts, keeps a leading
// slash as a component and leaves ".." unresolved.
TEST(IntegrityPaths, JoinAndComponentTexts) {
  EXPECT_EQ(join_relative("/data", ""), "/data");
  EXPECT_EQ(join_relative("/data", "a/b"), "/data/a/b");
  EXPECT_EQ(join_relative("/data/", "a"), "/data/a");
  EXPECT_EQ(join_relative("/", "a"), "/a");
  EXPECT_EQ(path_component_texts(""), std::vector<std::string>{});
  EXPECT_EQ(path_component_texts("/a//b/"), (std::vector<std::string>{"/", "a", "b"}));
  EXPECT_EQ(path_component_texts("../x\xff"), (std::vector<std::string>{"..", "x\xef\xbf\xbd"}));
  // The letter e followed by the combining accent U+0301 becomes the single character U+00E9, so
  // both spellings of a name give the same component.
  EXPECT_EQ(path_component_texts("Cafe\xcc\x81"), (std::vector<std::string>{"Caf\xc3\xa9"}));
}

}  // namespace
}  // namespace qv
