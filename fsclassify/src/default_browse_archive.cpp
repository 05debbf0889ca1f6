#include "fsclassify/default_browse_archive.hpp"

#include "fsclassify/classification_rules.hpp"

namespace qv {

bool default_browse_archive(std::string_view file_name) {
  // Always the built-in rules, whatever rules a snapshot has: the default
  // is decided before the file belongs to any snapshot.
  static const std::shared_ptr<const ClassificationRules> rules = ClassificationRules::built_in();
  return rules->browse_archive_for_name(file_name);
}

}  // namespace qv
