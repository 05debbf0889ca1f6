#pragma once
// Names a snapshot cannot store as the disk (or an archive) spells them: not
// valid UTF-8, holding a line feed, or ending in a carriage return (snapshot
// files keep one name per line). Such an entry is still part of the
// snapshot, with every byte below it counted, under a display name: the
// bad sequences and line breaks replaced by U+FFFD. Its node carries the
// error text kReplacedNameText, so the mark survives saving and loading,
// and no path built from names is ever used to reach it or anything below
// it on disk (Snapshot::disk_path refuses them).

#include <string>
#include <string_view>

namespace qv {

// The error text of a node whose name was replaced. Stored in snapshot
// files: never change it. Another error of the same node follows it after
// "; ".
inline constexpr std::string_view kReplacedNameText = "Name shown with replacement characters; not reachable by path";

// Whether a name can be stored as it is: valid UTF-8, no line feed and no
// trailing carriage return.
bool is_storable_name(std::string_view name);

// The display name of a name that is not storable: invalid sequences
// (maximal subparts) and every line feed and carriage return become
// U+FFFD. A storable name is returned unchanged.
std::string displayable_name(std::string_view name);

}  // namespace qv
