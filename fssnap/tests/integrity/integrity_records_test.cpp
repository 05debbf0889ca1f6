// The stored records: the example baseline's exact bytes and identities,
// round trips of every record type, the stored evidence, and each
// record's validation in its order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/payload_codec.hpp"
#include "fssnap/content/integrity/verification_state.hpp"
#include "integrity_fixture.hpp"

namespace qv {
namespace {

using namespace integrity_test;

// Pins the format from outside: the expected hex does not come from the encoder, so an encoder and
// decoder that drifted together would still fail here. Stored documents are named by the digest of
// these bytes, so a changed byte also changes the identity.
TEST(IntegrityRecords, TheExampleBaselineHasItsHandMadeBytesAndIdentities) {
  const Baseline b = example_baseline();
  const std::vector<uint8_t> payload = encode_payload(b);
  EXPECT_EQ(hex_of(payload), example_payload_hex);
  // The 193 bytes split into 85 before the entry count, 1 for the count, 104 for the single entry
  // and 3 for the empty lists that end the payload.
  EXPECT_EQ(payload.size(), 193u);
  // The size is asked for separately from the encoding, and the two have to agree to the byte.
  EXPECT_EQ(encoded_payload_size(b), 193u);
  EXPECT_EQ(baseline_identity(b), example_identity);
  // The same identity by the other route: the digest of the value written as hex must equal what
  // baseline_identity returns.
  EXPECT_EQ(digest_hex(payload_digest(b)), example_identity);
  // Derivation takes the identity as text together with the source and can refuse it, so the
  // result is checked before it is read.
  auto derived = derive_integrity_identity(example_identity, b.source);
  ASSERT_TRUE(derived);
  EXPECT_EQ(*derived, example_derived_identity);
  // These are the volume and object ids of the example source, passed as their little-endian
  // bytes. Neither path nor scheme is an argument here.
  EXPECT_EQ(creation_identity(le64(2051), le64(12345)),
            "7807546e2d032fb265a30174ed7fddd0afa12557ce06bbdddfbc4e789c570d19");

  // The way back closes the circle: the bytes just compared with the hand-made hex must give a
  // value equal to the one they came from.
  auto decoded = decode_payload<Baseline>(payload);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(*decoded, b);
}

// Shows what feeds the derived identity: the scheme and the exact identity text change it, while
// the root path does not. A source that was moved but kept its ids therefore keeps its derived
// identity.
TEST(IntegrityRecords, DerivedIdentitiesFollowTheIdentityNotThePath) {
  BaselineSource moved = example_source();
  moved.root = StoredPath::of_texts({"elsewhere"});
  EXPECT_EQ(derive_integrity_identity(example_identity, moved).value(), example_derived_identity);
  BaselineSource other_scheme = example_source();
  // The example source has scheme 1, so 0 is a real change with the ids and the path left alone.
  other_scheme.scheme = 0;
  EXPECT_NE(derive_integrity_identity(example_identity, other_scheme).value(), example_derived_identity);
  // The same 32 bytes in capital letters. They are accepted as 64 hex digits but derive something
  // else, so the text is not lowered first. Callers that want one result per baseline have to pass
  // one spelling.
  const std::string upper = "4C103838B5ED712C6A14EB57979F1ABA36373D361E287AA58410A9673311F54C";
  auto from_upper = derive_integrity_identity(upper, example_source());
  ASSERT_TRUE(from_upper) << "upper case passes the shape check";
  EXPECT_NE(*from_upper, example_derived_identity);
  // Held here: a view of a temporary string would dangle by the loop's first turn.
  const std::string not_hex(64, 'g');
  // Three ways to miss the shape: far too short, one character short at 63, and the right length
  // of 64 with a letter outside hex. All of them give the same message.
  for (std::string_view bad : {std::string_view("abc"), example_identity.substr(1), std::string_view(not_hex)}) {
    auto refused = derive_integrity_identity(bad, example_source());
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().display(), "Invalid integrity document identity");
  }
}

// An observation in memory can carry a source identity that the stored form has no place for.
// Encoding drops it without an error, so a decoded record does not equal the observation it was
// made from unless that one is reduced first.
TEST(IntegrityRecords, StoredEvidenceLeavesTheSourceIdentityOut) {
  ContentObservation o = example_observation();
  // With the three times absent each takes a single 00 tag, which keeps the expected hex below
  // short.
  o.stamp.mtime.reset();
  o.stamp.change_time.reset();
  o.observed_at.reset();
  o.stale = true;
  // The field under test. Nothing in the expected bytes stands for it.
  o.source_identity = digest_of("source");
  BaselineEntry e;
  e.stream = StreamPath::file(StoredPath::of_texts({"a"}));
  e.expected = o;
  Baseline b = example_baseline();
  b.entries = {e};
  // The hex searched for below is put together by hand. The digest is written as its bare bytes
  // with no length in front, because its size is fixed, whereas the name "a" carries the length
  // 01.
  const std::vector<uint8_t> payload = encode_payload(b);
  // The entry's evidence: present, Blake3, the digest, size 3, no times, stale.
  const std::string evidence = "0100" + hex_of(o.digest) + "03" + "000000" + "01";
  // One entry: File [Text "a"], the evidence, no native source, not excluded, no note.
  EXPECT_NE(hex_of(payload).find("01" "00" "01" "00" "0161" + evidence + "00" "00" "00"), std::string::npos);
  auto decoded = decode_payload<Baseline>(payload);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->entries[0].expected->source_identity);
  // Guards the comparison itself: equality does look at the source identity, so the loss is
  // visible to callers that compare fresh evidence with stored evidence.
  EXPECT_NE(decoded->entries[0].expected, o);
  // stored_observation applies the same reduction in memory. Code that compares with a decoded
  // record has to go through it first.
  EXPECT_EQ(decoded->entries[0].expected, stored_observation(o)) << "a record built from stored evidence equals its copy";
}

