// The process-wide loader behind tr(): language switches while other threads look up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

// The loader is shared by the whole process, so a language set here outlasts the test. Both tests
// therefore end by setting en-US, and a new test should do the same.
TEST(GlobalLoader, SetUiLanguageSwitchesEveryLaterLookup) {
  set_ui_language("de-DE");
  EXPECT_EQ(current_language_loader()->current_language().to_string(), "de-DE");
  EXPECT_EQ(tr("tree-col-size"), "Größe");
  EXPECT_EQ(tr("tree-link-destination", {{"target", "/mnt"}}), "Verweist auf: \u2068/mnt\u2069");
  set_ui_language("zh_CN");
  EXPECT_EQ(tr("tree-col-size"), "大小");
  set_ui_language("fr-FR");  // not offered: English
  EXPECT_EQ(tr("tree-col-size"), "Size");
  EXPECT_EQ(tr("no-such-message"), "No localization for id: \"no-such-message\"");
  set_ui_language("en-US");
}

TEST(GlobalLoader, SwitchingNeverShowsAHalfLoader) {
  const std::string english = "Size", german = "Größe";
  std::atomic<bool> stop{false};
  std::atomic<size_t> lookups{0}, wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // A lookup must give one whole text in English or German. A mixture, an empty string or the
    // "No localization" text counts as wrong, both for a plain message and for one with an
    // argument.
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        std::string text = tr("tree-col-size");
        if (text != english && text != german) wrong.fetch_add(1);
        std::string with_args = tr("status-free-space", {{"space", "1 GB"}});
        if (with_args != "Free: \u20681 GB\u2069" && with_args != "Frei: \u20681 GB\u2069") wrong.fetch_add(1);
        lookups.fetch_add(2, std::memory_order_relaxed);
      }
    });
  }
  // i runs to 1999, which is odd, so the switching ends in de-DE and the final check needs its own
  // switch to English.
  for (int i = 0; i < 2000; ++i) set_ui_language(i % 2 ? "de-DE" : "en-US");
  while (lookups.load() < 1000) std::this_thread::yield();
  stop = true;
  // The readers hold references to the locals of this test, and the count in wrong is final only
  // once they have ended.
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0u);
  set_ui_language("en-US");
  EXPECT_EQ(tr("tree-col-size"), english);
}

}  // namespace
}  // namespace qv::l10n
