// Evidence kept packed must come back exactly as stored, every optional
// field absent or present on its own; and the compact map must keep every
// id pointing at its own record while erases move records around.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "fstree/packed_evidence.hpp"

namespace qv {
namespace {

// Fills the digest with seed, seed + 7, seed + 14 and so on, wrapped to a byte: digest_of(1)
// starts 1, 8, 15. Two different seeds differ at each position, so a record whose two digests were
// swapped in packing, such as digest_of(2) and digest_of(3) below, cannot compare equal.
ContentDigest digest_of(uint8_t seed) {
  ContentDigest d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
  return d;
}

TEST(PackedEvidence, ObservationsComeBackExactly) {
  // A time before the epoch has negative seconds and a fraction that still counts upward: -2 with
  // 500'000'000 is one and a half seconds before 1970.
  const ContentTime early{-2, 500'000'000};  // before 1970
  const ContentTime late{std::numeric_limits<int64_t>::max(), 999'999'999};
  const ContentTime zero{0, 0};
  struct Case {
    const char* name;
    ContentObservation o;
  };
  // The extremes catch a packed field that is too narrow: 1 << 40 and the largest uint64_t do not
  // fit 32 bits, and late holds the largest int64_t. The optional times are set in different
  // combinations, so that one field's presence cannot pass for another's.
  const Case cases[] = {
      {"nothing optional", {SourceStamp{0, std::nullopt, std::nullopt}, std::nullopt, digest_of(1), std::nullopt, false}},
      {"every field", {SourceStamp{uint64_t{1} << 40, late, early}, zero, digest_of(2), digest_of(3), false}},
      {"stale", {SourceStamp{7, early, std::nullopt}, std::nullopt, digest_of(4), std::nullopt, true}},
      {"only change time", {SourceStamp{std::numeric_limits<uint64_t>::max(), std::nullopt, late}, early, digest_of(5),
                            std::nullopt, false}},
      // Present but zero must stay present.
      {"zero times", {SourceStamp{0, zero, zero}, zero, ContentDigest{}, ContentDigest{}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackedObservation packed = PackedObservation::of(c.o);
    EXPECT_EQ(packed.unpack(), c.o);
    EXPECT_EQ(packed.counts(), c.o.counts());
    // Marks a copy, since packed is const and mark_stale() changes the record in place. The
    // expected value differs in the stale flag alone, so a mark that disturbed a neighbouring
    // field would show.
    PackedObservation marked = packed;
    marked.mark_stale();
    ContentObservation stale = c.o;
    stale.stale = true;
    EXPECT_EQ(marked.unpack(), stale);
    EXPECT_FALSE(marked.counts());
  }
}

TEST(PackedEvidence, SourcesComeBackExactly) {
  const ContentTime early{-1, 1};
  const ContentTime late{1'700'000'000, 999'999'999};
  struct Case {
    const char* name;
    NativeSource s;
  };
  // The file ids include an inode with only its top bit set, which a 32-bit conversion would lose.
  // Birth time and the stamp's times are absent independently: one case has only the first,
  // another only the stamp's two.
  const Case cases[] = {
      {"nothing optional", {0, {}, std::nullopt, SourceStamp{0, std::nullopt, std::nullopt}}},
      {"every field",
       {std::numeric_limits<uint64_t>::max(), NativeSource::file_id_of_inode(uint64_t{1} << 63), early,
        SourceStamp{123, late, early}}},
      {"birth time only", {42, NativeSource::file_id_of_inode(9), late, SourceStamp{5, std::nullopt, std::nullopt}}},
      {"no birth time", {42, NativeSource::file_id_of_inode(9), std::nullopt, SourceStamp{5, late, late}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackedSource::of(c.s).unpack(), c.s);
  }
}

// Runs the operations on the map and on a std::map, then compares both
// through every way the map is read: with a hash index, and with an index
// by id made before the first record or halfway, whose bound the ids then
// outgrow.
TEST(CompactIdMap, AgreesWithAPlainMapThroughInsertsReplacesAndErases) {
  struct Op {
    enum Kind { insert, assign, erase } kind;
    uint32_t id;
    uint8_t value;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"erase the last record", {{Op::insert, 1, 1}, {Op::insert, 2, 2}, {Op::erase, 2, 0}}},
      // The last record moves into the gap and must be found there.
      {"erase a middle record",
       {{Op::insert, 10, 1}, {Op::insert, 20, 2}, {Op::insert, 30, 3}, {Op::erase, 10, 0}, {Op::assign, 30, 9}}},
      {"erase the only record, then again", {{Op::insert, 5, 1}, {Op::erase, 5, 0}, {Op::erase, 5, 0}}},
      {"erase what was never there", {{Op::insert, 5, 1}, {Op::erase, 6, 0}}},
      {"insert keeps, assign replaces", {{Op::insert, 3, 1}, {Op::insert, 3, 2}, {Op::assign, 3, 4}}},
      {"erase then insert again",
       {{Op::insert, 1, 1}, {Op::insert, 2, 2}, {Op::erase, 1, 0}, {Op::insert, 1, 7}, {Op::erase, 2, 0}}},
  };
  // 37 and 5003 share no factor, so the 3000 inserts use 3000 different ids below 5003. The erases
  // and assigns step by other multipliers and also meet ids that were never inserted: i = 27
  // erases 297, which is absent, and i = 8 assigns 104, which adds it. Id 0 is inserted, erased
  // and assigned 1 in turn.
  std::vector<Op> many;
  for (uint32_t i = 0; i < 3000; ++i) many.push_back({Op::insert, i * 37 % 5003, static_cast<uint8_t>(i)});
  for (uint32_t i = 0; i < 3000; i += 3) many.push_back({Op::erase, i * 11 % 5003, 0});
  for (uint32_t i = 0; i < 3000; i += 2) many.push_back({Op::assign, i * 13 % 5003, static_cast<uint8_t>(i + 1)});

  enum class Index { grown, reserved, by_id_from_start, by_id_halfway };
  auto check = [](const char* name, const std::vector<Op>& ops, Index index) {
    SCOPED_TRACE(testing::Message() << name << ", index " << static_cast<int>(index));
    CompactIdMap<PackedSource> map;
    // A bound below the largest ids, a quarter of which cover the records.
    const size_t bound = 8;
    if (index == Index::reserved) map.reserve(ops.size());
    if (index == Index::by_id_from_start) map.reserve(ops.size(), bound);
    std::map<uint32_t, uint8_t> model;
    auto record = [](uint8_t v) {
      PackedSource p;
      p.file_id[0] = v;
      return p;
    };
    for (size_t k = 0; k < ops.size(); ++k) {
      const Op& op = ops[k];
      // In a list of three operations this falls before the second, when one record is already
      // stored, so the new index has to take over existing records as well as later ones.
      if (index == Index::by_id_halfway && k == ops.size() / 2) map.reserve(ops.size(), bound);
      switch (op.kind) {
        case Op::insert: {
          const bool inserted = model.try_emplace(op.id, op.value).second;
          auto [stored, was_new] = map.try_emplace(op.id, record(op.value));
          EXPECT_EQ(was_new, inserted);
          // After a repeated insert both sides must still show the first value: id 3 stored with 1
          // and inserted again with 2 stays 1.
          EXPECT_EQ(stored->file_id[0], model[op.id]);
          break;
        }
        case Op::assign:
          model[op.id] = op.value;
          map.insert_or_assign(op.id, record(op.value));
          break;
        case Op::erase:
          EXPECT_EQ(map.erase(op.id), model.erase(op.id) == 1);
          break;
      }
    }
    ASSERT_EQ(map.size(), model.size());
    EXPECT_EQ(map.empty(), model.empty());
    for (const auto& [id, value] : model) {
      ASSERT_TRUE(map.contains(id)) << id;
      ASSERT_NE(map.find(id), nullptr) << id;
      EXPECT_EQ(map.find(id)->file_id[0], value) << id;
    }
    // Gathering the entries in a sorted map makes the comparison independent of iteration order. A
    // failed emplace means that iteration gave the same id twice.
    std::map<uint32_t, uint8_t> seen;
    for (const auto& entry : map) EXPECT_TRUE(seen.emplace(entry.id, entry.value.file_id[0]).second) << entry.id;
    EXPECT_EQ(seen, model);
    // The long run does hold some of these ids, such as 4, inserted at i = 2434, so only those
    // missing from the model are tested as absent.
    for (uint32_t absent : {4u, 6u, 5004u, 100'000u})
      if (!model.contains(absent)) {
        EXPECT_FALSE(map.contains(absent));
        EXPECT_EQ(map.find(absent), nullptr);
      }
  };
  for (const Index index : {Index::grown, Index::reserved, Index::by_id_from_start, Index::by_id_halfway}) {
    for (const Case& c : cases) check(c.name, c.ops, index);
    check("thousands of ids", many, index);
  }
}

}  // namespace
}  // namespace qv