// A source made of awkward values for the round trips: binary ids of unequal length and one path
// component of each flavour, none of them plain ASCII throughout. Its scheme keeps the default.
BaselineSource odd_source() {
  BaselineSource s;
  // The explicit length is needed, since without it the string would end at the leading zero byte
  // and the id would be empty.
  s.volume_id = std::string("\0\xff", 2);
  s.object_id = std::string(28, '\x7f');
  // FF is not valid UTF-8, and D800 is half of a surrogate pair with no partner. Both have to
  // survive as raw bytes and raw 16-bit units, so a codec that converted names to text would lose
  // them.
  s.root.components = {StoredPathComponent::text("caf\xC3\xA9"), StoredPathComponent::unix_bytes("a:b\xff"),
                       StoredPathComponent::windows({0x63, 0xD800, 0xFFFF})};
  return s;
}

// Round trips prove that reader and writer agree with each other, not that the bytes are the right
// ones; the tests with fixed hex do that. The values fill lists and optionals that the example
// baseline leaves empty.
TEST(IntegrityRecords, EveryRecordTypeReadsBackEqual) {
  Baseline b = example_baseline();
  b.source = odd_source();
  // Index 70000 does not fit in 16 bits, so it takes the form with the marker FC and four bytes.
  // The archive path is empty, which the codec stores like any other, since decoding does not
  // validate.
  b.entries.push_back({StreamPath::member({}, 70000, "m"), std::nullopt, std::nullopt, true, "Hashing policy or unsupported source"});
  b.issues = {{{}, "Enumeration interrupted"}, {StoredPath::of_texts({"d"}), "Source contents are unavailable"}};
  // One rule without a member location and one with it, and the two boolean flags set opposite
  // ways, so a tag or flag read from the wrong place shows up as a difference.
  b.hash_rules = {{{"a", "b"}, HashingRule::Exclude, true, true, std::nullopt},
                  {{"z"}, HashingRule::Include, false, false, RuleMemberLocation{{"x.zip"}, 4, "in/side"}}};
  b.expanded_archives = {StoredPath::of_texts({"x.zip"})};
  EXPECT_EQ(decode_payload<Baseline>(encode_payload(b)).value(), b);

  Report r;
  r.baseline = std::string(example_identity);
  r.audited_root = StoredPath::of_texts({"data"});
  r.source = example_source();
  r.current_source = odd_source();
  r.source_mismatch = true;
  r.started_at = {1, 2};
  r.finished_at = {3, 4};
  r.incomplete = false;
  // The largest value needs the widest integer form, a marker with eight bytes behind it.
  r.read_bytes = UINT64_MAX;
  r.issues = b.issues;
  r.records = {full_record(), sample_record(0)};
  EXPECT_EQ(decode_payload<Report>(encode_payload(r)).value(), r);

  VerificationState s = fresh_verification_state(std::string(example_identity), odd_source(), 3);
  // Only the middle item is filled, with all four optionals present. The empty neighbours on both
  // sides would come out wrong if the reader took one byte too many or too few.
  s.items[1] = {ContentTime{1, 0}, ContentTime{2, 0}, VerificationStatus::Excluded, example_observation()};
  s.cycle = 7;
  s.pending = {2, 0};
  EXPECT_EQ(decode_payload<VerificationState>(encode_payload(s)).value(), s);

  // A record is also a document of its own, encoded without a report around it.
  EXPECT_EQ(decode_payload<VerificationRecord>(encode_payload(full_record())).value(), full_record());

  // The second baseline text is no identity at all and still reads back: the codec checks the
  // layout, not the meaning. Its root path is the two bytes 2F FF, which must not be treated as
  // UTF-8.
  std::vector<RootAttachment> list = {{"/data/x", std::string(example_identity), true, odd_source()},
                                      {std::string("/\xff", 2), "not checked here", false, std::nullopt}};
  EXPECT_EQ(decode_payload<std::vector<RootAttachment>>(encode_payload(list)).value(), list);

  // The size functions are checked again on these values, because the example baseline alone would
  // not reach nested rules, issues or a full state.
  for (const auto& [name, size, bytes] : {std::tuple{"baseline", encoded_payload_size(b), encode_payload(b).size()},
                                         std::tuple{"report", encoded_payload_size(r), encode_payload(r).size()},
                                         std::tuple{"state", encoded_payload_size(s), encode_payload(s).size()}})
    EXPECT_EQ(size, bytes) << name;
}

