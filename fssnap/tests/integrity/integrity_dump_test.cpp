// `qvtool integrity dump`: one line per file of a store with its kind and
// its checked contents as JSON, without changing anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "integrity_fixture.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/scratch_dir.hpp"

namespace qv {
namespace {

using namespace integrity_test;
using testing::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The comparison is by text, so the order of the keys counts. Identifiers appear as hex of
// little-endian bytes: 2051 is 0x0803 and shows as `0308` followed by zeros, and 12345 is 0x3039
// and shows as `3930`. The native source gives the same volume as the plain number 2051.
constexpr std::string_view example_json =
    R"({"version":1,"created_at":[1700000000,5],"method":"quorvan2 fresh logical-data full reads; BLAKE3-256",)"
    R"("source":{"volume_id":"0308000000000000","object_id":"3930000000000000","root":[{"Text":"data"}],"scheme":1},)"
    R"("directory":true,"entries":[{"stream":{"File":{"path":[{"Text":"a.txt"}]}},)"
    R"("expected":{"kind":"Blake3","digest":"6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85",)"
    R"("logical_size":3,"mtime":[1700000000,0],"change_time":[1700000000,0],"observed_at":[1700000001,0],)"
    R"("freshness":"current"},"native_source":{"volume":2051,"file_id":"09030000000000000000000000000000",)"
    R"("created":null,"stamp":{"logical_size":3,"mtime":[1700000000,0],"change_time":[1700000000,0]}},)"
    R"("excluded":false,"note":null}],"issues":[],"hash_rules":[],"expanded_archives":[]})";

// Every file of the folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> snapshot_of(const std::string& folder) {
  // Keyed by path, two such maps are equal when no file was added, removed, resized or given a new
  // modification time. Contents are not compared.
  std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
  return out;
}

// Splits "path\tkind\tstatus\tdetail".
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  // Three splits leave the rest of the line as the detail, even if that held a tab. A line is
  // expected to have at least three tabs.
  for (int i = 0; i < 3; ++i) {
    const size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

class IntegrityDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in `SetUp` keeps the test's body from running, so the tests need no check of their
    // own for the tool.
    if (!qv::testing::qvtool_path()) GTEST_SKIP() << "qvtool is found through QUORVAN_TEST_BIN";
  }
  std::string store() const { return dir_.file("store"); }
  qv::testing::ToolLines dump() const { return qv::testing::run_qvtool_lines("integrity dump '" + store() + "'"); }

  // A store holding one file of every kind.
  void fill() {
    const std::string s = store();
    // `b` names the baseline's own file. `j` names the files that belong to that baseline for one
    // source: the latest report, the state and the journal.
    const std::string b(example_identity), j(example_derived_identity);
    ASSERT_TRUE(retain_integrity_document(s, example_baseline()));
    ASSERT_TRUE(attach_baseline(s, RootAttachment{"/data", b, false, example_source()}));
    {
      // The inner block ends the journal object's life before the file is read and extended by
      // hand below.
      auto journal = open_integrity_journal(s, example_baseline(), example_source());
      ASSERT_TRUE(journal);
      ASSERT_TRUE(journal->append(sample_record(0)));
    }
    // Measured before anything is added by hand, this is the offset at which the whole records
    // end. The dump has to give the same number as `torn_tail`.
    torn_at_ = read_file(journal_path(s, j)).size();
    write_file(journal_path(s, j), read_file(journal_path(s, j)) + "\x05\x00\x00");
    // The two numbers are the volume and object of the example source, so the intent belongs to
    // the same root as the other files.
    const std::string c = creation_identity(le64(2051), le64(12345));
    ASSERT_TRUE(write_integrity_document(creation_intent_path(s, c), b));
    write_file(creation_lock_path(s, c), "");
    VerificationState state = fresh_verification_state(b, example_source(), 1);
    // The fresh state has one item, so 0 is the one index that `pending` can name.
    state.pending = {0};
    ASSERT_TRUE(write_verification_state(s, state));
    Report report;
    report.baseline = b;
    report.source = example_source();
    report.records = {sample_record(0)};
    // Retaining returns the report's identity, which is also its file name. The latest document
    // stores just that, pointing to the report rather than repeating it.
    report_id_ = retain_integrity_document(s, report).value();
    ASSERT_TRUE(write_integrity_document(latest_path(s, j), report_id_));
    // A leftover of an interrupted write and a file foreign to the store: both have to be listed,
    // though neither has contents the dump could check.
    write_file(s + "/baselines/.tmpAb12Cd", "half");
    write_file(s + "/notes.txt", "hello");
  }

  ScratchDir dir_;
  size_t torn_at_ = 0;
  std::string report_id_;
};

