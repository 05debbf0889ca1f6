// Compiling one rule's Match: every refusal with its message, the first
// failing check in key order, the shape of the compiled tree and the
// numbering of content and bytes probes.
#include "fsclassify/predicate_compiler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Compiles small YAML matches into Predicate trees and checks the refusals, the nearest accepted
// limits, the tree and the probe numbers. Text goes through parse_match into a Match, and
// compile_yaml hands that to compile_match together with a probe counter. The counter is the one
// piece of state that can outlive a compile: a test passes its own to watch the numbering, or uses
// the overload that starts at 0. The hex and identifier tests call their helpers directly, without
// YAML.
Match parse_match(std::string_view yaml) {
  auto reader = YamlReader::open(yaml);
  if (!reader) {
    // ADD_FAILURE marks the test failed but lets the function return; the ASSERT macros cannot be
    // used in a function that returns a value. The empty Match handed back is itself refused as
    // `empty match`, so look for this failure first when a case reports that message unexpectedly.
    ADD_FAILURE() << reader.error().display();
    return {};
  }
  auto m = Match::deserialize(*reader);
  if (!m) {
    ADD_FAILURE() << m.error().display();
    return {};
  }
  return std::move(*m);
}

// The counter is taken by reference: the caller chooses the first probe number and can read
// afterwards how many were used, even when the compile is refused.
Result<Predicate> compile_yaml(std::string_view yaml, uint64_t& counter) {
  return compile_match(parse_match(yaml), std::nullopt, 0, counter);
}

// A fresh counter for each call keeps probe numbers from carrying over from one case to the next.
Result<Predicate> compile_yaml(std::string_view yaml) {
  uint64_t counter = 0;
  return compile_yaml(yaml, counter);
}