TEST(IntegrityRecords, SmallEncodingsHaveTheirBytes) {
  // A list is its count followed by its items, so an empty one is the single byte 00.
  EXPECT_EQ(hex_of(encode_payload(std::vector<RootAttachment>{})), "00");
  std::vector<RootAttachment> one = {{"/r", "b", false, std::nullopt}};
  // One item; then "/r" with its length 02; then "b" with its length 01; then the false flag; then
  // 00 for the absent source.
  EXPECT_EQ(hex_of(encode_payload(one)), "01" "022f72" "0162" "00" "00");
  // 250 (FA) is the last count that fits in one byte, because the values above it serve as
  // markers.
  std::vector<RootAttachment> many(250, one[0]);
  EXPECT_EQ(hex_of(encode_payload(many)).substr(0, 2), "fa");
  many.push_back(one[0]);
  // 251 is the first count to need the marker FB and two bytes, low byte first, so the list starts
  // FB FB 00. The first FB is the marker, the second the value.
  EXPECT_EQ(hex_of(encode_payload(many)).substr(0, 6), "fbfb00");

  // An empty source still takes four bytes: two empty ids, an empty path and the default scheme 1.
  // An untouched item is four 00 tags. The Excluded item is 00 00, then 01 06 for the present
  // status, then 00. The last two zeros are the cycle and the empty pending list.
  VerificationState s = fresh_verification_state("b", {}, 2);
  s.items[1].last_status = VerificationStatus::Excluded;
  // baseline "b", empty source, two items: nothing recorded, then only Excluded.
  EXPECT_EQ(hex_of(encode_payload(s)), "0162" "00" "00" "00" "01" "02" "00000000" "00000106" "00" "00" "00");
  // A bare text can be a document too: the length 64 as hex 40, then the characters.
  EXPECT_EQ(hex_of(encode_payload(std::string(64, 'a'))), "40" + hex_of(bytes_of(std::string(64, 'a'))));
}

// Damage has to end in an error with a fixed text. The three groups are input that ends early,
// input that is left over, and single bytes holding a value the format does not know.
TEST(IntegrityRecords, CutOrDamagedPayloadsFailToDecode) {
  Report r;
  r.baseline = std::string(example_identity);
  std::vector<uint8_t> payload = encode_payload(r);
  // Cut after source_mismatch (field 6): started_at is missing.
  // version, baseline, empty audited root, empty source, no current source, the flag.
  const size_t through_field_6 = 1 + 65 + 1 + 4 + 1 + 1;
  // The sum is 73 bytes, where the 65 is the length byte and 64 hex characters. The cut lies
  // exactly between two fields, so what has been read is whole and only the next field is missing.
  // A missing tail is not filled with defaults.
  std::vector<uint8_t> cut(payload.begin(), payload.begin() + through_field_6);
  auto decoded = decode_payload<Report>(cut);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().display(), "io error: failed to fill whole buffer");

  // One byte too many is refused as well, so a payload has to be used up to its end. Appending
  // fields would make documents unreadable to this decoder.
  std::vector<uint8_t> extra = payload;
  extra.push_back(0);
  EXPECT_EQ(decode_payload<Report>(extra).error().display(), "Slice had bytes remaining after deserialization");

  Baseline b = example_baseline();
  std::vector<uint8_t> bytes = encode_payload(b);
  // Added up field by field this is offset 96: version, created_at, the method with its length,
  // the two ids, root with scheme, the directory flag, the entry count, the 9 bytes of the stream
  // "a.txt" and the presence tag.
  const size_t kind = 1 + 6 + 51 + 18 + 8 + 1 + 1 + 9 + 1;  // the entry's evidence kind byte
  // Stops the test if the sum no longer matches the layout; otherwise the lines below would damage
  // some unrelated byte.
  ASSERT_EQ(bytes[kind - 1], 1) << "presence tag";
  // Blake3 is variant 0 and the only one, so 1 is already out of range.
  bytes[kind] = 1;
  EXPECT_EQ(decode_payload<Baseline>(bytes).error().display(),
            "invalid value: integer `1`, expected variant index 0 <= i < 1");
  // The kind is put back first, since the reader would stop at it and not reach the freshness
  // byte. That one lies 55 bytes further on: kind 1, digest 32, size 1, and three times of 7 bytes
  // each (tag, five for the seconds, one for the nanoseconds), so at 151.
  bytes[kind] = 0;
  bytes[kind + 1 + 32 + 1 + 7 + 7 + 7] = 2;  // freshness
  EXPECT_EQ(decode_payload<Baseline>(bytes).error().display(),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // Encoded anew to drop the damage above.
  bytes = encode_payload(b);
  // A presence tag is 0 or 1. Any other value has its own message, unlike a bad variant index.
  bytes[kind - 1] = 2;
  EXPECT_EQ(decode_payload<Baseline>(bytes).error().display(), "tag for enum is not valid, found 2");
}

