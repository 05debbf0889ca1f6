/*
 * Appends quoted text through append_escaped_string with value-initialised StringEscapes.
 */
#include "fsutils/json_string.hpp"

#include "fsutils/escaped_string.hpp"

namespace qv {

void append_json_string(std::string& out, std::string_view text) { append_escaped_string(out, text, {}); }

}  // namespace qv
