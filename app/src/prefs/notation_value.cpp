/*
 * Parses the preferences' text notation into a tree of NotationValue by recursive descent. `value`
 * looks at the first character and hands over to the reader of that form; containers come back to
 * `value` through `elements`, one level deeper. The methods share the cursor pos_, which a
 * successful read leaves behind what it consumed. Errors are placed at pos_, so some paths move it
 * back before reporting. Numbers are checked for form and kept as text, leaving range and type to
 * whoever reads the tree.
 */
#include "app/prefs/notation_value.hpp"

#include <cctype>

#include "fsutils/unicode.hpp"

namespace qv {
namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::string_view source) : s_(source) {}

  // The text must hold exactly one value, with nothing but whitespace around it. Empty text fails
  // with "Expected a value".
  Result<NotationValue> document() {
    NotationValue v;
    if (auto st = value(v, 0); !st) return std::unexpected(st.error());
    skip_space();
    if (pos_ != s_.size()) return error("Trailing characters after the value");
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  std::unexpected<Error> error(std::string text) const {
    return fail(text + " at " + notation_position(s_, pos_));
  }

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  // Moves past whitespace even when the answer is false, so callers may rely on pos_ being at a
  // visible character or the end.
  bool peek(char c) {
    skip_space();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }

  std::string_view name() {
    size_t start = pos_;
    while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  Status value(NotationValue& out, size_t depth) {
    // The outermost value has depth 0, so depths 0 to 127 pass. The limit keeps deeply nested
    // input from exhausting the stack.
    if (depth >= kMaxNotationDepth) return error("Nesting deeper than 128 levels");
    skip_space();
    // Set after the whitespace, so that later errors about this value point at its first
    // character.
    out.offset = pos_;
    if (pos_ >= s_.size()) return error("Expected a value");
    char c = s_[pos_];
    if (c == '"') {
      out.kind = NotationValue::Kind::text;
      return quoted(out.text, '"');
    }
    if (c == '\'') {
      out.kind = NotationValue::Kind::text;
      return quoted(out.text, '\'');
    }
    if (is_digit(c) || c == '-' || c == '+' || c == '.') return number(out);
    if (c == '[') return sequence(out, NotationValue::Kind::list, ']', depth);
    if (c == '{') return map(out, depth);
    if (c == '(') return parenthesised(out, {}, depth);
    if (!is_name_start(c)) return error(std::string("Unexpected character '") + c + "'");
    std::string_view n = name();
    // name() has read the whole word, so "infinity" stays an ordinary name. The signed forms, such
    // as "-inf", go through number().
    if (n == "NaN" || n == "inf") {
      out.kind = NotationValue::Kind::number;
      out.text = n;
      return {};
    }
    // A name without a bracket is kept as it is, including true, false, None and enum variants;
    // their meaning is settled by the reader of the tree.
    if (!peek('(')) {
      out.kind = NotationValue::Kind::name;
      out.text = n;
      return {};
    }
    if (n == "Some") {
      ++pos_;
      out.kind = NotationValue::Kind::some;
      out.items.emplace_back();
      // The reference to the last item stays valid during the recursion, because nested calls
      // append to that item's own vectors and not to this one.
      if (auto st = value(out.items.back(), depth + 1); !st) return st;
      take(',');
      if (!take(')')) return error("Expected ')' after the value of Some");
      return {};
    }
    return parenthesised(out, n, depth);
  }

  // Accepts "1.", ".5" and "-2.5e3"; refuses ".", "1e" and, through the check after the number,
  // "1_000" and "0x10".
  Status number(NotationValue& out) {
    size_t start = pos_;
    if (s_[pos_] == '-' || s_[pos_] == '+') ++pos_;
    if (s_.substr(pos_, 3) == "inf" || s_.substr(pos_, 3) == "NaN") {
      pos_ += 3;
    } else {
      size_t digits = 0;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_, ++digits;
      if (pos_ < s_.size() && s_[pos_] == '.') {
        ++pos_;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_, ++digits;
      }
      if (digits == 0) return error("Expected a number");
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
        size_t exponent = 0;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_, ++exponent;
        if (exponent == 0) return error("Expected the digits of an exponent");
      }
    }
    if (pos_ < s_.size() && is_name_char(s_[pos_])) return error("Unexpected character after a number");
    out.kind = NotationValue::Kind::number;
    out.text = s_.substr(start, pos_ - start);
    return {};
  }

  // Reads up to digits_max digits, then `close` unless it is 0. Callers ask for six digits at
  // most, so `code` cannot overflow. For "e9}" it goes from 14 to 14 * 16 + 9 = 233, which is
  // U+00E9; the 0x20 bit folds capitals to small letters.
  Status hex_escape(std::string& out, size_t digits_min, size_t digits_max, char close) {
    size_t start = pos_;
    uint32_t code = 0;
    while (pos_ < s_.size() && pos_ - start < digits_max && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
      char h = s_[pos_++];
      code = code * 16 + static_cast<uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (pos_ - start < digits_min) return error("Expected hexadecimal digits in an escape");
    if (close && (pos_ >= s_.size() || s_[pos_++] != close)) return error("Unclosed code point escape");
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return error("Escape of no Unicode character");
    unicode::append_utf8(out, code);
    return {};
  }

  Status quoted(std::string& out, char quote) {
    size_t start = pos_;
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) {
        // Back to the opening quote, since the end of the text would say little about which string
        // was left open.
        pos_ = start;
        return error("Unclosed string");
      }
      char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        break;
      }
      if (c != '\\') {
        // At least one byte is copied here, as the quote and the backslash were ruled out above,
        // so the loop advances. Raw line breaks are allowed.
        size_t run = pos_;
        while (pos_ < s_.size() && s_[pos_] != quote && s_[pos_] != '\\') ++pos_;
        out.append(s_.substr(run, pos_ - run));
        continue;
      }
      if (++pos_ >= s_.size()) continue;  // reported as unclosed
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case '0': out += '\0'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'x': {
          std::string one;
          if (auto st = hex_escape(one, 2, 2, 0); !st) return st;
          // Looking at the first byte is enough: codes 80 to FF become two UTF-8 bytes starting
          // with C2 or C3, so \xE9 is refused.
          if (static_cast<unsigned char>(one[0]) > 0x7F) return error("Escape \\x above 7F");
          out += one;
          break;
        }
        case 'u':
          if (pos_ < s_.size() && s_[pos_] == '{') {
            ++pos_;
            if (auto st = hex_escape(out, 1, 6, '}'); !st) return st;
          } else if (auto st = hex_escape(out, 4, 4, 0); !st) {
            return st;
          }
          break;
        default:
          --pos_;
          return error("Unknown escape in a string");
      }
    }
    // Checked on the finished text, because runs are copied from the source without being decoded.
    if (!unicode::is_valid_utf8(out)) {
      pos_ = start;
      return error("String is not valid UTF-8");
    }
    if (quote == '\'') {
      size_t p = 0;
      // One decoded character must use up the text: two bytes for an accented letter pass, while
      // 'ab' stops at p = 1 of 2 and is refused.
      unicode::decode_one(out, p);
      if (out.empty() || p != out.size()) {
        pos_ = start;
        return error("A character literal holds one character");
      }
    }
    return {};
  }

  // Elements separated by commas, an optional comma after the last.
  template <class Element>
  Status elements(char close, Element element) {
    // Expects pos_ on the opening bracket. Testing for `close` at the head of the loop covers both
    // "[]" and the comma in "[1,]"; "[,]" fails in `element`.
    ++pos_;
    while (!take(close)) {
      if (auto st = element(); !st) return st;
      if (take(',')) continue;
      if (!take(close)) return error(std::string("Expected ',' or '") + close + "'");
      break;
    }
    return {};
  }

  Status sequence(NotationValue& out, NotationValue::Kind kind, char close, size_t depth) {
    out.kind = kind;
    return elements(close, [&]() -> Status {
      out.items.emplace_back();
      return value(out.items.back(), depth + 1);
    });
  }

  Status map(NotationValue& out, size_t depth) {
    out.kind = NotationValue::Kind::map;
    // Keys and values alternate in `items`, so {"a":1,"b":2} gives four items. Repeated keys are
    // kept for the reader to settle.
    return elements('}', [&]() -> Status {
      out.items.emplace_back();
      if (auto st = value(out.items.back(), depth + 1); !st) return st;
      if (!take(':')) return error("Expected ':' after a map key");
      out.items.emplace_back();
      return value(out.items.back(), depth + 1);
    });
  }

  // After a name (or none): "(" then either named fields or positional values.
  Status parenthesised(NotationValue& out, std::string_view record_name, size_t depth) {
    out.text = record_name;
    skip_space();
    // Looks ahead for a name followed by a colon: "(a: 1)" is a record, "(a, 1)" a tuple, and "()"
    // a tuple without items. The cursor then returns to the bracket, which `elements` expects to
    // step over.
    size_t save = pos_ + 1;
    pos_ = save;
    skip_space();
    bool named = false;
    if (pos_ < s_.size() && is_name_start(s_[pos_])) {
      name();
      named = peek(':');
    }
    pos_ = save - 1;
    if (!named) return sequence(out, NotationValue::Kind::tuple, ')', depth);
    out.kind = NotationValue::Kind::record;
    return elements(')', [&]() -> Status {
      skip_space();
      if (pos_ >= s_.size() || !is_name_start(s_[pos_])) return error("Expected a field name");
      // names[i] belongs to items[i]; both grow once per field.
      out.names.emplace_back(name());
      if (!take(':')) return error("Expected ':' after a field name");
      out.items.emplace_back();
      return value(out.items.back(), depth + 1);
    });
  }
};

}  // namespace

Result<NotationValue> parse_notation(std::string_view source) { return Parser(source).document(); }

std::string notation_position(std::string_view source, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < source.size(); ++i) {
    if (source[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace qv
