/*
 * Writes the notation that parse_notation reads, appending to out_ without whitespace. first_ has
 * one flag for each open bracket, true until that bracket's first entry, from which separate()
 * decides on commas. Callers announce an entry with field, element or entry_key, then write its
 * value, and match each begin with its end; the writer does not check this order.
 */
#include "app/prefs/notation_writer.hpp"

#include <charconv>
#include <cmath>

#include "fsutils/unicode.hpp"

namespace qv {

void NotationWriter::separate() {
  // With no bracket open, the value is the outermost one and takes no comma. Otherwise the comma
  // goes before each entry but the first, so none trails.
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void NotationWriter::begin_record() {
  out_ += '(';
  first_.push_back(true);
}
void NotationWriter::field(std::string_view name) {
  separate();
  out_ += name;
  out_ += ':';
}
void NotationWriter::end_record() {
  // Needs the matching begin, as pop_back on an empty vector is undefined. The enclosing bracket's
  // flag was already cleared when this record was announced as its entry.
  first_.pop_back();
  out_ += ')';
}
void NotationWriter::begin_list() {
  out_ += '[';
  first_.push_back(true);
}
void NotationWriter::element() { separate(); }
void NotationWriter::end_list() {
  first_.pop_back();
  out_ += ']';
}
void NotationWriter::begin_map() {
  out_ += '{';
  first_.push_back(true);
}
void NotationWriter::entry_key() { separate(); }
// No separate() here: key and value are one entry, and entry_key has dealt with the comma.
void NotationWriter::entry_value() { out_ += ':'; }
void NotationWriter::end_map() {
  first_.pop_back();
  out_ += '}';
}
void NotationWriter::begin_pair() {
  out_ += '(';
  first_.push_back(true);
}
void NotationWriter::end_pair() {
  first_.pop_back();
  out_ += ')';
}
void NotationWriter::none() { out_ += "None"; }
// Holds a single value, so it pushes no flag.
void NotationWriter::begin_some() { out_ += "Some("; }
void NotationWriter::end_some() { out_ += ')'; }
void NotationWriter::variant(std::string_view name) { out_ += name; }
void NotationWriter::boolean(bool value) { out_ += value ? "true" : "false"; }

void NotationWriter::unsigned_integer(uint64_t value) {
  // The largest value has 20 digits; to_chars writes no terminator, so the length comes from
  // `end`.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void NotationWriter::float32(float value) {
  if (std::isnan(value)) {
    out_ += std::signbit(value) ? "-NaN" : "NaN";
    return;
  }
  if (std::isinf(value)) {
    out_ += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest digits that read back to the value come from the
  // scientific form ("1e+20", "-9.65e+01"); they are then laid out
  // positionally, so 1e20 is written 100000000000000000000.0.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  size_t e = sci.find('e');
  int exponent = 0;
  // from_chars takes a leading minus but not a plus, so the plus is skipped.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  if (sci[0] == '-') out_ += '-';
  const int n = static_cast<int>(digits.size());
  // The point falls behind all digits: 150 is "1.5e+02", digits "15", exponent 2, so one zero is
  // added for "150.0". Zero becomes "0.0".
  if (exponent >= n - 1) {
    out_ += digits;
    out_.append(static_cast<size_t>(exponent - (n - 1)), '0');
    out_ += ".0";
  } else if (exponent >= 0) {
    // The point falls among the digits: 96.5 has "965" and exponent 1, so two digits go before it.
    out_ += std::string_view(digits).substr(0, static_cast<size_t>(exponent) + 1);
    out_ += '.';
    out_ += std::string_view(digits).substr(static_cast<size_t>(exponent) + 1);
  } else {
    // 0.00125 has "125" and exponent -3, so two zeros follow the point.
    out_ += "0.";
    out_.append(static_cast<size_t>(-exponent - 1), '0');
    out_ += digits;
  }
}

void NotationWriter::text(std::string_view value) {
  out_ += '"';
  size_t pos = 0;
  while (pos < value.size()) {
    size_t start = pos;
    char32_t c = unicode::decode_one(value, pos);
    switch (c) {
      case '"': out_ += "\\\""; continue;
      case '\'': out_ += "\\'"; continue;
      case '\\': out_ += "\\\\"; continue;
      case 0: out_ += "\\0"; continue;
      case '\t': out_ += "\\t"; continue;
      case '\n': out_ += "\\n"; continue;
      case '\r': out_ += "\\r"; continue;
      default: break;
    }
    if (unicode::is_escaped_in_quoted_text(c)) {
      char buffer[8];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(c), 16);
      out_ += "\\u{";
      out_.append(buffer, end);
      out_ += '}';
    } else if (c == 0xFFFD && pos - start == 1) {
      // A genuine U+FFFD is three bytes long, so one consumed byte marks a decoding failure; the
      // genuine one is copied below.
      out_ += "\uFFFD";  // an ill-formed byte
    } else {
      out_.append(value.substr(start, pos - start));
    }
  }
  out_ += '"';
}

}  // namespace qv
