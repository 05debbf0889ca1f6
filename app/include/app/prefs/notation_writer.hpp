#pragma once
// Writes values in the compact one-line form of the settings notation: no
// spaces or line breaks between tokens, records without their names, a comma
// between fields, elements and entries. The caller drives the structure
// (begin/end calls must nest); the writer places commas and colons.
//
// Not thread-safe; one writer per text being written.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class NotationWriter {
 public:
  void begin_record();
  void field(std::string_view name);  // then the field's value
  void end_record();
  void begin_list();
  void element();  // before each element's value
  void end_list();
  void begin_map();
  void entry_key();    // then the key's value
  void entry_value();  // then the value
  void end_map();
  void begin_pair();  // "(" first, second ")": call element() before each
  void end_pair();
  void none();
  void begin_some();
  void end_some();
  void variant(std::string_view name);
  void boolean(bool value);
  void unsigned_integer(uint64_t value);
  // Fewest digits that read back to the same 32-bit value, positional, with
  // ".0" after a whole number; NaN, inf and -inf as such.
  void float32(float value);
  // Between double quotes: \" \' \\ \0 \t \n \r, \u{hex} for the characters
  // unicode::is_escaped_in_quoted_text names, everything else as itself.
  // Ill-formed UTF-8 bytes are written as U+FFFD (callers check paths first).
  void text(std::string_view value);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();  // a comma unless this is the first item of the innermost container
  std::string out_;
  std::vector<bool> first_;  // per open container: no item written yet
};

}  // namespace qv
