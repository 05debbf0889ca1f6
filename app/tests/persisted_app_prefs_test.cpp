// The preferences record: the text it is written as and what reads back.
#include "app/prefs/persisted_app_prefs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "app/prefs/notation_value.hpp"

namespace qv {
namespace {

// Holds the preferences record to one exact line of text, then checks which other texts the reader
// takes and which it refuses. Two helpers carry the cases: one turns a record into text, the other
// turns a text into a record or an error message. Writing cases change a default record and
// compare only the piece of the line that belongs to one field, while reading cases start from a
// short literal and look at the fields it should have changed. Deep nesting, cut-off lines and 500
// random records then cover what the tables do not list.
constexpr std::string_view kDefaultLine =
    "(view_mode:Tree,column_mode:Size,palette_mode:Folder,show_drives_panel:false,show_grouping_panel:false,"
    "show_categories:true,checkbox_selection:false,column_visibility:(size:[0,1,2],files:[0,1,4],advanced:[0,2,5,3,"
    "4]),column_widths:(size:[],files:[],search:[]),last_snapshot_path:None,live_root:None,tracked_roots:[],"
    "size_format:Auto,size_base_1000:true,show_allocated_size:false,duplicate_strategy:NameAndSize,keep_content_"
    "updated:[],ignored_paths_by_root:{},ui_language:\"system\",auto_save:(after_scanning:Removable,after_hashing:"
    "true,after_updates:OneMinute,on_close:Ask))";

// A failed write is recorded as a test failure but still returns, as an empty string, so the
// caller's own comparison goes on without touching a missing value.
std::string text_of(const PersistedAppPrefs& p) {
  auto text = p.to_text();
  EXPECT_TRUE(text) << text.error().display();
  return text.value_or("");
}

TEST(PersistedAppPrefs, DefaultRecordIsWrittenAsOneLine) {
  EXPECT_EQ(text_of(PersistedAppPrefs::defaults()), kDefaultLine);
  // Reads the constant rather than the text just written, so writer and reader are each held to
  // the same fixed line.
  auto back = PersistedAppPrefs::deserialize(kDefaultLine);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, PersistedAppPrefs::defaults());
}

TEST(PersistedAppPrefs, ExampleRecordIsWrittenByteForByte) {
  PersistedAppPrefs p;
  p.palette_mode = PaletteMode::Category;
  p.show_drives_panel = true;
  p.show_categories = false;
  // The three lists are size, files and advanced, in that order, as the expected text below shows.
  p.column_visibility = {{0, 2}, {0, 4}, {0}};
  p.column_widths.size = {{0, 300.0f}};
  p.size_base_1000 = false;
  p.show_allocated_size = true;
  // Fields left alone are written with their defaults, so the line holds the whole record however
  // few fields differ.
  EXPECT_EQ(text_of(p),
            "(view_mode:Tree,column_mode:Size,palette_mode:Category,show_drives_panel:true,show_grouping_panel:false,"
            "show_categories:false,checkbox_selection:false,column_visibility:(size:[0,2],files:[0,4],advanced:[0]),"
            "column_widths:(size:[(0,300.0)],files:[],search:[]),last_snapshot_path:None,live_root:None,tracked_roots:"
            "[],size_format:Auto,size_base_1000:false,show_allocated_size:true,duplicate_strategy:NameAndSize,keep_"
            "content_updated:[],ignored_paths_by_root:{},ui_language:\"system\",auto_save:(after_scanning:Removable,"
            "after_hashing:true,after_updates:OneMinute,on_close:Ask))");
}

// The piece of the written line that one field gives.
std::string field_text(const PersistedAppPrefs& p, std::string_view field) {
  std::string text = text_of(p);
  // The first match of the name with its colon counts, so a case must not put that same text into
  // a field written earlier in the line.
  size_t start = text.find(std::string(field) + ":");
  if (start == std::string::npos) return "";
  // Up to the next top-level field: fields after it start with ",<name>:".
  static const char* const kOrder[] = {"view_mode", "column_mode", "palette_mode", "show_drives_panel",
                                       "show_grouping_panel", "show_categories", "checkbox_selection",
                                       "column_visibility", "column_widths", "last_snapshot_path", "live_root",
                                       "tracked_roots", "size_format", "size_base_1000", "show_allocated_size",
                                       "duplicate_strategy", "keep_content_updated", "ignored_paths_by_root",
                                       "ui_language", "auto_save"};
  // Stops one short of the end because each step also looks at the following name. The last name,
  // auto_save, has no follower and is handled by the return after the loop.
  for (size_t i = 0; i + 1 < std::size(kOrder); ++i)
    if (field == kOrder[i]) {
      // Searching from the start of the field keeps earlier text from ending it too soon. For
      // live_root the piece ends before ",tracked_roots:", without the comma.
      size_t end = text.find("," + std::string(kOrder[i + 1]) + ":", start);
      return text.substr(start, end - start);
    }
  // The last field runs to the end of the line less one character: the bracket that closes the
  // record is dropped, the one that closes auto_save itself stays.
  return text.substr(start, text.size() - 1 - start);
}

TEST(PersistedAppPrefs, FieldForms) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the setters capture nothing; a lambda with
    // captures would not convert to it.
    void (*set)(PersistedAppPrefs&);
    const char* field;
    const char* text;
  };
  // In the raw literals a backslash and a letter are two written characters, while the same pair
  // in a setter is one real control character. DEL, the combining accent, the no-break space and
  // the private use character are written as code points in braces, but the precomposed letter and
  // the CJK one stay as their UTF-8 bytes. The text with a NUL needs its explicit length of 4, or
  // it would end after the first letter.
  const Case cases[] = {
      {"snapshot path", [](PersistedAppPrefs& p) { p.last_snapshot_path = "/data/a.fssz"; }, "last_snapshot_path",
       R"(last_snapshot_path:Some("/data/a.fssz"))"},
      {"quote and backslash", [](PersistedAppPrefs& p) { p.last_snapshot_path = "/a\"b\\c"; }, "last_snapshot_path",
       R"(last_snapshot_path:Some("/a\"b\\c"))"},
      {"apostrophe", [](PersistedAppPrefs& p) { p.last_snapshot_path = "/it's"; }, "last_snapshot_path",
       R"(last_snapshot_path:Some("/it\'s"))"},
      {"line feed and tab", [](PersistedAppPrefs& p) { p.last_snapshot_path = "/a\nb\tc\rd"; }, "last_snapshot_path",
       R"(last_snapshot_path:Some("/a\nb\tc\rd"))"},
      {"NUL and DEL", [](PersistedAppPrefs& p) { p.ui_language = std::string("a\0b\x7f", 4); }, "ui_language",
       R"(ui_language:"a\0b\u{7f}")"},
      {"combining accent", [](PersistedAppPrefs& p) { p.ui_language = "e\xCC\x81"; }, "ui_language",
       R"(ui_language:"e\u{301}")"},
      {"precomposed and CJK", [](PersistedAppPrefs& p) { p.ui_language = "\xC3\xA9\xE4\xB8\xAD"; }, "ui_language",
       "ui_language:\"\xC3\xA9\xE4\xB8\xAD\""},
      {"no-break space and private use", [](PersistedAppPrefs& p) { p.ui_language = "\xC2\xA0\xEE\x80\x80"; },
       "ui_language", R"(ui_language:"\u{a0}\u{e000}")"},
      {"widths", [](PersistedAppPrefs& p) { p.column_widths.files = {{2, 96.5f}, {4, 120.0f}, {5, 0.1f}, {1, -0.0f}}; },
       "column_widths", "column_widths:(size:[],files:[(2,96.5),(4,120.0),(5,0.1),(1,-0.0)],search:[])"},
      {"odd widths",
       [](PersistedAppPrefs& p) {
         // Floats are written in plain decimals without an exponent, whatever their size: 1e20
         // becomes a one with twenty zeros and 3e-7 becomes 0.0000003. NaN can be checked here
         // because texts are compared; as a float it would not even equal itself.
         p.column_widths.search = {{0, 1e20f}, {0, 3e-7f}, {0, -std::numeric_limits<float>::infinity()},
                                   {0, std::nanf("")}};
       },
       "column_widths", "column_widths:(size:[],files:[],search:[(0,100000000000000000000.0),(0,0.0000003),(0,-inf),"
                        "(0,NaN)])"},
      {"codes as they are", [](PersistedAppPrefs& p) { p.column_visibility.size = {4, 0, 255, 4}; },
       "column_visibility", "column_visibility:(size:[4,0,255,4],files:[0,1,4],advanced:[0,2,5,3,4])"},
      {"path order", [](PersistedAppPrefs& p) { p.keep_content_updated = {"/a-b", "/a/b"}; }, "keep_content_updated",
       R"(keep_content_updated:["/a/b","/a-b"])"},
      {"root order", [](PersistedAppPrefs& p) { p.ignored_paths_by_root = {{"/b", {"x"}}, {"/a", {"z", "y"}}, {"/B", {}}}; },
       "ignored_paths_by_root", R"(ignored_paths_by_root:{"/B":[],"/a":["z","y"],"/b":["x"]})"},
      {"live root and tracked roots",
       [](PersistedAppPrefs& p) {
         // The filled tracked_roots comes right after live_root in the line, so this also shows
         // that the cut at the next field name leaves a following value out.
         p.live_root = "/live";
         p.tracked_roots = {{"/t", true}, {"/u", false}};
       },
       "live_root", R"(live_root:Some("/live"))"},
      {"tracked roots", [](PersistedAppPrefs& p) { p.tracked_roots = {{"/t", true}}; }, "tracked_roots",
       R"(tracked_roots:[(path:"/t",polling:true)])"},
      {"enums", [](PersistedAppPrefs& p) {
         p.view_mode = ViewMode::DuplicateFinder;
         p.size_format = SizeFormat::KB;
       }, "view_mode", "view_mode:DuplicateFinder"},
      {"auto-save", [](PersistedAppPrefs& p) { p.auto_save = {AfterScan::All, false, AfterUpdates::TenMinutes, OnClose::Always}; },
       "auto_save", "auto_save:(after_scanning:All,after_hashing:false,after_updates:TenMinutes,on_close:Always)"},
  };
  // Two of the cases differ in how they sort. Kept paths compare by component, so "/a/b" comes
  // before "/a-b" although '-' is the lower byte; roots of ignored paths sort as plain text, with
  // "/B" ahead of "/a". The list under a root is not sorted at all: "z" stays before "y".
  for (const Case& c : cases) {
    PersistedAppPrefs p;
    c.set(p);
    EXPECT_EQ(field_text(p, c.field), c.text) << c.what;
  }
}

