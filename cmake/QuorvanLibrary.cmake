# quorvan_library(NAME LAYER n [GUI] [DEPS lib...] [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#                 [TEST_LIBS ...] [SERIAL_TESTS pattern...])
#
# One static library per component: public headers in include/<name>/,
# sources under src/ (recursively), tests under tests/ built into
# <name>_tests (which also see the shared test helpers in testing/include). DEPS names other component libraries; each must sit on a
# lower layer, and a library without GUI may not depend on one with GUI.
# SERIAL_TESTS names tests (gtest filter patterns) that measure lock holds
# against wall-clock limits: ctest runs them alone, not beside other tests
# that would take their processor time.

set(QUORVAN_WARNINGS -Wall -Wextra)

# quorvan_program(TARGET): what every executable of the project gets. In the
# thread-sanitizer build that is the one-thread kernel pool
# (cmake/tsan_kernel_pool.cpp: oneTBB's own hand-over between its threads is
# not instrumented, so kernels run on the calling thread there) and the
# timed read-write locks routed through calls the sanitizer sees
# (cmake/tsan_clock_locks.cpp).
if(QUORVAN_SANITIZE MATCHES "thread")
  add_library(quorvan_tsan_support OBJECT ${CMAKE_CURRENT_LIST_DIR}/tsan_kernel_pool.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/tsan_clock_locks.cpp)
  target_link_libraries(quorvan_tsan_support PRIVATE TBB::tbb)
endif()
function(quorvan_program target)
  if(TARGET quorvan_tsan_support)
    target_link_libraries(${target} PRIVATE quorvan_tsan_support TBB::tbb)
  endif()
endfunction()

function(quorvan_library name)
  cmake_parse_arguments(Q "GUI" "LAYER" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS;TEST_LIBS;SERIAL_TESTS" ${ARGN})
  if(NOT DEFINED Q_LAYER)
    message(FATAL_ERROR "quorvan_library(${name}): LAYER is required")
  endif()
  foreach(dep IN LISTS Q_DEPS)
    get_property(dep_layer GLOBAL PROPERTY QUORVAN_LAYER_${dep})
    get_property(dep_gui GLOBAL PROPERTY QUORVAN_GUI_${dep})
    if(NOT DEFINED dep_layer OR "${dep_layer}" STREQUAL "")
      message(FATAL_ERROR "${name} depends on ${dep}, which is not declared before it")
    endif()
    if(NOT dep_layer LESS Q_LAYER)
      message(FATAL_ERROR "${name} (layer ${Q_LAYER}) may not depend on ${dep} (layer ${dep_layer})")
    endif()
    if(dep_gui AND NOT Q_GUI)
      message(FATAL_ERROR "${name} has no GUI and may not depend on the GUI library ${dep}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY QUORVAN_LAYER_${name} ${Q_LAYER})
  set_property(GLOBAL PROPERTY QUORVAN_GUI_${name} ${Q_GUI})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT sources)
    # A library whose first sources have not arrived yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${Q_DEPS} ${Q_PUBLIC_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUORVAN_WARNINGS}>)
  if(QUORVAN_WERROR)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  endif()
  target_link_libraries(${name} PUBLIC ${Q_DEPS} ${Q_PUBLIC_LIBS} PRIVATE ${Q_PRIVATE_LIBS})

  if(QUORVAN_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      quorvan_program(${name}_tests)
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                       ${PROJECT_SOURCE_DIR}/testing/include)
      # Where test fixtures find the sources (paths in __FILE__ may be relative).
      target_compile_definitions(${name}_tests PRIVATE QUORVAN_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      target_compile_options(${name}_tests PRIVATE ${QUORVAN_WARNINGS})
      if(QUORVAN_WERROR)
        target_compile_options(${name}_tests PRIVATE -Werror)
      endif()
      target_link_libraries(${name}_tests PRIVATE ${name} ${Q_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
      set(environment "QUORVAN_TEST_BIN=${CMAKE_BINARY_DIR}/bin;QUORVAN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
      if(Q_SERIAL_TESTS)
        list(JOIN Q_SERIAL_TESTS ":" serial)
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${serial}"
                             PROPERTIES LABELS ${name} ENVIRONMENT "${environment}")
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${serial}"
                             PROPERTIES LABELS ${name} ENVIRONMENT "${environment}" RUN_SERIAL TRUE)
      else()
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                             PROPERTIES LABELS ${name} ENVIRONMENT "${environment}")
      endif()
    endif()
  endif()
endfunction()

# quorvan_benchmark(NAME source... LIBS ...): a Google Benchmark program in bin/.
function(quorvan_benchmark name)
  cmake_parse_arguments(Q "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  quorvan_program(${name})
  target_compile_options(${name} PRIVATE ${QUORVAN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${Q_LIBS} benchmark::benchmark)
endfunction()

# quorvan_forbid_in_link_closure(TARGET item...): stops the configure step
# when TARGET links any of the items, directly or through other targets.
function(quorvan_forbid_in_link_closure target)
  set(forbidden ${ARGN})
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current IN_LIST forbidden)
      message(FATAL_ERROR "${target} must not link ${current}: it is in its link closure")
    endif()
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    foreach(item IN LISTS links)
      # $<LINK_ONLY:x> from static libraries' private links.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^\\$<")
        continue()
      endif()
      list(APPEND queue ${item})
    endforeach()
  endwhile()
endfunction()