TEST(IntegrityRecords, ADeclaredLengthOfFourGibibytesOnAShortPayloadIsEndOfInput) {
  // A text document declaring 2^32-1 bytes with two behind it.
  auto decoded = decode_payload<std::string>(from_hex("fcffffffff6162"));
  // A declared length has to be measured against the bytes that are really there. The outcome is
  // the same ordinary end-of-input error that a cut payload gives.
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().display(), "io error: failed to fill whole buffer");
  // A baseline whose entry count says 2^32-1.
  std::vector<uint8_t> bytes = encode_payload(example_baseline());
  // Offset 85, the sum above without the parts from the count onward.
  const size_t count = 1 + 6 + 51 + 18 + 8 + 1;
  ASSERT_EQ(bytes[count], 1);
  // The one-byte count 01 becomes the marker FC with four FF bytes inserted behind it, which moves
  // the rest along unchanged. The real entry still decodes. The three zero bytes of the closing
  // lists are then taken for the start of a second entry, and the input ends inside it.
  bytes[count] = 0xFC;
  bytes.insert(bytes.begin() + static_cast<long>(count) + 1, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(decode_payload<Baseline>(bytes).error().display(), "io error: failed to fill whole buffer");
}

// Entry lists longer than one reservation covers are read in two passes,
// and digests gather their fields into blocks: a long baseline must read
// back, fail and hash exactly as a short one does.
TEST(IntegrityRecords, LongBaselinesReadBackFailAndHashLikeShortOnes) {
  Baseline b = example_baseline();
  // A copy, not a reference, because push_back moves the vector's storage as it grows.
  const BaselineEntry first = b.entries[0];
  for (int i = 0; i < 5000; ++i) {
    BaselineEntry e = first;
    // Each name occurs once, which the validation further down relies on. With the first entry
    // that makes 5001 streams.
    e.stream = StreamPath::file(StoredPath::of_texts({"f", "file-" + std::to_string(i)}));
    // Entries without a native source are shorter, so their lengths vary along the list and an
    // offset cannot be had by multiplying.
    if (i % 7 == 0) e.native_source.reset();
    b.entries.push_back(std::move(e));
  }
  const std::vector<uint8_t> payload = encode_payload(b);
  // Encoding the same baseline without entries gives the length of everything around them. Its
  // last four bytes are the zero count and the three empty lists, so the count starts four bytes
  // before its end.
  Baseline no_entries = b;
  no_entries.entries.clear();
  // The count follows the fields before it; the three empty lists after
  // the entries end the payload.
  const size_t count = encode_payload(no_entries).size() - 4;
  // Above 250 the count takes the marker FB and two bytes. 5001 is 0x1389, stored as 89 13, and
  // the check puts it together again from the low byte up.
  ASSERT_EQ(payload[count], 0xFB);
  ASSERT_EQ(payload[count + 1] | payload[count + 2] << 8, 5001);
  // The last entry ends with its note tag and the three list bytes follow, hence four from the
  // end. The zero confirms that the entry has no note.
  const size_t last_note_tag = payload.size() - 4;
  ASSERT_EQ(payload[last_note_tag], 0);

  struct Case {
    std::string name;
    std::function<void(std::vector<uint8_t>&)> change;
    std::string error;  // empty: reads back equal
  };
  // Adding one to the low count byte turns 89 into 8A without a carry, so 5002 entries are
  // promised. The closing zeros are then read as the start of an entry that never finishes. The
  // other changes touch only the tail, so about 5000 entries are decoded before the error appears,
  // well past the first reservation.
  const std::vector<Case> cases = {
      {"as written", [](std::vector<uint8_t>&) {}, ""},
      {"one entry more counted than present", [&](std::vector<uint8_t>& p) { p[count + 1] += 1; },
       "io error: failed to fill whole buffer"},
      {"the last entry damaged", [&](std::vector<uint8_t>& p) { p[last_note_tag] = 2; },
       "tag for enum is not valid, found 2"},
      {"cut inside the last entry", [&](std::vector<uint8_t>& p) { p.resize(last_note_tag); },
       "io error: failed to fill whole buffer"},
      {"a byte left over", [](std::vector<uint8_t>& p) { p.push_back(0); },
       "Slice had bytes remaining after deserialization"},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the changes do not add up.
    std::vector<uint8_t> bytes = payload;
    c.change(bytes);
    auto decoded = decode_payload<Baseline>(bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().display();
      EXPECT_TRUE(*decoded == b) << c.name;
    } else {
      // If the damaged bytes were accepted, the word "decoded" takes the place of the message. The
      // comparison then fails with the case name, and error() is not asked of a result that has
      // none.
      EXPECT_EQ(decoded ? std::string("decoded") : decoded.error().display(), c.error) << c.name;
    }
  }

  // The digest of the value must equal the digest of its encoded bytes, whatever the block borders
  // cut through.
  EXPECT_EQ(payload_digest(b), blake3_digest(payload));
  EXPECT_TRUE(validate_baseline(b));
  // Position 4000 holds "file-3999", a thousand entries before the end, so the duplicate is found
  // at a distance and not only between neighbours.
  b.entries.push_back(b.entries[4000]);
  EXPECT_EQ(validate_baseline(b).error().display(), "Duplicate baseline stream");
  // A text longer than the digest's block goes to the hasher in one piece.
  const std::string text(40000, 'x');
  // The hash covers the length prefix too, here the marker FB and two bytes for 40000, and not
  // just the characters.
  EXPECT_EQ(payload_digest(text), blake3_digest(encode_payload(text)));
}

