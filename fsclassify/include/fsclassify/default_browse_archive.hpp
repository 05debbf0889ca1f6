#pragma once
// Whether archive browsing is on by default for a new file of this name,
// judged by the built-in rules (never a snapshot's own) that are file rules
// looking only at the name or the extensions: a rule listed under one of
// the name's extension suffixes (a.tar.gz tries tar.gz, then gz; a leading
// dot starts none) counts at once when it has no `name`, else when its name
// matches; so do the name-only file rules whose name matches. True when a
// counting rule has `browse_archive`.
//
// The scanner sets EXPANDED_ARCHIVE on new files it accepts. Compiles the
// built-in rules on first use; reads only them afterwards, so any number of
// threads may call it at once. Never fails.

#include <string_view>

namespace qv {

bool default_browse_archive(std::string_view file_name);

}  // namespace qv