TEST(PersistedAppPrefs, PathsThatAreNotUtf8FailTheWrite) {
  // The byte FF occurs in no valid UTF-8 text. The hex escape ends at the dot, which is not a hex
  // digit.
  const std::string bad = "/data/\xff.fssz";
  struct Case {
    const char* what;
    void (*set)(PersistedAppPrefs&, const std::string&);
  };
  // The last case puts the bad path next to a good one: a single bad entry fails the whole write
  // instead of being left out.
  const Case cases[] = {
      {"snapshot path", [](PersistedAppPrefs& p, const std::string& b) { p.last_snapshot_path = b; }},
      {"live root", [](PersistedAppPrefs& p, const std::string& b) { p.live_root = b; }},
      {"tracked root", [](PersistedAppPrefs& p, const std::string& b) { p.tracked_roots = {{b, false}}; }},
      {"kept up to date", [](PersistedAppPrefs& p, const std::string& b) { p.keep_content_updated = {"/ok", b}; }},
  };
  for (const Case& c : cases) {
    PersistedAppPrefs p;
    c.set(p, bad);
    auto text = p.to_text();
    // Must stop the test on an unexpected success, since the next line asks for an error that
    // would not exist.
    ASSERT_FALSE(text) << c.what;
    EXPECT_EQ(text.error().text(), "path contains invalid UTF-8 characters") << c.what;
  }
  // Ignored paths are texts: no such check.
  PersistedAppPrefs p;
  // The bad bytes are in both the key and the list entry, so a check on either one would show up
  // as a failed write.
  p.ignored_paths_by_root = {{bad, {bad}}};
  EXPECT_TRUE(p.to_text());
}

