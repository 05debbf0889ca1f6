#pragma once
// Whether the built-in rules that look only at a file's name and extensions
// give it the behaviour "browse as archive". Opens nothing, never fails.
// The scanner and live updates set EXPANDED_ARCHIVE on files it accepts.

#include <string_view>

namespace qv {

bool default_browse_archive(std::string_view file_name);

}  // namespace qv
