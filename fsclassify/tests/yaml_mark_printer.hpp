#pragma once
// Lets test failures show a YamlMark as "line:column".
#include <ostream>

#include "fsclassify/yaml_error.hpp"

namespace qv {

inline void PrintTo(const YamlMark& m, std::ostream* os) { *os << m.line << ":" << m.column; }

}  // namespace qv
