// The report list's rows: label, stream and the three hover lines.
#include "app_fs/integrity_work/integrity_report_rows.hpp"

#include <gtest/gtest.h>

#include "fssnap/content/blake3_hasher.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

TEST(IntegrityReportRows, TextAndHover) {
  ContentObservation seen;
  seen.digest[0] = 1;
  const std::string hex = digest_hex(seen.digest);
  Report report;
  VerificationRecord r;
  r.stream = StreamPath::file(StoredPath::of_texts({"d", "gone"}));
  r.status = VerificationStatus::Missing;
  r.expected = seen;
  r.note = "No such file or directory (os error 2)";
  report.records.push_back(r);
  r = {};
  r.stream = StreamPath::member(StoredPath::of_texts({"z.zip"}), 2, "m");
  r.status = VerificationStatus::New;
  report.records.push_back(r);
  r.status = VerificationStatus::Excluded;
  r.note = "Application-generated state";
  report.records.push_back(r);

  const IntegrityReportRow missing = integrity_report_row(report, 0);
  EXPECT_EQ(missing.text, l10n::tr("integrity-missing") + " · d/gone");
  EXPECT_EQ(missing.hover, hex + "\n\nNo such file or directory (os error 2)");
  const IntegrityReportRow found = integrity_report_row(report, 1);
  EXPECT_EQ(found.text, l10n::tr("integrity-new") + " · z.zip / m [entry 2]");
  EXPECT_EQ(found.hover, "\n\n");
  EXPECT_EQ(integrity_report_row(report, 2).text, l10n::tr("content-excluded") + " · z.zip / m [entry 2]");
  EXPECT_EQ(integrity_report_row(report, 2).hover, "\n\nApplication-generated state");
}

}  // namespace
}  // namespace qv
