# cmake -DLOCALES_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_locales.cmake
#
# Writes the table of embedded message resources: every <tag>/*.ftl below
# LOCALES_DIR, sorted by name in byte order, as constant byte arrays.
file(GLOB_RECURSE files RELATIVE ${LOCALES_DIR} ${LOCALES_DIR}/*/*.ftl)
list(SORT files COMPARE STRING)
set(out "// Generated from l10n/locales by embed_locales.cmake. Do not edit.\n")
string(APPEND out "#include \"embedded_locale_table.hpp\"\n\nnamespace qv::l10n::detail {\nnamespace {\n")
set(entries "")
set(n 0)
foreach(name IN LISTS files)
  file(READ ${LOCALES_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One source line per 32 bytes keeps the generated file readable for tools.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND out "constexpr unsigned char file${n}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", file${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND out "}  // namespace\n\nconst EmbeddedFile kEmbeddedLocaleFiles[] = {\n${entries}    {nullptr, nullptr, 0}};\n")
string(APPEND out "const size_t kEmbeddedLocaleFileCount = ${n};\n\n}  // namespace qv::l10n::detail\n")
file(WRITE ${OUTPUT} "${out}")
