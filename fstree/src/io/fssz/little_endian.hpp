#pragma once
// Little-endian integers in byte buffers, for the binary members of
// snapshot files.

#include <bit>
#include <concepts>
#include <cstring>

namespace qv::le {

template <std::integral T>
inline T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

template <std::integral T>
inline void store(char* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace qv::le
