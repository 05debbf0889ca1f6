// The byte rules of integrity payloads: what each value encodes to, and
// every refusal of the decoder with its text.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/payload_decoder.hpp"
#include "fssnap/content/integrity/payload_encoder.hpp"
#include "integrity_fixture.hpp"

namespace qv {
namespace {

using integrity_test::from_hex;
using integrity_test::hex_of;

// The expected bytes are written out by hand rather than produced by a decoder, so a change made
// to both sides at once is still noticed.
TEST(PayloadEncoding, ValuesEncodeToTheirBytes) {
  struct Case {
    std::string name;
    std::string hex;
    std::function<void(PayloadEncoder<PayloadBufferSink>&)> write;
  };
  using E = PayloadEncoder<PayloadBufferSink>;
  // Values up to 250 take one byte. Above that a marker gives the width: fb for two bytes, fc for
  // four and fd for eight, low byte first, so 251 becomes fb fb 00. Signed values are mapped
  // first, n to 2n from zero up and to -2n-1 below, so -2 becomes 3. A time is signed seconds,
  // then nanoseconds: -1 gives 01 and 500 gives fb f4 01.
  const std::vector<Case> cases = {
      {"varint 0", "00", [](E& e) { e.varint(0); }},
      {"varint 250", "fa", [](E& e) { e.varint(250); }},
      {"varint 251", "fbfb00", [](E& e) { e.varint(251); }},
      {"varint 65535", "fbffff", [](E& e) { e.varint(65535); }},
      {"varint 65536", "fc00000100", [](E& e) { e.varint(65536); }},
      {"varint 2^32-1", "fcffffffff", [](E& e) { e.varint(4294967295u); }},
      {"varint 2^32", "fd0000000001000000", [](E& e) { e.varint(4294967296u); }},
      {"zigzag 0 -1 1 -2 2", "0001020304",
       [](E& e) {
         for (int64_t n : {0, -1, 1, -2, 2}) e.signed_varint(n);
       }},
      {"zigzag extremes", "fdfeffffffffffffff" "fdffffffffffffffff",
       [](E& e) {
         // The extremes map to 2^64-2 and 2^64-1, the top of the unsigned range, so the mapping
         // must not overflow on the way.
         e.signed_varint(INT64_MAX);
         e.signed_varint(INT64_MIN);
       }},
      {"time -1 s 500 ns", "01fbf401", [](E& e) { e.time(ContentTime{-1, 500}); }},
      {"text abc", "03616263", [](E& e) { e.bytes("abc"); }},
      {"empty text", "00", [](E& e) { e.bytes(""); }},
      {"absent, present, booleans", "00010001", [](E& e) {
         e.tag(false);
         e.tag(true);
         e.boolean(false);
         e.boolean(true);
       }},
  };
  for (const Case& c : cases) {
    // The sink writes into this vector, so each case needs an empty one of its own.
    std::vector<uint8_t> out;
    PayloadBufferSink sink{out};
    E encoder(sink);
    c.write(encoder);
    EXPECT_EQ(hex_of(out), c.hex) << c.name;
  }
}

TEST(PayloadEncoding, DecodingReadsBackWhatWasWritten) {
  std::vector<uint8_t> out;
  PayloadBufferSink sink{out};
  PayloadEncoder e(sink);
  // The values lie on both sides of each change of width.
  const uint64_t values[] = {0, 250, 251, 65535, 65536, 4294967295u, 4294967296u, UINT64_MAX};
  for (uint64_t v : values) e.varint(v);
  for (int64_t n : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) e.signed_varint(n);
  // The length counts bytes, not characters: this text has four characters and a length of five.
  e.bytes("caf\xC3\xA9");
  e.time(ContentTime{-2, 999999999});

  // The payload carries no type marks, so the reads must follow the order of the writes exactly.
  PayloadDecoder d(out);
  for (uint64_t v : values) EXPECT_EQ(d.varint(), v);
  for (int64_t n : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) EXPECT_EQ(d.signed_varint(), n);
  EXPECT_EQ(d.text(), "caf\xC3\xA9");
  EXPECT_EQ(d.time(), (ContentTime{-2, 999999999}));
  EXPECT_TRUE(d.finish());
}

// The encoder would write 05 for each of these. The decoder judges the value and not its width, so
// even u16 accepts an eight-byte form as long as the number fits.
TEST(PayloadEncoding, LongerVarintFormsAreAccepted) {
  // 5 written as 3, 5 and 9 bytes.
  const std::vector<uint8_t> bytes = from_hex("fb0500" "fc05000000" "fd0500000000000000");
  PayloadDecoder d(bytes);
  EXPECT_EQ(d.varint(), 5u);
  EXPECT_EQ(d.u32(), 5u);
  EXPECT_EQ(d.u16(), 5u);
  EXPECT_TRUE(d.finish());
}

// The read calls return no error themselves; the decoder keeps it until finish() hands it out. The
// texts are compared whole, so rewording one breaks this test.
TEST(PayloadEncoding, DecodingRefusesWithFixedTexts) {
  struct Case {
    std::string name;
    std::string hex;
    std::function<void(PayloadDecoder&)> read;
    std::string error;
  };
  const std::string eof = "io error: failed to fill whole buffer";
  // The argument of variant is the number of choices, so 7 allows indexes 0 to 6. An index is read
  // as u32 first, and 2^32 therefore fails on its width. In the text cases e2 opens a three-byte
  // sequence: when input ends after e2 82 it is incomplete, but a following 41 makes those two
  // bytes invalid.
  const std::vector<Case> cases = {
      {"empty input", "", [](PayloadDecoder& d) { d.varint(); }, eof},
      {"cut varint", "fc0102", [](PayloadDecoder& d) { d.varint(); }, eof},
      {"u128 marker", "fe", [](PayloadDecoder& d) { d.varint(); },
       "Invalid value (u128 range): you may have a version or configuration disagreement?"},
      {"reserved byte", "ff", [](PayloadDecoder& d) { d.varint(); },
       "Byte 255 is reserved as an extension point and should not encode anything"},
      {"u32 overflow", "fd0000000001000000", [](PayloadDecoder& d) { d.u32(); },
       "Invalid u32 4294967296: you may have a version disagreement?"},
      {"u16 overflow", "fc00000100", [](PayloadDecoder& d) { d.u16(); },
       "Invalid u16 65536: you may have a version disagreement?"},
      {"variant out of range", "07", [](PayloadDecoder& d) { d.variant(7); },
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {"variant of one", "01", [](PayloadDecoder& d) { d.variant(1); },
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {"variant index beyond u32", "fd0000000001000000", [](PayloadDecoder& d) { d.variant(2); },
       "Invalid u32 4294967296: you may have a version disagreement?"},
      {"option tag 2", "02", [](PayloadDecoder& d) { d.tag(); }, "tag for enum is not valid, found 2"},
      {"boolean 2", "02", [](PayloadDecoder& d) { d.boolean(); },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"invalid utf-8", "03" "61ff62", [](PayloadDecoder& d) { d.text(); },
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"cut utf-8", "03" "61e282", [](PayloadDecoder& d) { d.text(); },
       "string is not valid utf8: incomplete utf-8 byte sequence from index 1"},
      {"broken utf-8", "04" "e2824161", [](PayloadDecoder& d) { d.text(); },
       "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 0"},
      {"length beyond input", "fcffffffff" "6162", [](PayloadDecoder& d) { d.bytes(); }, eof},
      {"fixed array cut", "0102", [](PayloadDecoder& d) {
         // A fixed array has no length in front, so the decoder wants 32 bytes at once and finds
         // two.
         uint8_t out[32];
         d.fixed(out);
       }, eof},
      {"left over", "0001", [](PayloadDecoder& d) { d.varint(); },
       "Slice had bytes remaining after deserialization"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = from_hex(c.hex);
    PayloadDecoder d(bytes);
    c.read(d);
    // An earlier failure takes precedence over unread bytes; only the "left over" case, where the
    // read itself succeeds, gets the message about remaining input.
    auto done = d.finish();
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().display(), c.error) << c.name;
  }
}

TEST(PayloadEncoding, TheFirstFailureSticks) {
  // 02 is no boolean. The next bytes announce a text of five and hold one, so reading on would
  // produce a different error and show that the first was lost.
  const std::vector<uint8_t> bytes = from_hex("02" "0561");
  PayloadDecoder d(bytes);
  EXPECT_FALSE(d.boolean());
  EXPECT_EQ(d.bytes(), "") << "nothing is read after a failure";
  // The refused byte itself is consumed; the position then stays put.
  EXPECT_EQ(d.position(), 1u);
  auto done = d.finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

// A count read from a payload is only a claim. Reserving it in full would take about 32 GiB here,
// at eight bytes an element, before a single element is read.
TEST(PayloadEncoding, AHugeCountReservesAtMostOneMebibyte) {
  std::vector<uint64_t> out;
  PayloadDecoder::reserve(out, 4294967295u);
  EXPECT_LE(out.capacity() * sizeof(uint64_t), size_t{1} << 20);
  // The cap must still leave a useful reservation; one mebibyte has room for 131072 of these
  // elements.
  EXPECT_GE(out.capacity(), 1000u);
  std::vector<uint64_t> small;
  PayloadDecoder::reserve(small, 3);
  // Small counts are reserved as given. The exact match relies on the standard library allocating
  // no more than asked, which the standard does not promise.
  EXPECT_EQ(small.capacity(), 3u);
}

}  // namespace
}  // namespace qv
