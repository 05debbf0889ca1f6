#include "fstree/name_pool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fstree/lowercased_pool.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {

TEST(NamePool, InterningDeduplicatesExactBytes) {
  NamePool pool;
  NameId a = *pool.intern("report.txt");
  size_t bytes = pool.byte_count();
  EXPECT_EQ(*pool.intern("report.txt"), a);
  EXPECT_EQ(pool.byte_count(), bytes);
  EXPECT_NE(*pool.intern("Report.txt"), a);
  EXPECT_EQ(pool.bytes(a), "report.txt");
  EXPECT_NE(NamePool().identity(), pool.identity());
}

// On Linux "é" composed and decomposed are two different files that may sit
// side by side: each keeps its own spelling and id.
TEST(NamePool, DecomposedAndComposedSpellingsStayDistinct) {
  NamePool pool;
  NameId composed = *pool.intern("caf\xC3\xA9");
  NameId decomposed = *pool.intern("cafe\xCC\x81");
  EXPECT_NE(composed, decomposed);
  EXPECT_EQ(pool.bytes(decomposed), "cafe\xCC\x81");
  // The decomposed name maps to the id of its NFC spelling for comparisons.
  EXPECT_EQ(pool.canonical_id(decomposed), composed);
  EXPECT_EQ(pool.canonical_id(composed), composed);
}

TEST(NamePool, LoadedDuplicatesResolveToTheLaterId) {
  NamePool pool;
  NameId first = *pool.append("same");
  NameId second = *pool.append("same");
  EXPECT_EQ(*pool.intern("same"), second);
  EXPECT_EQ(pool.canonical_id(first), second);
  EXPECT_TRUE(pool.has_duplicates());
}

TEST(NamePool, PreparedIndexTakesOverWithNamesAddedMeanwhile) {
  NamePool pool;
  EXPECT_FALSE(pool.index_needs_growth(1));  // no index yet
  EXPECT_EQ(pool.prepare_index(100), nullptr);
  NameId first = *pool.append("dup");
  NameId second = *pool.append("dup");
  NameId a = *pool.intern("a");
  EXPECT_TRUE(pool.index_needs_growth(1000));
  NamePool::PreparedIndex prepared = pool.prepare_index(5000);
  NameId b = *pool.intern("b");  // after the preparation
  pool.install_index(std::move(prepared));
  EXPECT_FALSE(pool.index_needs_growth(1000));
  EXPECT_EQ(*pool.intern("a"), a);
  EXPECT_EQ(*pool.intern("b"), b);
  EXPECT_EQ(*pool.intern("dup"), second);
  EXPECT_EQ(pool.canonical_id(first), second);
  EXPECT_EQ(pool.size(), 4u);
}

// Batch interning gives exactly the ids that one intern() per name would:
// repeats within the batch, names known before, loaded duplicates (the later
// id) and an index that has to grow midway, past the prefetch window. So
// does batch interning with hashes made elsewhere from the pool's keys.
TEST(NamePool, InternAllMatchesInterningOneByOne) {
  NamePool batch, single, prehashed;
  for (NamePool* pool : {&batch, &single, &prehashed}) {
    (void)*pool->append("dup");
    (void)*pool->append("dup");
    (void)*pool->intern("known");
  }
  std::vector<std::string> owned;
  for (int i = 0; i < 3000; ++i) owned.push_back("n" + std::to_string(i % 1700));
  owned.insert(owned.begin() + 5, {"dup", "known", "", "caf\xC3\xA9", "cafe\xCC\x81", "dup"});
  std::vector<std::string_view> names(owned.begin(), owned.end());

  std::vector<NameId> ids(names.size(), 0xFFFFFFFFu);
  ASSERT_EQ(batch.intern_all(names, ids), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(ids[i], *single.intern(names[i])) << i;
    ASSERT_EQ(batch.bytes(ids[i]), names[i]) << i;
  }
  EXPECT_EQ(batch.size(), single.size());
  EXPECT_EQ(ids[5], 1u);  // the later of the loaded duplicates
  EXPECT_EQ(batch.intern_all({}, {}), 0u);

  const NameHashKeys keys = prehashed.hash_keys();
  EXPECT_EQ(keys.identity, prehashed.identity());
  EXPECT_NE(keys.identity, batch.hash_keys().identity);
  std::vector<uint64_t> hashes;
  for (std::string_view name : names) hashes.push_back(keys.hash(name));
  std::vector<NameId> hashed_ids(names.size(), 0xFFFFFFFFu);
  ASSERT_EQ(prehashed.intern_all(names, hashes, hashed_ids), names.size());
  EXPECT_EQ(hashed_ids, ids);
  EXPECT_EQ(prehashed.size(), single.size());
  EXPECT_EQ(*prehashed.intern("new", keys.hash("new")), *single.intern("new"));
  EXPECT_EQ(*prehashed.intern("new"), *single.intern("new"));
}