std::string repeated(std::string_view part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// `not` mappings nested `levels` deep below the top Match.
std::string nested_nots(int levels) {
  std::string text = "{ kind: file";
  for (int i = 0; i < levels; ++i) text += ", not: { kind: file";
  // One brace closes each `not` and one more the top mapping: nested_nots(1) gives `{ kind: file,
  // not: { kind: file}}`.
  text += std::string(levels + 1, '}');
  return text;
}

TEST(PredicateCompiler, Refusals) {
  struct Refused {
    std::string yaml;
    std::string message;
  };
  // Many cases sit one step past a limit that AcceptedAtTheLimits holds from the other side, so
  // change both together. For bytes, the window is the pattern length plus `search`: 4 + 65533 =
  // 65537 is one too many, and 1 + 18446744073709551615 no longer fits 64 bits. The offset
  // -9223372036854775808 is refused because its magnitude has no int64_t counterpart. A mask must
  // be as long as the pattern and have at least one bit set.
  const std::vector<Refused> cases = {
      {"{}", "empty match"},
      {nested_nots(33), "predicate nesting exceeds 32 levels"},
      {"{ name: { glob: [a/b] } }", "name glob contains a path separator"},
      {"{ extensions: [zip] }", "extensions require file kind and 1..256 suffixes"},
      {"{ kind: directory, extensions: [zip] }", "extensions require file kind and 1..256 suffixes"},
      {"{ kind: file, extensions: [] }", "extensions require file kind and 1..256 suffixes"},
      {"{ kind: file, entries: [{ path: { glob: [x] }, match: { extensions: [zip] } }] }",
       "extensions require file kind and 1..256 suffixes"},  // an entry's match inherits no kind
      {"{ kind: file, extensions: [" + std::string(65, 'x') + "] }", "invalid extension"},
      {"{ kind: file, extensions: [.zip] }", "invalid extension"},
      {"{ kind: file, extensions: ['*'] }", "invalid extension"},
      {"{ kind: file, extensions: ['a:b'] }", "invalid extension"},
      {"{ kind: file, extensions: [a/b] }", "invalid extension"},
      {"{ kind: file, extensions: ['a?'] }", "invalid extension"},
      {"{ kind: file, extensions: ['a\\b'] }", "invalid extension"},
      {"{ kind: file, extensions: [''] }", "invalid extension"},
      {"{ at: { root: User.cache, path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: user_cache, path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: user..cache, path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: .user, path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: user., path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: " + std::string(129, 'a') + ", path: { glob: ['.'] } } }", "invalid location name"},
      {"{ at: { root: user.cache, path: { glob: ['/x'] } } }", "glob must be relative: /x"},
      {"{ attributes: [] }", "empty attribute list"},
      {"{ attributes: [windows.temporary, Windows.hidden] }", "invalid attribute name"},
      {"{ kind: directory, entries: [] }", "empty entries list"},
      {"{ kind: directory, entries: [{ path: { glob: [a, '.'] }, match: { kind: file } }] }",
       "entry path cannot match the current directory"},
      {"{ kind: directory, entries: [{ path: { glob: [a] }, match: {} }] }", "empty match"},
      {"{ facts: [] }", "empty facts list"},
      {"{ facts: [{ key: cargo_has, equals: true }] }", "invalid fact key"},
      {"{ kind: file, all: [] }", "empty all list"},
      {"{ kind: file, any: [] }", "empty any list"},
      {"{ kind: file, any: [{ kind: file }, {}] }", "empty match"},
      {"{ content: { region: head, bytes: 4, starts_with: x } }", "content predicate requires file kind"},
      {"{ kind: directory, content: { region: head, bytes: 4, starts_with: x } }", "content predicate requires file kind"},
      {"{ kind: file, content: { region: head, bytes: 0, starts_with: x } }", "text window must be 1..65536 bytes"},
      {"{ kind: file, content: { region: tail, bytes: 65537, regex: x } }", "text window must be 1..65536 bytes"},
      {"{ kind: file, content: { region: head, bytes: 4 } }", "empty content predicate"},
      {"{ kind: file, content: { region: head, bytes: 4, starts_with: 12345678 } }", "prefix does not fit window"},
      {"{ kind: file, content: { region: head, bytes: 4, starts_with: '' } }", "prefix does not fit window"},
      {"{ kind: file, content: { region: head, bytes: 4, regex: '' } }", "empty or overlong regex"},
      {"{ kind: file, content: { region: head, bytes: 4, regex: " + std::string(65537, 'a') + " } }",
       "empty or overlong regex"},
      {"{ kind: file, content: { region: head, bytes: 4, regex: '(a' } }", "missing ): (a"},
      {"{ kind: file, content: { region: head, bytes: 4, regex: '" + repeated("[a-z]{1000}", 132) + "' } }",
       "pattern too large - compile failed"},  // 132,000 instructions
      {"{ bytes: { offset: 0, hex: '00' } }", "binary predicate requires file kind"},
      {"{ kind: file, bytes: { offset: 0, hex: '0' } }", "invalid hex bytes"},
      {"{ kind: file, bytes: { offset: 0, hex: '00', mask: 'zz' } }", "invalid hex bytes"},
      {"{ kind: file, bytes: { offset: 0, hex: '00 11', mask: '00 00' } }", "invalid byte mask"},
      {"{ kind: file, bytes: { offset: 0, hex: '00 11', mask: 'FF' } }", "invalid byte mask"},
      {"{ kind: file, bytes: { offset: 0, hex: '00112233', search: 65533 } }", "binary window exceeds 65536 bytes"},
      {"{ kind: file, bytes: { offset: 0, hex: '00', search: 18446744073709551615 } }", "binary window overflow"},
      {"{ kind: file, bytes: { offset: -9223372036854775808, hex: '00' } }", "invalid end-relative offset"},
      // The first failing key in compile order wins, whatever the written order.
      {"{ extensions: [zip], name: { glob: [] } }", "expected 1..128 globs"},
      {"{ kind: file, bytes: { offset: 0, hex: '0' }, content: { region: head, bytes: 0, regex: x } }",
       "text window must be 1..65536 bytes"},
      {"{ kind: file, content: { region: head, bytes: 0, regex: x }, not: {} }", "empty match"},
      {"{ kind: directory, facts: [], entries: [] }", "empty entries list"},
      {"{ kind: directory, entries: [{ path: { glob: [x] }, match: {} }], parent: { attributes: [] } }",
       "empty attribute list"},
  };
  for (const auto& c : cases) {
    auto p = compile_yaml(c.yaml);
    // The assertion has to stop the test here, since a successful compile holds no error for the
    // next line to read.
    ASSERT_FALSE(p) << c.yaml;
    // The whole message is compared, so rewording one in the compiler breaks its case here. Only
    // the start of the YAML is printed, as some cases carry patterns of tens of thousands of
    // characters.
    EXPECT_EQ(p.error().display(), c.message) << c.yaml.substr(0, 200);
  }
}

TEST(PredicateCompiler, AcceptedAtTheLimits) {
  // These are the largest or smallest inputs still taken: 32 nested `not`, a four-byte prefix that
  // exactly fills its window, 4 + 65532 = 65536 bytes searched, and a mask with a single bit set.
  // The 131 regex repeats are one fewer than the refused pattern.
  const std::vector<std::string> accepted = {
      nested_nots(32),
      "{ kind: file, any: [{ extensions: [zip] }] }",  // `any` inherits the kind
      "{ kind: file, all: [{ not: { extensions: [zip] } }] }",
      "{ kind: file, extensions: [" + std::string(64, 'x') + "] }",
      "{ kind: directory, at: { root: user.cache, path: { glob: ['.'] } } }",
      "{ at: { root: system.temp, path: { glob: ['.'] } } }",
      "{ at: { root: " + std::string(128, 'a') + ", path: { glob: [x] } } }",
      "{ facts: [{ key: cargo.has-package, equals: 1 }] }",
      "{ kind: file, content: { region: tail, bytes: 65536, starts_with: x } }",
      "{ kind: file, content: { region: head, bytes: 4, starts_with: abcd } }",
      "{ kind: file, bytes: { offset: 0, hex: '00112233', search: 65532 } }",
      "{ kind: file, bytes: { offset: -9223372036854775807, hex: '00' } }",
      "{ kind: file, bytes: { offset: 0, hex: '00 11', mask: '00 01' } }",
      "{ kind: file, content: { region: head, bytes: 4, regex: '" + repeated("[a-z]{1000}", 131) + "' } }",
  };
  for (const auto& yaml : accepted) {
    auto p = compile_yaml(yaml);
    EXPECT_TRUE(p) << yaml.substr(0, 200) << ": " << (p ? "" : p.error().display());
  }
}

TEST(PredicateCompiler, TreeFollowsTheKeyOrder) {
  // The keys are written in the reverse of compile order, so a compiler that followed the written
  // order would fail the type list below.
  auto p = compile_yaml(R"({ bytes: { offset: -8, hex: '0a0B', search: 2 }, not: { name: { glob: [x] } },
      any: [{ platform: linux }], all: [{ kind: file }, { kind: file }], facts: [{ key: a, equals: x }, { key: b, equals: 2 }],
      entries: [{ path: { glob: [a/b] }, match: { kind: file } }, { path: { glob: [c] }, match: { kind: file } }],
      ancestor: { name: { glob: [y] } }, parent: { name: { glob: [z] } }, attributes: [p, q],
      at: { root: user.home, path: { glob: ['.'] } }, platform: windows, extensions: [TAR.GZ, Zip],
      name: { glob: ['*.X'], case: ascii-insensitive }, kind: file })");
  ASSERT_TRUE(p) << p.error().display();
  ASSERT_EQ(p->type(), PredicateType::all);
  const auto& items = std::get<AllPredicate>(p->node).items;
  std::vector<PredicateType> types;
  for (const Predicate& item : items) types.push_back(item.type());
  using T = PredicateType;
  // `attributes`, `entries`, `facts` and `all` add one item per member to the enclosing `all`,
  // since each member has to hold anyway. `any` stays a single item because its members are
  // alternatives. The checks below index into this list, so a change of order moves them too.
  EXPECT_EQ(types, (std::vector<T>{T::kind, T::name, T::extensions, T::platform, T::at, T::attributes, T::attributes,
                                   T::parent, T::ancestor, T::entries, T::entries, T::facts, T::facts, T::all, T::all,
                                   T::any, T::not_, T::bytes}));
  // Suffixes are stored in lower case with a leading dot, in the order written; the dot is added
  // here, which is why a written `.zip` is refused.
  EXPECT_EQ(std::get<ExtensionsPredicate>(items[2].node).suffixes, (std::vector<std::string>{".tar.gz", ".zip"}));
  EXPECT_TRUE(std::get<NamePredicate>(items[1].node).glob.is_match("A.x"));
  EXPECT_EQ(std::get<AttributePredicate>(items[6].node).name, "q");
  EXPECT_EQ(std::get<EntriesPredicate>(items[9].node).path.depth(), 2u);
  EXPECT_EQ(std::get<FactPredicate>(items[12].node).equals, FactValue{int64_t{2}});
  EXPECT_EQ(std::get<AllPredicate>(items[14].node).items.size(), 1u) << "each `all` member stays an `all`";
  const auto& bytes = std::get<BytesPredicate>(items[17].node);
  EXPECT_EQ(bytes.pattern, (std::vector<uint8_t>{0x0a, 0x0b}));
  // Without a written mask each pattern byte gets 0xff, so all its bits are compared.
  EXPECT_EQ(bytes.mask, (std::vector<uint8_t>{0xff, 0xff}));
  EXPECT_EQ(bytes.offset, -8);
  // Two pattern bytes plus a search of 2 give a window of 4.
  EXPECT_EQ(bytes.window, 4u);

  auto tail = compile_yaml("{ kind: file, content: { region: tail, bytes: 100, regex: x } }");
  ASSERT_TRUE(tail);
  const auto& content = std::get<ContentPredicate>(std::get<AllPredicate>(tail->node).items[1].node);
  // A tail region becomes a negative start, counted from the end of the file: the last 100 bytes
  // start at -100.
  EXPECT_EQ(content.start, -100);
  EXPECT_EQ(content.window, 100u);
  EXPECT_EQ(content.regex_source, "x");
  EXPECT_FALSE(content.prefix);
  EXPECT_TRUE(content.regex);
}

