#pragma once
// Building one content group from the members collected under one content
// key: folding the appearances of one physical file, the key text, and the
// members in path order. Plain functions on owned values; any thread.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fssnap/analysis/duplicate_group.hpp"
#include "fssnap/analysis/duplicate_member.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

// The number of physical files among the members: two members are one file
// when they share a path identity, or a native identity, directly or
// through other members (a disjoint-set union over both identities).
size_t count_distinct_files(std::span<const DuplicateMember> members);

// "1f00a23c · a.txt, b.txt, c.txt +1": the first four digest bytes as
// lower-case hex, " · ", the first three names in byte order joined by
// ", ", and " +N" for the N names beyond three.
std::string content_key_text(const ContentDigest& digest, const std::set<std::string>& names);

// The group of one content key, or none when its members stand for fewer
// than two distinct files. Members are ordered by relative path text in the
// direction, stably (equal paths keep their collection order); wasted is
// (distinct files - 1) x size.
std::optional<DuplicateGroup> build_content_group(const ContentDuplicateKey& key, std::vector<DuplicateMember> members,
                                                  SortDirection direction);

}  // namespace qv