TEST(NamePool, SurvivesMovesWithItsIndex) {
  NamePool pool;
  NameId a = *pool.intern("a");
  NamePool moved = std::move(pool);
  EXPECT_EQ(*moved.intern("a"), a);
  NameId b = *moved.intern("b");
  EXPECT_EQ(moved.bytes(b), "b");
  EXPECT_EQ(*moved.intern("b"), b);
}

// Growing the index on the pool's own thread while names keep coming.
// Whatever the builder's timing, every name keeps the id a pool that never
// grows its index ahead gives it.

std::string grown_name(size_t i) { return "name-" + std::to_string(i % 7919) + "-" + std::to_string(i / 7919); }

// Interns names [from, to) of the sequence (with a repeat of an earlier
// name every few) into both pools, checking each id against the reference.
void intern_both(NamePool& pool, NamePool& reference, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const std::string name = grown_name(i % 5 == 4 ? i / 3 : i);
    ASSERT_EQ(*pool.intern(name), *reference.intern(name)) << i;
  }
}

// Interns fresh names until the pool is due to start a build, then starts it
// without having to wait for it.
void start_growth(NamePool& pool, NamePool& reference, size_t& next, size_t headroom) {
  pool.grow_index(headroom);  // an earlier build is installed first
  while (!pool.index_growth_due(headroom)) {
    intern_both(pool, reference, next, next + 1);
    ++next;
  }
  pool.grow_index(headroom);
  ASSERT_FALSE(pool.index_needs_growth(headroom));
}

TEST(NamePoolGrowth, IdsMatchWhateverTheBuildTiming) {
  struct Case {
    size_t names, headroom, batch;
  };
  // Batches smaller than the headroom, as a writer's holds are; with a
  // small headroom builds mostly finish between batches, with a batch
  // near the headroom the writer often has to wait for one.
  for (Case c : {Case{60000, 256, 37}, Case{60000, 4096, 4000}, Case{120000, 1024, 1000}, Case{3000, 64, 1}}) {
    SCOPED_TRACE(testing::Message() << c.names << " names, headroom " << c.headroom << ", batch " << c.batch);
    NamePool pool, reference;
    (void)*pool.intern("first");
    (void)*reference.intern("first");
    for (size_t i = 0; i < c.names; i += c.batch) {
      // Room promised for the next batch, builds started a headroom ahead.
      pool.grow_index(c.headroom, c.batch);
      ASSERT_FALSE(pool.index_needs_growth(c.batch));
      intern_both(pool, reference, i, std::min(c.names, i + c.batch));
    }
    pool.grow_index(c.headroom);
    ASSERT_EQ(pool.size(), reference.size());
    for (size_t i = 0; i < c.names; i += 97) {
      const std::string name = grown_name(i);
      EXPECT_EQ(*pool.intern(name), *reference.intern(name)) << i;
    }
    EXPECT_EQ(pool.size(), reference.size());
    for (NameId id = 0; id < pool.size(); id += 101) EXPECT_EQ(pool.bytes(id), reference.bytes(id));
  }
}

// Loaded duplicates (the later id wins) and names appended without the
// index, while a build runs: the built index resolves them as the old one.
TEST(NamePoolGrowth, DuplicateBytesResolveToTheLaterIdAcrossABuild) {
  NamePool pool, reference;
  for (NamePool* p : {&pool, &reference}) {
    (void)*p->append("dup");
    (void)*p->append("dup");
    (void)*p->intern("x");
  }
  size_t next = 0;
  start_growth(pool, reference, next, 512);
  // Both during the build: a third "dup" now wins, and "twice" is stored twice.
  const NameId third = *pool.append("dup");
  ASSERT_EQ(*reference.append("dup"), third);
  const NameId twice = *pool.append("twice");
  ASSERT_EQ(*pool.append("twice"), twice + 1);
  (void)*reference.append("twice");
  (void)*reference.append("twice");
  intern_both(pool, reference, next, next + 3000);
  next += 3000;
  pool.finish_index_growth();
  EXPECT_EQ(*pool.intern("dup"), third);
  EXPECT_EQ(pool.canonical_id(0), third);
  EXPECT_EQ(*pool.intern("twice"), twice + 1);
  EXPECT_TRUE(pool.has_duplicates());
  intern_both(pool, reference, 0, next);
  EXPECT_EQ(pool.size(), reference.size());
}

