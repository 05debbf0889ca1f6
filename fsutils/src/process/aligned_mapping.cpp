#include "fsutils/aligned_mapping.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace qv {

void* map_on_2mib_boundary(size_t bytes) {
  // Map a step more than asked and give back what lies before the first
  // boundary and after the requested end.
  const size_t room = bytes + kAlignedMappingStep;
  void* raw = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (begin + kAlignedMappingStep - 1) & ~(uintptr_t{kAlignedMappingStep} - 1);
  if (aligned > begin) ::munmap(raw, aligned - begin);
  const uintptr_t end = begin + room;
  if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  return reinterpret_cast<void*>(aligned);
}

}  // namespace qv
