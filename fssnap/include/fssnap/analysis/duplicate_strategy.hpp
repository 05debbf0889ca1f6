#pragma once
// DuplicateStrategy: how the duplicate finder groups files. Stored as one
// byte (preferences, request keys); the values never change.

#include <cstdint>

namespace qv {

enum class DuplicateStrategy : uint8_t {
  NameAndSize = 0,  // same name bytes and same size
  Content = 1,      // same size and BLAKE3-256 digest of current content evidence
  FuzzyName = 2,    // answers with no groups: no fuzzy comparison takes place
};

}  // namespace qv