// Reads `text`; nullopt when the read fails (the error in *error).
std::optional<PersistedAppPrefs> read(std::string_view text, std::string* error = nullptr) {
  auto r = PersistedAppPrefs::deserialize(text);
  if (!r) {
    // The caller's string is changed only on failure, and a null pointer means that no message is
    // wanted.
    if (error) *error = r.error().display();
    return std::nullopt;
  }
  return *r;
}

TEST(PersistedAppPrefs, ReaderIsTolerantWhereItMayBe) {
  struct Case {
    const char* what;
    const char* text;
    void (*expect)(const PersistedAppPrefs&);
  };
  // Unknown fields are still parsed as complete values, because the reader has to find where they
  // end: the nested value of "future" is stepped over and the ui_language behind it is read.
  // Fields not named in a text keep their defaults, and names from older records land in the
  // present fields.
  const Case cases[] = {
      {"record name and spaces", "PersistedAppPrefs ( view_mode : List ,\n column_mode:Files , )",
       [](const PersistedAppPrefs& p) {
         EXPECT_EQ(p.view_mode, ViewMode::List);
         EXPECT_EQ(p.column_mode, ColumnMode::Files);
         EXPECT_TRUE(p.show_categories);  // default
       }},
      {"no entries", "()", [](const PersistedAppPrefs& p) { EXPECT_EQ(p, PersistedAppPrefs::defaults()); }},
      {"named, no entries", "PersistedAppPrefs()",
       [](const PersistedAppPrefs& p) { EXPECT_EQ(p, PersistedAppPrefs::defaults()); }},
      {"older name of the grouping panel", "(show_types_panel:true)",
       [](const PersistedAppPrefs& p) { EXPECT_TRUE(p.show_grouping_panel); }},
      {"older palette name", "(palette_mode:Type)",
       [](const PersistedAppPrefs& p) { EXPECT_EQ(p.palette_mode, PaletteMode::Extension); }},
      {"older name of on_close", "(auto_save:(on_quit:Never))",
       [](const PersistedAppPrefs& p) {
         EXPECT_EQ(p.auto_save.on_close, OnClose::Never);
         EXPECT_EQ(p.auto_save.after_scanning, AfterScan::Removable);  // the others default
       }},
      {"unknown fields with any values",
       "(future:{\"k\":[Some((1,2.5,'x')),None,-3e9]},ui_language:\"de-DE\",nested:Thing(a:[[[]]]))",
       [](const PersistedAppPrefs& p) { EXPECT_EQ(p.ui_language, "de-DE"); }},
      {"unknown field in nested records",
       "(column_visibility:ColumnVisibility(size:[4,0],files:[],advanced:[9],extra:1),auto_save:AutoSave(x:y))",
       [](const PersistedAppPrefs& p) {
         // Code 4 ahead of 0, and the 9 below, come back untouched, so whoever uses these lists
         // has to cope with any order and any code.
         EXPECT_EQ(p.column_visibility.size, (ColumnCodes{4, 0}));  // as stored, not normalised
         EXPECT_EQ(p.column_visibility.advanced, (ColumnCodes{9}));
         EXPECT_EQ(p.auto_save, AutoSave{});
       }},
      {"escapes and trailing commas",
       R"((last_snapshot_path:Some("/a\u{301}\x41\"\/",),tracked_roots:[TrackedRoot(polling:true,path:"/t"),],))",
       [](const PersistedAppPrefs& p) {
         // The expected literal is split because a hex escape swallows every hex digit after it,
         // and A is one: joined up, 81 and A would form a single escape.
         EXPECT_EQ(p.last_snapshot_path, "/a\xCC\x81" "A\"/");
         // The text gives polling before path, so fields of a nested record are matched by name
         // and not by position.
         EXPECT_EQ(p.tracked_roots, (std::vector<TrackedRoot>{{"/t", true}}));
       }},
      {"set drops a path given twice", R"((keep_content_updated:["/b","/a/b/","/a/b","/a//b"]))",
       [](const PersistedAppPrefs& p) {
         // "/a/b/", "/a/b" and "/a//b" are one path by components, and the first spelling met is
         // the one kept. Comparing as strings is what makes that visible; compared as paths, any
         // of the three would pass.
         EXPECT_EQ(std::vector<std::string>(p.keep_content_updated.begin(), p.keep_content_updated.end()),
                   (std::vector<std::string>{"/a/b/", "/b"}));
       }},
      {"last list of a root wins", R"((ignored_paths_by_root:{"/r":["a"],"/r":["b","b"]}))",
       [](const PersistedAppPrefs& p) {
         // The second list replaces the first rather than adding to it, and its repeated entry
         // stays, since these are lists and not sets.
         EXPECT_EQ(p.ignored_paths_by_root, (std::map<std::string, std::vector<std::string>>{{"/r", {"b", "b"}}}));
       }},
      {"widths read as floats", "(column_widths:(size:[(0,300),(1,1e2),(2,-inf),(3,+5.5)],files:[],search:[]))",
       [](const PersistedAppPrefs& p) {
         // Whole numbers, exponents and a leading plus are all accepted as widths: 1e2 reads as
         // 100 and +5.5 as 5.5.
         EXPECT_EQ(p.column_widths.size,
                   (ColumnWidthList{{0, 300.f}, {1, 100.f}, {2, -std::numeric_limits<float>::infinity()}, {3, 5.5f}}));
       }},
  };
  for (const Case& c : cases) {
    std::string error;
    auto p = read(c.text, &error);
    // Has to stop here when the read fails, because the next line dereferences the result.
    ASSERT_TRUE(p) << c.what << ": " << error;
    c.expect(*p);
  }
}

