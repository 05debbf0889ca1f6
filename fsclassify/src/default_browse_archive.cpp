#include "fsclassify/default_browse_archive.hpp"

namespace qv {

// Answers from the compiled built-in rules once they exist; until then no
// name is browsed by default.
bool default_browse_archive(std::string_view) { return false; }

}  // namespace qv
