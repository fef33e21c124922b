# Deliberately broken builds of Tandemis.auf, one per rule of the module
# check, to show that the check fails each of them for that rule alone. Each
# is the real module with one flag added or one source swapped for a broken
# one from tests/modules/broken/. They go to build/modules/broken/, with
# their maps, never to dist/ nor into the package, and are built only by
# the target broken_modules (scripts/test-modules.sh).
add_custom_target(broken_modules)

# add_broken_module(<name> [OPTIONS <compile option>...]
#                   [SWAP <real source> <broken source>])
function(add_broken_module name)
  cmake_parse_arguments(BROKEN "" "" "OPTIONS;SWAP" ${ARGN})
  set(sources ${SHARED_SOURCES} ${TANDEMIS_SOURCES} ${MODULE_PLATFORM_SOURCES})
  if(BROKEN_SWAP)
    list(GET BROKEN_SWAP 0 real)
    list(GET BROKEN_SWAP 1 broken)
    if(NOT real IN_LIST sources)
      message(FATAL_ERROR "broken module ${name}: ${real} is not a source")
    endif()
    list(TRANSFORM sources REPLACE "^${real}$" ${broken})
  endif()
  set(target broken_${name})
  add_library(${target} MODULE EXCLUDE_FROM_ALL ${sources})
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/win32
    ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${MODULE_COMPILE_OPTIONS}
                              -ffunction-sections -fdata-sections
                              ${BROKEN_OPTIONS}>)
  target_link_options(${target} PRIVATE ${MODULE_LINK_OPTIONS}
    -Wl,-Map,${CMAKE_BINARY_DIR}/broken/${name}.map)
  target_link_libraries(${target} PRIVATE user32 gdi32 kernel32)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".auf" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/broken)
  add_dependencies(broken_modules ${target})
endfunction()

# Beyond i586: compiled for a Pentium Pro (conditional moves, fcomi), and
# with the arithmetic in SSE2 under an MXCSR guard, as the modules once did
# (SSE outside the gated_ routines).
add_broken_module(pentiumpro OPTIONS -march=pentiumpro)
add_broken_module(sse2_arithmetic OPTIONS -msse2 -mfpmath=sse SWAP
  core/fp_env.cpp tests/modules/broken/sse_fp_env.cpp)
# x87 outside a guard: the geometry called with no guard at all.
add_broken_module(unguarded SWAP
  core/fp_env.cpp tests/modules/broken/unguarded_fp_env.cpp)
# A call inside a guard.
add_broken_module(call_in_guard SWAP
  core/fp_env.cpp tests/modules/broken/call_in_guard_fp_env.cpp)
# A guard left by a return before frstor.
add_broken_module(leaky_guard SWAP
  core/fp_env.cpp tests/modules/broken/leaky_guard_fp_env.cpp)
