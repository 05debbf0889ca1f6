#pragma once
// The generated table behind EmbeddedLocales (embedded_locale_data.cpp in
// the build folder): constant-initialised, so usable from any static
// initialiser.

#include <cstddef>

namespace qv::l10n::detail {

struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};

extern const EmbeddedFile kEmbeddedLocaleFiles[];
extern const size_t kEmbeddedLocaleFileCount;

}  // namespace qv::l10n::detail
