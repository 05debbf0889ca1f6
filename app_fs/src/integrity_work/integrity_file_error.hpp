#pragma once
// Every error of the integrity jobs names the file (a store file, or the
// root) it is about: "{path}: {error}". The error keeps its kind and its
// chain of causes below the path.

#include <string_view>
#include <utility>

#include "fsutils/error.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

inline Error at_path(Error error, std::string_view path) {
  return std::move(error).context(unicode::to_lossy(path));
}

}  // namespace qv