TEST(PredicateCompiler, ProbeIndexesFollowCompileOrder) {
  // Starting at 5 shows that numbering continues from the caller's value rather than from 0.
  uint64_t counter = 5;
  auto p = compile_yaml(R"({ kind: file, content: { region: head, bytes: 4, starts_with: a },
      any: [{ content: { region: head, bytes: 4, regex: b } }, { bytes: { offset: 0, hex: '00' } }] })",
                        counter);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(counter, 8u);
  const auto& items = std::get<AllPredicate>(p->node).items;
  // The items are kind, any, content, although `content` is written before `any`.
  const auto& any = std::get<AnyPredicate>(items[1].node).items;
  // Each `any` member compiles to an `all` of its own. The probe is its first item, so the kind it
  // inherits allows the probe but adds no kind item.
  const auto& in_any_content = std::get<ContentPredicate>(std::get<AllPredicate>(any[0].node).items[0].node);
  const auto& in_any_bytes = std::get<BytesPredicate>(std::get<AllPredicate>(any[1].node).items[0].node);
  // `any` is compiled before the outer `content`, so its two probes take 5 and 6, the outer one
  // takes 7, and the counter ends at 8.
  EXPECT_EQ(in_any_content.probe_index, 5u);
  EXPECT_EQ(in_any_bytes.probe_index, 6u);
  EXPECT_EQ(std::get<ContentPredicate>(items[2].node).probe_index, 7u);

  // Probes built before a later refusal still advanced the counter.
  uint64_t refused = 0;
  EXPECT_FALSE(compile_yaml("{ kind: file, bytes: { offset: 0, hex: '00' }, any: [{ content: { region: head, bytes: 1, "
                            "regex: a } }, {}] }",
                            refused));
  // The content probe in the first `any` member took number 0 before the empty second member was
  // refused. The outer `bytes` comes after `any` in compile order and was never reached, hence 1
  // and not 2.
  EXPECT_EQ(refused, 1u);
}

