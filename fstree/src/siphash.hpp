#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), keyed.

#include <cstdint>
#include <string_view>

namespace qv {

class SipHasher13 {
 public:
  SipHasher13(uint64_t k0, uint64_t k1);
  void write(const void* data, size_t len);
  uint64_t finish() const;

 private:
  void compress(uint64_t m);
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;
  unsigned ntail_ = 0;
  uint64_t length_ = 0;
};

// Hash of a name as the name pool indexes it: the bytes followed by 0xFF.
uint64_t siphash13_name(uint64_t k0, uint64_t k1, std::string_view bytes);

}  // namespace qv
