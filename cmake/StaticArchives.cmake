# Third-party libraries from their static archives where the system has them.
# Every shared library costs each start of each program: the loader maps it,
# resolves its symbols, relocates its data (a page fault per page written)
# and write-protects it again, and on virtual machines faults and protection
# changes are slow. ICU stays shared (its data alone would add 30 MB to every
# program), and so do TBB, spdlog, fmt and toml++, which Debian ships
# without archives.
option(QUORVAN_STATIC_ARCHIVES "Link third-party libraries from their static archives where available" ON)

# The archive beside a shared library (dir/libx.so[.N...] -> dir/libx.a), or "".
function(quorvan_archive_beside path out)
  set(archive "")
  if(path MATCHES "^(.*/lib[^/]+)\\.so(\\.[0-9.]+)?$")
    if(EXISTS "${CMAKE_MATCH_1}.a")
      set(archive "${CMAKE_MATCH_1}.a")
    endif()
  endif()
  set(${out} "${archive}" PARENT_SCOPE)
endfunction()

# quorvan_archive_of(NAME OUT [NEEDS item...]): in OUT, a target for the
# library NAME linked from its archive (an imported static library that
# brings the NEEDS after it), or "" when the system has no archive of it.
function(quorvan_archive_of name out)
  cmake_parse_arguments(Q "" "" "NEEDS" ${ARGN})
  set(target quorvan_archive_${name})
  if(NOT TARGET ${target})
    find_library(QUORVAN_ARCHIVE_${name} NAMES lib${name}.a)
    if(NOT QUORVAN_ARCHIVE_${name})
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    quorvan_needed_libraries(needed ${Q_NEEDS})
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${QUORVAN_ARCHIVE_${name}}"
                                               INTERFACE_LINK_LIBRARIES "${needed}")
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# quorvan_needed_libraries(OUT item...): each item as a link item: a target
# as it is, a library name from its archive where there is one, else the
# shared library; OUT is "NOTFOUND" when a library is missing.
function(quorvan_needed_libraries out)
  set(needed "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "::" OR TARGET ${item})
      list(APPEND needed ${item})
      continue()
    endif()
    quorvan_archive_of(${item} archive)
    if(NOT archive)
      find_library(QUORVAN_LIBRARY_${item} NAMES ${item})
      if(NOT QUORVAN_LIBRARY_${item})
        set(${out} NOTFOUND PARENT_SCOPE)
        return()
      endif()
      set(archive ${QUORVAN_LIBRARY_${item}})
    endif()
    list(APPEND needed ${archive})
  endforeach()
  set(${out} "${needed}" PARENT_SCOPE)
endfunction()

# quorvan_prefer_archive(TARGET [NEEDS item...]): the imported TARGET (a
# shared library of a CMake package, or a pkg-config target listing library
# paths) links the static archive beside its library instead. An archive
# does not bring what it needs: NEEDS lists it (see
# quorvan_needed_libraries). Without an archive, or with a needed library
# not found, TARGET stays as it was.
function(quorvan_prefer_archive target)
  cmake_parse_arguments(Q "" "" "NEEDS" ${ARGN})
  if(NOT QUORVAN_STATIC_ARCHIVES)
    return()
  endif()
  quorvan_needed_libraries(needed ${Q_NEEDS})
  if(needed STREQUAL "NOTFOUND")
    return()
  endif()

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    set(properties IMPORTED_LOCATION)
    foreach(config IN LISTS configs)
      list(APPEND properties IMPORTED_LOCATION_${config})
    endforeach()
    set(archives "")
    foreach(property IN LISTS properties)
      get_target_property(location ${target} ${property})
      if(location)
        quorvan_archive_beside("${location}" archive)
        if(NOT archive)
          return()
        endif()
        list(APPEND archives ${property} "${archive}")
      endif()
    endforeach()
    if(NOT archives)
      return()
    endif()
    set_target_properties(${target} PROPERTIES ${archives})
    if(needed)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${needed})
    endif()
    return()
  endif()
  # Each library path becomes a static target of its own, so that what the
  # archive needs is linked after it.
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  set(replaced "")
  set(swapped FALSE)
  foreach(item IN LISTS links)
    quorvan_archive_beside("${item}" archive)
    if(archive)
      get_filename_component(stem "${archive}" NAME_WE)
      set(archive_target quorvan_archive_${stem})
      if(NOT TARGET ${archive_target})
        add_library(${archive_target} STATIC IMPORTED GLOBAL)
        set_target_properties(${archive_target} PROPERTIES IMPORTED_LOCATION "${archive}"
                                                           INTERFACE_LINK_LIBRARIES "${needed}")
      endif()
      list(APPEND replaced ${archive_target})
      set(swapped TRUE)
    else()
      list(APPEND replaced "${item}")
    endif()
  endforeach()
  if(swapped)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${replaced}")
  endif()
endfunction()

# quorvan_archive_target(NAME): a global target NAME for the plain library
# name NAME (as in target_link_libraries(x PRIVATE z)), pointing at its
# archive where there is one; otherwise the name keeps meaning the shared
# library.
function(quorvan_archive_target name)
  if(NOT QUORVAN_STATIC_ARCHIVES)
    return()
  endif()
  find_library(QUORVAN_ARCHIVE_${name} NAMES lib${name}.a)
  if(QUORVAN_ARCHIVE_${name})
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${QUORVAN_ARCHIVE_${name}}")
  endif()
endfunction()
