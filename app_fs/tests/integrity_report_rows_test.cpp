// The report list's rows: label, stream and the three hover lines.
#include "app_fs/integrity_work/integrity_report_rows.hpp"

#include <gtest/gtest.h>

#include "fssnap/content/blake3_hasher.hpp"
#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv {
namespace {

TEST(IntegrityReportRows, TextAndHover) {
  ContentObservation seen;
  // One byte is set so that the digest is recognisable in the hover text. The expected text comes
  // from digest_hex, whose own output is checked in the next test.
  seen.digest[0] = 1;
  const std::string hex = digest_hex(seen.digest);
  Report report;
  VerificationRecord r;
  r.stream = StreamPath::file(StoredPath::of_texts({"d", "gone"}));
  r.status = VerificationStatus::Missing;
  r.expected = seen;
  r.note = "No such file or directory (os error 2)";
  report.records.push_back(r);
  // Clears the digest and note of the missing file, so that the new file's hover lines are all
  // empty and only the two line breaks remain.
  r = {};
  r.stream = StreamPath::member(StoredPath::of_texts({"z.zip"}), 2, "m");
  r.status = VerificationStatus::New;
  report.records.push_back(r);
  // The stream is kept from the record before, so only the label and the note may differ between
  // the two rows.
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

TEST(IntegrityReportRows, CoverageTextAndDigests) {
  l10n::set_ui_language("en-US");
  // Six different counts, so that two fields swapped in the text would show.
  std::string text = integrity_coverage_text(FolderIntegrity{std::nullopt, 6, 5, 4, 3, 2, 1});
  // The translated text wraps inserted values in the invisible isolation marks U+2068 and U+2069.
  // They are removed so that the plain text can be compared.
  for (std::string_view mark : {"\u2068", "\u2069"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, mark.size());
  EXPECT_EQ(text, "6 expected · 5 verified · 4 changed · 3 missing · 2 unavailable · 1 excluded");
  ContentDigest zero{};
  EXPECT_EQ(digest_hex(zero), std::string(64, '0'));
  ContentDigest d{};
  // The values test the padding: 0x00 gives 00, 0x0f gives 0f and 0xa0 gives a0. Byte 31 is the
  // last one and lands at characters 62 and 63.
  d[0] = 0x00, d[1] = 0x0f, d[2] = 0xa0, d[31] = 0xff;
  const std::string hex = digest_hex(d);
  EXPECT_EQ(hex.substr(0, 6), "000fa0");
  EXPECT_EQ(hex.substr(62), "ff");
}

}  // namespace
}  // namespace qv