// ---- validation ----

TEST(IntegrityRecords, BaselineValidationReportsTheFirstFailureInOrder) {
  // Each case changes a fresh example baseline, and the message is what gets compared. Several
  // faults share one message, so the case name is what tells them apart.
  struct Case {
    std::string name;
    std::function<void(Baseline&)> change;
    std::string error;  // empty: valid
  };
  // A bare entry with no evidence, source or note, so the stream is the only thing that can be at
  // fault.
  auto entry = [](StreamPath s) { return BaselineEntry{std::move(s), std::nullopt, std::nullopt, false, std::nullopt}; };
  const std::vector<Case> cases = {
      {"the example", [](Baseline&) {}, ""},
      {"version 2", [](Baseline& b) { b.version = 2; }, "Unsupported integrity baseline version"},
      {"created_at nanos", [](Baseline& b) {
         // 1000000000 is the first refused value, a whole second. The repeated entry is a second
         // fault further on; the time is reported because created_at is looked at before the
         // entries.
         b.created_at.nanos = 1000000000;
         b.entries.push_back(b.entries[0]);
       }, "Invalid integrity timestamp"},
      {"no volume id", [](Baseline& b) { b.source.volume_id.clear(); }, "Baseline has no source identity"},
      {"no object id", [](Baseline& b) { b.source.object_id.clear(); }, "Baseline has no source identity"},
      {"root component ..", [](Baseline& b) { b.source.root = StoredPath::of_texts({".."}); },
       "Invalid baseline path component"},
      {"entry component empty", [&](Baseline& b) { b.entries.push_back(entry(StreamPath::file(StoredPath::of_texts({""})))); },
       "Invalid baseline path component"},
      {"member archive component", [&](Baseline& b) { b.entries.push_back(entry(StreamPath::member(StoredPath::of_texts({"a/b"}), 0, "m"))); },
       "Invalid baseline path component"},
      {"duplicate file", [](Baseline& b) { b.entries.push_back(b.entries[0]); }, "Duplicate baseline stream"},
      {"duplicate member", [&](Baseline& b) {
         // Two members are the same stream when archive path, index and name all agree.
         b.entries.push_back(entry(StreamPath::member(StoredPath::of_texts({"x.zip"}), 1, "m")));
         b.entries.push_back(entry(StreamPath::member(StoredPath::of_texts({"x.zip"}), 1, "m")));
       }, "Duplicate baseline stream"},
      {"members differing in index", [&](Baseline& b) {
         // Only the index differs, 1 against 2, so members that share a name inside one archive
         // can both be listed.
         b.entries.push_back(entry(StreamPath::member(StoredPath::of_texts({"x.zip"}), 1, "m")));
         b.entries.push_back(entry(StreamPath::member(StoredPath::of_texts({"x.zip"}), 2, "m")));
       }, ""},
      {"Text and Unix of one name differ", [&](Baseline& b) {
         // The example already lists "a.txt" as Text. The flavour belongs to the component's
         // identity, so the same bytes as a Unix name count as another stream.
         b.entries.push_back(entry(StreamPath::file({{StoredPathComponent::unix_bytes("a.txt")}})));
       }, ""},
      {"empty path in a folder baseline", [&](Baseline& b) { b.entries.push_back(entry(StreamPath::file({}))); },
       "Directory baseline contains an empty stream path"},
      {"empty path in an archive baseline", [&](Baseline& b) {
         // An empty path is allowed only while directory is false; the case before this one leaves
         // it true and is refused.
         b.directory = false;
         b.entries.push_back(entry(StreamPath::file({})));
       }, ""},
      {"excluded with contents", [](Baseline& b) { b.entries[0].excluded = true; }, "Excluded entry has accepted contents"},
      {"excluded with a note", [](Baseline& b) {
         // What an excluded entry may not have is expected evidence. A note is fine, and the
         // native source, still set from the example, is not objected to.
         b.entries[0].excluded = true;
         b.entries[0].expected.reset();
         b.entries[0].note = "Application-generated state";
       }, ""},
      {"expected observed_at nanos", [](Baseline& b) { b.entries[0].expected->observed_at->nanos = 1000000000; },
       "Invalid integrity timestamp"},
      {"expected mtime nanos", [](Baseline& b) { b.entries[0].expected->stamp.mtime->nanos = 1000000000; },
       "Invalid integrity timestamp"},
      {"native source times are not checked", [](Baseline& b) { b.entries[0].native_source->stamp.mtime->nanos = 2000000000; }, ""},
      {"entry order: path before duplicate", [&](Baseline& b) {
         // The entry with "." comes first and the repeated one after it, so its error is the one
         // reported.
         b.entries.push_back(entry(StreamPath::file(StoredPath::of_texts({"."}))));
         b.entries.push_back(b.entries[0]);
       }, "Invalid baseline path component"},
      {"expanded archive", [](Baseline& b) { b.expanded_archives = {StoredPath::of_texts({"."})}; },
       "Invalid baseline path component"},
      {"issue path", [](Baseline& b) { b.issues = {{StoredPath::of_texts({"a\\b"}), "x"}}; },
       "Invalid baseline path component"},
      {"hash rule name empty", [](Baseline& b) { b.hash_rules = {{{"a", ""}, HashingRule::Include, false, true, std::nullopt}}; },
       "Invalid baseline path component"},
      {"hash rule name ..", [](Baseline& b) { b.hash_rules = {{{".."}, HashingRule::Include, false, true, std::nullopt}}; },
       "Invalid baseline path component"},
      {"member location is not checked", [](Baseline& b) {
         // The rule's own name is checked but the member location is not, so ".." and an empty
         // name pass there. Code that uses a location cannot count on validation having looked at
         // it.
         b.hash_rules = {{{"a"}, HashingRule::Exclude, false, false, RuleMemberLocation{{".."}, 0, ""}}};
       }, ""},
  };
  for (const Case& c : cases) {
    Baseline b = example_baseline();
    c.change(b);
    auto valid = validate_baseline(b);
    if (c.error.empty())
      EXPECT_TRUE(valid) << c.name << ": " << valid.error().display();
    else
      EXPECT_EQ(valid ? std::string("valid") : valid.error().display(), c.error) << c.name;
  }
}