TEST(PersistedAppPrefs, ReaderRefusesTheWholeRecord) {
  struct Case {
    const char* text;
    const char* error;  // the start of the error's display text
  };
  // Positions count from 1. "(view_mode:Tree)" is 16 characters long, so the text after it starts
  // at column 17, and an unclosed string is reported at its opening quote, column 14 in
  // "(ui_language:" plus quote. An older field name counts as the present one, so giving both is a
  // duplicate, reported under the present name. Column codes must fit a byte: 256 is out of range,
  // while -1 and 1.5 are no codes at all.
  const Case cases[] = {
      {"", "Expected a value at line 1, column 1"},
      {"Prefs(view_mode:Tree)", "Expected the record PersistedAppPrefs, found Prefs"},
      {"(view_mode:Tree)(view_mode:List)", "Trailing characters after the value at line 1, column 17"},
      {"[1]", "Expected a record PersistedAppPrefs"},
      {"(show_grouping_panel:true,show_types_panel:false)", "Duplicate field `show_grouping_panel`"},
      {"(view_mode:Tree,view_mode:List)", "Duplicate field `view_mode`"},
      {"(auto_save:(on_quit:Ask,on_close:Ask))", "Duplicate field `on_close`"},
      {"(palette_mode:Colour)",
       "Unknown variant `Colour`, expected one of `Folder`, `Category`, `Extension`, `Type` of PaletteMode"},
      {"(view_mode:tree)", "Unknown variant `tree`"},
      {"(view_mode:\"Tree\")", "Expected a variant of ViewMode"},
      {"(show_drives_panel:1)", "Expected a boolean"},
      {"(column_visibility:(size:[0],files:[0]))", "Missing field `advanced`"},
      {"(column_widths:(files:[],search:[]))", "Missing field `size`"},
      {"(column_visibility:Widths(size:[],files:[],advanced:[]))", "Expected the record ColumnVisibility, found Widths"},
      {"(tracked_roots:[(path:\"/t\")])", "Missing field `polling`"},
      {"(column_visibility:(size:[256],files:[],advanced:[]))", "Column code out of range: 256"},
      {"(column_visibility:(size:[-1],files:[],advanced:[]))", "Expected a column code"},
      {"(column_visibility:(size:[1.5],files:[],advanced:[]))", "Expected a column code"},
      {"(column_widths:(size:[(0,1,2)],files:[],search:[]))", "Expected a pair (code, width)"},
      {"(column_widths:(size:[(0)],files:[],search:[]))", "Expected a pair (code, width)"},
      {"(last_snapshot_path:\"/a\")", "Expected None or Some(...)"},
      {"(last_snapshot_path:Some(\"/a\",\"/b\"))", "Expected ')' after the value of Some"},
      {"(ui_language:\"de", "Unclosed string at line 1, column 14"},
      {"(ui_language:\"\xff\")", "String is not valid UTF-8"},
      {"(ui_language:\"\\u{110000}\")", "Escape of no Unicode character"},
      {"(ui_language:\"\\u{d800}\")", "Escape of no Unicode character"},
      {"(ui_language:\"\\x80\")", "Escape \\x above 7F"},
      {"(ui_language:\"\\q\")", "Unknown escape in a string"},
      {"(ignored_paths_by_root:{\"/r\":\"a\"})", "Expected a list"},
      {"(ignored_paths_by_root:{1:[]})", "Expected a quoted text"},
      {"(view_mode:Tree,column_mode Size)", "Expected ':' after a field name"},
      {"(view_mode Tree)", "Expected ',' or ')'"},
      {"(view_mode:Tree", "Expected ',' or ')'"},
      {"(view_mode:Tree,,)", "Expected a field name"},
      {"(view_mode:@)", "Unexpected character '@'"},
      {"(x:.)", "Expected a number"},
      {"(x:1e)", "Expected the digits of an exponent"},
      {"(x:12ab)", "Unexpected character after a number"},
      {"(x:'ab')", "A character literal holds one character"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.text, &error)) << c.text;
    // Looking backwards from position 0 can match only at the very start, so this is a prefix
    // test. Whatever the message adds after it, such as a position, is not compared.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

TEST(PersistedAppPrefs, HostileTextsAreErrorsNotCrashes) {
  // Opens and closes the same number of lists, so the text is well formed at any depth and only
  // the depth decides the outcome.
  auto nested = [](size_t depth) { return "(x:" + std::string(depth, '[') + std::string(depth, ']') + ")"; };
  EXPECT_TRUE(read(nested(kMaxNotationDepth - 1)));  // the record is the first level
  std::string error;
  // With a limit of 128, the line above used 127 lists plus the record and was read; here 128
  // lists plus the record make 129 levels.
  EXPECT_FALSE(read(nested(kMaxNotationDepth), &error));
  EXPECT_EQ(error.rfind("Nesting deeper than 128 levels", 0), 0u) << error;
  // The depth has to be checked on the way down: a recursive reader that went to the bottom first
  // would run out of stack. The next two lines ask the same of the other kinds of bracket.
  EXPECT_FALSE(read(nested(1'000'000)));
  EXPECT_FALSE(read("(x:" + std::string(1'000'000, '(')));
  EXPECT_FALSE(read("(x:" + std::string(1'000'000, '{')));
  // A name of 500,000 letters, followed by one closing bracket for two open ones.
  EXPECT_FALSE(read("(x:Some(" + std::string(500'000, 'S') + ")"));
  EXPECT_FALSE(read(std::string(kDefaultLine) + std::string(kDefaultLine)));
  // Every prefix of a valid line fails cleanly; none reads.
  for (size_t n = 0; n < kDefaultLine.size(); ++n) EXPECT_FALSE(read(kDefaultLine.substr(0, n))) << n;
}

// Random records: what is written reads back equal.
TEST(PersistedAppPrefs, RandomRecordsRoundTrip) {
  // The fixed seed makes a given build draw the same records on every run, so a failure can be
  // repeated.
  std::mt19937_64 rng(2024);
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // Each atom is a complete UTF-8 sequence, so every mixture is valid too; otherwise writing a
  // path could fail. Brackets, commas and words like Some check that quoted text is never taken
  // for notation. The NUL needs the count form, since a literal would give an empty string.
  const std::vector<std::string> atoms = {"a",      "/",        "\"",      "\\",          "'",    "\n",   "\t",
                                          "\r",     std::string(1, '\0'), "\x7f",  "\xC3\xA9", "e\xCC\x81", "\xE4\xB8\xAD",
                                          "\xF0\x9F\x98\x80", "\xC2\xA0", "\xE2\x80\xA8", "\xEE\x80\x80", " ",  "{",
                                          "}",      "(",        ")",       ",",           ":",    "Some", "None"};
  auto text = [&] {
    std::string s;
    for (size_t i = pick(6); i > 0; --i) s += atoms[pick(atoms.size())];
    return s;
  };
  auto path = [&] { return "/" + text(); };
  auto codes = [&] {
    ColumnCodes c;
    // Covers the whole byte range, since the record stores codes without checking them.
    for (size_t i = pick(5); i > 0; --i) c.push_back(static_cast<uint8_t>(pick(256)));
    return c;
  };
  auto widths = [&] {
    ColumnWidthList w;
    for (size_t i = pick(4); i > 0; --i) {
      float f;
      switch (pick(4)) {
        case 0: f = static_cast<float>(pick(1000)); break;
        // A whole number from -500000 to 499999 times a power of two from -40 to 39, for fractions
        // as well as large values. A draw of 500003 with exponent -1 gives 3 / 2 = 1.5.
        case 1: f = std::ldexp(static_cast<float>(rng() % 1000000) - 500000.f, static_cast<int>(pick(80)) - 40); break;
        case 2: f = pick(2) ? std::numeric_limits<float>::infinity() : -0.0f; break;
        default: {
          uint32_t bits = static_cast<uint32_t>(rng());
          // Any bit pattern may come up, including the tiniest values. Copying the bytes is the
          // defined way to view an integer's bits as a float.
          std::memcpy(&f, &bits, sizeof f);
          // NaN is unequal even to itself, so a record holding one could not be expected to match
          // its copy.
          if (std::isnan(f)) f = 1.0f;
        }
      }
      w.push_back({static_cast<uint8_t>(pick(256)), f});
    }
    return w;
  };
  for (int round = 0; round < 500; ++round) {
    PersistedAppPrefs p;
    // The count in each of these casts must not exceed the number of enumerators, or the value
    // would have no name to be written as.
    p.view_mode = static_cast<ViewMode>(pick(5));
    p.column_mode = static_cast<ColumnMode>(pick(3));
    p.palette_mode = static_cast<PaletteMode>(pick(3));
    p.show_drives_panel = pick(2);
    p.show_grouping_panel = pick(2);
    p.show_categories = pick(2);
    p.checkbox_selection = pick(2);
    p.column_visibility = {codes(), codes(), codes()};
    p.column_widths = {widths(), widths(), widths()};
    if (pick(2)) p.last_snapshot_path = path();
    if (pick(2)) p.live_root = path();
    for (size_t i = pick(3); i > 0; --i) p.tracked_roots.push_back({path(), static_cast<bool>(pick(2))});
    p.size_format = static_cast<SizeFormat>(pick(4));
    p.size_base_1000 = pick(2);
    p.show_allocated_size = pick(2);
    p.duplicate_strategy = static_cast<DuplicateStrategy>(pick(3));
    for (size_t i = pick(4); i > 0; --i) p.keep_content_updated.insert(path());
    for (size_t i = pick(3); i > 0; --i) {
      // Indexing creates the root even when the inner loop adds nothing, so roots with empty lists
      // are tried too. A root drawn twice goes on filling the same list.
      auto& list = p.ignored_paths_by_root[text()];
      for (size_t j = pick(3); j > 0; --j) list.push_back(text());
    }
    p.ui_language = text();
    p.auto_save = {static_cast<AfterScan>(pick(3)), static_cast<bool>(pick(2)), static_cast<AfterUpdates>(pick(3)),
                   static_cast<OnClose>(pick(3))};
    std::string written = text_of(p);
    std::string error;
    auto back = read(written, &error);
    ASSERT_TRUE(back) << written << "\n" << error;
    EXPECT_EQ(*back, p) << written;
    // Catches what equality cannot see: -0.0 equals 0.0, but a lost minus sign would change the
    // text.
    EXPECT_EQ(text_of(*back), written);
  }
}

}  // namespace
}  // namespace qv
