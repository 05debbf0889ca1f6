# blake3: the official C implementation of BLAKE3, built from the sources that
# Debian's librust-blake3-dev ships. One static library for every user of
# BLAKE3 digests (rule fingerprints, probe keys, content hashing). On x86-64
# the SSE2, SSE4.1, AVX2 and AVX-512 kernels are assembled in and chosen at
# run time by CPU features; elsewhere the portable code alone is built.

file(GLOB blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
if(NOT blake3_dirs)
  message(FATAL_ERROR "BLAKE3 C sources not found under /usr/share/cargo/registry (install librust-blake3-dev)")
endif()
# Several versions side by side: take the newest.
list(SORT blake3_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET blake3_dirs 0 BLAKE3_SOURCE_DIR)
message(STATUS "BLAKE3 sources: ${BLAKE3_SOURCE_DIR}")

set(blake3_sources
  ${BLAKE3_SOURCE_DIR}/blake3.c
  ${BLAKE3_SOURCE_DIR}/blake3_dispatch.c
  ${BLAKE3_SOURCE_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND blake3_sources
    ${BLAKE3_SOURCE_DIR}/blake3_sse2_x86-64_unix.S
    ${BLAKE3_SOURCE_DIR}/blake3_sse41_x86-64_unix.S
    ${BLAKE3_SOURCE_DIR}/blake3_avx2_x86-64_unix.S
    ${BLAKE3_SOURCE_DIR}/blake3_avx512_x86-64_unix.S)
  set(blake3_definitions "")
else()
  set(blake3_definitions BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

add_library(blake3 STATIC ${blake3_sources})
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_SOURCE_DIR})
target_compile_definitions(blake3 PRIVATE ${blake3_definitions})