TEST(PredicateCompiler, HexBytes) {
  struct Hex {
    std::string text;
    std::vector<uint8_t> bytes;  // empty: refused
  };
  // Blanks are dropped before digits are paired, so `4 1` is the single byte 0x41. An odd digit
  // count, no digits at all, a sign or an `0x` prefix is refused.
  const std::vector<Hex> cases = {
      {"89 50 4E 47", {0x89, 0x50, 0x4e, 0x47}},
      {"4 1", {0x41}},
      {"\t0a\r\n0B\f", {0x0a, 0x0b}},
      {"abc", {}},
      {"", {}},
      {" \n ", {}},
      {"zz", {}},
      {"0x", {}},
      {"\v00", {}},  // a vertical tab is not one of the blanks dropped
      {"+1", {}},
      {"\xc3\xa4", {}},
  };
  for (const auto& c : cases) {
    auto bytes = parse_hex_bytes(c.text);
    // An empty list can stand for refusal because no accepted text yields zero bytes.
    if (c.bytes.empty()) {
      ASSERT_FALSE(bytes) << c.text;
      EXPECT_EQ(bytes.error().display(), "invalid hex bytes");
    } else {
      ASSERT_TRUE(bytes) << c.text;
      EXPECT_EQ(*bytes, c.bytes) << c.text;
    }
  }
  // Two digits make a byte: 131072 digits give exactly 65536 bytes, and two more digits exceed the
  // limit.
  EXPECT_EQ(parse_hex_bytes(std::string(131072, 'f'))->size(), 65536u);
  EXPECT_FALSE(parse_hex_bytes(std::string(131074, 'f')));
}

TEST(PredicateCompiler, DottedIdentifiers) {
  // A part may be digits alone or end in a hyphen, and 128 characters is the longest name
  // accepted.
  for (std::string ok : std::vector<std::string>{"role.build-output", "a", "user.cache", "x.0.y-", std::string(128, 'a')})
    EXPECT_TRUE(is_dotted_identifier(ok)) << ok;
  // Upper case, underscores, blanks, slashes and empty parts are refused, so a dot can neither
  // lead, trail nor be doubled.
  for (std::string bad : std::vector<std::string>{"", "Role.cache", "role_cache", ".a", "a.", "a..b", "a b", "a/b", std::string(129, 'a')})
    EXPECT_FALSE(is_dotted_identifier(bad)) << bad;
}

}  // namespace
}  // namespace qv
