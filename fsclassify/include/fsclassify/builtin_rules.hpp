#pragma once
// The program's built-in classification rule document: ASCII YAML text,
// constant for the life of the process. It is the only rule document the
// program reads.

#include <string_view>

namespace qv {

extern const std::string_view DEFAULT_RULES_YAML;

}  // namespace qv