// An append that would move the storage, or a reservation that would, waits
// for the builder, which reads the storage where it was.
TEST(NamePoolGrowth, StorageMovesOnlyAfterTheBuilderIsDone) {
  for (bool by_reserve : {false, true}) {
    SCOPED_TRACE(by_reserve ? "reserve" : "append");
    NamePool pool, reference;
    size_t next = 100000;
    intern_both(pool, reference, 0, next);
    // Longer than twice all the storage held: a build's reservation
    // cannot make room for it.
    const std::string huge(4 * pool.heap_bytes() + 1, 'h');
    start_growth(pool, reference, next, 256);
    const uint64_t bytes_before = pool.byte_count();
    if (by_reserve) pool.reserve(pool.size() * 4, pool.heap_bytes() * 4);
    const NameId id = *pool.intern(huge);
    ASSERT_EQ(*reference.intern(huge), id);
    EXPECT_EQ(pool.byte_count(), bytes_before + huge.size());
    EXPECT_EQ(pool.bytes(id), huge);
    intern_both(pool, reference, next, next + 2000);
    pool.finish_index_growth();
    EXPECT_EQ(*pool.intern(huge), id);
    intern_both(pool, reference, 0, next + 2000);
    EXPECT_EQ(pool.size(), reference.size());
  }
}

// A build goes along with a moved pool; assigning to a pool or destroying
// it while it builds stops its builder.
TEST(NamePoolGrowth, MovedAssignedAndDestroyedWhileBuilding) {
  NamePool reference;
  size_t next = 0;
  auto building = [&] {
    NamePool pool;
    NamePool fresh_reference;
    size_t n = 0;
    intern_both(pool, fresh_reference, 0, 30000);
    n = 30000;
    start_growth(pool, fresh_reference, n, 300);
    return std::make_pair(std::move(pool), n);
  };
  {
    auto [pool, n] = building();  // moved twice while building
    NamePool moved(std::move(pool));
    EXPECT_EQ(pool.size(), 0u);
    intern_both(moved, reference, 0, n + 5000);
    next = n + 5000;
    moved.finish_index_growth();
    intern_both(moved, reference, 0, next);
    EXPECT_EQ(moved.size(), reference.size());
  }
  {
    auto [target, n1] = building();
    auto [source, n2] = building();
    target = std::move(source);  // target's own build is abandoned
    NamePool check;
    intern_both(target, check, 0, n2 + 100);
    target.finish_index_growth();
    intern_both(target, check, 0, n2 + 100);
  }
  {
    auto [pool, n] = building();  // destroyed with the build running
    (void)n;
  }
  {
    auto [pool, n] = building();  // a prepared index replaces the build
    NamePool check;
    intern_both(pool, check, 0, n);
    pool.install_index(pool.prepare_index(2 * n));
    intern_both(pool, check, 0, n + 1000);
    EXPECT_FALSE(pool.index_needs_growth(n / 2));
  }
}

TEST(NameOrder, LowercasedBytesThenLengthThenId) {
  Snapshot s("/r");
  NodeId a = test::file(s, "a", 1), ab = test::file(s, "ab", 1), big_b = test::file(s, "B", 1),
         small_b = test::file(s, "b", 1), z = test::file(s, "z", 1), a_umlaut = test::file(s, "\xC3\x84", 1);
  auto lower = s.lowercased_pool();
  auto nodes = s.nodes();
  EXPECT_LT(compare_ids_by_lowercased_name(nodes, *lower, a, ab), 0);
  EXPECT_LT(compare_ids_by_lowercased_name(nodes, *lower, big_b, small_b), 0);  // equal names: by id
  EXPECT_GT(compare_ids_by_lowercased_name(nodes, *lower, small_b, big_b), 0);
  EXPECT_GT(compare_ids_by_lowercased_name(nodes, *lower, a_umlaut, z), 0);
  EXPECT_EQ(lower->name(s.node(a_umlaut).name), "\xC3\xA4");
}

TEST(NameOrder, SortsChildrenAfterInsertion) {
  Snapshot s("/r");
  for (const char* n : {"delta", "Alpha", "charlie", "bravo", "alpha"}) test::file(s, n, 1);
  s.sort_children_by_name();
  std::vector<std::string> names;
  for (NodeId c : s.children(kRootId)) names.push_back(std::string(s.node_name_bytes(c)));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "bravo", "charlie", "delta"}));
  EXPECT_FALSE(s.has_unsorted_children());
}

TEST(LowercasedPool, ChunksAndSharing) {
  Snapshot s("/r");
  for (int i = 0; i < 65540; ++i) (void)s.names().intern("N" + std::to_string(i));
  auto pool = s.lowercased_pool();
  // Name 0 is the root; "N65535" is name id 65536, the first entry of chunk 1.
  EXPECT_EQ(pool->name(65536), "n65535");
  EXPECT_EQ(pool->covered(), s.names().size());
  // A reader keeps its copy while the names grow.
  NameId added = *s.names().intern("NEW");
  auto grown = s.lowercased_pool();
  EXPECT_EQ(pool->covered(), 65541u);
  EXPECT_EQ(grown->name(added), "new");
  EXPECT_EQ(grown->name(65536), "n65535");
}

TEST(SearchQueryText, NormalisesTypedText) {
  EXPECT_FALSE(search_query_text("  * ** "));
  EXPECT_FALSE(search_query_text(""));
  EXPECT_EQ(search_query_text(" Foo\\Bar "), "foo/bar");
  EXPECT_EQ(search_query_text("Cafe\xCC\x81"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace qv
