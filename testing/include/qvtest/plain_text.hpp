#pragma once
// Messages wrap their arguments in the isolation marks U+2068 and U+2069;
// tests compare the text a reader sees.
#include <string>
#include <string_view>

namespace qv::test {

inline std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "\u2068" || text.substr(i, 3) == "\u2069") {
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace qv::test
