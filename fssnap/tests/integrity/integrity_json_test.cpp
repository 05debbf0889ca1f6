// The JSON form of every integrity document kind as the dump prints it:
// the exact bytes, with every optional both present and absent, every
// path component flavour, both stream kinds and texts that need escapes.

#include <gtest/gtest.h>

#include <string>

#include "content/integrity/integrity_json.hpp"
#include "fssnap/content/integrity/verification_state.hpp"
#include "integrity_fixture.hpp"

namespace qv {
namespace {

using namespace integrity_test;

// full_record() before its read finished: no fresh evidence, no note.
VerificationRecord unread_record() {
  // Both the report and the journal cases print this record, so its JSON appears twice with the
  // same bytes. Only three fields are touched: the cycle of 9, the expected evidence, the native
  // source and verified_at still come from full_record().
  VerificationRecord r = full_record();
  r.observed.reset();
  r.note.reset();
  r.status = VerificationStatus::Unavailable;
  return r;
}

// Values are chosen to differ from a default Report where they can: incomplete is false here and
// true in the empty report case, so a field the printer skipped or fixed would show in one of the
// two.
Report full_report() {
  Report r;
  r.baseline = std::string(example_identity);
  r.audited_root = StoredPath::of_texts({"home", "d\xC3\xA9j\xC3\xA0"});
  r.source = example_source();
  r.current_source = example_source();
  // Same volume, next object: 12346 is 0x303A, which little-endian hex prints as 3a30 followed by
  // zeros, against 3930 for 12345 in the recorded source. One digit pair therefore tells whether
  // the two sources were swapped.
  r.current_source->object_id = le64(12346);
  // Set by hand. Printing copies the flag and does not work it out from the two sources.
  r.source_mismatch = true;
  r.started_at = ContentTime{1700000100, 1};
  // 999999999 is the largest nanosecond part that validation accepts, and it must print with all
  // nine digits as a plain integer.
  r.finished_at = ContentTime{1700000300, 999999999};
  r.incomplete = false;
  // The largest 64-bit value, 2^64-1. A number that went through a double on its way out would end
  // in 616 instead of 615.
  r.read_bytes = 18446744073709551615ull;
  // The message holds a real tab character, while the raw string below holds a backslash and a t,
  // which is the escaped form.
  r.issues = {{StoredPath::of_texts({"gone"}), "Tab\there"}};
  // The pair covers both stream kinds and both states of the observed evidence: the first record
  // is a file with fresh evidence, the second an archive member without it. They print in list
  // order, although cycle 9 and cycle 3 would allow another.
  r.records = {sample_record(3), unread_record()};
  return r;
}

VerificationState full_state() {
  // Two items are created and only the second is filled below, so the first prints as four nulls
  // and shows the untouched form beside the recorded one.
  VerificationState s = fresh_verification_state(std::string(example_identity), example_source(), 2);
  s.items[1].last_success = ContentTime{1700000001, 0};
  s.items[1].last_checked = ContentTime{1700000100, 7};
  s.items[1].last_status = VerificationStatus::Changed;
  s.items[1].changed_evidence = sample_record(0).observed;
  s.cycle = 4;
  // Descending on purpose for the comparison: the output has to be [1,0], so a printer that sorted
  // the pending indexes would fail.
  s.pending = {1, 0};
  return s;
}

std::vector<RootAttachment> attachments() {
  // Root paths are byte strings, not text, and print as hex: "/data" becomes 2f64617461. The
  // second path has the byte FF, which is not valid UTF-8 and could not stand in a JSON string as
  // it is. The escape ends before the n, since n is not a hex digit. Between them the two
  // attachments show the current source present and absent.
  return {RootAttachment{"/data", std::string(example_identity), false, example_source()},
          RootAttachment{"/m\xFFnt", std::string(example_identity), true, std::nullopt}};
}

// Whole strings are compared, so key order, null for an absent optional and the lack of any spaces
// are all part of the contract. Changing the order of the printed fields breaks this test even if
// the JSON still means the same.
TEST(IntegrityJson, EveryDocumentKindPrintsItsFieldsInStoredOrder) {
  // The printed text is held by value, and all of it is produced while the array is built, before
  // the first comparison. A crash in one printer therefore stops the test before any case has been
  // compared.
  struct Case {
    std::string_view what;
    std::string json;
    std::string expected;
  };
  // Adjacent raw strings join into one text, and the joins fall wherever the line was full, even
  // inside an array such as [0,0]. In raw strings a backslash stands for itself, so JSON escapes
  // appear exactly as printed. Ids are hex of little-endian bytes: volume 2051 is 0x0803 and reads
  // 0308. Text components print as strings, Unix ones as hex and Windows ones as a list of 16-bit
  // units.
  const Case cases[] = {
      {"baseline", integrity_json::of(rich_baseline()),
       R"({"version":1,"created_at":[1700000000,5],)"
       R"("method":"quorvan2 fresh logical-data full reads; BLAKE3-256",)"
       R"("source":{"volume_id":"0308000000000000","object_id":"3930000000000000","root":[{"Text":"data"},)"
       R"({"Unix":"725cff"}],"scheme":1},"directory":true,)"
       R"("entries":[{"stream":{"File":{"path":[{"Text":"a.txt"}]}},"expected":{"kind":"Blake3",)"
       R"("digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000001,0],)"
       R"("freshness":"current"},"native_source":{"volume":2051,)"
       R"("file_id":"09030000000000000000000000000000","created":null,"stamp":{"logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0]}},"excluded":false,"note":null},)"
       R"({"stream":{"ArchiveMember":{"archive":[{"Text":"x.zip"}],"index":300,"name":"in/side.txt"}},)"
       R"("expected":{"kind":"Blake3",)"
       R"("digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":null,"observed_at":[1700000001,0],"freshness":"stale"},)"
       R"("native_source":null,"excluded":false,"note":null},{"stream":{"File":{"path":[{"Text":"d"},)"
       R"({"Windows":[99,928]}]}},"expected":null,"native_source":null,"excluded":true,)"
       R"("note":"Hashing policy or unsupported source"}],"issues":[{"path":[],)"
       R"("message":"Enumeration interrupted"},{"path":[{"Text":"gone"}],)"
       R"("message":"Source contents are unavailable"}],"hash_rules":[{"names":["a","b"],"rule":"Exclude",)"
       R"("collapsed":true,"folder":true,"member":null},{"names":["x.zip"],"rule":"Include",)"
       R"("collapsed":false,"folder":false,"member":{"archive_names":["x.zip"],"index":70000,)"
       R"("name":"in/side.txt"}}],"expanded_archives":[[{"Text":"x.zip"}]]})"},
      {"report", integrity_json::of(full_report()),
       R"({"version":1,"baseline":"4c103838b5ed712c6a14eb57979f1aba36373d361e287aa58410a9673311f54c",)"
       R"("audited_root":[{"Text":"home"},{"Text":"déjà"}],"source":{"volume_id":"0308000000000000",)"
       R"("object_id":"3930000000000000","root":[{"Text":"data"}],"scheme":1},)"
       R"("current_source":{"volume_id":"0308000000000000","object_id":"3a30000000000000",)"
       R"("root":[{"Text":"data"}],"scheme":1},"source_mismatch":true,"started_at":[1700000100,1],)"
       R"("finished_at":[1700000300,999999999],"incomplete":false,"read_bytes":18446744073709551615,)"
       R"("issues":[{"path":[{"Text":"gone"}],"message":"Tab\there"}],"records":[{"cycle":3,)"
       R"("stream":{"File":{"path":[{"Text":"a.txt"}]}},"expected":{"kind":"Blake3",)"
       R"("digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000001,0],)"
       R"("freshness":"current"},"observed":{"kind":"Blake3",)"
       R"("digest":"90bfae301eb52a7298ef6a1408b29b37ce9d9a83f00fba3ddaa21e0550edf8fa","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000100,7],)"
       R"("freshness":"current"},"native_source":null,"status":"Changed","verified_at":[1700000100,7],)"
       R"("note":"rewritten","stamp_matches_expected":false},{"cycle":9,)"
       R"("stream":{"ArchiveMember":{"archive":[{"Text":"x"},{"Text":"y.zip"}],"index":3,)"
       R"("name":"doc/readme.txt"}},"expected":{"kind":"Blake3",)"
       R"("digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000001,0],)"
       R"("freshness":"current"},"observed":null,"native_source":{"volume":1,)"
       R"("file_id":"2a000000000000000000000000000000","created":[-5,1],"stamp":{"logical_size":70000,)"
       R"("mtime":null,"change_time":null}},"status":"Unavailable","verified_at":[1700000100,7],)"
       R"("note":null,"stamp_matches_expected":true}]})"},
      {"empty report", integrity_json::of(Report{}),
       R"({"version":1,"baseline":"","audited_root":[],"source":{"volume_id":"","object_id":"","root":[],)"
       R"("scheme":1},"current_source":null,"source_mismatch":false,"started_at":[0,0],"finished_at":[0,)"
       R"(0],"incomplete":true,"read_bytes":0,"issues":[],"records":[]})"},
      {"state", integrity_json::of(full_state()),
       R"({"baseline":"4c103838b5ed712c6a14eb57979f1aba36373d361e287aa58410a9673311f54c",)"
       R"("source":{"volume_id":"0308000000000000","object_id":"3930000000000000",)"
       R"("root":[{"Text":"data"}],"scheme":1},"items":[{"last_success":null,"last_checked":null,)"
       R"("last_status":null,"changed_evidence":null},{"last_success":[1700000001,0],)"
       R"("last_checked":[1700000100,7],"last_status":"Changed","changed_evidence":{"kind":"Blake3",)"
       R"("digest":"90bfae301eb52a7298ef6a1408b29b37ce9d9a83f00fba3ddaa21e0550edf8fa","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000100,7],)"
       R"("freshness":"current"}}],"cycle":4,"pending":[1,0]})"},
      {"attachments", integrity_json::of(attachments()),
       R"([{"root_path":"2f64617461",)"
       R"("baseline":"4c103838b5ed712c6a14eb57979f1aba36373d361e287aa58410a9673311f54c",)"
       R"("identity_changed":false,"current_source":{"volume_id":"0308000000000000",)"
       R"("object_id":"3930000000000000","root":[{"Text":"data"}],"scheme":1}},{"root_path":"2f6dff6e74",)"
       R"("baseline":"4c103838b5ed712c6a14eb57979f1aba36373d361e287aa58410a9673311f54c",)"
       R"("identity_changed":true,"current_source":null}])"},
      {"journal", integrity_json::of_journal("id", {unread_record()}, 4096),
       R"({"identity":"id","records":[{"cycle":9,"stream":{"ArchiveMember":{"archive":[{"Text":"x"},)"
       R"({"Text":"y.zip"}],"index":3,"name":"doc/readme.txt"}},"expected":{"kind":"Blake3",)"
       R"("digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85","logical_size":3,)"
       R"("mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000001,0],)"
       R"("freshness":"current"},"observed":null,"native_source":{"volume":1,)"
       R"("file_id":"2a000000000000000000000000000000","created":[-5,1],"stamp":{"logical_size":70000,)"
       R"("mtime":null,"change_time":null}},"status":"Unavailable","verified_at":[1700000100,7],)"
       R"("note":null,"stamp_matches_expected":true}],"torn_tail":4096})"},
      {"journal without a torn tail", integrity_json::of_journal("id", {}, std::nullopt),
       R"({"identity":"id","records":[],"torn_tail":null})"},
  };
  // EXPECT rather than ASSERT, so one wrong kind does not hide the results of the others.
  for (const Case& c : cases) EXPECT_EQ(c.json, c.expected) << c.what;
  EXPECT_EQ(integrity_json::of(std::vector<RootAttachment>{}), "[]");
  EXPECT_EQ(integrity_json::of_text("a\"\\\x01\x7f"), "\"a\\\"\\\\\\u0001\x7f\"") << "DEL as it is";
}

}  // namespace
}  // namespace qv