TEST_F(IntegrityDumpTest, ListsEveryKindInPathOrderWithoutChangingAnything) {
  fill();
  // Taken after `fill` and before the run, so that a difference at the end can come from the dump
  // alone.
  const auto before = snapshot_of(store());
  const auto run = dump();
  EXPECT_EQ(run.status, 0);
  const std::string b(example_identity), j(example_derived_identity);
  const std::string c = creation_identity(le64(2051), le64(12345));
  // Path, kind and status are compared as one list, which checks the order and the number of lines
  // together; the details follow one by one.
  std::vector<std::string> heads;
  for (const std::string& line : run.lines) {
    const auto f = fields(line);
    heads.push_back(f[0] + " " + f[1] + " " + f[2]);
  }
  // The order is that of the whole relative path, so `notes.txt` falls between the folders
  // `latest` and `reports`. `roots.lock` was not written by `fill` itself; it comes from attaching
  // the baseline.
  EXPECT_THAT(heads, ElementsAre("baselines/.tmpAb12Cd temporary ok", "baselines/" + b + ".fhb baseline ok",
                                 "latest/" + j + ".fhi latest ok", "notes.txt unknown ok",
                                 "reports/" + report_id_ + ".fhr report ok", "roots.fhi attachments ok",
                                 "roots.lock lock ok", "states/" + j + ".fhs state ok",
                                 "work/" + j + ".fhj journal ok", "work/create-" + c + ".fhi intent ok",
                                 "work/create-" + c + ".lock lock ok"));
  // The indexes below reach up to 9, so a shorter listing has to end the test here.
  ASSERT_EQ(run.lines.size(), 11u);
  // A file whose contents have no checked form gives `null`, and its status is still ok.
  EXPECT_EQ(fields(run.lines[0])[3], "null");
  EXPECT_EQ(fields(run.lines[1])[3], example_json);
  EXPECT_EQ(fields(run.lines[2])[3], "\"" + report_id_ + "\"");
  EXPECT_EQ(fields(run.lines[3])[3], "null");
  EXPECT_THAT(fields(run.lines[4])[3], StartsWith(R"({"version":1,"baseline":")" + b + R"(","audited_root":[],)"));
  EXPECT_THAT(fields(run.lines[4])[3], HasSubstr(R"("current_source":null,"source_mismatch":false,"started_at":[0,0],)"));
  // The root path is shown as hex of its bytes, `2f 64 61 74 61` for `/data`, while the components
  // of the source's root are shown as text.
  EXPECT_EQ(fields(run.lines[5])[3], R"([{"root_path":"2f64617461","baseline":")" + b +
                                         R"(","identity_changed":false,"current_source":{"volume_id":"0308000000000000",)"
                                         R"("object_id":"3930000000000000","root":[{"Text":"data"}],"scheme":1}}])");
  EXPECT_EQ(fields(run.lines[7])[3], R"({"baseline":")" + b + R"(","source":{"volume_id":"0308000000000000",)"
                                         R"("object_id":"3930000000000000","root":[{"Text":"data"}],"scheme":1},)"
                                         R"("items":[{"last_success":null,"last_checked":null,"last_status":null,)"
                                         R"("changed_evidence":null}],"cycle":0,"pending":[0]})");
  const std::string journal = fields(run.lines[8])[3];
  EXPECT_THAT(journal, StartsWith(R"({"identity":")" + j + R"(","records":[{"cycle":0,"stream":{"File":{"path":[{"Text":"a.txt"}]}},)"));
  EXPECT_THAT(journal, HasSubstr(R"("status":"Changed","verified_at":[1700000100,7],"note":"rewritten","stamp_matches_expected":false}])"));
  // The whole record is listed and the damaged end is reported by its offset, with the journal's
  // status staying ok.
  EXPECT_THAT(journal, ::testing::EndsWith(R"(,"torn_tail":)" + std::to_string(torn_at_) + "}"));
  EXPECT_EQ(fields(run.lines[9])[3], "\"" + b + "\"");
  // This includes the journal with its torn end: the dump reports the offset and leaves the bytes
  // in place.
  EXPECT_EQ(snapshot_of(store()), before) << "nothing written, nothing cut";
}

TEST_F(IntegrityDumpTest, DamagedOrMisnamedFilesAreErrorLines) {
  fill();
  const std::string s = store();
  const std::string b(example_identity), j(example_derived_identity);
  const std::string other(64, 'a');
  // The copies are sound documents under a name that is not theirs. Their digests still match, so
  // it takes a comparison of the name with the contents to refuse them.
  std::filesystem::copy_file(baseline_path(s, b), baseline_path(s, other));
  std::filesystem::copy_file(state_path(s, j), state_path(s, other));
  std::filesystem::copy_file(journal_path(s, j), journal_path(s, other));
  // Five bytes hold the magic and one of the eight length bytes, and the intent below ends right
  // after the magic. Both stop before a length can be read.
  write_file(s + "/reports/short.fhr", "FHI1\x01");
  write_file(s + "/work/create-x.fhi", "FHI1");
  const auto run = dump();
  // One bad file is enough for status 1, yet the run goes on and reports the others.
  EXPECT_EQ(run.status, 1);
  std::map<std::string, std::string> errors;
  for (const std::string& line : run.lines) {
    const auto f = fields(line);
    if (f[2] == "error") errors[f[0]] = f[1] + ": " + f[3];
  }
  // Comparing the whole map also shows that the sound files from `fill` did not turn into errors
  // beside the damaged ones.
  EXPECT_EQ(errors, (std::map<std::string, std::string>{
                        {"baselines/" + other + ".fhb", "baseline: Baseline version identity mismatch"},
                        {"states/" + other + ".fhs", "state: Verification state belongs to another source"},
                        {"work/" + other + ".fhj", "journal: Integrity journal belongs to another baseline"},
                        {"reports/short.fhr", "report: Truncated integrity document"},
                        {"work/create-x.fhi", "intent: Truncated integrity document"},
                    }));
}

TEST_F(IntegrityDumpTest, ExitStatusOfAnEmptyMissingOrMisusedRun) {
  // An empty store is a valid one: no lines and status 0. A missing folder is a failure with
  // status 1, and a wrong command line gives 2.
  std::filesystem::create_directories(store());
  auto empty = dump();
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(qv::testing::run_qvtool_lines("integrity dump '" + dir_.file("missing") + "'").status, 1);
  EXPECT_EQ(qv::testing::run_qvtool_lines("integrity dump").status, 2);
  EXPECT_EQ(qv::testing::run_qvtool_lines("integrity list '" + store() + "'").status, 2);
}

}  // namespace
}  // namespace qv