// Each record is judged twice, alone and as the second record of a report, and both must give the
// same message. Only the status Match demands evidence that agrees; the others may hold none.
TEST(IntegrityRecords, RecordAndReportValidation) {
  struct Case {
    std::string name;
    std::function<void(VerificationRecord&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a Changed record", [](VerificationRecord&) {}, ""},
      {"Match with the same content", [](VerificationRecord& r) {
         // The sample is a Changed record whose digests differ. Copying the expected digest makes
         // the contents equal, since both sizes are 3 already.
         r.status = VerificationStatus::Match;
         r.observed->digest = r.expected->digest;
       }, ""},
      {"Match with other digests", [](VerificationRecord& r) { r.status = VerificationStatus::Match; },
       "Invalid successful verification record"},
      {"Match with other sizes", [](VerificationRecord& r) {
         // Size 4 against 3 with equal digests: a Match needs both to agree, not the digest alone.
         r.status = VerificationStatus::Match;
         r.observed->digest = r.expected->digest;
         r.observed->stamp.logical_size = 4;
       }, "Invalid successful verification record"},
      {"Match without observed", [](VerificationRecord& r) {
         r.status = VerificationStatus::Match;
         r.observed.reset();
       }, "Invalid successful verification record"},
      {"Missing with neither observation", [](VerificationRecord& r) {
         // Absent evidence is an error only where the status claims success.
         r.status = VerificationStatus::Missing;
         r.expected.reset();
         r.observed.reset();
       }, ""},
      {"stream path", [](VerificationRecord& r) { r.stream = StreamPath::file(StoredPath::of_texts({"a", ".."})); },
       "Invalid baseline path component"},
      {"verified_at before evidence", [](VerificationRecord& r) {
         r.verified_at.nanos = 1000000000;
         r.stream = StreamPath::file(StoredPath::of_texts({"ok"}));
       }, "Invalid integrity timestamp"},
      {"observed change time", [](VerificationRecord& r) { r.observed->stamp.change_time->nanos = 1000000000; },
       "Invalid integrity timestamp"},
  };
  for (const Case& c : cases) {
    VerificationRecord r = sample_record(0);
    c.change(r);
    auto valid = validate_verification_record(r);
    EXPECT_EQ(valid ? std::string() : valid.error().display(), c.error) << c.name;

    Report report;
    report.baseline = std::string(example_identity);
    // A valid record stands in front, so the message has to come from going through the list and
    // not from its first element.
    report.records = {sample_record(1), r};
    auto whole = validate_report(report);
    EXPECT_EQ(whole ? std::string() : whole.error().display(), c.error) << "inside a report: " << c.name;
  }
}

TEST(IntegrityRecords, ReportValidationChecksItsOwnFields) {
  struct Case {
    std::string name;
    std::function<void(Report&)> change;
    std::string error;
  };
  // Version and identity share one check and one message, so a caller cannot tell from the text
  // which of them was wrong.
  const std::string bad_identity = "Invalid audit report version or baseline identity";
  const std::vector<Case> cases = {
      {"no records, no issues", [](Report&) {}, ""},
      {"upper-case identity", [](Report& r) {
         // Upper-case hex is accepted here as in the derivation. Validation looks at length and
         // digits only and leaves the text as it is.
         for (char& c : r.baseline) c = static_cast<char>(std::toupper(c));
       }, ""},
      {"63 characters", [](Report& r) { r.baseline.pop_back(); }, bad_identity},
      {"a g", [](Report& r) { r.baseline[5] = 'g'; }, bad_identity},
      {"version 2", [](Report& r) { r.version = 2; }, bad_identity},
      {"audited root", [](Report& r) { r.audited_root = StoredPath::of_texts({""}); }, "Invalid baseline path component"},
      {"finished_at", [](Report& r) { r.finished_at.nanos = 1000000000; }, "Invalid integrity timestamp"},
      {"issue path", [](Report& r) { r.issues = {{StoredPath::of_texts({"."}), "m"}}; }, "Invalid baseline path component"},
      {"sources and flags are not checked", [](Report& r) {
         // In fact no case here sets a source, so the valid ones all pass with an empty one. A
         // baseline, by contrast, must have both ids.
         r.source = {};
         r.read_bytes = 5;
         r.incomplete = false;
       }, ""},
  };
  for (const Case& c : cases) {
    Report r;
    r.baseline = std::string(example_identity);
    c.change(r);
    auto valid = validate_report(r);
    EXPECT_EQ(valid ? std::string() : valid.error().display(), c.error) << c.name;
  }
}

// A state carries no entry count of its own, so the caller passes the baseline's identity and its
// number of entries, here 3. Pending values are indexes into those entries: 0 to 2, in any order,
// each at most once.
TEST(IntegrityRecords, StateValidationAgainstItsBaseline) {
  struct Case {
    std::string name;
    std::function<void(VerificationState&)> change;
    std::string error;
  };
  // The example identity starts with 4, so putting 5 there leaves well-formed hex that names
  // another baseline. A wrong number of items gives the same message. Pending 3 equals the entry
  // count and is therefore the first index out of range.
  const std::vector<Case> cases = {
      {"fresh", [](VerificationState&) {}, ""},
      {"a full cycle pending", [](VerificationState& s) { s.pending = {2, 1, 0}; }, ""},
      {"other baseline", [](VerificationState& s) { s.baseline[0] = '5'; }, "Verification state belongs to another baseline"},
      {"one item more", [](VerificationState& s) { s.items.emplace_back(); }, "Verification state belongs to another baseline"},
      {"one item short", [](VerificationState& s) { s.items.pop_back(); }, "Verification state belongs to another baseline"},
      {"pending the entry count", [](VerificationState& s) { s.pending = {3}; }, "Invalid pending verification scope"},
      {"pending twice", [](VerificationState& s) { s.pending = {1, 0, 1}; }, "Invalid pending verification scope"},
      {"changed evidence time", [](VerificationState& s) {
         // The evidence is valid apart from its time and sits in the last item, so the check has
         // to reach the end of the list.
         s.items[2].changed_evidence = example_observation();
         s.items[2].changed_evidence->observed_at->nanos = 1000000000;
       }, "Invalid integrity timestamp"},
      {"last checked", [](VerificationState& s) { s.items[0].last_checked = ContentTime{0, 1000000000}; },
       "Invalid integrity timestamp"},
      {"source and cycle are not checked", [](VerificationState& s) {
         // The largest cycle passes, and so does an empty source: neither is compared with the
         // baseline.
         s.source = {};
         s.cycle = UINT64_MAX;
       }, ""},
  };
  for (const Case& c : cases) {
    VerificationState s = fresh_verification_state(std::string(example_identity), example_source(), 3);
    c.change(s);
    auto valid = validate_verification_state(s, example_identity, 3);
    EXPECT_EQ(valid ? std::string() : valid.error().display(), c.error) << c.name;
  }
}

// Follows one item through Changed, Match, Changed, Unavailable and Match. The steps build on each
// other, so their order matters: each one checks what the earlier record left behind.
TEST(IntegrityRecords, ApplyingRecordsToTheState) {
  std::vector<EntryVerification> items(2);
  const ContentObservation changed = sample_record(0).observed.value();
  VerificationRecord r = sample_record(0);  // Changed
  apply_record_to_state(items, 1, r);
  EXPECT_EQ(items[1].changed_evidence, changed);
  EXPECT_EQ(items[1].last_status, VerificationStatus::Changed);
  EXPECT_EQ(items[1].last_checked, r.verified_at);
  // A check that found a change sets last_checked and last_status, but it is no success.
  EXPECT_FALSE(items[1].last_success);
  EXPECT_EQ(items[0], EntryVerification{}) << "other items stay";

  VerificationRecord match = sample_record(0);
  match.status = VerificationStatus::Match;
  // A Match needs evidence equal to the expected one, so the sample's differing observation is
  // replaced.
  match.observed = example_observation();
  apply_record_to_state(items, 1, match);
  EXPECT_EQ(items[1].last_success, example_observation().observed_at);
  EXPECT_FALSE(items[1].changed_evidence) << "a Match clears it";

  // The Match has just cleared the changed evidence. It is put back so that the next step has
  // something to keep.
  apply_record_to_state(items, 1, r);
  // A default record already has the status Unavailable, as the check of last_status below
  // confirms, so only the stream and the time are filled in.
  VerificationRecord unavailable;
  unavailable.stream = r.stream;
  unavailable.verified_at = {1700000200, 0};
  apply_record_to_state(items, 1, unavailable);
  EXPECT_EQ(items[1].changed_evidence, changed) << "Unavailable keeps it";
  EXPECT_EQ(items[1].last_success, example_observation().observed_at);
  EXPECT_EQ(items[1].last_status, VerificationStatus::Unavailable);
  EXPECT_EQ(items[1].last_checked, (ContentTime{1700000200, 0}));

  // last_success comes from the evidence's observed_at and not from verified_at, which is still
  // set here. Without that time the earlier success is overwritten with nothing.
  match.observed->observed_at.reset();
  apply_record_to_state(items, 1, match);
  EXPECT_FALSE(items[1].last_success) << "a Match without a time leaves none";

  // With two items, index 2 is the first one outside. The process is expected to end with this
  // message instead of returning an error. The call runs in a child process, so items is unchanged
  // here.
  EXPECT_DEATH(apply_record_to_state(items, 2, r), "outside the state's items");
}

// Streams serve as keys in both a map and a set, so they are compared by content. The listing
// comparison then asks only whether the same things are listed, not whether their contents agree.
TEST(IntegrityRecords, StreamMapsAndListingComparison) {
  std::vector<BaselineEntry> entries(3);
  entries[0].stream = StreamPath::file(StoredPath::of_texts({"a"}));
  entries[1].stream = StreamPath::member(StoredPath::of_texts({"z.zip"}), 0, "m");
  // Repeats the first stream to show what duplicates do: three entries give two keys.
  entries[2].stream = entries[0].stream;
  // The second argument is added to each position, so entry 1 maps to 11 and the repeated stream
  // to 12 instead of 10. Callers get positions in a longer list whose part starts at 10.
  auto index = entry_index_by_stream(entries, 10);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at(entries[0].stream), 12u) << "the later position wins";
  EXPECT_EQ(index.at(entries[1].stream), 11u);
  EXPECT_EQ(stream_set(entries).size(), 2u);
  EXPECT_TRUE(stream_set(entries).contains(StreamPath::member(StoredPath::of_texts({"z.zip"}), 0, "m")));
  // Only the index differs from the stored member, which is enough to make it another stream.
  EXPECT_FALSE(stream_set(entries).contains(StreamPath::member(StoredPath::of_texts({"z.zip"}), 1, "m")));

  std::vector<BaselineEntry> fresh = entries;
  fresh[1].expected = example_observation();
  fresh[1].native_source = NativeSource{};
  EXPECT_EQ(first_listing_difference(entries, fresh), std::nullopt) << "evidence is not compared";
  // The note is compared, unlike the evidence and native source just set on the same entry, and
  // the result is that entry's position.
  fresh[1].note = "Source contents are unavailable";
  EXPECT_EQ(first_listing_difference(entries, fresh), 1u);
  fresh = entries;
  fresh[2].excluded = true;
  EXPECT_EQ(first_listing_difference(entries, fresh), 2u);
  // The shorter list agrees for its two entries, so the difference is reported at 2, the first
  // position only one of the lists has.
  fresh.pop_back();
  EXPECT_EQ(first_listing_difference(entries, fresh), 2u);

  // The intent takes the listing as it is given, the repeated stream included, and fills in the
  // version and the method itself. Its method is the intent one.
  Baseline intent = creation_intent({5, 6}, example_source(), false, entries, {{{}, "Enumeration interrupted"}}, {}, {});
  EXPECT_EQ(intent.version, 1u);
  EXPECT_EQ(intent.method, baseline_method_intent);
  EXPECT_FALSE(intent.directory);
  EXPECT_EQ(intent.entries, entries);
  EXPECT_EQ(intent.issues.size(), 1u);
}

}  // namespace
}  // namespace qv
